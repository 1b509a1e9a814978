/*
 * Builds the multichannel master modules from a table of layouts and runs their audio block by
 * block. Process handles the input side in place, before the patch uses it; RunBlock then runs the
 * patch between the clock's pre and post steps and scales the patch's output into the master's own
 * output buffers. Both go through RunSide, which first lets the volume, balance and mute ports
 * take their events and then applies the resulting gains channel by channel. Panels and audio code
 * share atomics: the shown flags switch metering and lights on, and the levels and light masks
 * carry the results back.
 */
#include "modules/masters/multichannel_masters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/log.h"
#include "base/master_requests.h"
#include "framework/clock/clock.h"
#include "modules/masters/master_catalogue.h"

namespace {

// A channel that stays silent for a block reads 20 log10(1e-7) = -140 dB.
constexpr float kPeakFloor = 1e-7f;
// Matches kPeakFloor in decibels, so a channel that was never metered, or an index out of range,
// reads the same as a silent one.
constexpr float kSilentLevel = -140.0f;
constexpr float kMuteRampMs = 9.0f;

// Stops in mid-sentence: VolumeDescription appends the side and "signal bitdepth)", so a change
// here must still read on into that ending.
constexpr std::string_view kRangeText =
    ". Range: [-inf,0dB-FS] (with 0dB-FS being the maximum dynamic range provided by the actual audio ";

// The group records of the dual-stereo pairs, by side: the hook slots and the port names take the pair's name
// from them.
constexpr PIN_RANGE PairRecord(const char* name) { return {2, 2, 2, ZN_NONE, 0, 0, ZN_NONE, 0, 0, name}; }
// Indexed by side, then by pair, so the output row has to stay first. The audio ports keep
// pointers into this table, which is possible because it has static storage.
constexpr PIN_RANGE kPairRecords[2][2] = {{PairRecord("Output 1"), PairRecord("Output 2")},
                                          {PairRecord("Input 1"), PairRecord("Input 2")}};

std::string_view SideWord(MasterSide side) { return side == SIDE_OUTPUT ? "output" : "input"; }
std::string SideTitle(MasterSide side) { return side == SIDE_OUTPUT ? "Output" : "Input"; }
std::string Number(uint32_t n) { return std::to_string(n); }

// k counts from 1, as shown to the user. A single pair gets no channel number, two pairs read "for
// channel 1" and "for channel 2", and layouts without pairs always name the channel.
std::string VolumeDescription(const MASTER_LAYOUT& layout, MasterSide side, uint32_t k) {
  std::string text;
  if (layout.pairs) {
    // The pair masters speak of the output bit depth on both sides.
    text = "This is the global master " + std::string(SideWord(side)) + " volume";
    if (layout.groups > 1) text += " for channel " + Number(k);
    text.append(kRangeText).append("output signal bitdepth)");
  } else {
    text = "This is the master volume for " + std::string(SideWord(side)) + " channel " + Number(k) +
           std::string(kRangeText) + std::string(SideWord(side)) + " signal bitdepth)";
  }
  return text;
}

std::string BalanceDescription(const MASTER_LAYOUT& layout, MasterSide side, uint32_t k) {
  if (layout.groups == 1) {
    return "Stereo balance between left and right audio " + std::string(SideWord(side)) +
           " channels. This parameter is effective only when the module is in Stereo mode.";
  }
  return "Stereo balance between left and right of channel " + Number(k) +
         ". This parameter is effective only when the channel is in stereo mode.";
}

// A level from -150 dB (silence, "-inf") to 0 dB, travelled on the fader law and smoothed on its gain.
std::unique_ptr<TMod_CPORT> VolumePortOf(const kd::CoreCallback& host, std::string_view name,
                                         std::string_view description) {
  auto port = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, name, description, 0.0f, 0.0f, 1.0f,
                                        UNIT_DECIBEL, true);
  // Curve and display bounds share the same decibel ends. They must agree with the -150 and 0
  // given to the envelope below, otherwise the fader and the smoothed gain would cover different
  // ranges.
  port->curveLower = port->displayLower = ControlValue::FromFloat(-150.0f);
  port->curveUpper = port->displayUpper = ControlValue::FromFloat(0.0f);
  port->valueToCurve = ValueToFaderCurve;
  port->curveToValue = FaderCurveToValue;
  // Volume() casts this envelope back to its concrete type without a check, so a volume port must
  // carry exactly this class.
  auto envelope = std::make_unique<TMB_EnvelopeSA_RCFilterFVEC2>(host, 0.0f, -150.0f, 0.0f);
  envelope->SetTableRequest(kd::acu::kTypeLogTo0dB, kd::acu::kQualityAutomatic);
  port->envelope = std::move(envelope);
  return port;
}

