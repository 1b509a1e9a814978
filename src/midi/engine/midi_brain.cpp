#include "midi/engine/midi_brain.h"

#include <tinyxml.h>

#include <algorithm>
#include <thread>

#include "base/audio_token.h"
#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/request_types.h"
#include "framework/control_port.h"
#include "framework/note_port.h"
#include "midi/event_sequencer.h"

using kd::midi::MidiPortStatus;

namespace {

constexpr uint32_t kNotifyWarning = 0x41;  // OK button, warning icon
constexpr uint32_t kNotifyError = 0x81;    // OK button, error icon
constexpr uint32_t kNoteOffVelocity = 64;
constexpr uint32_t kSinkFlags = 0x572;  // unsigned, system, fixed bounds, every event kept, hidden
constexpr uint64_t kLearnedValid = uint64_t{1} << 63;

void BrainLog(std::string_view text, int log = LOG_GENERAL) {
  std::string line = "[MBRAIN] ";
  line += text;
  TDELWIN::LogInfo(line, log);
}

bool IsChannelMessage(uint32_t message) { return MidiStatus(message) >= 0x80 && MidiStatus(message) < 0xF0; }

uint64_t PackLearned(const MIDI_LEARNED& l) {
  return kLearnedValid | (uint64_t{l.kind} << 40) | (uint64_t{l.device} << 32) | (uint64_t{l.channel} << 24) |
         l.index;
}

}  // namespace

TZN_MIDIBrain::TZN_MIDIBrain(const kd::MasterCallback& master, const kd::CoreCallback& core,
                             TZN_EventSequencer& events, MIDI_BRAIN_SERVICES services)
    : master_(master),
      core_(core),
      events_(events),
      services_(std::move(services)),
      input_(new MIDI_INPUT_STATE[kMidiDeviceCount]) {
  routes_.fill(ZN_NONE);
  for (uint32_t n = 0; n < kMidiSinkCount; ++n) {
    sinks_[n] = TMod_CPORT::ConstructUInt(
        core_, CPT_SYSTEM_UNSIGNED, TIMING_SAMPLE, "MIDI Output Sink " + std::to_string(n + 1),
        "Special port to send MIDI out", 0, 0, 0xFFFFFFFFu, UNIT_NONE, true);
    sinks_[n]->flags = kSinkFlags;
  }
  for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
    inputs_[i] = std::make_unique<kd::midi::MidiInputPort>();
    outputs_[i] = std::make_unique<kd::midi::MidiOutputPort>();
  }
  CreateWorker();
  Reset();
  SetKeyboardChannel(kd::Config().Get(kd::config::MIDI_KeyboardINchannel));
  moduleEvents_.emplace(
      core_, [this](kd::ModuleEvent event, TModule& module, uintptr_t) { OnModuleEvent(event, module); });
}

TZN_MIDIBrain::~TZN_MIDIBrain() {
  Reset();
  worker_.store(nullptr, std::memory_order_release);
  ownedWorker_.reset();
  for (auto& input : inputs_) input->Close();
  for (auto& output : outputs_) output->Close();
  CollectRetired(true);
}

void TZN_MIDIBrain::CreateWorker() {
  TZN_MIDIWorker::Environment environment;
  for (uint32_t i = 0; i < kMidiSinkCount; ++i) environment.outputs[i] = outputs_[i].get();
  environment.now = [this] { return events_.Now(); };
  environment.latency = services_.outputLatency;
  environment.sampleRate = services_.sampleRate;
  environment.rules = [] {
    MidiPacingRules rules;
    const double rate = kd::Config().RunTime().tick_frequency.load(std::memory_order_relaxed);
    const double tick = rate > 0.0 ? rate : 1000.0;
    rules.period = 1000.0 / tick;
    rules.halfPeriod = 500.0 / tick;
    rules.aggressive = kd::Config().Get(kd::config::CORE_AggressiveSchedGranularity);
    rules.turbo = kd::Config().Get(kd::config::MIDI_TurboOutputMode) &&
                  kd::Config().RunTime().logical_processors.load(std::memory_order_relaxed) >= 4;
    return rules;
  };
  ownedWorker_ = std::make_unique<TZN_MIDIWorker>(master_, std::move(environment));
  worker_.store(ownedWorker_.get(), std::memory_order_release);
}

