/*
 * Modulates one control port of the patch from a low frequency oscillator. Connect obtains the
 * wave tables and resolves the target words held by the Target port, the snapshot and the presets,
 * so Process merely looks words up. Process walks the port events in time order and calls Step for
 * the frames between them; Step moves the phase and, once per control period, works out a new
 * value for the target. Presets and blocks share the phase and the pivot through atomics. When a
 * target's module is destroyed, OnModuleEvent drops its entry and waits on busy_ for a running
 * block.
 */
#include "modules/control/remotes/automation_lfo.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/log.h"
#include "dsp/acu/acu_tables.h"
#include "dsp/blocks/linear_envelopes.h"
#include "framework/processing_module.h"
#include "modules/control/remotes/target_word.h"

namespace {

constexpr uint32_t kNoTarget = kd::remote::kNoTarget;

// The constructor casts the Rate, Range and Center envelopes to this type unchecked, so the type
// here and the casts there must change together. The ramp length is set later, in Connect, where
// the control period is known.
std::unique_ptr<TMB_Envelope> RampOver(const TMod_CPORT& port) {
  return std::make_unique<TMB_EnvelopeSA_LinFixLenght>(port.Value().AsFloat(), port.curveLower.AsFloat(),
                                                       port.curveUpper.AsFloat());
}

void ModeText(const TMod_CPORT&, std::string& text, ControlValue value) {
  text = value.AsUInt() == 0 ? "Absolute" : "Relative";
}

void WaveformText(const TMod_CPORT&, std::string& text, ControlValue value) {
  static constexpr const char* kNames[] = {"Sinus", "Triangle", "Square", "Up (Saw)", "Down (Saw)"};
  // An index past 4 gives an empty text instead of a read beyond the names.
  text = value.AsUInt() < std::size(kNames) ? kNames[value.AsUInt()] : "";
}

// A word as a number of the port's kind.
double NumberOf(const TMod_CPORT& port, ControlValue word) {
  if (port.IsReal()) return word.AsFloat();
  // A negative bound has to be read as signed; taken as unsigned, it would become a huge number
  // and spoil the span in RelativeCentre.
  if (port.IsSigned()) return word.AsInt();
  return word.AsUInt();
}

// Where `base` lies in the target's user bounds, in percent; 0 for bounds that enclose nothing.
float RelativeCentre(const TMod_CPORT& target, ControlValue base) {
  const double low = NumberOf(target, target.UserLower());
  const double span = NumberOf(target, target.UserUpper()) - low;
  // With bounds -20 and 20 and a base of 10 this is 30 / 40 * 100 = 75. A zero span yields an
  // infinity or a NaN here, which the return line turns into 0. A base outside the bounds gives
  // less than 0 or more than 100, and Step clamps the final position.
  const double centre = (NumberOf(target, base) - low) / span * 100.0;
  return span != 0.0 && std::isfinite(centre) ? static_cast<float>(centre) : 0.0f;
}

// Wave indexes its tables with the result, so an oversized word such as 9 is taken to 4.
uint32_t WaveformOf(ControlValue value) { return std::min<uint32_t>(value.AsUInt(), 4); }

double PhaseOf(ControlValue value) {
  const double phase = value.AsFloat();
  // Step keeps adding to the phase, so a NaN or an infinity let in here would never leave it.
  if (!std::isfinite(phase)) return 0.0;
  // The floor wraps negative values too: -0.25 becomes 0.75, and 1.0 becomes 0.
  return phase - std::floor(phase);
}

}  // namespace

