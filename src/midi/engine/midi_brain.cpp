// The MIDI brain's devices and switches: the worker, the drivers' inputs and outputs opened, started,
// stopped and closed as configured, routing, filters and feedback turned on and off, the status dump and the
// reset.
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
constexpr uint32_t kSinkFlags = 0x572;     // unsigned, system, fixed bounds, every event kept, hidden

void BrainLog(std::string_view text, int log = LOG_GENERAL) {
  std::string line = "[MBRAIN] ";
  line += text;
  TDELWIN::LogInfo(line, log);
}

}  // namespace

// The sinks, ports and worker are made before Reset runs, because Reset stops, closes and empties
// them through these pointers. The module event subscription comes last, so that OnModuleEvent
// finds a brain that is fully set up.
TZN_MIDIBrain::TZN_MIDIBrain(const kd::MasterCallback& master, const kd::CoreCallback& core,
                             TZN_EventSequencer& events, MIDI_BRAIN_SERVICES services)
    : master_(master),
      core_(core),
      events_(events),
      services_(std::move(services)),
      input_(ZeroedInputStates(kMidiDeviceCount)) {
  routes_.fill(ZN_NONE);
  // Sink n and output n belong together by index: StartMIDIOutput powers a sink by whether the
  // output of the same index is open. The names shown count from 1, so index 0 is "MIDI Output
  // Sink 1".
  for (uint32_t n = 0; n < kMidiSinkCount; ++n) {
    sinks_[n] = TMod_CPORT::ConstructUInt(
        core_, CPT_SYSTEM_UNSIGNED, TIMING_SAMPLE, "MIDI Output Sink " + std::to_string(n + 1),
        "Special port to send MIDI out", 0, 0, 0xFFFFFFFFu, UNIT_NONE, true);
    sinks_[n]->flags = kSinkFlags;
  }
  // The port objects live as long as the brain. Opening and closing changes their state, not these
  // pointers, so the other methods use them without a null check.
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

// Reset runs while the worker still exists, because stopping the output needs it. The shared
// pointer is then cleared before the worker is destroyed, so that Worker() does not hand out a
// dead object. The ports are closed once more in case a guarded close inside Reset ended early.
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
  // A sink number outside the table answers false before outputs_ is indexed.
  environment.send = [this](uint32_t sink, uint32_t message) {
    return sink < kMidiDeviceCount && outputs_[sink]->SendShort(message);
  };
  environment.now = [this] { return events_.Now(); };
  // The document's audio format, read again at every start: the output leaves one buffer less late than
  // the input was stamped, at the document's rate.
  environment.latency = [this]() -> uint32_t {
    const AUDIO_TOKEN* token = core_(kd::CCB_GET_AUDIO_TOKEN);
    // With 4 frames of 256 this gives 3 * 256 = 768. The test for a positive count keeps the
    // subtraction from going below zero, and without a token the latency is 0.
    return token && token->frame_count > 0 ? (token->frame_count - 1) * token->frame_size : 0;
  };
  environment.sampleRate = [this]() -> double {
    const AUDIO_TOKEN* token = core_(kd::CCB_GET_AUDIO_TOKEN);
    return token ? static_cast<double>(token->sample_rate) : 0.0;
  };
  environment.rules = [] {
    MidiPacingRules rules;
    // A frequency that is not positive falls back to 1000, which avoids a division by zero and
    // gives a period of 1.0 and a half period of 0.5. A frequency of 500 gives 2.0 and 1.0.
    const double rate = kd::Config().RunTime().tick_frequency.load(std::memory_order_relaxed);
    const double tick = rate > 0.0 ? rate : 1000.0;
    rules.period = 1000.0 / tick;
    rules.halfPeriod = 500.0 / tick;
    rules.aggressive = kd::Config().Get(kd::config::CORE_AggressiveSchedGranularity);
    // Turbo needs both the setting and at least four logical processors; the setting alone has no
    // effect on a smaller machine.
    rules.turbo = kd::Config().Get(kd::config::MIDI_TurboOutputMode) &&
                  kd::Config().RunTime().logical_processors.load(std::memory_order_relaxed) >= 4;
    return rules;
  };
  ownedWorker_ = std::make_unique<TZN_MIDIWorker>(master_, std::move(environment));
  // ownedWorker_ holds the object, while worker_ is the pointer handed out by Worker(). It is
  // stored only after construction has finished, so a reader gets either null or a complete
  // worker.
  worker_.store(ownedWorker_.get(), std::memory_order_release);
}