void TZN_MIDIBrain::RespawnWorker() {
  kd::GuardedAction("CRASH WHILE RESPAWNING MIDI WORKER THREAD", [&] {
    TDELWIN::LogError("MIDI WORKER THREAD FAILED, TRYING TO RESPAWN...", LOG_MIDI);
    worker_.store(nullptr, std::memory_order_seq_cst);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a flush in progress finishes
    ownedWorker_.reset();
    CreateWorker();
    if (OutStarted()) {
      outStarted_.store(false, std::memory_order_release);
      StartMIDIOutput();
    }
    TDELWIN::LogInfo("[OK] MIDI WORKER THREAD RESPAWNED", LOG_MIDI);
  });
}

int TZN_MIDIBrain::DetectDevices() {
  return kd::GuardedStepOr(
      "DETECTING MIDI DEVICES",
      [] {
        BrainLog("DETECTING MIDI DEVICES...");
        auto& config = kd::Config();
        auto fill = [&](DeviceDirection side, std::vector<std::string> names, const char* what) {
          MIDIDriverList& list = config.MIDIDrivers(side);
          list.clear();
          for (uint32_t i = 0; i < names.size(); ++i) list.push_back({std::move(names[i]), i});
          if (!list.empty())
            TDELWIN::LogInfo("[OK] FOUND " + std::to_string(list.size()) + " MIDI-" + what + " DEVICES");
        };
        fill(DEVICE_INPUT, kd::midi::ListInputPorts(), "IN");
        fill(DEVICE_OUTPUT, kd::midi::ListOutputPorts(), "OUT");
        return 0;
      },
      1);
}

void TZN_MIDIBrain::Notify(std::string_view text, std::string_view caption, uint32_t flags) const {
  MESSAGE_BOX_PARAMS box;
  box.Text = text;
  box.Caption = caption;
  box.Flags = flags;
  core_(kd::CCB_NOTIFY, box);
}

namespace {
bool IsDetected(DeviceDirection side, const std::string& name) {
  if (name == "none") return false;
  const MIDIDriverList& list = kd::Config().MIDIDrivers(side);
  return std::any_of(list.begin(), list.end(), [&](const ZN_MIDI_DRIVER_INFO& d) { return d.name == name; });
}
}  // namespace

int TZN_MIDIBrain::OpenConfigured(DeviceDirection side, bool silent, const OpenOne& open,
                                  const Report& report) {
  int opened = 0;
  try {
    const auto& map = kd::Config().MIDIDeviceMap(side);
    for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
      const std::string name = map[i].name;
      // A configured device that the last scan did not find is skipped without a word.
      if (!IsDetected(side, name)) continue;
      const MidiPortStatus status = open(i, name);
      if (status != MidiPortStatus::Ok) {
        if (!silent) report(status, name);
        return -1;
      }
      ++opened;
    }
  } catch (...) {
    return -1;
  }
  return opened;
}

int TZN_MIDIBrain::OpenMIDIInDevices(bool silent) {
  BrainLog("OPENING MIDI-IN DEVICE(S)...");
  const int opened = OpenConfigured(
      DEVICE_INPUT, silent,
      [this](uint32_t i, const std::string& name) {
        return inputs_[i]->Open(
            name, [this, i](uint32_t message) { ReceiveShort(i, message); },
            [this, i](std::span<const uint8_t> data) { ReceiveSysex(i, data); });
      },
      [this](MidiPortStatus status, const std::string&) {
        if (status == MidiPortStatus::NotFound)
          Notify("Invalid MIDI input device configuration.", "Invalid MIDI input config", kNotifyWarning);
        else if (status == MidiPortStatus::Busy)
          Notify("A MIDI input device seems busy, probably used by another application.",
                 "MIDI input device busy", kNotifyWarning);
        else
          Notify("An unexpected error occurred while opening the MIDI input device(s).",
                 "MIDI input unexpected error", kNotifyError);
      });
  if (opened < 0) {
    inOpened_.store(true, std::memory_order_release);
    CloseMIDIInDevices();
    return 1;
  }
  inOpened_.store(opened > 0, std::memory_order_release);
  TDELWIN::LogInfo(opened > 0 ? "[OK] MIDI-IN DEVICE(S) OPENED" : "[OK] NOTHING TO OPEN");
  return 0;
}

