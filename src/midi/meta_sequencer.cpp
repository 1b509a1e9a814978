/*
 * Drives the clocks and the global control ports around each audio block. PreProcessClock delivers
 * port events, then runs the clocks in the order BuildClockChain laid down, leaders before
 * followers; PostProcessClock runs the second metronome step, and LazyProcess reports live-set
 * choices and frees the events of the block. `clocks_` lists the registered clocks, while the
 * atomic nodes of `chain_` are what processing reads, so a registered clock stays idle until the
 * chain is built again. The calls into `services_` are optional and skipped when unset.
 */
#include "midi/meta_sequencer.h"

#include <algorithm>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "framework/clock/clock.h"

namespace {

// Indices into `ownPorts_`. They must follow the order of `kOwnPorts`, because the constructor
// fills `ownPorts_[i]` from entry i.
enum OwnPort : size_t {
  OWN_SCENE_SNAPSHOTS,
  OWN_SYNC_IN_OFFSET,
  OWN_SYNC_IN_TRANSPORT,
  OWN_SYNC_IN_SINK,
  OWN_SYNCHRO_BIAS,
  OWN_SYNC_TO_PUSH,
  OWN_TEMPO_TAP,
  OWN_LIVESET_SELECT,
  OWN_LIVESET_VALIDATE,
};

constexpr uint32_t kFixedBounds = CPF_LOWER_FIXED | CPF_UPPER_FIXED;

enum class PortKind { kReal, kUnsigned, kSwitch };

// The meta sequencer's own ports, in construction order; all are system ports, powered from the start.
struct OwnPortDescription {
  // Index into `globalPorts_`, which is separate from the entry's place in this table.
  uint32_t slot;
  std::string_view name;
  std::string_view description;
  PortKind kind;
  uint32_t timing;
  // Doubles, so that one field serves both kinds: a float could not hold the bound 0xFFFFFFFF
  // exactly, a double can.
  double value, lower, upper;
  uint32_t unit;
  uint32_t flags;  // added to those of the kind
};

constexpr OwnPortDescription kOwnPorts[] = {
    {GLOBAL_SCENE_SNAPSHOTS, "Scene Snapshots", "This port allows to control the current scene snapshot",
     PortKind::kUnsigned, TIMING_SAMPLE, kNoSnapshot, 0, 127, UNIT_PRESET_NUMBER, kFixedBounds},
    {GLOBAL_SYNC_IN_OFFSET, "Sync-In Offset", "This port allows to set the synchro input offset",
     PortKind::kReal, TIMING_BLOCK, 0.0, -500.0, 500.0, UNIT_MILLISEC, kFixedBounds},
    {GLOBAL_SYNC_IN_TRANSPORT, "Sync-In Transport",
     "Special port used internally for transport control input", PortKind::kUnsigned, TIMING_SAMPLE, 0, 0, 3,
     UNIT_TRANSPORT, kFixedBounds},
    {GLOBAL_SYNC_IN_SINK, "Sync-In Sink", "Special port used internally for synchro input",
     PortKind::kUnsigned, TIMING_SAMPLE, 0, 0, 0xFFFFFFFF, UNIT_NONE,
     kFixedBounds | CPF_KEEP_SIMULTANEOUS | CPF_HIDDEN},
    {GLOBAL_SYNCHRO_BIAS, "Synchro Bias", "This port allows to skew the master clock rate up or down",
     PortKind::kReal, TIMING_SAMPLE, 1.0, 0.0, 10.0, UNIT_NONE, kFixedBounds},
    {GLOBAL_SYNC_TO_PUSH, "Sync-To-Push",
     "Hit this control when you hear the first beat of a new bar to re-sync the master clock (this takes "
     "latency into account)",
     PortKind::kSwitch, TIMING_SAMPLE, 0, 0, 1, UNIT_NONE, 0},
    {GLOBAL_TEMPO_TAP, "Tempo Tap",
     "Hit this control repeatedly in time to set the master clock tempo. Current time signature is used to "
     "count beats.",
     PortKind::kSwitch, TIMING_SAMPLE, 0, 0, 1, UNIT_NONE, 0},
    {GLOBAL_LIVESET_SELECT, "Live-set Select",
     "This port allows to select the active document in a live-set. When direct-select is disabled, the "
     "'Live-set Activation' port must be used in conjunction.",
     PortKind::kUnsigned, TIMING_BLOCK, 0, 0, 127, UNIT_NONE, kFixedBounds | CPF_HIDDEN},
    {GLOBAL_LIVESET_VALIDATE, "Live-set Validate",
     "This control works only when the live-set is not in direct-select mode. It is used to validate the "
     "preselection performed with the other control port.",
     PortKind::kSwitch, TIMING_BLOCK, 0, 0, 1, UNIT_NONE, CPF_HIDDEN},
};
// Checks the number of entries only; a swapped pair would still compile and give the OWN_ indices
// the wrong ports.
static_assert(std::size(kOwnPorts) == TZN_MetaSequencer::kOwnPortCount);

// Picks the constructor by kind and narrows the doubles to that kind's type. The switch
// constructor takes no bounds, so `lower` and `upper` of a switch entry have no effect.
std::unique_ptr<TMod_CPORT> BuildOwnPort(const kd::CoreCallback& core, const OwnPortDescription& own) {
  std::unique_ptr<TMod_CPORT> port;
  switch (own.kind) {
    case PortKind::kReal:
      port = TMod_CPORT::ConstructReal(core, CPT_SYSTEM_REAL, own.timing, own.name, own.description,
                                       static_cast<float>(own.value), static_cast<float>(own.lower),
                                       static_cast<float>(own.upper), own.unit, true);
      break;
    case PortKind::kUnsigned:
      port = TMod_CPORT::ConstructUInt(core, CPT_SYSTEM_UNSIGNED, own.timing, own.name, own.description,
                                       static_cast<uint32_t>(own.value), static_cast<uint32_t>(own.lower),
                                       static_cast<uint32_t>(own.upper), own.unit, true);
      break;
    case PortKind::kSwitch:
      port = TMod_CPORT::ConstructSwitch(core, CPT_SYSTEM_SWITCH, own.timing, own.name, own.description,
                                         static_cast<uint32_t>(own.value), own.unit, true);
      break;
  }
  // Added with OR, so the flags that the construction set are kept.
  port->flags |= own.flags;
  port->powered.store(true, std::memory_order_release);
  return port;
}

const char* TrueFalse(bool flag) { return flag ? "TRUE" : "FALSE"; }

}  // namespace

