// The switches beside audio: MIDI input and output opened, started, stopped and closed, the MIDI engine's
// routing, filters and control feedback, and the synchro input's control and synchro switches, each
// mirrored by its Enable menu item. GUI thread only; the components keep the state.
#include <string>

#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "gui/console/live_console.h"
#include "gui/console/transport_bar.h"
#include "gui/main/main_window.h"
#include "midi/engine/midi_brain.h"
#include "midi/sync/sync_input.h"
#include "modules/masters/master.h"

namespace {

// One switch that needs MIDI devices opened first, perhaps: its component calls and its texts.
struct STREAM_SWITCH {
  // Key of the Enable menu item in `items_` that mirrors this switch.
  const char* item;
  // Asks the component each time, so this table holds no state that could go stale. The members
  // are plain function pointers, so the lambdas in the rows can't capture anything and receive the
  // core as their argument.
  bool (*on)(TZarnow&);
  // False makes `EnableSwitch` answer `PR_OK` with the item unchecked: having nothing to enable is
  // not a failure.
  bool (*configured)(TZarnow&);
  bool (*needs_input)(TZarnow&);   // opened first, when it is not open yet
  bool (*needs_output)(TZarnow&);  // opened after the input
  // Zero means success, for `disable` as well; any other value is a failure.
  int (*enable)(TZarnow&);
  int (*disable)(TZarnow&);
  bool sync_locks;  // the transport bar and the master follow what the synchro input uses
  // The answer when `enable`, or an unforced `disable`, returns non-zero: `PR_MIDI_PROBLEM` for
  // the MIDI engine's rows, `PR_COMPONENT_FAILED` for those of the synchro component.
  POWER_RESULT failure;
  const char* enable_box;
  const char* enable_caption;
  const char* enable_info;
  // Logged before `force` and performance mode are looked at, so it reaches the log even when no
  // box appears. `enable_info` differs: it is logged only along with its box.
  const char* disable_error;
  const char* disable_box;
  const char* disable_caption;
  // Used only when the step throws. A non-zero return goes through the box and log texts above
  // instead.
  const char* enable_guard;
  const char* disable_guard;
};

TZN_MIDIBrain& Midi(TZarnow& core) { return core.MidiEngine(); }
TZN_SyncInput& Sync(TZarnow& core) { return core.SyncInput(); }
// `Always` and `Never` fill the `needs_input` and `needs_output` columns, so `EnableSwitch` can
// call both pointers of a row without testing them for null.
bool Always(TZarnow&) { return true; }
bool Never(TZarnow&) { return false; }

// Indexed by `StreamSwitch`, so the rows must stand in the order of that enum. The same order is
// the one in which `EnableStreamsOnPower` tries the switches.
constexpr STREAM_SWITCH kSwitches[] = {
    {"mit_ENABLE_MIDI_ROUTING", [](TZarnow& c) { return Midi(c).Routing(); },
     [](TZarnow& c) { return Midi(c).IsRoutingConfigured(); }, Always, Always,
     [](TZarnow& c) { return Midi(c).EnableRouting(); }, [](TZarnow& c) { return Midi(c).DisableRouting(); },
     false, PR_MIDI_PROBLEM, "Could not enable MIDI routing.", "MIDI routing",
     "[ERROR] COULD NOT ENABLE MIDI ROUTING", "COULD NOT DISABLE MIDI ROUTING",
     "Could not disable MIDI routing.", "MIDI routing disable", "PROBLEM WHILE ENABLING MIDI ROUTING",
     "PROBLEM WHILE DISABLING MIDI ROUTING"},
    {"mit_ENABLE_MIDI_FILTERS", [](TZarnow& c) { return Midi(c).Filtering(); },
     [](TZarnow& c) { return Midi(c).AreFiltersConfigured(); }, Always, Never,
     [](TZarnow& c) { return Midi(c).EnableFilters(); }, [](TZarnow& c) { return Midi(c).DisableFilters(); },
     false, PR_MIDI_PROBLEM, "Could not enable MIDI filters.", "MIDI filters enable",
     "[ERROR] COULD NOT ENABLE MIDI FILTERS", "COULD NOT DISABLE MIDI FILTERS",
     "Could not disable MIDI filters.", "MIDI filters disable", "PROBLEM WHILE ENABLING MIDI FILTERS",
     "PROBLEM WHILE DISABLING MIDI FILTERS"},
    {"mit_ENABLE_MIDI_FEEDBACK", [](TZarnow& c) { return Midi(c).Feedback(); },
     [](TZarnow& c) { return Midi(c).IsFeedbackConfigured(); }, Always, Always,
     [](TZarnow& c) { return Midi(c).EnableFeedback(); },
     [](TZarnow& c) { return Midi(c).DisableFeedback(); }, false, PR_MIDI_PROBLEM,
     "Could not enable MIDI control feedback.", "MIDI feedback enable",
     "[ERROR] COULD NOT ENABLE MIDI FEEDBACK", "COULD NOT DISABLE MIDI CONTROL FEEDBACK",
     "Could not disable MIDI control feedback.", "MIDI feedback disable",
     "PROBLEM WHILE ENABLING MIDI FEEDBACK", "PROBLEM WHILE DISABLING MIDI FEEDBACK"},
    {"mit_ENABLE_CONTROL_IN", [](TZarnow& c) { return Sync(c).ControlInputOn(); },
     [](TZarnow& c) { return Sync(c).IsControlInputConfigured(); },
     [](TZarnow&) { return TZN_SyncInput::ControlInputUsesMIDI(); }, Never,
     [](TZarnow& c) { return Sync(c).EnableControlInput(); },
     [](TZarnow& c) { return Sync(c).DisableControlInput(); }, true, PR_COMPONENT_FAILED,
     "Could not enable control input.", "Control input error", "[ERROR] COULD NOT ENABLE CONTROL INPUT",
     "COULD NOT DISABLE CONTROL INPUT", "Could not disable control input.", "Control input error",
     "PROBLEM WHILE ENABLING CONTROL INPUT", "PROBLEM WHILE DISABLING CONTROL INPUT"},
    {"mit_ENABLE_SYNCH_IN", [](TZarnow& c) { return Sync(c).SynchroInputOn(); },
     [](TZarnow& c) { return Sync(c).IsSynchroInputConfigured(); },
     [](TZarnow&) { return TZN_SyncInput::SynchroInputUsesMIDI(); }, Never,
     [](TZarnow& c) { return Sync(c).EnableSynchroInput(); },
     [](TZarnow& c) { return Sync(c).DisableSynchroInput(); }, true, PR_COMPONENT_FAILED,
     "Could not enable synchro input.", "Synchro input error", "[ERROR] COULD NOT ENABLE SYNCHRO INPUT",
     "COULD NOT DISABLE SYNCHRO INPUT", "Could not disable synchro input.", "Synchro input error",
     "PROBLEM WHILE ENABLING SYNCHRO INPUT", "PROBLEM WHILE DISABLING SYNCHRO INPUT"},
    // Nothing is sent on the outputs: never configured, they only ever switch off.
    {"mit_ENABLE_CONTROL_OUT", [](TZarnow& c) { return Sync(c).ControlOutputOn(); },
     [](TZarnow&) { return TZN_SyncInput::IsControlOutputConfigured(); }, Never,
     [](TZarnow&) { return TZN_SyncInput::ControlOutputUsesMIDI(); },
     [](TZarnow& c) { return Sync(c).EnableControlOutput(); },
     [](TZarnow& c) { return Sync(c).DisableControlOutput(); }, false, PR_COMPONENT_FAILED,
     "Could not enable control output.", "Control output error", "[ERROR] COULD NOT ENABLE CONTROL OUTPUT",
     "COULD NOT DISABLE CONTROL OUTPUT", "Could not disable control output.", "Control output error",
     "PROBLEM WHILE ENABLING CONTROL OUTPUT", "PROBLEM WHILE DISABLING CONTROL OUTPUT"},
    {"mit_ENABLE_SYNCH_OUT", [](TZarnow& c) { return Sync(c).SynchroOutputOn(); },
     [](TZarnow&) { return TZN_SyncInput::IsSynchroOutputConfigured(); }, Never,
     [](TZarnow&) { return TZN_SyncInput::SynchroOutputUsesMIDI(); },
     [](TZarnow& c) { return Sync(c).EnableSynchroOutput(); },
     [](TZarnow& c) { return Sync(c).DisableSynchroOutput(); }, false, PR_COMPONENT_FAILED,
     "Could not enable synchro output.", "Synchro output error", "[ERROR] COULD NOT ENABLE SYNCHRO OUTPUT",
     "COULD NOT DISABLE SYNCHRO OUTPUT", "Could not disable synchro output.", "Synchro output error",
     "PROBLEM WHILE ENABLING SYNCHRO OUTPUT", "PROBLEM WHILE DISABLING SYNCHRO OUTPUT"},
};
// Catches a row added or dropped without its enum value, but not two rows that have changed
// places.
static_assert(std::size(kSwitches) == SW_COUNT);

// The devices of one side, with the texts of their failures.
struct MIDI_SIDE {
  const char* item;
  // Caption of every box about this side, including those for a MIDI engine that doesn't start or
  // stop.
  const char* caption;
  const char* open_box;
  const char* open_info;
  const char* close_box;
  const char* close_error;
  const char* open_guard;
  const char* close_guard;
};

constexpr MIDI_SIDE kInput = {"mit_ENABLE_MIDI_IN",
                              "MIDI input",
                              "Could not open MIDI input device(s).",
                              "[ERROR] COULD NOT OPEN MIDI-IN DEVICE(S)",
                              "Could not close MIDI input device(s).",
                              "COULD NOT CLOSE MIDI-IN DEVICE(S)",
                              "PROBLEM WHILE OPENING MIDI INPUT",
                              "PROBLEM WHILE CLOSING MIDI INPUT"};
constexpr MIDI_SIDE kOutput = {"mit_ENABLE_MIDI_OUT",
                               "MIDI output",
                               "Could not open MIDI output device(s).",
                               "[ERROR] COULD NOT OPEN MIDI-OUT DEVICE(S)",
                               "Could not close MIDI output device(s).",
                               "COULD NOT CLOSE MIDI-OUT DEVICE(S)",
                               "PROBLEM WHILE OPENING MIDI OUTPUT",
                               "PROBLEM WHILE CLOSING MIDI OUTPUT"};

// A switch that throws is logged with its own text and answers `PR_FAILED`.
template <typename Step>
POWER_RESULT GuardedSwitch(const char* what, Step step) {
  return kd::GuardedStepOr(what, step, PR_FAILED);
}

}  // namespace