std::unique_ptr<TMod_CPORT> BalancePortOf(const kd::CoreCallback& host, std::string_view name,
                                          std::string_view description) {
  // Block timing: RunSide takes one balance value a block through BlockValue, and the smoothing
  // happens in TMB_StereoBalance, not in an envelope on the port.
  auto port = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_BLOCK, name, description, 0.5f, 0.0f, 1.0f,
                                        UNIT_NONE, true);
  port->valueToText = PanValueToText;
  // The display runs from -100 to 100 while the port's value runs from 0 to 1 with its centre at
  // 0.5, so both directions need a conversion.
  port->valueToDisplay = PanToPercent;
  port->displayToValue = PercentToPan;
  port->displayLower = ControlValue::FromFloat(-100.0f);
  port->displayUpper = ControlValue::FromFloat(100.0f);
  port->SetDetent(0.5f, 0.009f, 10);
  return port;
}

// The gain 1 while the port is off and 0 while it is on, ramped over 9 ms once connected.
std::unique_ptr<TMod_CPORT> MutePortOf(const kd::CoreCallback& host, std::string_view name, uint32_t k) {
  auto port = TMod_CPORT::ConstructSwitch(
      host, CPT_MUTE, TIMING_SAMPLE, name,
      "This control allows to mute channel " + Number(k) + " without changing its gain.", 0, UNIT_NONE, true);
  // Connect and ScaleChannel cast to this type unchecked. The ramp length is not given here;
  // Connect sets it.
  port->envelope = std::make_unique<TMB_EnvelopeSA_LinFixLenghtTrigger>(0, 0.0f, 1.0f);
  return port;
}

// A frame-accurate port's value of the block: the last of its delivered list, else what it holds.
ControlValue BlockValue(const TMod_CPORT& port) {
  // An empty list is normal and means that nothing changed. With events of 0.2 and then 0.7 in one
  // block the result is 0.7; the earlier value is passed over.
  const CPORT_EVENT* last = port.events;
  if (!last) return port.Value();
  while (last->next) last = last->next;
  return last->value;
}

MasterInputPanelMaker& TheInputPanelMaker() {
  // A function-local static is constructed on first use, so a maker can be registered even during
  // static initialisation. It starts empty, which GetInputGUI treats as a failure.
  static MasterInputPanelMaker maker;
  return maker;
}

}  // namespace

// Replaces the maker for all masters at once. It is read when an input panel is built, so panels
// that already exist keep what the earlier maker made.
void SetMasterInputPanelMaker(MasterInputPanelMaker maker) { TheInputPanelMaker() = std::move(maker); }

void TMB_StereoBalance::TakeBalance(float balance) {
  // One event on the stack serves both sides in turn: left must process it before the value is
  // overwritten for right. The null link makes it a list of one.
  CPORT_EVENT target{0, ControlValue::FromFloat(LeftTarget(balance)), nullptr};
  left.ProcessEvents(&target);
  target.value = ControlValue::FromFloat(RightTarget(balance));
  right.ProcessEvents(&target);
}

