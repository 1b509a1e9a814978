// The MIDI part of the power machinery: MIDI input and output opened, started, stopped and closed, and the
// engine's routing, filters and control feedback switched, each mirrored by its Enable menu item. GUI thread
// only; the MIDI engine keeps the state.
#include <exception>
#include <string>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "gui/main/main_window.h"
#include "midi/engine/midi_brain.h"

namespace {

// One of the engine's switches that needs MIDI devices opened first.
struct MIDI_SWITCH {
  const char* item;
  bool (TZN_MIDIBrain::*on)() const;
  bool (TZN_MIDIBrain::*configured)() const;
  int (TZN_MIDIBrain::*enable)();
  int (TZN_MIDIBrain::*disable)();
  bool needs_output;  // MIDI input is always opened first
  const char* enable_box;
  const char* enable_caption;
  const char* enable_info;
  const char* disable_error;
  const char* disable_box;
  const char* disable_caption;
  const char* enable_guard;
  const char* disable_guard;
};

constexpr MIDI_SWITCH kSwitches[] = {
    {"mit_ENABLE_MIDI_ROUTING", &TZN_MIDIBrain::Routing, &TZN_MIDIBrain::IsRoutingConfigured,
     &TZN_MIDIBrain::EnableRouting, &TZN_MIDIBrain::DisableRouting, true, "Could not enable MIDI routing.",
     "MIDI routing", "[ERROR] COULD NOT ENABLE MIDI ROUTING", "COULD NOT DISABLE MIDI ROUTING",
     "Could not disable MIDI routing.", "MIDI routing disable", "PROBLEM WHILE ENABLING MIDI ROUTING",
     "PROBLEM WHILE DISABLING MIDI ROUTING"},
    {"mit_ENABLE_MIDI_FILTERS", &TZN_MIDIBrain::Filtering, &TZN_MIDIBrain::AreFiltersConfigured,
     &TZN_MIDIBrain::EnableFilters, &TZN_MIDIBrain::DisableFilters, false, "Could not enable MIDI filters.",
     "MIDI filters enable", "[ERROR] COULD NOT ENABLE MIDI FILTERS", "COULD NOT DISABLE MIDI FILTERS",
     "Could not disable MIDI filters.", "MIDI filters disable", "PROBLEM WHILE ENABLING MIDI FILTERS",
     "PROBLEM WHILE DISABLING MIDI FILTERS"},
    {"mit_ENABLE_MIDI_FEEDBACK", &TZN_MIDIBrain::Feedback, &TZN_MIDIBrain::IsFeedbackConfigured,
     &TZN_MIDIBrain::EnableFeedback, &TZN_MIDIBrain::DisableFeedback, true,
     "Could not enable MIDI control feedback.", "MIDI feedback enable", "[ERROR] COULD NOT ENABLE MIDI FEEDBACK",
     "COULD NOT DISABLE MIDI CONTROL FEEDBACK", "Could not disable MIDI control feedback.",
     "MIDI feedback disable", "PROBLEM WHILE ENABLING MIDI FEEDBACK", "PROBLEM WHILE DISABLING MIDI FEEDBACK"},
};

// The devices of one side, with the texts of their failures.
struct MIDI_SIDE {
  const char* item;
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

template <typename Step>
POWER_RESULT GuardedSwitch(const char* what, Step step) {
  try {
    return step();
  } catch (const std::exception&) {
    TDELWIN::LogUXError(what);
  } catch (...) {
    TDELWIN::LogUXError(what);
  }
  return PR_FAILED;
}

}  // namespace

void TZNGUI_MainMenu::MIDIFailure(bool quiet, const char* text, const char* caption, const char* info) {
  if (quiet || (core_ && core_->InPerformanceMode())) return;
  Ask(MBF_ICON_WARNING | MBF_OK, text, caption);
  TDELWIN::LogInfo(info);
}

POWER_RESULT TZNGUI_MainMenu::OpenMIDIInput(bool silent) { return OpenMIDISide(false, silent); }
POWER_RESULT TZNGUI_MainMenu::OpenMIDIOutput(bool silent) { return OpenMIDISide(true, silent); }
POWER_RESULT TZNGUI_MainMenu::CloseMIDIInput(bool force) { return CloseMIDISide(false, force); }
POWER_RESULT TZNGUI_MainMenu::CloseMIDIOutput(bool force) { return CloseMIDISide(true, force); }

POWER_RESULT TZNGUI_MainMenu::OpenMIDISide(bool output, bool silent) {
  const MIDI_SIDE& side = output ? kOutput : kInput;
  return GuardedSwitch(side.open_guard, [&] {
    items_->SetChecked(side.item, false);
    if (!core_) return PR_OK;
    TZN_MIDIBrain& midi = core_->MidiEngine();
    if (!(output ? midi.IsMIDIOutConfigured() : midi.IsMIDIInConfigured())) return PR_OK;
    if (!(output ? midi.OutOpened() : midi.InOpened())) {
      if ((output ? midi.OpenMIDIOutDevices(silent) : midi.OpenMIDIInDevices(silent)) != 0) {
        MIDIFailure(silent, side.open_box, side.caption, side.open_info);
        return PR_MIDI_PROBLEM;
      }
    }
    if (core_callback_(kd::CCB_IS_ENGINE_RUNNING) &&
        (output ? midi.StartMIDIOutput() : midi.StartMIDIInDevices()) != 0) {
      MIDIFailure(silent, "Could not start the MIDI engine.", side.caption, "[ERROR] COULD NOT START MIDI ENGINE");
      return PR_MIDI_PROBLEM;
    }
    items_->SetChecked(side.item, true);
    return PR_OK;
  });
}

POWER_RESULT TZNGUI_MainMenu::CloseMIDISide(bool output, bool force) {
  const MIDI_SIDE& side = output ? kOutput : kInput;
  return GuardedSwitch(side.close_guard, [&] {
    if (!core_) return PR_OK;
    TZN_MIDIBrain& midi = core_->MidiEngine();
    if (output ? midi.OutOpened() : midi.InOpened()) items_->SetChecked(side.item, true);
    // Feedback, then filters (an input's only), then routing.
    for (size_t index : {size_t{2}, size_t{1}, size_t{0}}) {
      if (output && index == 1) continue;
      const MIDI_SWITCH& entry = kSwitches[index];
      if (!(midi.*entry.on)()) continue;
      const POWER_RESULT result = DisableMIDISwitch(index, force);
      if (result != PR_OK && result != PR_ERRORS_IGNORED && !force) return result;
    }
    bool ignored = false;
    const bool performing = core_->InPerformanceMode();
    if ((output ? midi.StopMIDIOutput() : midi.StopMIDIInDevices()) != 0) {
      TDELWIN::LogInfo("[ERROR] COULD NOT STOP MIDI ENGINE");
      if (!force) {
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

POWER_RESULT TZNGUI_MainMenu::EnableMIDISwitch(size_t index, bool silent) {
  const MIDI_SWITCH& entry = kSwitches[index];
  return GuardedSwitch(entry.enable_guard, [&] {
    if (!core_) return PR_OK;
    TZN_MIDIBrain& midi = core_->MidiEngine();
    if ((midi.*entry.on)()) {
      items_->SetChecked(entry.item, true);
      return PR_OK;
    }
    items_->SetChecked(entry.item, false);
    if (!(midi.*entry.configured)()) return PR_OK;
    if (!midi.InOpened()) {
      if (const POWER_RESULT result = OpenMIDIInput(silent); result != PR_OK) return result;
    }
    if (entry.needs_output && !midi.OutOpened()) {
      if (const POWER_RESULT result = OpenMIDIOutput(silent); result != PR_OK) return result;
    }
    if ((midi.*entry.enable)() != 0) {
      MIDIFailure(silent, entry.enable_box, entry.enable_caption, entry.enable_info);
      return PR_MIDI_PROBLEM;
    }
    items_->SetChecked(entry.item, true);
    return PR_OK;
  });
}

POWER_RESULT TZNGUI_MainMenu::DisableMIDISwitch(size_t index, bool force) {
  const MIDI_SWITCH& entry = kSwitches[index];
  return GuardedSwitch(entry.disable_guard, [&] {
    if (!core_) return PR_OK;
    TZN_MIDIBrain& midi = core_->MidiEngine();
    if ((midi.*entry.on)()) items_->SetChecked(entry.item, true);
    bool ignored = false;
    if ((midi.*entry.disable)() != 0) {
      TDELWIN::LogError(entry.disable_error);
      if (!force) {
        if (!core_->InPerformanceMode()) Ask(MBF_ICON_WARNING | MBF_OK, entry.disable_box, entry.disable_caption);
        return PR_MIDI_PROBLEM;
      }
      ignored = true;
    }
    items_->SetChecked(entry.item, false);
    return ignored ? PR_ERRORS_IGNORED : PR_OK;
  });
}

void TZNGUI_MainMenu::EnableMIDIOnPower() {
  OpenMIDIInput(true);
  OpenMIDIOutput(true);
  for (size_t index = 0; index < std::size(kSwitches); ++index) EnableMIDISwitch(index, true);
}

POWER_RESULT TZNGUI_MainMenu::DisableMIDIOnPower(bool force) {
  for (size_t index : {size_t{2}, size_t{1}, size_t{0}}) {
    const POWER_RESULT result = DisableMIDISwitch(index, force);
    if (!force && result != PR_OK) return result;
  }
  for (bool output : {false, true}) {
    const POWER_RESULT result = CloseMIDISide(output, force);
    if (!force && result != PR_OK) return result;
  }
  return PR_OK;
}

void TZNGUI_MainMenu::ServeMIDISwitches() {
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
  master_.Serve(kd::MCB_ENABLE_MIDI_ROUTING, [this]() -> int { return EnableMIDISwitch(0, false); });
  master_.Serve(kd::MCB_DISABLE_MIDI_ROUTING, [this](bool force) -> int { return DisableMIDISwitch(0, force); });
  master_.Serve(kd::MCB_ENABLE_MIDI_FILTERS, [this]() -> int { return EnableMIDISwitch(1, false); });
  master_.Serve(kd::MCB_DISABLE_MIDI_FILTERS, [this](bool force) -> int { return DisableMIDISwitch(1, force); });
  master_.Serve(kd::MCB_ENABLE_MIDI_FEEDBACK, [this]() -> int { return EnableMIDISwitch(2, false); });
  master_.Serve(kd::MCB_DISABLE_MIDI_FEEDBACK, [this](bool force) -> int { return DisableMIDISwitch(2, force); });
}