TModule_RBCLFO::TModule_RBCLFO(const kd::CoreCallback& host) : TModule(host) {
  TMod_IDC& id = identity;
  id.name = "RavoZevuziz LFO";
  id.maker = "Ostrel";
  id.description = "RavoZevuziz LFO. Low frequency oscillator to modulate any control port in the patch.";
  id.smallBitmap = "MOD_RBC_LFO_SMALL_BMP";
  id.kind = MODULE_PLUGIN_LFO;
  id.versionHigh = 1;
  id.versionLow = 0;
  id.controlPortCount = PORT_COUNT;
  id.ownPanelWidth = id.panelWidth = 2;
  id.ownPanelHeight = id.panelHeight = 1;
  id.selfPowered = true;
  id.hasOwnPanel = true;

  CreatePresetsPort(PORT_COUNT, PORT_COUNT + 1, "ZN_MOD_RBCLFO");
  presets->SetFullStateLayout("AAAAAAAAU");

  // A control-rate reference below 4 would give no rate at all.
  const uint32_t reference = host(kd::CCB_GET_CTRL_RATE_REFERENCE);
  // A quarter of the reference, held between 1 and 100 Hz: a reference of 2 gives 0, raised to 1;
  // 200 gives 50; 1000 gives 250, lowered to 100.
  maxRate_ = static_cast<float>(std::clamp<uint32_t>(reference / 4, 1, 100));

  AllocControlPorts(PORT_COUNT);
  auto target =
      TMod_CPORT::ConstructUInt(host, CPT_TARGET, TIMING_SAMPLE, "Target", "Target control port selection.",
                                kNoTarget, 0, kNoTarget, UNIT_TARGET_CPORT, true);
  target->flags |= CPF_HIDDEN;
  controlPorts[PORT_TARGET] = std::move(target);
  controlPorts[PORT_PHASE] = TMod_CPORT::ConstructReal(
      host, CPT_REAL, TIMING_SAMPLE, "Phase",
      "Modulation phase. Used to store/restore the phase when changing presets or snapshots.", 0.0f, 0.0f,
      1.0f, UNIT_NONE, true);
  controlPorts[PORT_RATE] =
      MakeParameterPort(host, {.name = "Rate",
                               .description = "Modulation rate. Set to zero to stop LFO.",
                               .value = 0.0f,
                               .lower = 0.0f,
                               .upper = maxRate_,
                               .unit = UNIT_HERTZ,
                               .law = ParameterLaw::Log,
                               .envelope = RampOver});
  constexpr ParameterDetent kMiddle{0.5f, 0.009f, 8};
  controlPorts[PORT_RANGE] =
      MakeParameterPort(host, {.name = "Range",
                               .description = "Modulation range. Set to zero, LFO will have no effect.",
                               .value = 50.0f,
                               .lower = 0.0f,
                               .upper = 200.0f,
                               .unit = UNIT_PERCENT,
                               .detent = kMiddle,
                               .envelope = RampOver});
  controlPorts[PORT_CENTER] = MakeParameterPort(
      host, {.name = "Center",
             .description = "Modulation center (pivot point). No effect when LFO is in relative mode.",
             .value = 50.0f,
             .lower = 0.0f,
             .upper = 100.0f,
             .unit = UNIT_PERCENT,
             .detent = kMiddle,
             .envelope = RampOver});
  auto waveform =
      TMod_CPORT::ConstructUInt(host, CPT_UNSIGNED, TIMING_SAMPLE, "Waveform",
                                "Modulation waveform. Cyclic trajectory.", 0, 1, 5, UNIT_NONE, true);
  // The port is declared with the numbers 1 to 5, but its value and curve bounds count from 0. As
  // 0 lies below the declared lower bound, it is written explicitly, and the four converters below
  // must stay a matching set.
  waveform->SetValue(ControlValue::FromUInt(0));
  waveform->curveLower = ControlValue::FromUInt(0);
  waveform->curveUpper = ControlValue::FromUInt(4);
  waveform->valueToText = WaveformText;
  waveform->valueToDisplay = IndexToDisplayNumber;
  waveform->displayToValue = DisplayNumberToIndex;
  waveform->valueToCurve = IndexToCurveNumber;
  waveform->curveToValue = CurveNumberToIndex;
  controlPorts[PORT_WAVEFORM] = std::move(waveform);
  auto mode = TMod_CPORT::ConstructUInt(host, CPT_UNSIGNED, TIMING_SAMPLE, "Mode",
                                        "In absolute mode, modulation is performed around center point. In "
                                        "relative mode, modulation is performed around the control port last "
                                        "value.",
                                        0, 0, 1, UNIT_NONE, true);
  mode->valueToText = ModeText;
  controlPorts[PORT_MODE] = std::move(mode);
  CreateCutPort(CPT_BYPASS, PORT_BYPASS);

  // Borrowed pointers that Step ticks on each frame. The ports own the envelopes, so replacing a
  // port or its envelope would leave these dangling.
  rate_ = static_cast<TMB_EnvelopeSA_LinFixLenght*>(controlPorts[PORT_RATE]->envelope.get());
  range_ = static_cast<TMB_EnvelopeSA_LinFixLenght*>(controlPorts[PORT_RANGE]->envelope.get());
  center_ = static_cast<TMB_EnvelopeSA_LinFixLenght*>(controlPorts[PORT_CENTER]->envelope.get());

  if (host.Served(kd::CCB_ADD_MODULE_LISTENER)) {
    // The callback captures this, so the subscription must not outlive the module.
    moduleEvents_.emplace(
        host, [this](kd::ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); });
  }
  // Comes after all ports exist; Connect reads the Target cell of this snapshot.
  TakeSnapshot();
}