int TZN_MIDIBrain::StartMIDIInDevices() {
  return kd::GuardedStepOr(
      "UNEXPECTED ERROR WHILE STARTING MIDI IN DEVICES",
      [&] {
        if (InStarted() || !InOpened()) return 0;
        // The ports deliver from the moment they open; starting lets their messages through.
        inStarted_.store(true, std::memory_order_release);
        return 0;
      },
      1, LOG_DSP);
}

int TZN_MIDIBrain::ResetMIDIInDevices() {
  return kd::GuardedStepOr(
      "UNEXPECTED ERROR WHILE RESETING MIDI-IN DEVICES",
      [&] {
        inStarted_.store(false, std::memory_order_release);
        const StreamPosition position = InputPosition();
        for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
          if (!inputs_[i]->IsOpen()) continue;
          for (uint32_t channel = 0; channel < 16; ++channel) SendNotesOff(i, channel, position, nullptr);
        }
        return 0;
      },
      1, LOG_DSP);
}

int TZN_MIDIBrain::StopMIDIInDevices() {
  if (InStarted()) inStarted_.store(ResetMIDIInDevices() != 0, std::memory_order_release);
  return InStarted() ? 1 : 0;
}

int TZN_MIDIBrain::CloseMIDIInDevices() {
  return kd::GuardedStepOr(
      "UNEXPECTED ERROR WHILE CLOSING MIDI-IN DEVICES",
      [&] {
        if (!InOpened()) return 0;
        BrainLog("CLOSING MIDI-IN DEVICE(S)...");
        inStarted_.store(false, std::memory_order_release);
        ResetMIDIInDevices();
        for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
          inputs_[i]->SetThru(nullptr);
          inputs_[i]->Close();  // joins the port's thread: no callback outlives it
        }
        inOpened_.store(false, std::memory_order_release);
        TDELWIN::LogInfo("[OK] MIDI-IN DEVICE(S) CLOSED");
        return 0;
      },
      1);
}

int TZN_MIDIBrain::OpenMIDIOutDevices(bool silent) {
  BrainLog("OPENING MIDI-OUT DEVICE(S)...");
  const int opened = OpenConfigured(
      DEVICE_OUTPUT, silent, [this](uint32_t i, const std::string& name) { return outputs_[i]->Open(name); },
      [this](MidiPortStatus status, const std::string& name) {
        if (status == MidiPortStatus::NotFound)
          Notify("Invalid MIDI output device configuration.", "Invalid MIDI output config", kNotifyWarning);
        else if (status == MidiPortStatus::Busy)
          Notify("The following MIDI output device is busy, probably used by another application:\r\n\r\n" +
                     name,
                 "MIDI output device busy", kNotifyWarning);
        else
          Notify(
              "An unexpected error occurred while opening the following MIDI output device:\r\n\r\n" + name,
              "MIDI output unexpected error", kNotifyWarning);
      });
  outOpened_.store(true, std::memory_order_release);
  if (opened < 0) {
    CloseMIDIOutDevices();
    return 1;
  }
  outOpened_.store(opened > 0, std::memory_order_release);
  TDELWIN::LogInfo(opened > 0 ? "[OK] MIDI-OUT DEVICE(S) OPENED" : "[OK] NOTHING TO OPEN");
  return 0;
}

int TZN_MIDIBrain::StartMIDIOutput() {
  return kd::GuardedStepOr(
      "UNEXPECTED ERROR WHILE STARTING MIDI OUT DEVICES",
      [&] {
        if (OutStarted() || !OutOpened()) return 0;
        for (uint32_t i = 0; i < kMidiSinkCount; ++i)
          sinks_[i]->powered.store(outputs_[i]->IsOpen(), std::memory_order_release);
        if (TZN_MIDIWorker* worker = Worker()) worker->Start();
        outStarted_.store(true, std::memory_order_release);
        return 0;
      },
      1, LOG_DSP);
}