// The order of steps matters: the identity's counts are filled in first because the port and hook
// slot allocations below read them, and the snapshot is taken once ports, slots and clock exist.
TChannelMaster::TChannelMaster(const MASTER_CONSTRUCTION& record, const MASTER_LAYOUT& layout)
    : TMaster(record),
      layout_(layout),
      inputFailure_("MASTER " + std::string(layout.shortName) + " INPUT PROCESS"),
      outputFailure_("MASTER " + std::string(layout.shortName) + " PROCESS"),
      ledIndex_(layout.firstLight) {
  // kPairRecords names two pairs a side, so three pairs would make BuildAudioPorts index past its
  // end. The construction fails here instead.
  if (layout.pairs && layout.groups > std::size(kPairRecords[0])) throw std::logic_error("invalid layout");
  const MASTER_CLASS* entry = FindMasterClass(layout.classId);
  const uint32_t channels = layout.Channels();
  TMod_IDC& id = identity;
  id.name = entry ? std::string(entry->name) : std::string(layout.classId);
  id.maker = "Ostrel";
  id.description = layout.description;
  id.smallBitmap = "MAS_" + std::string(layout.shortName) + "_SMALL_BMP";
  id.versionHigh = 1;
  id.versionLow = 0;
  id.audioInputCount = channels;
  id.audioOutputCount = channels;
  // A side holds its volumes followed by its balances or mutes. QUADMUSE has 2 + 2 = 4 ports a
  // side, 8 in all; OCTOMUSE has 8 + 8 = 16 a side, 32 in all.
  id.controlPortCount = 2 * layout.PortsPerSide();
  id.notePortCount = 0;
  // Has to equal what BuildHookSlots creates: for inputs and for outputs one slot over all ports,
  // plus one a group when there are several. Two groups give 2 * 2 + 2 = 6, eight give 18, a
  // single group gives 2.
  id.hookSlotCount = layout.groups > 1 ? 2 * layout.groups + 2 : 2;
  id.ownPanelWidth = id.panelWidth = layout.panelWidth;
  id.ownPanelHeight = id.panelHeight = layout.panelHeight;
  id.hasOwnPanel = true;
  id.hasOwnClock = layout.clock;

  AllocControlPorts(id.controlPortCount);
  BuildControlPorts(SIDE_OUTPUT);
  BuildControlPorts(SIDE_INPUT);
  if (layout.pairs) {
    // One array a side. It stays null for layouts without pairs, which Connect tests before it
    // walks the array.
    for (auto& balances : balances_) balances = std::make_unique<TMB_StereoBalance[]>(layout.groups);
  }
  CreatePresetsPort(id.controlPortCount, id.controlPortCount,
                    "MAS_" + std::string(layout.shortName) + "_PID");
  BuildAudioPorts();
  BuildHookSlots();
  if (layout.clock) {
    // The meta sequencer, with which the clock registers itself, runs it each block. Its transport's bounds
    // span only stop and play; the curve and display ranges keep all four values.
    auto own = std::make_unique<TMod_CLOCK>(hostCallback);
    TMod_CPORT& transport = own->Port(CLOCK_TRANSPORT);
    transport.upper = transport.userUpper = ControlValue::FromUInt(TRANSPORT_PLAY);
    // The move hands over the pointer and not the object, so the reference to the transport port
    // taken above still refers to the live clock.
    clock = std::move(own);
  }

  for (SideState& side : sides_) {
    side.levels = std::make_unique<std::atomic<float>[]>(channels);
    // make_unique value-initialises the array, so ChannelLinked answers false for all channels
    // until Connect has filled it.
    side.linked = std::make_unique<bool[]>(channels);
    for (uint32_t c = 0; c < channels; ++c) side.levels[c].store(kSilentLevel, std::memory_order_relaxed);
  }
  TakeSnapshot();
}

TChannelMaster::~TChannelMaster() = default;

// Sets the index scheme that the port accessors rely on: output side first, then input side,
// volumes before the rest. For QUADMUSE 0-1 are output volumes, 2-3 output balances, 4-5 input
// volumes and 6-7 input balances.
void TChannelMaster::BuildControlPorts(MasterSide side) {
  const uint32_t base = side * layout_.PortsPerSide();
  const uint32_t groups = layout_.groups;
  const std::string title = SideTitle(side);
  const auto numbered = [&](std::string name, uint32_t k) {
    return groups > 1 ? name + " " + Number(k) : name;
  };
  for (uint32_t g = 0; g < groups; ++g) {
    controlPorts[base + g] = VolumePortOf(hostCallback, numbered(title + " Volume", g + 1),
                                          VolumeDescription(layout_, side, g + 1));
  }
  for (uint32_t g = 0; g < groups && layout_.pairs; ++g) {
    controlPorts[base + groups + g] = BalancePortOf(hostCallback, numbered(title + " Balance", g + 1),
                                                    BalanceDescription(layout_, side, g + 1));
  }
  // Mutes begin at the same index as balances would, so a layout may have pairs or mutes but not
  // both; with both, the mutes would replace the balance ports.
  for (uint32_t c = 0; c < groups && layout_.mutes; ++c) {
    controlPorts[base + groups + c] = MutePortOf(hostCallback, title + " Mute " + Number(c + 1), c + 1);
  }
}