TModule_RBCLFO::~TModule_RBCLFO() = default;

// --- targets --------------------------------------------------------------------------------------------

void TModule_RBCLFO::ResetTable() {
  const uint32_t count = targetCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) targets_[i].port.store(nullptr, std::memory_order_relaxed);
  // The old words remain in the entries but lie beyond a count of 0, where FindTarget does not
  // look; AddTarget overwrites them.
  targetCount_.store(0, std::memory_order_release);
}

int TModule_RBCLFO::AddTarget(uint32_t word, const AUDIO_TOKEN* token) {
  // A word is listed once: a known one returns its index. kNoTarget is never added, so it returns
  // -1.
  if (const int known = FindTarget(word); known >= 0 || word == kNoTarget) return known;
  const uint32_t count = targetCount_.load(std::memory_order_acquire);
  if (count >= targets_.size()) {
    TDELWIN::LogError("RBC LFO: TOO MANY TARGETS, RECONNECT THE PATCH");
    return -1;
  }
  const kd::remote::ResolvedTarget resolved = kd::remote::ResolveTarget(hostCallback, word);
  TargetEntry& entry = targets_[count];
  entry.word = word;
  entry.module = resolved.module;
  entry.delay = 0;
  if (token && resolved.module) {
    // A target that runs earlier in the block sees a value from the next block on.
    const auto there = hostCallback(kd::CCB_GET_EXECUTION_SLOT, resolved.module->identity.uniqueId);
    const auto here = hostCallback(kd::CCB_GET_EXECUTION_SLOT, identity.uniqueId);
    // With blocks of 64 frames, the target in slot 2 and this module in slot 5, a value made at
    // frame 0 is stamped 64 frames later, at the start of the next block.
    if (there && here && there->index < here->index) entry.delay = token->frame_size;
  } else if (token && resolved.port) {
    entry.delay = token->frame_size;  // a global port is served before every module
  }
  // A word that resolved to no port is listed with null, so it is not resolved again until Connect
  // empties the table.
  entry.port.store(resolved.port, std::memory_order_relaxed);
  // The count rises last, with release, so a reader that loads it with acquire finds the entry
  // complete.
  targetCount_.store(count + 1, std::memory_order_release);
  return static_cast<int>(count);
}

void TModule_RBCLFO::PrepareTarget(uint32_t word) {
  // Connect empties the table, so an entry made before it would be lost.
  if (!connected.load()) return;
  AUDIO_TOKEN* token = hostCallback(kd::CCB_GET_AUDIO_TOKEN);
  AddTarget(word, token);
}