int TZN_MIDIBrain::StopMIDIOutput() {
  if (!OutStarted()) return 0;
  TZN_MIDIWorker* worker = Worker();
  if (worker && worker->IsRunning()) {
    if (worker->Stop(1000) == 0) {
      outStarted_.store(false, std::memory_order_release);
      // The sinks stay powered so that the sequencer keeps freeing what modules post to them; nothing is
      // handed over while output is stopped, and a closed device is never sent to.
      for (auto& sink : sinks_) sink->powered.store(true, std::memory_order_release);
    }
  } else {
    outStarted_.store(false, std::memory_order_release);
  }
  return OutStarted() ? 1 : 0;
}

int TZN_MIDIBrain::CloseMIDIOutDevices() {
  return kd::GuardedStepOr(
      "UNEXPECTED ERROR WHILE CLOSING MIDI-OUT DEVICE(S)",
      [&] {
        if (!OutOpened()) return 0;
        BrainLog("CLOSING MIDI-OUT DEVICE(S)...");
        for (auto& input : inputs_) input->SetThru(nullptr);
        for (auto& output : outputs_) output->Close();
        outOpened_.store(false, std::memory_order_release);
        TDELWIN::LogInfo("[OK] MIDI-OUT DEVICE(S) CLOSED");
        return 0;
      },
      1);
}

int TZN_MIDIBrain::EngineStart() {
  const int output = StartMIDIOutput();
  // Input opened while audio was off starts with the audio.
  if (InOpened() && !InStarted()) StartMIDIInDevices();
  return output;
}

int TZN_MIDIBrain::EngineStop() { return StopMIDIOutput(); }

int TZN_MIDIBrain::EnableRouting() {
  return kd::GuardedStepOr(
      "UNEXPECTED ERROR WHILE ENABLING MIDI ROUTING",
      [&] {
        if (Routing()) return 0;
        auto& map = kd::Config().MIDIDeviceMap(DEVICE_INPUT);
        for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
          routes_[i] = map[i].routing;
          const uint32_t target = routes_[i];
          if (inputs_[i]->IsOpen() && target < kMidiDeviceCount && outputs_[target]->IsOpen())
            inputs_[i]->SetThru(outputs_[target].get());
        }
        routing_.store(true, std::memory_order_release);
        return 0;
      },
      1);
}

int TZN_MIDIBrain::DisableRouting() {
  return kd::GuardedStepOr(
      "UNEXPECTED ERROR WHILE DISABLING MIDI ROUTING",
      [&] {
        for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
          inputs_[i]->SetThru(nullptr);
          routes_[i] = ZN_NONE;
        }
        routing_.store(false, std::memory_order_release);
        return 0;
      },
      1);
}

int TZN_MIDIBrain::EnableFilters() {
  filters_.store(true, std::memory_order_release);
  return 0;
}
int TZN_MIDIBrain::DisableFilters() {
  filters_.store(false, std::memory_order_release);
  return 0;
}
int TZN_MIDIBrain::EnableFeedback() {
  feedback_.store(true, std::memory_order_release);
  return 0;
}
int TZN_MIDIBrain::DisableFeedback() {
  feedback_.store(false, std::memory_order_release);
  return 0;
}

bool TZN_MIDIBrain::IsMIDIInConfigured() const {
  const auto& map = kd::Config().MIDIDeviceMap(DEVICE_INPUT);
  return std::any_of(map.begin(), map.end(),
                     [](const MIDI_DEVICE_SLOT& s) { return IsDetected(DEVICE_INPUT, s.name); });
}

bool TZN_MIDIBrain::IsMIDIOutConfigured() const {
  const auto& map = kd::Config().MIDIDeviceMap(DEVICE_OUTPUT);
  return std::any_of(map.begin(), map.end(),
                     [](const MIDI_DEVICE_SLOT& s) { return IsDetected(DEVICE_OUTPUT, s.name); });
}