// Reports a failed opening or enabling. When `quiet`, or in performance mode, it does nothing at
// all: no box that would block the GUI, and no log line either. A missing core counts as not
// performing. The caller still has to return its own error code.
void TZNGUI_MainMenu::SwitchFailure(bool quiet, const char* text, const char* caption, const char* info) {
  if (quiet || (core_ && core_->InPerformanceMode())) return;
  Ask(MBF_ICON_WARNING | MBF_OK, text, caption);
  TDELWIN::LogInfo(info);
}

// These four only name the side for the shared methods: `false` is input, `true` is output.
POWER_RESULT TZNGUI_MainMenu::OpenMIDIInput(bool silent) { return OpenMIDISide(false, silent); }
POWER_RESULT TZNGUI_MainMenu::OpenMIDIOutput(bool silent) { return OpenMIDISide(true, silent); }
POWER_RESULT TZNGUI_MainMenu::CloseMIDIInput(bool force) { return CloseMIDISide(false, force); }
POWER_RESULT TZNGUI_MainMenu::CloseMIDIOutput(bool force) { return CloseMIDISide(true, force); }

// Brings one side up in order: configured, opened, started, then checked in the menu. It can be
// called again on an open side: opening is skipped, but the start is still made if the engine
// runs.
POWER_RESULT TZNGUI_MainMenu::OpenMIDISide(bool output, bool silent) {
  const MIDI_SIDE& side = output ? kOutput : kInput;
  return GuardedSwitch(side.open_guard, [&] {
    // Unchecked first, so that each early return and a throw leave the item off; only the last
    // step checks it.
    items_->SetChecked(side.item, false);
    if (!core_) return PR_OK;
    TZN_MIDIBrain& midi = core_->MidiEngine();
    // An unconfigured side answers `PR_OK` although nothing was opened. Callers that need the
    // devices must therefore ask `InOpened` or `OutOpened` afterwards, as `EnableSwitch` does.
    if (!(output ? midi.IsMIDIOutConfigured() : midi.IsMIDIInConfigured())) return PR_OK;
    if (!(output ? midi.OutOpened() : midi.InOpened())) {
      if ((output ? midi.OpenMIDIOutDevices(silent) : midi.OpenMIDIInDevices(silent)) != 0) {
        SwitchFailure(silent, side.open_box, side.caption, side.open_info);
        return PR_MIDI_PROBLEM;
      }
    }
    // While the engine isn't running the devices are only opened, and the item is still checked:
    // it stands for open devices, not for started ones.
    if (core_callback_(kd::CCB_IS_ENGINE_RUNNING) &&
        (output ? midi.StartMIDIOutput() : midi.StartMIDIInDevices()) != 0) {
      SwitchFailure(silent, "Could not start the MIDI engine.", side.caption,
                    "[ERROR] COULD NOT START MIDI ENGINE");
      return PR_MIDI_PROBLEM;
    }
    items_->SetChecked(side.item, true);
    return PR_OK;
  });
}