void TChannelMaster::BuildAudioPorts() {
  const uint32_t channels = layout_.Channels();
  AllocOutputPorts(channels);
  AllocInputPorts(channels);
  for (const MasterSide side : {SIDE_OUTPUT, SIDE_INPUT}) {
    // Directions are seen from the patch: the master's output side takes audio in from the patch,
    // and its input side gives audio out to it.
    const uint32_t direction = side == SIDE_OUTPUT ? PORT_INPUT : PORT_OUTPUT;
    for (uint32_t c = 0; c < channels; ++c) {
      std::string name = SideTitle(side);
      uint32_t place = 0, group = c;
      const PIN_RANGE* record = nullptr;
      if (layout_.pairs) {
        // Channels of a pair are neighbours, left first. In a dual-stereo master, channel 3 is
        // group 1, place 1, and on the output side its name is "Output 2 (right)".
        group = c / 2;
        place = c % 2;
        if (layout_.groups > 1) {
          record = &kPairRecords[side][group];
          name = record->name;
        }
        name += place == 0 ? " (left)" : " (right)";
      } else {
        name += " " + Number(c + 1);
      }
      const auto port = [&] {
        return std::make_unique<TMod_APORT>(name, direction, place, group, record, 0);
      };
      // The output side needs two ports a channel: patchOutputPorts receives what the patch
      // delivers and outputPorts holds the scaled result. The input side works in place and needs
      // one.
      if (side == SIDE_OUTPUT) {
        patchOutputPorts[c] = port();
        outputPorts[c] = port();
      } else {
        inputPorts[c] = port();
      }
    }
  }
}

// Inputs come before outputs here, the reverse of the control ports. With two groups, slot 0
// covers all inputs, 1-2 the input pairs, 3 all outputs and 4-5 the output pairs; with one group
// the slot over all ports already covers it.
void TChannelMaster::BuildHookSlots() {
  AllocHookSlots(identity.hookSlotCount);
  uint32_t slot = 0;
  for (const uint32_t kind : {HOOK_INPUTS, HOOK_OUTPUTS}) {
    CreateMasterHookSlot(kind, slot++, kAllPorts);
    if (layout_.groups == 1) continue;
    for (uint32_t g = 0; g < layout_.groups; ++g) CreateMasterHookSlot(kind, slot++, g);
  }
}

// Does no range check, unlike the balance and mute accessors, so the group must be below
// layout_.groups.
TMod_CPORT& TChannelMaster::VolumePort(MasterSide side, uint32_t group) const {
  return *controlPorts[side * layout_.PortsPerSide() + group];
}

// Null when the layout has no pairs or the index is out of range. RunSide dereferences the result
// because its loop has already tested both conditions.
TMod_CPORT* TChannelMaster::BalancePort(MasterSide side, uint32_t pair) const {
  if (!layout_.pairs || pair >= layout_.groups) return nullptr;
  return controlPorts[side * layout_.PortsPerSide() + layout_.groups + pair].get();
}

TMod_CPORT* TChannelMaster::MutePort(MasterSide side, uint32_t channel) const {
  if (!layout_.mutes || channel >= layout_.groups) return nullptr;
  return controlPorts[side * layout_.PortsPerSide() + layout_.groups + channel].get();
}

// The downcast holds because the constructor stores a TMod_CLOCK whenever the layout asks for a
// clock. Clock-free masters get null here, and so do the tempo and transport accessors built on
// it.
TMod_CLOCK* TChannelMaster::MasterClock() const {
  return layout_.clock && clock ? static_cast<TMod_CLOCK*>(clock.get()) : nullptr;
}

TMod_CPORT* TChannelMaster::TempoPort() const {
  return MasterClock() ? &MasterClock()->Port(CLOCK_TEMPO) : nullptr;
}

TMod_CPORT* TChannelMaster::TransportPort() const {
  return MasterClock() ? &MasterClock()->Port(CLOCK_TRANSPORT) : nullptr;
}

TMB_EnvelopeSA_RCFilterFVEC2& TChannelMaster::Volume(MasterSide side, uint32_t group) const {
  return static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*VolumePort(side, group).envelope);
}

std::string TChannelMaster::GetAltSmallBitmapName() const {
  return layout_.altSmallBitmap.empty() ? TMaster::GetAltSmallBitmapName()
                                        : std::string(layout_.altSmallBitmap);
}

// ---- Connect