TMod_CPORT* TModule_RBCLFO::BoundPort() const {
  // Starts from the Target port's value, not from bound_, which Bind rewrites in the middle of a
  // block.
  const int entry = FindTarget(controlPorts[PORT_TARGET]->Value().AsUInt());
  return entry >= 0 ? targets_[entry].port.load(std::memory_order_acquire) : nullptr;
}

void TModule_RBCLFO::OnModuleEvent(kd::ModuleEvent event, TModule& module) {
  if (event != kd::MODULE_DESTROYING) return;
  bool dropped = false;
  const uint32_t count = targetCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    if (targets_[i].module != &module) continue;
    // Pairs with Process, which raises busy_ before it loads the port: either the wait below sees
    // the block running, or that block loads null. Weaker memory orders would let both sides miss
    // each other.
    targets_[i].port.store(nullptr, std::memory_order_seq_cst);
    // A later module at the same address must not match this entry.
    targets_[i].module = nullptr;
    dropped = true;
  }
  // A block that read the port before it was dropped ends before the module goes; later ones see none.
  if (dropped) {
    while (busy_.load(std::memory_order_seq_cst)) std::this_thread::yield();
  }
}

int TModule_RBCLFO::FindTarget(uint32_t word) const {
  const uint32_t count = targetCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    if (targets_[i].word == word) return static_cast<int>(i);
  }
  return -1;
}

bool TModule_RBCLFO::Bind(uint32_t word) {
  // The lookup is repeated even for an unchanged word, since the word may have joined the table
  // meanwhile. The result tells whether the word differs, not whether it was found.
  bound_ = word == kNoTarget ? -1 : FindTarget(word);
  const bool changed = word != boundWord_;
  boundWord_ = word;
  return changed;
}

// --- connection -----------------------------------------------------------------------------------------

int TModule_RBCLFO::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  for (uint32_t k = 0; k < kWaveforms; ++k) {
    // Tables kept from an attempt that failed midway are not requested twice.
    if (tables_[k]) continue;
    // The table types have to follow kTypeSine in the order of the Waveform port's values.
    const WAVETABLE_REQUEST request{.type = kd::acu::kTypeSine + static_cast<int32_t>(k),
                                    .quality_code = static_cast<int32_t>(kTablePoints),
                                    .size = static_cast<int32_t>(kTablePoints),
                                    .quality_level = kd::acu::kLevelStandard};
    const ACU_TABLE* table = hostCallback(kd::CCB_GRANT_WAVETABLE, request);
    if (!table) return 1;
    const ACU_INTERPOLATOR* interpolator =
        hostCallback(kd::CCB_GRANT_INTERPOLATOR, uint32_t(kd::acu::kInterpolationLagrange4), table);
    // Wave reads three coefficient tables, so fewer count as a failure. The grant is returned here
    // because neither pointer has been stored yet, and Disconnect releases stored ones only.
    if (!interpolator || interpolator->table_count() < 3) {
      hostCallback(kd::CCB_RELEASE_WAVETABLE, table, interpolator);
      return 1;
    }
    tables_[k] = table;
    interpolators_[k] = interpolator;
  }
  // The envelopes tick once a frame, so each ramp lasts one control period; a period of 0 is taken
  // as 1.
  const uint32_t period = std::max<uint32_t>(token.control_period, 1);
  rate_->SetLength(period);
  range_->SetLength(period);
  center_->SetLength(period);

  // Every word the Target port may receive from the presets or the snapshot, resolved now.
  ResetTable();
  const uint32_t word = controlPorts[PORT_TARGET]->Value().AsUInt();
  AddTarget(word, &token);
  auto add_cell = [&](const PRESET_SLOT* record) {
    if (!record || record->cells.empty()) return;
    ControlValue cell = record->cells[PORT_TARGET];
    // Cells hold the curve form, so a copy is converted to a target word and the record stays as
    // it was.
    controlPorts[PORT_TARGET]->curveToValue(*controlPorts[PORT_TARGET], cell);
    AddTarget(cell.AsUInt(), &token);
  };
  add_cell(snapshot.get());
  for (uint32_t slot = 0; slot < kPresetSlotCount; ++slot) add_cell(presets->Slot(slot));

  boundWord_ = kNoTarget;
  // Has to follow the filling of the table, or the word would not be found. The result is ignored,
  // so the stored pivot survives a reconnection.
  Bind(word);
  waveform_ = WaveformOf(controlPorts[PORT_WAVEFORM]->Value());
  mode_ = controlPorts[PORT_MODE]->Value().AsUInt();
  bypass_ = controlPorts[PORT_BYPASS]->Value().IsOn();
  // The cycle goes on from the last phase that a block or a preset published.
  phaseNow_ = phase_.load(std::memory_order_relaxed);
  return 0;
}