// Takes one side down in the reverse order of use: the switches that depend on it, then the MIDI
// engine's side, then the devices. Unforced, the first failure ends it and leaves the later steps
// undone; forced, every step is tried, and a stop or close that failed turns the answer into
// `PR_ERRORS_IGNORED`.
POWER_RESULT TZNGUI_MainMenu::CloseMIDISide(bool output, bool force) {
  const MIDI_SIDE& side = output ? kOutput : kInput;
  return GuardedSwitch(side.close_guard, [&] {
    if (!core_) return PR_OK;
    TZN_MIDIBrain& midi = core_->MidiEngine();
    // Shows the side as open until it really is closed, so a return on failure leaves the item
    // checked.
    if (output ? midi.OutOpened() : midi.InOpened()) items_->SetChecked(side.item, true);
    // Feedback, then filters (an input's only), then routing.
    for (StreamSwitch which : {SW_MIDI_FEEDBACK, SW_MIDI_FILTERS, SW_MIDI_ROUTING}) {
      // Filters need only the input, so closing the output leaves them on. Routing and feedback
      // need both sides and go off whichever one closes.
      if (output && which == SW_MIDI_FILTERS) continue;
      if (!kSwitches[which].on(*core_)) continue;
      const POWER_RESULT result = DisableSwitch(which, force);
      // An unforced close gives up here with the devices still open, because a switch that uses
      // them could not be turned off. `DisableSwitch` has already logged and shown the problem, so
      // nothing more is reported.
      if (result != PR_OK && result != PR_ERRORS_IGNORED && !force) return result;
    }
    bool ignored = false;
    const bool performing = core_->InPerformanceMode();
    if ((output ? midi.StopMIDIOutput() : midi.StopMIDIInDevices()) != 0) {
      TDELWIN::LogInfo("[ERROR] COULD NOT STOP MIDI ENGINE");
      if (!force) {
        // Performance mode holds back only the box; the log line is written and the error returned
        // all the same.
        if (!performing) Ask(MBF_ICON_WARNING | MBF_OK, "Could not stop the MIDI engine.", side.caption);
        return PR_MIDI_PROBLEM;
      }
      ignored = true;
    }
    if ((output ? midi.CloseMIDIOutDevices() : midi.CloseMIDIInDevices()) != 0) {
      TDELWIN::LogError(side.close_error);
      if (!force) {
        if (!performing) Ask(MBF_ICON_WARNING | MBF_OK, side.close_box, side.caption);
        return PR_MIDI_PROBLEM;
      }
      ignored = true;
    }
    items_->SetChecked(side.item, false);
    return ignored ? PR_ERRORS_IGNORED : PR_OK;
  });
}