bool TZN_MIDIBrain::IsRoutingConfigured() const {
  if (!IsMIDIInConfigured() || !IsMIDIOutConfigured()) return false;
  const auto& map = kd::Config().MIDIDeviceMap(DEVICE_INPUT);
  return std::any_of(map.begin(), map.end(), [](const MIDI_DEVICE_SLOT& s) { return s.routing != ZN_NONE; });
}

bool TZN_MIDIBrain::AreFiltersConfigured() const {
  const auto& config = kd::Config();
  if (config.MIDIFilter(kMIDIFilterGlobal).active) return true;
  for (size_t d = 0; d < kMIDIDeviceSlotCount; ++d) {
    if (config.MIDIFilter(MIDIDeviceFilterIndex(d)).active) return true;
    for (size_t c = 0; c < kMIDIChannelCount; ++c)
      if (config.MIDIFilter(MIDIChannelFilterIndex(d, c)).active) return true;
  }
  return false;
}

void TZN_MIDIBrain::StatusDump() const {
  auto line = [](std::string_view label, bool value) {
    TDELWIN::LogInfo(std::string(label) + (value ? "TRUE" : "FALSE"));
  };
  TDELWIN::LogInfo("[MIDI-ENGINE - STATUS DUMP]");
  line("OPENED (I)  : ", InOpened());
  line("OPENED (O)  : ", OutOpened());
  line("STARTED (I) : ", InStarted());
  line("STARTED (O) : ", OutStarted());
  line("LEARNING    : ", Learning());
  TDELWIN::LogInfo("MAPPINGS    : " + std::to_string(mappings_.size()));
}

int TZN_MIDIBrain::Reset() {
  int failed = 0;
  failed += StopMIDIInDevices() != 0;
  failed += StopMIDIOutput() != 0;
  failed += DisableFeedback() != 0;
  failed += DisableFilters() != 0;
  failed += DisableRouting() != 0;
  failed += CloseMIDIOutDevices() != 0;
  failed += CloseMIDIInDevices() != 0;
  for (auto* f :
       {&inOpened_, &outOpened_, &routing_, &filters_, &feedback_, &inStarted_, &outStarted_, &learning_})
    f->store(false, std::memory_order_release);
  learnDialogKind_.store(0);
  learned_.store(0);
  SetKeyboardFocus(nullptr, nullptr);
  keyboardLock_ = nullptr;
  for (auto& sink : sinks_) {
    events_.FreePortEventList(*sink);
    sink->powered.store(false, std::memory_order_release);
  }
  routes_.fill(ZN_NONE);
  const int cleared = ClearMappings();
  ClearInterlinks();
  ResetInputStates();
  if (TZN_MIDIWorker* worker = Worker(); worker && !worker->IsRunning()) worker->ResetQueues();
  CollectRetired(false);
  return failed + cleared;
}

StreamPosition TZN_MIDIBrain::InputPosition() const { return events_.Now(); }

void TZN_MIDIBrain::ReceiveShort(uint32_t device, uint32_t message) {
  if (!InOpened() || !InStarted() || device >= kMidiDeviceCount) return;
  const StreamPosition position = InputPosition();
  if (PreprocessInput(device, message, position)) DispatchMessage(device, message, position);
}

void TZN_MIDIBrain::ReceiveSysex(uint32_t device, std::span<const uint8_t> data) {
  if (!InOpened() || !InStarted() || device >= kMidiDeviceCount) return;
  if (services_.sync) services_.sync->ProcessControlSysex(device, data, InputPosition());
}