void TZN_MIDIBrain::RespawnWorker() {
  kd::GuardedAction("CRASH WHILE RESPAWNING MIDI WORKER THREAD", [&] {
    TDELWIN::LogError("MIDI WORKER THREAD FAILED, TRYING TO RESPAWN...", LOG_MIDI);
    // The pointer is withdrawn before the wait, so that no new caller picks up the failed worker
    // while earlier ones finish with it.
    worker_.store(nullptr, std::memory_order_seq_cst);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a flush in progress finishes
    ownedWorker_.reset();
    CreateWorker();
    if (OutStarted()) {
      // StartMIDIOutput returns at once while this flag is set, so it has to be cleared first or
      // the new worker would not be started.
      outStarted_.store(false, std::memory_order_release);
      StartMIDIOutput();
    }
    TDELWIN::LogInfo("[OK] MIDI WORKER THREAD RESPAWNED", LOG_MIDI);
  });
}

// Replaces both driver lists with what the system reports now. The result is 0, or 1 when the
// guarded step failed.
int TZN_MIDIBrain::DetectDevices() {
  return kd::GuardedStepOr(
      "DETECTING MIDI DEVICES",
      [] {
        BrainLog("DETECTING MIDI DEVICES...");
        auto& config = kd::Config();
        auto fill = [&](DeviceDirection side, std::vector<std::string> names, const char* what) {
          MIDIDriverList& list = config.MIDIDrivers(side);
          list.clear();
          // The second field is the device's place in this scan, counted from 0 separately for
          // inputs and outputs.
          for (uint32_t i = 0; i < names.size(); ++i) list.push_back({std::move(names[i]), i});
          if (!list.empty())
            TDELWIN::LogInfo("[OK] FOUND " + std::to_string(list.size()) + " MIDI-" + what + " DEVICES");
        };
        // Both directions are listed before either list is cleared, so a failure while listing
        // leaves the previous lists as they were.
        kd::midi::MidiPortLists ports = kd::midi::ListPorts();
        fill(DEVICE_INPUT, std::move(ports.inputs), "IN");
        fill(DEVICE_OUTPUT, std::move(ports.outputs), "OUT");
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
// The name "none" is refused before the search, so a slot holding it does not count as a device.
// Other names must match a scanned name exactly.
bool IsDetected(DeviceDirection side, const std::string& name) {
  if (name == "none") return false;
  const MIDIDriverList& list = kd::Config().MIDIDrivers(side);
  return std::any_of(list.begin(), list.end(), [&](const ZN_MIDI_DRIVER_INFO& d) { return d.name == name; });
}

const char* WhyNotOpened(MidiPortStatus status) {
  switch (status) {
    case MidiPortStatus::NotFound:
      return "NO LONGER PRESENT";
    case MidiPortStatus::Busy:
      return "BUSY OR REFUSED";
    case MidiPortStatus::NoSystem:
      return "THE MIDI SYSTEM DOES NOT ANSWER";
    default:
      return "UNEXPECTED ERROR";
  }
}

// A device that does not open is logged by name. Opened silently (at power-on, after the settings), the
// user is told nothing else: the entry is then a user-visible one, which brings the log window up.
void LogNotOpened(DeviceDirection side, bool silent, const std::string& name,
                  MidiPortStatus status) noexcept {
  try {
    const std::string line = std::string("[MBRAIN] COULD NOT OPEN MIDI-") +
                             (side == DEVICE_INPUT ? "IN" : "OUT") + " DEVICE \"" + name + "\" (" +
                             WhyNotOpened(status) + ")";
    silent ? TDELWIN::LogUXError(line) : TDELWIN::LogError(line);
  } catch (...) {
    // Out of memory: the failure is still returned.
  }
}
}  // namespace

// Answers how many devices opened, 0 when there was nothing to open, or -1 when at least one
// failed. Outcomes of Ok, Busy, Ok give -1 although two devices are open by then, so the caller
// has to close the side.
int TZN_MIDIBrain::OpenConfigured(DeviceDirection side, bool silent, const OpenOne& open,
                                  const Report& report) {
  int opened = 0;
  bool failed = false;
  // Declared outside the try block so that the handler can still name the device being worked on.
  std::string name;
  try {
    const auto& map = kd::Config().MIDIDeviceMap(side);
    for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
      name = map[i].name;
      // A configured device that the last scan did not find is skipped without a word.
      if (!IsDetected(side, name)) continue;
      const MidiPortStatus status = open(i, name);
      if (status == MidiPortStatus::Ok) {
        ++opened;
        continue;
      }
      // The side is closed again after a failure, but the devices after it are still tried, so that
      // every one that does not open is named at once; the user is told of the first.
      LogNotOpened(side, silent, name, status);
      if (!silent && !failed) report(status, name);
      failed = true;
      // With the MIDI system silent, each further device would only wait as long again.
      if (status == MidiPortStatus::NoSystem) break;
    }
  } catch (...) {
    LogNotOpened(side, silent, name, MidiPortStatus::Failed);
    return -1;
  }
  return failed ? -1 : opened;
}

int TZN_MIDIBrain::OpenMIDIInDevices(bool silent) {
  BrainLog("OPENING MIDI-IN DEVICE(S)...");
  const int opened = OpenConfigured(
      DEVICE_INPUT, silent,
      [this](uint32_t i, const std::string& name) {
        // Each callback carries its slot number, so the receiving method knows which input a
        // message came from. The callbacks also hold this brain's address, so the port has to be
        // closed before the brain goes away.
        return inputs_[i]->Open(
            name, [this, i](uint32_t message, double late) { ReceiveShort(i, message, late); },
            [this, i](std::span<const uint8_t> data, double late) { ReceiveSysex(i, data, late); });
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
    // CloseMIDIInDevices does nothing unless this flag is set. Without it, the devices that opened
    // before the failure would stay open.
    inOpened_.store(true, std::memory_order_release);
    CloseMIDIInDevices();
    return 1;
  }
  // Having nothing to open counts as success: the flag stays false and the result is 0, and a
  // later start then returns without doing anything.
  inOpened_.store(opened > 0, std::memory_order_release);
  TDELWIN::LogInfo(opened > 0 ? "[OK] MIDI-IN DEVICE(S) OPENED" : "[OK] NOTHING TO OPEN");
  return 0;
}

int TZN_MIDIBrain::StartMIDIInDevices() {
  return kd::GuardedStepOr(
      "UNEXPECTED ERROR WHILE STARTING MIDI IN DEVICES",
      [&] {
        // Starting twice, or with no open device, is a success without effect.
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
        // The flag is lowered before the notes are released, so that input arriving meanwhile does
        // not count as started and begin new ones.
        inStarted_.store(false, std::memory_order_release);
        // One position is read for the whole reset, so the note-offs of all devices and channels
        // carry the same time.
        const StreamPosition position = events_.Now();
        for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
          if (!inputs_[i]->IsOpen()) continue;
          for (uint32_t channel = 0; channel < 16; ++channel) SendNotesOff(i, channel, position, nullptr);
        }
        return 0;
      },
      1, LOG_DSP);
}

int TZN_MIDIBrain::StopMIDIInDevices() {
  // ResetMIDIInDevices answers 0 on success, which makes the flag false. If it fails, its 1 raises
  // the flag again, and the method reports that input is still started.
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
        // Called here directly and not through StopMIDIInDevices, which would skip the note-offs
        // when input is open but not started.
        ResetMIDIInDevices();
        for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
          inputs_[i]->SetThru(nullptr);
          // Read before Close, because afterwards the port no longer tells whether it had been
          // open. TellDropped is called just for the ports that were.
          const bool open = inputs_[i]->IsOpen();
          inputs_[i]->Close();  // joins the port's thread: no callback outlives it
          if (open) TellDropped(i, true);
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
  // As with input, closing needs this flag raised. It is set before the result is looked at, and
  // is corrected below when nothing was opened.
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
        // Only a sink whose device is open is powered. This also undoes StopMIDIOutput, which
        // leaves all of them powered.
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
    // The output counts as stopped only when the worker answers 0. Otherwise outStarted_ stays
    // true, the sinks are left as they were, and the method returns 1, so a later call can try
    // again.
    if (worker->Stop(1000) == 0) {
      outStarted_.store(false, std::memory_order_release);
      // The sinks stay powered so that the sequencer keeps freeing what modules post to them; nothing is
      // handed over while output is stopped, and a closed device is never sent to.
      for (auto& sink : sinks_) sink->powered.store(true, std::memory_order_release);
    }
  } else {
    // With no running worker there is nothing to wait for, so only the flag is lowered.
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
        // The inputs hold plain pointers to the outputs for routing. They are cut before any
        // output is closed, so that no input passes a message to a port that is closing.
        for (auto& input : inputs_) input->SetThru(nullptr);
        for (auto& output : outputs_) {
          if (!output->IsOpen()) continue;
          // A device closed with notes on would hold them: it is reset first.
          output->Reset();
          output->Close();
        }
        outOpened_.store(false, std::memory_order_release);
        TDELWIN::LogInfo("[OK] MIDI-OUT DEVICE(S) CLOSED");
        return 0;
      },
      1);
}