// Builds the own ports and publishes each in its global slot, then restores the saved sync-in
// offset. Throws when there is no default scale, before any port exists.
TZN_MetaSequencer::TZN_MetaSequencer(const kd::CoreCallback& core, const kd::MasterCallback& master,
                                     TZN_EventSequencer& events)
    : core_(core), master_(master), events_(events), defaultScale_(CreateDefaultScale(440.0)) {
  if (!defaultScale_) throw std::runtime_error("no default scale");
  clocks_.reserve(kMaxClocks);
  for (size_t i = 0; i < std::size(kOwnPorts); ++i) {
    ownPorts_[i] = BuildOwnPort(core, kOwnPorts[i]);
    globalPorts_[kOwnPorts[i].slot].store(ownPorts_[i].get());
  }
  ownPorts_[OWN_SYNC_IN_OFFSET]->SetDetent(0.5f, 0.0009f, 20);

  TMod_CPORT& offset = *ownPorts_[OWN_SYNC_IN_OFFSET];
  // The configured offset goes three ways: into the port's value, to its block setter if it has
  // one, and out as a posted event, so that none of them starts from the table's 0.0.
  const auto configured = ControlValue::FromFloat(kd::Config().Get(kd::config::SYNC_InputOffset));
  offset.SetValue(configured);
  if (offset.setBlockValue) offset.setBlockValue(offset, kPostNow, configured);
  offset.Post(kPostNow, configured);

  // Subscribed last, so that a module event finds the ports already built.
  moduleEvents_.emplace(
      core, [this](kd::ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); });
}

// The offset is read back from its port and saved for the constructor of the next run. The global
// slots are emptied while the own ports still exist, since members are destroyed only after this
// body.
TZN_MetaSequencer::~TZN_MetaSequencer() {
  DeleteAllSnapshots();
  FreeRetiredSnapshots();
  kd::Config().Set(kd::config::SYNC_InputOffset, ownPorts_[OWN_SYNC_IN_OFFSET]->Value().AsFloat());
  for (auto& slot : globalPorts_) slot.store(nullptr);
}