bool TZN_MIDIBrain::PreprocessInput(uint32_t device, uint32_t message, StreamPosition position) {
  (void)position;
  if (device >= kMidiDeviceCount) return false;
  const uint32_t t = MillisecondTick();
  MIDI_INPUT_STATE& state = input_[device];
  state.lastMessageTime.store(t, std::memory_order_relaxed);
  const uint8_t status = MidiStatus(message);
  if (status < 0x80) return false;
  if (Filtering()) {
    const size_t cls = (status >> 4) - 8;
    const auto& config = kd::Config();
    auto drops = [&](size_t index) {
      const MIDI_FILTER f = config.MIDIFilter(index);
      return f.active && f.filters[cls];
    };
    if (drops(kMIDIFilterGlobal) || drops(MIDIDeviceFilterIndex(device)) ||
        (status < 0xF0 && drops(MIDIChannelFilterIndex(device, status & 0x0F))))
      return false;
  }
  if (status >= 0xF0) {
    if (status == 0xFE) state.lastActiveSensing.store(t, std::memory_order_relaxed);
    return true;
  }
  MIDI_CHANNEL_STATE& c = state.channels[status & 0x0F];
  c.lastMessageTime.store(t, std::memory_order_relaxed);
  const uint32_t d1 = MidiData1(message), d2 = MidiData2(message);
  auto set = [](MidiStateValue& field, uint32_t v) {
    field.store(static_cast<uint16_t>(v), std::memory_order_relaxed);
  };
  auto get = [](const MidiStateValue& field) -> uint32_t { return field.load(std::memory_order_relaxed); };
  switch (status & 0xF0) {
    case 0x80:
      set(c.velocities[d1], 0);
      set(c.polyAftertouch[d1], 0);
      break;
    case 0x90:
      set(c.velocities[d1], d2);
      break;
    case 0xA0:
      set(c.polyAftertouch[d1], d2);
      break;
    case 0xB0: {
      set(c.controllers[d1], d2);
      if (d1 < 32)
        set(c.controllers14[d1], (get(c.controllers14[d1]) & 0x7F) | (d2 << 7));
      else if (d1 < 64)
        set(c.controllers14[d1 - 32], (get(c.controllers14[d1 - 32]) & 0x3F80) | d2);
      const uint32_t number = get(c.nrpnNumber);
      MidiStateValue& nrpn = c.nrpnValues[number];
      switch (d1) {
        case 99:
          set(c.nrpnNumber, (number & 0x7F) | (d2 << 7));
          break;
        case 98:
          set(c.nrpnNumber, (number & 0x3F80) | d2);
          break;
        case 6:
          set(nrpn, (get(nrpn) & 0x7F) | (d2 << 7));
          break;
        case 38:
          set(nrpn, (get(nrpn) & 0x3F80) | d2);
          break;
        case 96:
          if (get(nrpn) < 16383) set(nrpn, get(nrpn) + 1);
          break;
        case 97:
          if (get(nrpn) > 0) set(nrpn, get(nrpn) - 1);
          break;
        default:
          break;
      }
      break;
    }
    case 0xC0:
      set(c.program, d1);
      break;
    case 0xD0:
      set(c.channelPressure, d1);
      break;
    case 0xE0:
      set(c.pitchBend, Make14BitValue(d1, d2));
      break;
  }
  if (Learning()) LearnMessage(device, message);
  return true;
}

void TZN_MIDIBrain::StartLearning(uint32_t dialog_kind) {
  learned_.store(0, std::memory_order_relaxed);
  learnDialogKind_.store(dialog_kind, std::memory_order_relaxed);
  learning_.store(true, std::memory_order_release);
}

void TZN_MIDIBrain::StopLearning() { learning_.store(false, std::memory_order_release); }

std::optional<MIDI_LEARNED> TZN_MIDIBrain::TakeLearned() {
  const uint64_t word = learned_.exchange(0, std::memory_order_acq_rel);
  if (!(word & kLearnedValid)) return std::nullopt;
  return MIDI_LEARNED{static_cast<uint32_t>((word >> 40) & 0xFF), static_cast<uint32_t>((word >> 32) & 0xFF),
                      static_cast<uint32_t>((word >> 24) & 0xFF), static_cast<uint32_t>(word & 0xFFFFFF)};
}