int TModule_RBCLFO::Disconnect() {
  if (TModule::Disconnect() != 0) return 1;
  for (uint32_t k = 0; k < kWaveforms; ++k) {
    if (tables_[k]) hostCallback(kd::CCB_RELEASE_WAVETABLE, tables_[k], interpolators_[k]);
    // Null makes the next Connect request the table again, and Wave returns 0 until then.
    tables_[k] = nullptr;
    interpolators_[k] = nullptr;
  }
  return 0;
}

// --- processing -----------------------------------------------------------------------------------------

float TModule_RBCLFO::Wave(double phase) const {
  const ACU_TABLE* table = tables_[waveform_];
  const ACU_INTERPOLATOR* interpolator = interpolators_[waveform_];
  if (!table || !interpolator || table->size() < 2) return 0.0f;
  // The last table point stands for phase 1: with 1025 points, phase 0.3 gives x = 307.2, hence
  // point 307 and u = 0.2. A phase that rounds up to 1.0 as a float lands on the last point with u
  // = 0.
  const float x = static_cast<float>(table->size() - 1) * static_cast<float>(phase);
  const auto i = std::min<uint32_t>(static_cast<uint32_t>(x), table->size() - 1);
  const float u = x - static_cast<float>(i);
  const float c1 = interpolator->tables[0]->data[i];
  const float c2 = interpolator->tables[1]->data[i];
  const float c3 = interpolator->tables[2]->data[i];
  // A cubic in u, evaluated from the inside out; at u = 0 it is the table point itself.
  return table->data[i] + u * (c1 + u * (c2 + u * c3));
}