// Passes on which of MIDI clock, MTC and MIDI control the synchro input now uses. The caller must
// have checked `core_`; the live console, the document and its master may each be missing and are
// then skipped.
void TZNGUI_MainMenu::UpdateSyncLocks() {
  const TZN_SyncInput& sync = core_->SyncInput();
  if (live_console_) {
    live_console_->TransportBar().UpdateButtonStates(sync.UsesMIDIClockIn(), sync.UsesMTCIn(),
                                                     sync.UsesMIDIControlIn());
  }
  if (TZN_Document* document = core_->Document(); document && document->master)
    document->master->SetSyncLocks(sync.UsesMIDIClockIn(), sync.UsesMTCIn(), sync.UsesMIDIControlIn());
}

// Turns one switch on, opening the MIDI sides it needs first. `PR_OK` doesn't prove that it is on:
// it is also the answer without a core, for an unconfigured switch and for a needed side that has
// no configuration. The menu item tells these apart, being checked only when the switch is on.
POWER_RESULT TZNGUI_MainMenu::EnableSwitch(StreamSwitch which, bool silent) {
  const STREAM_SWITCH& entry = kSwitches[which];
  return GuardedSwitch(entry.enable_guard, [&] {
    if (!core_) return PR_OK;
    // Already on: the component isn't enabled twice, and only the menu item is brought into line.
    if (entry.on(*core_)) {
      items_->SetChecked(entry.item, true);
      return PR_OK;
    }
    items_->SetChecked(entry.item, false);
    if (!entry.configured(*core_)) return PR_OK;
    TZN_MIDIBrain& midi = core_->MidiEngine();
    // A MIDI side that is not configured opens as nothing: the switch then stays off.
    if (entry.needs_input(*core_)) {
      if (!midi.InOpened()) {
        // The opening has its own guard and its own boxes, so its result is handed on without a
        // second report.
        if (const POWER_RESULT result = OpenMIDIInput(silent); result != PR_OK) return result;
      }
      if (!midi.InOpened()) return PR_OK;
    }
    if (entry.needs_output(*core_)) {
      if (!midi.OutOpened()) {
        if (const POWER_RESULT result = OpenMIDIOutput(silent); result != PR_OK) return result;
      }
      if (!midi.OutOpened()) return PR_OK;
    }
    // Reached only with every needed side open. For routing, that means input first, then output,
    // then this call.
    if (entry.enable(*core_) != 0) {
      SwitchFailure(silent, entry.enable_box, entry.enable_caption, entry.enable_info);
      return entry.failure;
    }
    // Only after a successful enable, since what the synchro input uses is read back from the
    // component.
    if (entry.sync_locks) UpdateSyncLocks();
    items_->SetChecked(entry.item, true);
    return PR_OK;
  });
}