void TZN_MIDIBrain::LearnMessage(uint32_t device, uint32_t message) {
  const uint8_t status = MidiStatus(message);
  MIDI_LEARNED learned{MMK_NONE, device, status & 0x0Fu, MidiData1(message)};
  const uint32_t dialog = learnDialogKind_.load(std::memory_order_relaxed);
  switch (status & 0xF0) {
    case 0xE0:
      learned.kind = MMK_PITCH_BEND, learned.index = 0;
      break;
    case 0xD0:
      learned.kind = MMK_CHANNEL_PRESSURE, learned.index = 0;
      break;
    case 0xC0:
      learned.kind = MMK_PROGRAM_CHANGE, learned.index = 0;
      break;
    case 0x90:
      learned.kind = MMK_NOTE;
      break;
    case 0xA0:
      learned.kind = MMK_NOTE_AFTERTOUCH;
      break;
    case 0xB0: {
      const uint32_t c = MidiData1(message);
      if (dialog == MMK_NRPN) {
        if (c == 99) return;  // the number's high half: wait for the low half
        if (c == 98) {
          learned.kind = MMK_NRPN;
          learned.index = input_[device].channels[learned.channel].nrpnNumber.load(std::memory_order_relaxed);
        } else {
          learned.kind = MMK_CONTROL_CHANGE;  // another controller in NRPN mode is a plain controller
        }
      } else if (dialog == MMK_CONTROL_CHANGE_14 && c < 64) {
        learned.kind = MMK_CONTROL_CHANGE_14;
        learned.index = c < 32 ? c : c - 32;
      } else {
        learned.kind = MMK_CONTROL_CHANGE;
      }
      break;
    }
    default:
      return;  // note-offs and system messages are not learned
  }
  learned_.store(PackLearned(learned), std::memory_order_release);
  learning_.store(false, std::memory_order_release);
}

void TZN_MIDIBrain::RunChain(const std::atomic<MIDI_MAPPING*>* head, uint32_t message,
                             StreamPosition position) {
  if (!head) return;
  for (MIDI_MAPPING* m = head->load(std::memory_order_acquire); m;
       m = m->next.load(std::memory_order_acquire)) {
    if (m->converter && m->active.load(std::memory_order_acquire)) m->converter(*this, *m, message, position);
  }
}

void TZN_MIDIBrain::DispatchMessage(uint32_t device, uint32_t message, StreamPosition position) {
  if (device >= kMidiDeviceCount) return;
  walkers_.fetch_add(1, std::memory_order_seq_cst);
  const uint8_t status = MidiStatus(message);
  if (status >= 0xF0 && services_.sync) services_.sync->ProcessSyncMessage(device, message, position);
  const uint32_t device_code = 128 + device;
  RunChain(GetMappingSlot(MMK_DEVICE_WIDE, device_code, 1), message, position);
  RunChain(GetMappingSlot(MMK_DEVICE_WIDE, device_code, 0), message, position);
  if (IsChannelMessage(message)) {
    const uint32_t channel = status & 0x0F;
    const uint32_t code = device * 16 + channel;
    RunChain(GetMappingSlot(MMK_CHANNEL_WIDE, code, 1), message, position);
    RunChain(GetMappingSlot(MMK_CHANNEL_WIDE, code, 0), message, position);
    if (MIDI_MAPPING* focus = focusMapping_.load(std::memory_order_acquire);
        focus && focus->converter && device == KeyboardDevice() && channel == KeyboardChannel())
      focus->converter(*this, *focus, message, position);
    const uint32_t d1 = MidiData1(message);
    switch (status & 0xF0) {
      case 0x90:
        if (services_.sync) services_.sync->ProcessFirstNote(device, message, position);
        RunChain(GetMappingSlot(MMK_NOTE, code, d1), message, position);
        break;
      case 0xA0:
        RunChain(GetMappingSlot(MMK_NOTE_AFTERTOUCH, code, d1), message, position);
        break;
      case 0xC0:
        RunChain(GetMappingSlot(MMK_PROGRAM_CHANGE, code, 0), message, position);
        break;
      case 0xD0:
        RunChain(GetMappingSlot(MMK_CHANNEL_PRESSURE, code, 0), message, position);
        break;
      case 0xE0:
        RunChain(GetMappingSlot(MMK_PITCH_BEND, code, 0), message, position);
        break;
      case 0xB0:
        if (d1 < 64)
          RunChain(GetMappingSlot(MMK_CONTROL_CHANGE_14, code, d1 < 32 ? d1 : d1 - 32), message, position);
        if (d1 == 6 || d1 == 38 || d1 == 96 || d1 == 97) {
          const uint32_t number = input_[device].channels[channel].nrpnNumber.load(std::memory_order_relaxed);
          RunChain(GetMappingSlot(MMK_NRPN, code, number), message, position);
        }
        RunChain(GetMappingSlot(MMK_CONTROL_CHANGE, code, d1), message, position);
        break;
      default:
        break;  // a note-off reaches no note chain
    }
  }
  walkers_.fetch_sub(1, std::memory_order_seq_cst);
}