void TModule_RBCLFO::Step(const AUDIO_TOKEN& token, uint32_t frame, TMod_CPORT* target) {
  // Ramps and phase advance on every frame, even without a target, so the cycle keeps time whether
  // or not a value is written.
  rateNow_ = rate_->Tick();
  rangeNow_ = range_->Tick();
  centerNow_ = center_->Tick();
  // In cycles per frame: 2 Hz at 48000 frames a second adds 1/24000. The sum is kept in double
  // because such small steps would drift in float.
  phaseNow_ += static_cast<double>(rateNow_) / static_cast<double>(token.sample_rate);
  phaseNow_ -= std::floor(phaseNow_);
  // Counted from the start of the block: a period of 32 computes a value at frames 0, 32, 64 and
  // so on.
  if (!target || frame % std::max<uint32_t>(token.control_period, 1) != 0) return;

  const float w = Wave(phaseNow_);
  float centre = centerNow_;
  bool resync = false;
  if (mode_ != 0) {
    ControlValue base = ControlValue::FromBits(base_.load(std::memory_order_relaxed));
    if (frame == 0 && (rangeNow_ == 0.0f || rateNow_ == 0.0f || bypass_)) {
      // Idle: a value the user gave the target becomes the new pivot.
      ControlValue written = lastWritten_;
      // lastWritten_ keeps the form that is posted, so a converted copy is compared with the
      // port's value.
      target->curveToValue(*target, written);
      if (target->Value() != written) {
        base = target->Value();
        target->valueToCurve(*target, base);
        base_.store(base.Bits(), std::memory_order_relaxed);
        phaseNow_ = 0.0;
        resync = true;
      }
    }
    centre = RelativeCentre(*target, base);
  }
  // Centre 50 and range 50 swing the position between 0.25 and 0.75 for a wave of -1 to 1. Range
  // 200 would swing it from -0.5 to 1.5, which is clamped and reported as over range.
  float y = centre * 0.01f + rangeNow_ * 0.005f * w;
  // Written as a negation so that a NaN also ends up at 0.
  if (!(y >= 0.0f)) {
    y = 0.0f;
    over_ = true;
  } else if (y > 1.0f) {
    y = 1.0f;
    over_ = true;
  }
  // A resting position writes nothing, which leaves the target free to be moved by hand while the
  // range is 0.
  if (y == lastPosition_) return;
  lastPosition_ = y;
  if (resync) {
    // The pivot counts as written without being posted: the user's value stays in place, and the
    // next block finds no difference to act on.
    lastWritten_ = ControlValue::FromBits(base_.load(std::memory_order_relaxed));
    return;
  }
  // Comes after lastPosition_ is updated, so under bypass the position is still followed but
  // nothing reaches the target.
  if (bypass_) return;
  const ControlValue v = target->ValueFromUserPosition(y);
  lastWritten_ = v;
  // Position 9600, frame 32 and a delay of 64 give 9696. A non-null target implies that bound_ is
  // a valid index, as Process derives the one from the other.
  StreamPosition stamp = token.sample_position + frame + targets_[bound_].delay;
  if (stamp == 0) stamp = 1;  // 0 would mean "now"
  if (target->IsSampleAccurate()) {
    target->Post(stamp, v);
    return;
  }
  // A block value reaches a target taken later in this block; one taken before it (a global port, a module
  // earlier in the order) takes the posted value from the next block on.
  if (target->setBlockValue) target->setBlockValue(*target, stamp, v);
  target->Post(stamp, v);
}