int TChannelMaster::Connect(const AUDIO_TOKEN& token) {
  if (TMaster::Connect(token) != 0) return 1;
  for (auto& balances : balances_) {
    for (uint32_t p = 0; balances && p < layout_.groups; ++p) balances[p].Connect(token);
  }
  for (const MasterSide side : {SIDE_OUTPUT, SIDE_INPUT}) {
    for (uint32_t c = 0; c < layout_.groups && layout_.mutes; ++c) {
      static_cast<TMB_EnvelopeSA_LinFixLenghtTrigger&>(*MutePort(side, c)->envelope).SetLengthMs(kMuteRampMs);
    }
    const auto& ports = side == SIDE_INPUT ? inputPorts : outputPorts;
    // A snapshot for ChannelLinked, taken at connect time. The audio path asks Linked instead,
    // which looks at the ports anew and also wants a buffer.
    for (uint32_t c = 0; c < Channels(); ++c) sides_[side].linked[c] = ports[c] && ports[c]->Connected();
  }
  // The output side's events come the patch delay late, in step with the audio that went through the patch;
  // the input side's act at once.
  for (uint32_t n = 0; n < layout_.PortsPerSide(); ++n) {
    // The input side occupies the second half of the control ports, hence the offset by
    // PortsPerSide.
    controlPorts[layout_.PortsPerSide() + n]->eventDelay = 0;
  }
  return 0;
}

bool TChannelMaster::Linked(MasterSide side, uint32_t channel) const {
  const auto usable = [channel](const std::vector<std::unique_ptr<TMod_APORT>>& ports) {
    return channel < ports.size() && ports[channel] && ports[channel]->Connected() && ports[channel]->Buffer();
  };
  // The output side needs both ends, the patch's buffer to read and the master's buffer to write,
  // since RunSide dereferences both once this returns true.
  return side == SIDE_INPUT ? usable(inputPorts) : usable(outputPorts) && usable(patchOutputPorts);
}

bool TChannelMaster::ChannelLinked(MasterSide side, uint32_t channel) const {
  return channel < Channels() && sides_[side].linked[channel];
}

// ---- The stages

int TChannelMaster::Process(const AUDIO_TOKEN& token) {
  try {
    // Input hooks run ahead of the input gains, so what they leave in the buffers is what gets
    // scaled and metered.
    RunInputHooks(token);
    // Peaks turn into decibels, and lights move, just while someone can see them. Relaxed order is
    // enough because the flag guards no other data.
    const bool shown = engineInputsUsed && inputPanelShown_.load(std::memory_order_relaxed);
    RunSide(SIDE_INPUT, token.frame_size, shown);
    if (shown && layout_.lights == MasterLights::InputPanel) {
      AdvanceLight(SIDE_INPUT, ledIndex_);
      ledIndex_ = (ledIndex_ + 1) % layout_.lightCount;
    } else if (shown && layout_.lights == MasterLights::BothPanels) {
      // Uses ledIndex_ without stepping it; on these layouts RunBlock does the stepping. With
      // ledIndex_ 6, a frame_count of 3 and 8 lights, the light going off is (6 + 3 - 1) % 8 = 0.
      AdvanceLight(SIDE_INPUT, (ledIndex_ + token.frame_count - 1) % layout_.lightCount);
    }
    return 0;
  } catch (...) {
    // The label was put together in the constructor, so the failure path of the audio code builds
    // no string. The exception ends here and the caller sees 1.
    TDELWIN::LogUXError(inputFailure_, LOG_DSP);
    return 1;
  }
}

// Clock, patch, output gains, hooks and clock again, in that order. A failure in the first clock
// step or the patch returns at once, so the gains, hooks and closing clock step are skipped for
// that block.
int TChannelMaster::RunBlock(const AUDIO_TOKEN& token) {
  try {
    if (PreProcessClock(token) != 0) return 1;
    // An empty patch is no error: execution is skipped and the output side still runs.
    if (PatchModules() && ExecutePatch(token) != 0) return 1;
    const bool shown = outputPanelShown_.load(std::memory_order_relaxed);
    RunSide(SIDE_OUTPUT, token.frame_size, shown);
    // Output hooks come after the gains, so they get the signal as it leaves the master.
    RunOutputHooks(token);
    if (shown && layout_.lights == MasterLights::BothPanels) {
      AdvanceLight(SIDE_OUTPUT, ledIndex_);
      ledIndex_ = (ledIndex_ + 1) % layout_.lightCount;
    }
    return PostProcessClock(token) != 0 ? 1 : 0;
  } catch (...) {
    TDELWIN::LogUXError(outputFailure_, LOG_DSP);
    return 1;
  }
}