// Turns one switch off. `force` decides whether a failing component stops it. For example, if
// `disable` returns 1 with `force` true, the error is logged, no box appears, the item is
// unchecked and the answer is `PR_ERRORS_IGNORED`; with `force` false the item stays as it was and
// the row's `failure` is returned.
POWER_RESULT TZNGUI_MainMenu::DisableSwitch(StreamSwitch which, bool force) {
  const STREAM_SWITCH& entry = kSwitches[which];
  return GuardedSwitch(entry.disable_guard, [&] {
    if (!core_) return PR_OK;
    // Set before trying, so that a failed, unforced disable leaves the menu showing a switch that
    // is still on.
    if (entry.on(*core_)) items_->SetChecked(entry.item, true);
    bool ignored = false;
    if (entry.disable(*core_) != 0) {
      TDELWIN::LogError(entry.disable_error);
      if (!force) {
        if (!core_->InPerformanceMode())
          Ask(MBF_ICON_WARNING | MBF_OK, entry.disable_box, entry.disable_caption);
        return entry.failure;
      }
      ignored = true;
    }
    // Also after a forced failure, so the transport bar and the master follow what the component
    // reports now.
    if (entry.sync_locks) UpdateSyncLocks();
    items_->SetChecked(entry.item, false);
    return ignored ? PR_ERRORS_IGNORED : PR_OK;
  });
}