// Returns 0 on success and 1 when no scale could be made. The time code format reaches only the
// clocks registered by now, as SetTimecodeFormat walks `clocks_`.
int TZN_MetaSequencer::CreateWorkspace(MetaDocument& document) {
  return kd::GuardedStepOr(
      "M-SEQ COULD NOT CREATE WORKSPACE",
      [&] {
        document_ = &document;
        auto scale = CreateDefaultScale(440.0);
        if (!scale) return 1;
        document.SetMusicalScale(std::move(scale));
        SetTimecodeFormat(document.TimecodeFormat(), document.TimecodeOffset());
        return 0;
      },
      1);
}

int TZN_MetaSequencer::DeleteWorkspace() {
  return kd::GuardedStepOr(
      "M-SEQ DELETE WORKSPACE CRASH",
      [&] {
        // Snapshots, the clock list and the chain go before the document pointer is dropped; with
        // `document_` null, a later BuildClockChain leaves the chain empty.
        DeleteAllSnapshots();
        clocks_.clear();
        for (auto& node : chain_) node.store(nullptr);
        // The synchro state starts again without a document.
        document_ = nullptr;
        ownPorts_[OWN_SYNC_IN_TRANSPORT]->SetValue(ControlValue::FromUInt(0));
        ownPorts_[OWN_SYNCHRO_BIAS]->SetValue(ControlValue::FromFloat(1.0f));
        return 0;
      },
      1);
}

// Orders the clocks so that each one follows its leader, with the document's master clock at slot
// 0. Without a registered master the chain stays empty and all slots stay ZN_NONE.
void TZN_MetaSequencer::BuildClockChain() {
  for (auto& node : chain_) node.store(nullptr);
  // ZN_NONE doubles as the "not placed yet" mark that the passes below test.
  for (TMod_CLOCK* clock : clocks_) clock->processingSlot = ZN_NONE;
  TMod_CLOCK* master = document_ ? document_->MasterClock() : nullptr;
  if (clocks_.empty() || !master || std::find(clocks_.begin(), clocks_.end(), master) == clocks_.end())
    return;

  std::vector<TMod_CLOCK*> chain{master};
  master->processingSlot = 0;
  // Repeats passes until one places nothing. With master 1, then A led by 3, then clock 3 led by
  // 1, the first pass skips A and puts clock 3 at slot 1; the second puts A at slot 2. Two clocks
  // that lead each other are never placed, and the empty pass ends the loop.
  for (bool placed = true; placed && chain.size() < std::min(clocks_.size(), kMaxClocks);) {
    placed = false;
    for (TMod_CLOCK* clock : clocks_) {
      if (clock->processingSlot != ZN_NONE || chain.size() == kMaxClocks) continue;
      // True when the clock may be placed now: it has no leader, or its leader is already in the
      // chain.
      const bool leads = clock->leaderClockId == ZN_NONE ||
                         std::any_of(chain.begin(), chain.end(),
                                     [&](const TMod_CLOCK* c) { return c->clockId == clock->leaderClockId; });
      if (!leads) continue;
      clock->processingSlot = static_cast<uint32_t>(chain.size());
      chain.push_back(clock);
      placed = true;
    }
  }
  // Stored only once the whole order is known, so the atomic nodes never show a half-sorted
  // attempt.
  for (size_t i = 0; i < chain.size(); ++i) chain_[i].store(chain[i], std::memory_order_release);
}

// Skips empty nodes, so after UnregisterClock an index in the result can differ from the clock's
// `processingSlot`.
std::vector<TMod_CLOCK*> TZN_MetaSequencer::ClockChain() const {
  std::vector<TMod_CLOCK*> chain;
  for (const auto& node : chain_) {
    if (TMod_CLOCK* clock = node.load(std::memory_order_acquire)) chain.push_back(clock);
  }
  return chain;
}