// Moves the running light one place on and wraps at the end: of 8 lights, off 6 lights 7 and off 7
// lights 0. The bits live in a 32-bit mask, so lightCount must be from 1 to 32. Load and store are
// separate steps, so a side's mask must have one writer at a time.
void TChannelMaster::AdvanceLight(MasterSide side, uint32_t off) {
  const uint32_t on = (off + 1) % layout_.lightCount;
  const uint32_t lit = (lights_[side].load(std::memory_order_relaxed) & ~(1u << off)) | (1u << on);
  lights_[side].store(lit, std::memory_order_relaxed);
}

void TChannelMaster::RunSide(MasterSide side, uint32_t frames, bool meter) {
  const uint32_t groups = layout_.groups;
  for (uint32_t g = 0; g < groups; ++g) {
    TMod_CPORT& port = VolumePort(side, g);
    TMB_EnvelopeSA_RCFilterFVEC2& volume = Volume(side, g);
    // Events are taken for all groups, linked or not, so the ports keep following their controls
    // even when no audio passes.
    port.SetValue(volume.ProcessEvents(port.events));
    // Both channels of a pair replay the same volume curve.
    if (layout_.pairs) volume.SaveState();
  }
  for (uint32_t p = 0; p < groups && layout_.pairs; ++p) {
    TMod_CPORT& port = *BalancePort(side, p);
    const ControlValue balance = BlockValue(port);
    balances_[side][p].TakeBalance(balance.AsFloat());
    port.SetValue(balance);
  }
  for (uint32_t c = 0; c < groups && layout_.mutes; ++c) {
    TMod_CPORT& port = *MutePort(side, c);
    port.SetValue(port.envelope->ProcessEvents(port.events));
  }

  for (uint32_t c = 0; c < Channels(); ++c) {
    // An unlinked channel is skipped whole: its buffer is not touched and its meter level is not
    // rewritten.
    if (!Linked(side, c)) continue;
    float* target = side == SIDE_INPUT ? inputPorts[c]->Buffer() : outputPorts[c]->Buffer();
    const float* source = side == SIDE_INPUT ? target : patchOutputPorts[c]->Buffer();
    // Starting at the floor instead of 0 keeps log10 finite on silence. A peak of 1.0 gives 0 dB
    // and one of 0.5 about -6 dB.
    float peak = kPeakFloor;
    ScaleChannel(side, c, source, target, frames, peak);
    if (meter) sides_[side].levels[c].store(20.0f * std::log10(peak), std::memory_order_relaxed);
  }
}

// The channel's gains never scale the source in place on the output side: one patch output may feed both
// channels of a pair through one buffer, and each channel must get its own gains only.
void TChannelMaster::ScaleChannel(MasterSide side, uint32_t channel, const float* source, float* target,
                                  uint32_t frames, float& peak) {
  const uint32_t group = layout_.pairs ? channel / 2 : channel;
  TMB_EnvelopeSA_RCFilterFVEC2& volume = Volume(side, group);
  // The peak is taken from the written sample, so the meters show the level after volume, balance
  // and mute.
  const auto put = [&](uint32_t i, float s) {
    target[i] = s;
    peak = std::max(peak, std::fabs(s));
  };
  // RunSide saved the state after the events were taken; going back to it lets the second channel
  // of a pair start where the first did. Without it the right channel would carry on from the end
  // of the left one's curve.
  if (layout_.pairs) volume.RestoreState(VolumePort(side, group).events);
  // channel ^ 1 is the partner in the pair: 2 and 3 map to each other. When the partner is not
  // linked, the channel counts as mono and gets the volume alone.
  if (layout_.pairs && Linked(side, channel ^ 1)) {
    TMB_StereoBalance& balance = balances_[side][group];
    TMB_EnvelopeFA_RCFilter& gain = channel % 2 == 0 ? balance.left : balance.right;
    kd::RunEnvelopes(
        frames, [&](uint32_t i, float g, float b) { put(i, g * (source[i] * b)); }, volume, gain);
    gain.SnapToTarget();
  } else if (layout_.mutes) {
    auto& mute = static_cast<TMB_EnvelopeSA_LinFixLenghtTrigger&>(*MutePort(side, channel)->envelope);
    kd::RunEnvelopes(
        frames, [&](uint32_t i, float g, float m) { put(i, m * g * source[i]); }, volume, mute);
  } else {
    kd::RunEnvelopes(
        frames, [&](uint32_t i, float g) { put(i, g * source[i]); }, volume);
  }
  volume.Settle();
}

// ---- Read-outs