// Only the output's result is returned; a failure to start the input does not change it.
int TZN_MIDIBrain::EngineStart() {
  const int output = StartMIDIOutput();
  // Input opened while audio was off starts with the audio.
  if (InOpened() && !InStarted()) StartMIDIInDevices();
  return output;
}

// Input is left running, so messages are still let in while the audio is stopped.
int TZN_MIDIBrain::EngineStop() { return StopMIDIOutput(); }

int TZN_MIDIBrain::EnableRouting() {
  return kd::GuardedStepOr(
      "UNEXPECTED ERROR WHILE ENABLING MIDI ROUTING",
      [&] {
        // Routing that is already on is not read again: a changed route, or a device opened since,
        // takes effect only after DisableRouting.
        if (Routing()) return 0;
        auto& map = kd::Config().MIDIDeviceMap(DEVICE_INPUT);
        for (uint32_t i = 0; i < kMidiDeviceCount; ++i) {
          // The configured target is noted even when it cannot be used now. The direct link is
          // made only if the target is within the table and both devices are open: slot 0 with
          // target 2 links input 0 to output 2.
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

// Does not look at whether routing is on, so it can be repeated and clears leftover links in any
// state.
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

// Filters and feedback are plain switches: nothing is opened or copied here. The 0 they return
// gives them the same form as the other steps that Reset counts.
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

// True when at least one slot names a device found by the last scan; a configured device that is
// unplugged does not count by itself.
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
  // One slot with a target is enough here. Whether its two devices can really be linked is decided
  // by EnableRouting.
  return std::any_of(map.begin(), map.end(), [](const MIDI_DEVICE_SLOT& s) { return s.routing != ZN_NONE; });
}

// Looks at the global filter, then at each device's own filter followed by those of its channels,
// and stops at the first active one.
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

// Every step is tried even when an earlier one failed, and each failure adds 1 to the result. Both
// directions are stopped before anything is closed, and routing is taken down while the ports are
// still open.
int TZN_MIDIBrain::Reset() {
  int failed = 0;
  failed += StopMIDIInDevices() != 0;
  failed += StopMIDIOutput() != 0;
  failed += DisableFeedback() != 0;
  failed += DisableFilters() != 0;
  failed += DisableRouting() != 0;
  failed += CloseMIDIOutDevices() != 0;
  failed += CloseMIDIInDevices() != 0;
  // The flags are lowered whatever the steps above answered: a failure shows in the returned count
  // and not in a flag left on.
  for (auto* f :
       {&inOpened_, &outOpened_, &routing_, &filters_, &feedback_, &inStarted_, &outStarted_, &learning_})
    f->store(false, std::memory_order_release);
  learnDialogKind_.store(0);
  learned_.store(0);
  SetKeyboardFocus(nullptr, nullptr);
  keyboardLock_ = nullptr;
  for (auto& sink : sinks_) {
    // Events still waiting at a sink are freed before its power goes off. StopMIDIOutput had left
    // the sinks powered, so this is where they are switched off.
    events_.FreePortEventList(*sink);
    sink->powered.store(false, std::memory_order_release);
  }
  routes_.fill(ZN_NONE);
  const int cleared = ClearMappings();
  unreadMappings_.clear();
  ClearInterlinks();
  ResetInputStates();
  // The queues are emptied only when the worker is not running. If stopping it failed, its thread
  // may still be using them, and they are left alone.
  if (TZN_MIDIWorker* worker = Worker(); worker && !worker->IsRunning()) worker->ResetQueues();
  CollectRetired(false);
  // 0 means that every counted step succeeded; otherwise this is the number of failed steps plus
  // what ClearMappings returned.
  return failed + cleared;
}