// Builds the chain first, then connects every registered clock, including those that found no
// place in it. One failure undoes all through Disconnect, which also reaches clocks not yet
// connected.
int TZN_MetaSequencer::Connect(const AUDIO_TOKEN& token) {
  BuildClockChain();
  for (TMod_CLOCK* clock : clocks_) {
    if (clock->Connect(token) != 0) {
      Disconnect();
      return 1;
    }
  }
  connected_.store(true, std::memory_order_release);
  return 0;
}

int TZN_MetaSequencer::Disconnect() {
  // The chain is emptied before the clocks disconnect, so that processing which starts after this
  // finds no clock to run.
  for (auto& node : chain_) node.store(nullptr, std::memory_order_release);
  for (TMod_CLOCK* clock : clocks_) clock->Disconnect();
  if (services_.clearTempoTap) services_.clearTempoTap();
  connected_.store(false, std::memory_order_release);
  return 0;
}

void TZN_MetaSequencer::RegisterClock(TMod_CLOCK& clock) {
  // Registering a clock twice has no effect, which keeps it from taking two places in the chain.
  if (std::find(clocks_.begin(), clocks_.end(), &clock) == clocks_.end()) clocks_.push_back(&clock);
}

// Empties the clock's node without closing the gap; the loops over the chain skip null nodes.
// Taking out the clock at slot 0 makes PreProcessClock pass over all clocks until the chain is
// rebuilt.
void TZN_MetaSequencer::UnregisterClock(TMod_CLOCK& clock) {
  for (auto& node : chain_) {
    TMod_CLOCK* expected = &clock;
    node.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
  std::erase(clocks_, &clock);
}

TMod_CLOCK* TZN_MetaSequencer::FindClockByID(uint32_t id) const {
  // ZN_NONE means "no clock", so it must not match a clock whose own id is ZN_NONE.
  if (id == ZN_NONE) return nullptr;
  for (TMod_CLOCK* clock : clocks_) {
    if (clock->clockId == id) return clock;
  }
  return nullptr;
}

void TZN_MetaSequencer::SetTimecodeFormat(uint32_t format, double offset_ms) {
  for (TMod_CLOCK* clock : clocks_) clock->SetTimecode(format, offset_ms);
}

// Stores a bare pointer and takes no ownership, so the port has to outlive its place in the slot.
// An index out of range is ignored.
void TZN_MetaSequencer::SetGlobalPort(uint32_t index, TMod_CPORT& port) {
  if (index < kGlobalPortCount) globalPorts_[index].store(&port, std::memory_order_release);
}

TMod_CPORT* TZN_MetaSequencer::GlobalPort(uint32_t index) const {
  return index < kGlobalPortCount ? globalPorts_[index].load(std::memory_order_acquire) : nullptr;
}

std::optional<uint32_t> TZN_MetaSequencer::FindGlobalPortIndex(const TMod_CPORT& port) const {
  for (uint32_t i = 0; i < kGlobalPortCount; ++i) {
    if (globalPorts_[i].load(std::memory_order_acquire) == &port) return i;
  }
  return std::nullopt;
}

// The order matters: the pending request runs before any event is delivered, and the global ports
// have their events before the sync ring and the clocks run. A nonzero answer from the ring, the
// clocks or the metronome ends the step with 1 and skips what follows.
int TZN_MetaSequencer::PreProcessClock(const AUDIO_TOKEN& token) {
  return kd::GuardedStepOr(
      "M-SEQ PRE-PROCESS CRASH",
      [&] {
        if (services_.pendingRequest) services_.pendingRequest();
        for (auto& slot : globalPorts_) {
          if (TMod_CPORT* port = slot.load(std::memory_order_acquire))
            events_.DeliverPortEvents(*port, token);
        }
        // Has a guard of its own inside the outer one, so that a failure in the ring is logged
        // under its own message.
        if (services_.syncRing &&
            kd::GuardedStepOr(
                "M-SEQ RING LEVEL 1 CRASH", [&] { return services_.syncRing(token); }, 1, LOG_DSP) != 0) {
          return 1;
        }
        // Slot 0 holds the master clock; when it is empty, no clock runs in this block.
        if (chain_[0].load(std::memory_order_acquire) && ProcessModuleClocks(token) != 0) return 1;
        ProcessSnapshotEvents(token);
        if (services_.metronomePre && services_.metronomePre(token) != 0) return 1;
        return 0;
      },
      1, LOG_DSP);
}

// Walks the chain in slot order, so a leader has processed the block before its followers do. The
// first clock that fails stops the walk, and the later ones miss this block.
int TZN_MetaSequencer::ProcessModuleClocks(const AUDIO_TOKEN& token) {
  try {
    for (auto& node : chain_) {
      TMod_CLOCK* clock = node.load(std::memory_order_acquire);
      if (!clock) continue;
      // A clock's port events are delivered before its Process, which can then use them in the
      // same block.
      for (const auto& port : clock->Ports()) {
        if (port) events_.DeliverPortEvents(*port, token);
      }
      if (clock->Process(token) != 0) return 1;
    }
    return 0;
  } catch (...) {
    TDELWIN::LogError("MODULE CLOCK PROCESS UX-ERROR", LOG_DSP);
    return 1;
  }
}

int TZN_MetaSequencer::PostProcessClock(const AUDIO_TOKEN& token) {
  return kd::GuardedStepOr(
      "M-SEQ POST-PROCESS CRASH",
      [&] { return services_.metronomePost ? services_.metronomePost(token) : 0; }, 1, LOG_DSP);
}

// Does the work left over after the clocks: flush and recorder services, live-set ports, then the
// release of the events. Returns 1 if anything throws.
int TZN_MetaSequencer::LazyProcess(const AUDIO_TOKEN&) {
  try {
    if (services_.midiFlush) services_.midiFlush();
    if (services_.recorderLazy) services_.recorderLazy();

    TMod_CPORT& select = *ownPorts_[OWN_LIVESET_SELECT];
    // Only a change is reported: with 3 stored, an event of 5 stores and reports 5, and a further
    // 5 does nothing.
    if (const CPORT_EVENT* event = select.events; event && event->value != select.Value()) {
      select.SetValue(event->value);
      master_(kd::MCB_LIVESET_PRESELECT, event->value.AsUInt());
    }
    TMod_CPORT& validate = *ownPorts_[OWN_LIVESET_VALIDATE];
    // Comes after the select port, so a selection and its validation in one pass activate the new
    // number, not the previous one.
    if (CPORT_EVENT* event = validate.events; event && event->value.AsUInt() == 1) {
      // Reported once: the delivered value is used up.
      event->value = ControlValue::FromUInt(0);
      master_(kd::MCB_LIVESET_SELECT, select.Value().AsUInt());
    }
    // Must stay below the two live-set checks, which still read and write the delivered events.
    events_.FreeDeliveredEvents();
    ClearClockEvents();
    return 0;
  } catch (...) {
    return 1;
  }
}

void TZN_MetaSequencer::ClearClockEvents() noexcept {
  for (auto& node : chain_) {
    if (TMod_CLOCK* clock = node.load(std::memory_order_acquire)) clock->ClearEvents();
  }
}

void TZN_MetaSequencer::StatusDump() const {
  TDELWIN::LogInfo("[META-SEQUENCER - STATUS DUMP]");
  TDELWIN::LogInfoF(LOG_GENERAL, "CONNECTED    : %s", TrueFalse(connected_.load()));
  // Without a status service the dump shows the values of a default META_SYNC_STATUS.
  const META_SYNC_STATUS sync = services_.syncStatus ? services_.syncStatus() : META_SYNC_STATUS{};
  TDELWIN::LogInfoF(LOG_GENERAL, "CTRL INPUT   : %s", TrueFalse(sync.controlInput));
  TDELWIN::LogInfoF(LOG_GENERAL, "CTRL OUTPUT  : %s", TrueFalse(sync.controlOutput));
  TDELWIN::LogInfoF(LOG_GENERAL, "SYNC INPUT   : %s", TrueFalse(sync.synchroInput));
  TDELWIN::LogInfoF(LOG_GENERAL, "SYNC OUTPUT  : %s", TrueFalse(sync.synchroOutput));
  TDELWIN::LogInfoF(LOG_GENERAL, "CLKIN PROTOCOL  : %u", sync.synchroProtocol);
  TDELWIN::LogInfoF(LOG_GENERAL, "CTRLIN PROTOCOL : %u", sync.controlProtocol);
}