float TChannelMaster::MeterLevel(MasterSide side, uint32_t channel) const {
  return channel < Channels() ? sides_[side].levels[channel].load(std::memory_order_relaxed) : kSilentLevel;
}

// At least one LED is lit, even at -140 dB. The steps are below -6 dB one, from -6 dB to just
// under 0 dB two, and from 0 dB up three.
uint32_t TChannelMaster::LitCountOf(float level_db) {
  if (level_db >= 0.0f) return 3;
  return level_db >= -6.0f ? 2 : 1;
}

uint32_t TChannelMaster::MeterLitCount(MasterSide side, uint32_t channel) const {
  return LitCountOf(MeterLevel(side, channel));
}

// ---- Panels

ModulePanel* TChannelMaster::GetGUI() {
  if (panel) return panel.get();
  ModulePanel* built = BuildPanel(std::string(layout_.guiName) + " GET GUI");
  // The flag follows the result, so a panel that could not be built leaves metering and lights off
  // for the output side.
  outputPanelShown_.store(built != nullptr, std::memory_order_relaxed);
  return built;
}

void TChannelMaster::DestroyGUI() {
  // Lowered before the panel goes, so that blocks starting from now on stop metering for it.
  outputPanelShown_.store(false, std::memory_order_relaxed);
  TMaster::DestroyGUI();
}

// Builds the panel on the first call and returns the same one afterwards. A missing or throwing
// maker is logged and yields null; since inputPanel then stays empty, the next call tries again.
ModulePanel* TChannelMaster::GetInputGUI() {
  if (inputPanel) return inputPanel.get();
  try {
    const MasterInputPanelMaker& maker = TheInputPanelMaker();
    if (!maker) throw std::runtime_error("no input panels");
    inputPanel = maker(*this);
  } catch (...) {
    inputPanel.reset();
    TDELWIN::LogUXError(std::string(layout_.guiName) + " GET INPUT GUI");
  }
  inputPanelShown_.store(inputPanel != nullptr, std::memory_order_relaxed);
  return inputPanel.get();
}

void TChannelMaster::PowerButtonReleased(bool was_on, bool left_button) {
  if (!left_button) return;
  if (was_on) {
    masterCallback(kd::MCB_POWER_ON);
  } else {
    masterCallback(kd::MCB_POWER_OFF, false);
  }
}

void TChannelMaster::RewindPressed(bool left_button, bool forced) { StepClock(true, left_button, forced); }
void TChannelMaster::FastForwardPressed(bool left_button, bool forced) {
  StepClock(false, left_button, forced);
}

void TChannelMaster::StepClock(bool back, bool left_button, bool forced) {
  TMod_CLOCK* own = MasterClock();
  // Steps on an unforced left click while the master is powered and has a clock; in all other
  // cases the buttons do nothing.
  if (!left_button || forced || !powered || !own) return;
  // No location mode: the step of the transport bar's current timecode format.
  if (back) {
    masterCallback(kd::MCB_TRANSPORT_STEP_BACK, *own, std::nullopt);
  } else {
    masterCallback(kd::MCB_TRANSPORT_STEP_FORWARD, *own, std::nullopt);
  }
}

// ---- The family's table