void TZN_MIDIBrain::SendNotesOff(uint32_t device, uint32_t channel, StreamPosition position,
                                 MIDI_MAPPING* mapping) {
  if (device >= kMidiDeviceCount || channel >= 16) return;
  MIDI_CHANNEL_STATE& c = input_[device].channels[channel];
  for (uint32_t note = 0; note < 128; ++note) {
    if (c.velocities[note].load(std::memory_order_relaxed) == 0) continue;
    const uint32_t off = MidiShortMessage(0x80 | channel, note, kNoteOffVelocity);
    if (mapping) {
      if (mapping->converter) mapping->converter(*this, *mapping, off, position);
    } else {
      DispatchMessage(device, off, position);
      c.velocities[note].store(0, std::memory_order_relaxed);
      c.polyAftertouch[note].store(0, std::memory_order_relaxed);
    }
  }
}

void TZN_MIDIBrain::SendChannelNotesOff(TMod_CPORT* port, uint32_t channel) {
  if (!port) return;
  for (uint32_t note = 0; note < 128; ++note)
    port->Post(kPostNow,
               kd::ControlValue::FromUInt(MidiShortMessage(0x80 | channel, note, kNoteOffVelocity)));
}

void TZN_MIDIBrain::SendAllNotesOff(TMod_CPORT* port) {
  for (uint32_t channel = 0; channel < 16; ++channel) SendChannelNotesOff(port, channel);
}

void TZN_MIDIBrain::SendOutputNotesOff() const {
  if (!OutOpened()) return;
  for (uint32_t slot = 0; slot < kMidiDeviceCount && slot < kMidiSinkCount; ++slot) {
    if (outputs_[slot]) SendAllNotesOff(sinks_[slot].get());
  }
}

void TZN_MIDIBrain::ResetInputStates() {
  for (uint32_t d = 0; d < kMidiDeviceCount; ++d) {
    MIDI_INPUT_STATE& s = input_[d];
    s.lastMessageTime.store(0);
    s.lastActiveSensing.store(0);
    for (MIDI_CHANNEL_STATE& c : s.channels) {
      c.lastMessageTime.store(0);
      auto zero = [](auto& fields) {
        for (auto& f : fields) f.store(0, std::memory_order_relaxed);
      };
      zero(c.controllers);
      zero(c.controllers14);
      zero(c.nrpnValues);
      zero(c.velocities);
      zero(c.polyAftertouch);
      c.channelPressure.store(0);
      c.pitchBend.store(0);
      c.program.store(0);
      c.nrpnNumber.store(0);
    }
  }
}

void TZN_MIDIBrain::FlushOutput(const AUDIO_TOKEN& token) {
  for (auto& sink : sinks_) events_.DeliverPortEvents(*sink);
  TZN_MIDIWorker* worker = Worker();
  if (!OutStarted() || !worker || !worker->IsRunning()) return;
  for (uint32_t i = 0; i < kMidiSinkCount; ++i) {
    TMod_CPORT& sink = *sinks_[i];
    if (!sink.powered.load(std::memory_order_acquire) || !sink.events) continue;
    // A refused list is an x-run: the worker reports it, and the sequencer frees the events after the flush.
    worker->Offer(i, sink.events);
  }
  worker->Publish(token.sample_position);
}