// Runs silently and ignores the results: one side or switch that fails doesn't keep the next from
// being tried. Both sides are opened first, so the switches find them open where they could be; a
// switch whose side isn't open tries it once more.
void TZNGUI_MainMenu::EnableStreamsOnPower() {
  OpenMIDIInput(true);
  OpenMIDIOutput(true);
  for (size_t which = 0; which < SW_COUNT; ++which) EnableSwitch(static_cast<StreamSwitch>(which), true);
}

// Lets other components work the switches through `master_`. The handlers capture `this`, so the
// window must be alive whenever one is called. Each answers its `POWER_RESULT` as an `int`.
void TZNGUI_MainMenu::ServeStreamSwitches() {
  const auto open = [this](bool output) {
    return [this, output](bool quiet) -> int {
      const POWER_RESULT result = OpenMIDISide(output, false);
      if (!quiet) ReportPowerResult(result, true);
      return result;
    };
  };
  master_.Serve(kd::MCB_OPEN_MIDI_INPUT, open(false));
  master_.Serve(kd::MCB_OPEN_MIDI_OUTPUT, open(true));
  master_.Serve(kd::MCB_CLOSE_MIDI_INPUT, [this](bool force) -> int { return CloseMIDIInput(force); });
  master_.Serve(kd::MCB_CLOSE_MIDI_OUTPUT, [this](bool force) -> int { return CloseMIDIOutput(force); });
  // `which` must be captured by value: it is a parameter of the outer lambda and is gone by the
  // time the returned handler runs. The same holds for `output` and for `disable`.
  const auto enable = [this](StreamSwitch which) {
    return [this, which]() -> int { return EnableSwitch(which, false); };
  };
  const auto disable = [this](StreamSwitch which) {
    return [this, which](bool force) -> int { return DisableSwitch(which, force); };
  };
  master_.Serve(kd::MCB_ENABLE_MIDI_ROUTING, enable(SW_MIDI_ROUTING));
  master_.Serve(kd::MCB_DISABLE_MIDI_ROUTING, disable(SW_MIDI_ROUTING));
  master_.Serve(kd::MCB_ENABLE_MIDI_FILTERS, enable(SW_MIDI_FILTERS));
  master_.Serve(kd::MCB_DISABLE_MIDI_FILTERS, disable(SW_MIDI_FILTERS));
  master_.Serve(kd::MCB_ENABLE_MIDI_FEEDBACK, enable(SW_MIDI_FEEDBACK));
  master_.Serve(kd::MCB_DISABLE_MIDI_FEEDBACK, disable(SW_MIDI_FEEDBACK));
  master_.Serve(kd::MCB_ENABLE_CONTROL_INPUT, enable(SW_CONTROL_INPUT));
  master_.Serve(kd::MCB_DISABLE_CONTROL_INPUT, disable(SW_CONTROL_INPUT));
  master_.Serve(kd::MCB_ENABLE_CONTROL_OUTPUT, enable(SW_CONTROL_OUTPUT));
  master_.Serve(kd::MCB_DISABLE_CONTROL_OUTPUT, disable(SW_CONTROL_OUTPUT));
  master_.Serve(kd::MCB_ENABLE_SYNCHRO_INPUT, enable(SW_SYNCHRO_INPUT));
  master_.Serve(kd::MCB_DISABLE_SYNCHRO_INPUT, disable(SW_SYNCHRO_INPUT));
  master_.Serve(kd::MCB_ENABLE_SYNCHRO_OUTPUT, enable(SW_SYNCHRO_OUTPUT));
  master_.Serve(kd::MCB_DISABLE_SYNCHRO_OUTPUT, disable(SW_SYNCHRO_OUTPUT));
}