namespace {

constexpr std::string_view kClockFreeText =
    "This Master module has got no internal clock. It is used for audio patches without a centralized clock "
    "source.";

// A pair master: volume and balance a pair, the input panel's running light, a clock.
constexpr MASTER_LAYOUT Pairs(std::string_view id, std::string_view short_name, std::string_view gui_name,
                              std::string_view description, uint32_t pairs) {
  // Fields not named here keep the defaults of MASTER_LAYOUT. groups counts pairs, so QUADMUSE
  // with 2 has 4 channels a side.
  return {.classId = id,
          .shortName = short_name,
          .guiName = gui_name,
          .description = description,
          .groups = pairs,
          .pairs = true,
          .clock = true,
          .lights = MasterLights::InputPanel};
}

// A clock-free master of a few channels: a volume a channel, running lights on both panels.
constexpr MASTER_LAYOUT FewChannels(std::string_view id, std::string_view gui_name, uint32_t channels,
                                    uint32_t lights, uint32_t first_light) {
  // The class id doubles as the short name, which goes into bitmap names and log labels.
  // first_light becomes the starting ledIndex_: with 8 lights and 6, the first step turns 6 off
  // and 7 on.
  return {.classId = id,
          .shortName = id,
          .guiName = gui_name,
          .description = kClockFreeText,
          .groups = channels,
          .lights = MasterLights::BothPanels,
          .lightCount = lights,
          .firstLight = first_light};
}

// A master of 8, 16 or 32 channels: a volume and a mute a channel.
constexpr MASTER_LAYOUT ManyChannels(std::string_view id, std::string_view description, uint32_t channels,
                                     bool clock, uint32_t height, uint32_t input_height,
                                     std::string_view alt_bitmap) {
  // The 32-channel masters use the three-step LED read-out of LitCountOf; those with 8 or 16
  // channels show decibels.
  return {.classId = id,
          .shortName = id,
          .guiName = id,
          .description = description,
          .groups = channels,
          .mutes = true,
          .clock = clock,
          .panelHeight = height,
          .inputPanelHeight = input_height,
          .altSmallBitmap = alt_bitmap,
          .meters = channels == 32 ? MasterMeters::ThreeLeds : MasterMeters::Decibels};
}

// These values index kLayouts, so both lists must keep the same order. A row inserted in one of
// them alone still compiles but gives the later classes a wrong layout.
enum Member {
  STMUSE,
  QUADMUSE,
  OCTOMUSE,
  MUSE16,
  MUSE32,
  STCLKFREE,
  QUADCLKFREE,
  OCTOCLKFREE,
  CLKFREE16,
  CLKFREE32
};

constexpr MASTER_LAYOUT kLayouts[] = {
    Pairs("MASTMUSE", "STMUSE", "MASTMUSE",
          "Standard stereo Master module with a simple clock, stereo pan and main volume parameters.", 1),
    Pairs("QUADMUSE", "QUADMUSE", "QUADMUSE",
          "Standard dual-stereo Master module with a simple clock, stereo pan and main volume parameters.",
          2),
    ManyChannels("OCTOMUSE",
                 "8 inputs 8 outputs master module with clear signal path, internal clock, channel gain and "
                 "mute controls.",
                 8, true, 4, 3, "MAS_OCTOCLKFREE_SMALL_BMP_ALT"),
    ManyChannels(
        "16MUSE",
        "16 inputs 16 outputs master module with clear signal path, internal clock, channel gain and mute "
        "controls.",
        16, true, 4, 3, "MAS_16CLKFREE_SMALL_BMP_ALT"),
    ManyChannels(
        "32MUSE",
        "32 inputs 32 outputs master module with clear signal path, internal clock, channel gain and mute "
        "controls.",
        32, true, 5, 4, "MAS_32CLKFREE_SMALL_BMP_ALT"),
    FewChannels("STCLKFREE", "MASTCLKFREE", 2, 8, 6),
    FewChannels("QUADCLKFREE", "QUADCLKFREE", 4, 6, 4),
    ManyChannels(
        "OCTOCLKFREE",
        "This Master module has got no internal clock. It is used for audio patches without a centralized "
        "clock source and up to 8 input and 8 output audio channels.",
        8, false, 3, 3, {}),
    ManyChannels("16CLKFREE", kClockFreeText, 16, false, 3, 3, {}),
    ManyChannels("32CLKFREE", kClockFreeText, 32, false, 4, 4, {}),
};

}  // namespace

// The constructors from here on differ in the table row alone; what sets the masters apart at run
// time comes from the layout that row describes.
TMaster_STMUSE::TMaster_STMUSE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[STMUSE]) {}
TMaster_QUADMUSE::TMaster_QUADMUSE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[QUADMUSE]) {}
TMaster_OCTOMUSE::TMaster_OCTOMUSE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[OCTOMUSE]) {}
TMaster_16MUSE::TMaster_16MUSE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[MUSE16]) {}
TMaster_32MUSE::TMaster_32MUSE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[MUSE32]) {}
// The clock-free classes start here. Their layouts leave clock false, so they have no tempo or
// transport port and the rewind and forward buttons have no effect.
TMaster_STCLKFREE::TMaster_STCLKFREE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[STCLKFREE]) {}
TMaster_QUADCLKFREE::TMaster_QUADCLKFREE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[QUADCLKFREE]) {}
TMaster_OCTOCLKFREE::TMaster_OCTOCLKFREE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[OCTOCLKFREE]) {}
TMaster_16CLKFREE::TMaster_16CLKFREE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[CLKFREE16]) {}
TMaster_32CLKFREE::TMaster_32CLKFREE(const MASTER_CONSTRUCTION& record)
    : TChannelMaster(record, kLayouts[CLKFREE32]) {}