int TModule_RBCLFO::Process(const AUDIO_TOKEN& token) {
  // Target ports may be loaded only between this store and the matching one at the end. A return
  // that skipped the latter would keep OnModuleEvent waiting forever.
  busy_.store(true, std::memory_order_seq_cst);
  for (uint32_t index : {PORT_RATE, PORT_RANGE, PORT_CENTER}) {
    TMod_CPORT& port = *controlPorts[index];
    // These three take their events through their envelopes, which is why they are missing from
    // the cursors below.
    port.SetValue(port.envelope->ProcessEvents(port.events));
  }
  auto bound_port = [this] {
    return bound_ >= 0 ? targets_[bound_].port.load(std::memory_order_seq_cst) : nullptr;
  };
  TMod_CPORT* target = bound_port();

  constexpr uint32_t kCursors[] = {PORT_WAVEFORM, PORT_PHASE, PORT_BYPASS, PORT_MODE, PORT_TARGET};
  const CPORT_EVENT* cursor[std::size(kCursors)];
  for (uint32_t k = 0; k < std::size(kCursors); ++k) cursor[k] = controlPorts[kCursors[k]]->events;
  over_ = false;

  const uint32_t n = token.frame_size;
  uint32_t frame = 0;
  for (;;) {
    // The next event not past the block; of events at one offset the later port's goes first.
    int pick = -1;
    uint32_t at = n;
    for (uint32_t k = 0; k < std::size(kCursors); ++k) {
      // Just the head of each list is compared, so every list must be sorted by offset. An event
      // at offset n is still applied, after the last frame.
      if (cursor[k] && cursor[k]->offset <= at) {
        pick = static_cast<int>(k);
        at = cursor[k]->offset;
      }
    }
    // With two events at offset 10, frames 0 to 9 run on the old settings, then both events are
    // applied, and frame 10 sees both.
    for (; frame < at; ++frame) Step(token, frame, target);
    if (pick < 0) break;
    const ControlValue value = cursor[pick]->value;
    cursor[pick] = cursor[pick]->next;
    switch (kCursors[pick]) {
      case PORT_WAVEFORM:
        waveform_ = WaveformOf(value);
        break;
      case PORT_PHASE:
        phaseNow_ = PhaseOf(value);
        break;
      case PORT_BYPASS:
        bypass_ = value.IsOn();
        break;
      case PORT_MODE:
        mode_ = value.AsUInt();
        break;
      default:
        // A new word takes the target's present value as the pivot; the same word again leaves
        // target and pivot alone.
        if (Bind(value.AsUInt())) {
          target = bound_port();
          if (target) {
            ControlValue base = target->Value();
            target->valueToCurve(*target, base);
            base_.store(base.Bits(), std::memory_order_relaxed);
          }
        }
        break;
    }
  }

  // The state reached goes back to the ports, where BoundPort and the next Connect read it.
  controlPorts[PORT_TARGET]->SetValue(ControlValue::FromUInt(boundWord_));
  controlPorts[PORT_WAVEFORM]->SetValue(ControlValue::FromUInt(waveform_));
  controlPorts[PORT_MODE]->SetValue(ControlValue::FromUInt(mode_));
  controlPorts[PORT_BYPASS]->SetValue(ControlValue::FromUInt(bypass_ ? 1 : 0));
  controlPorts[PORT_PHASE]->SetValue(ControlValue::FromFloat(static_cast<float>(phaseNow_)));
  phase_.store(phaseNow_, std::memory_order_relaxed);
  overRange_.store(over_, std::memory_order_relaxed);
  // Lit during the second half of each cycle.
  rateLit_.store(phaseNow_ >= 0.5, std::memory_order_relaxed);
  busy_.store(false, std::memory_order_seq_cst);
  return 0;
}

// --- presets --------------------------------------------------------------------------------------------

int TModule_RBCLFO::RecallPreset(uint32_t flags, const PRESET_SLOT& record, uint32_t slot, PostTime time) {
  if (TModule::RecallPreset(flags, record, slot, time) != 0) return 1;
  if (flags & RECALL_FULL_STATE) {
    // Process works from these members and writes them back to the ports at the end of a block, so
    // recalled values that stayed in the ports alone would be overwritten.
    phaseNow_ = PhaseOf(controlPorts[PORT_PHASE]->Value());
    phase_.store(phaseNow_, std::memory_order_relaxed);
    waveform_ = WaveformOf(controlPorts[PORT_WAVEFORM]->Value());
    mode_ = controlPorts[PORT_MODE]->Value().AsUInt();
  }
  return 0;
}

int TModule_RBCLFO::LoadCustomPCell(uint32_t flags, const PRESET_SLOT& record, uint32_t position, PostTime) {
  // The pivot belongs to no port and travels in a cell of its own. Records too short to hold it,
  // and recalls without the full state, leave the current pivot.
  if (position == kBaseCell && position < record.cells.size() && (flags & RECALL_FULL_STATE))
    base_.store(record.cells[position].Bits(), std::memory_order_relaxed);
  return 0;
}

int TModule_RBCLFO::StoreCustomPCell(uint32_t, PRESET_SLOT& record, uint32_t position) {
  // The bits are stored unconverted, as LoadCustomPCell reads them back.
  if (position == kBaseCell && position < record.cells.size())
    record.cells[position] = ControlValue::FromBits(base_.load(std::memory_order_relaxed));
  return 0;
}

ModulePanel* TModule_RBCLFO::GetGUI() { return BuildPanel("RBC LFO GET GUI"); }
