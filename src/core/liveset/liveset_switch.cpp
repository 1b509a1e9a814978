#include "core/liveset/liveset_switch.h"

#include <filesystem>
#include <system_error>

#include "base/config.h"
#include "base/log.h"
#include "core/liveset/document_set.h"

namespace cfg = kd::config;

namespace {

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The four settings a switch overrides, for this run only: what the user saved and what the command line
// gave are in force again when it goes out of scope, on every way out.
class LoadSettingsOverride {
 public:
  LoadSettingsOverride(bool edit_mode, bool perform_mode, bool power)
      : edit_mode_(kd::Config(), cfg::GUI_AutoEditModeOnLoad, edit_mode),
        perform_mode_(kd::Config(), cfg::CORE_AutoPerfModeOnLoad, perform_mode),
        power_(kd::Config(), cfg::CORE_AutoPowerOnLoad, power),
        no_confirmations_(kd::Config(), cfg::GUI_DisableLoadConfirmations, true) {}

 private:
  cfg::ScopedRunOverride<cfg::Kind::Bool> edit_mode_, perform_mode_, power_, no_confirmations_;
};

}  // namespace

std::string LiveSetSwitcher::EntryText(const std::string& path) {
  const std::string name = LiveSetFileName(path);
  return FileExists(path) ? name : "Missing: " + name;
}

void LiveSetSwitcher::PublishLiveSet(const TZN_DocumentSet* set) {
  // A name still owed was one of the set before.
  owed_preselect_.store(kNothingOwed, std::memory_order_seq_cst);
  published_mode_.store(set ? static_cast<int32_t>(set->mode) : kNoLiveSet, std::memory_order_release);
}

void LiveSetSwitcher::SetPending(bool pending) {
  // A switch still owed to the GUI is given up with the flag, before a later selection can be let through.
  if (!pending) owed_.store(kNothingOwed, std::memory_order_seq_cst);
  pending_.store(pending, std::memory_order_seq_cst);
  // Cleared, the flag lets the next selection through: a kept switch would come after it.
  if (!pending) kept_.reset();
  if (pending || !ignored_.exchange(false, std::memory_order_seq_cst)) return;
  const TZN_DocumentSet* set = host_.LiveSet();
  if (set && set->selection < set->Count()) host_.SetSelectionPorts(set->selection);
}

void LiveSetSwitcher::Preselect(uint32_t entry) {
  const int32_t mode = published_mode_.load(std::memory_order_acquire);
  if (Pending()) {
    // A direct selection takes the place of the switch still owed to the GUI.
    if (mode == LSM_DIRECT_SELECT && owed_.load(std::memory_order_seq_cst) != kNothingOwed) {
      Select(entry);
      return;
    }
    ignored_.store(true, std::memory_order_seq_cst);
    return;
  }
  if (mode == kNoLiveSet) return;
  if (mode == LSM_DIRECT_SELECT) {
    Select(entry);
    return;
  }
  // The port holds the entry now: refused, the name would never be shown for it.
  owed_preselect_.store(host_.PostPreselect(entry) ? kNothingOwed : entry, std::memory_order_seq_cst);
}

void LiveSetSwitcher::Select(uint32_t entry) {
  // The switch still owed to the GUI is not on its way yet: the newer selection is the one it carries out.
  if (owed_.load(std::memory_order_seq_cst) != kNothingOwed) {
    owed_.store(entry, std::memory_order_seq_cst);
    RetryDroppedPosts();
    return;
  }
  // One switch message at a time: a burst of selections posts one.
  bool expected = false;
  if (!pending_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
    ignored_.store(true, std::memory_order_seq_cst);
    return;
  }
  // Refused by a full queue, the switch is owed: the flag stays set (the port holds the entry, so that the
  // same selection again would be no change) and the message is posted again after the next block.
  if (!host_.PostSelect(entry)) owed_.store(entry, std::memory_order_seq_cst);
}

void LiveSetSwitcher::RetryDroppedPosts() {
  // The pre-selection first: a validation after it comes after it.
  const int64_t preselect = owed_preselect_.load(std::memory_order_seq_cst);
  if (preselect != kNothingOwed && host_.PostPreselect(static_cast<uint32_t>(preselect))) {
    owed_preselect_.store(kNothingOwed, std::memory_order_seq_cst);
  }
  int64_t entry = owed_.load(std::memory_order_seq_cst);
  if (entry == kNothingOwed) return;
  if (!host_.PostSelect(static_cast<uint32_t>(entry))) return;
  // Cleared with the flag meanwhile (a live-set loaded), the owed entry is not set again.
  owed_.compare_exchange_strong(entry, kNothingOwed, std::memory_order_seq_cst);
}

bool LiveSetSwitcher::SwitchKept() {
  if (!kept_) return true;
  // One kept waits on for a dialog opened after it, say from the menu it waited for.
  if (host_.SwitchBlocked() || host_.SwitchWaits()) return false;
  const uint32_t entry = *kept_;
  kept_.reset();
  Switch(entry);
  return !kept_;
}

void LiveSetSwitcher::ShowEntry(uint32_t entry) {
  if (host_.SwitchBlocked()) return;
  const TZN_DocumentSet* set = host_.LiveSet();
  if (!set) return;
  // A step past the last song pre-selects the last one: the port goes back to it, so that the next step
  // back and the validation start from a song of the set.
  if (entry >= set->Count()) {
    if (set->Count() > 0) host_.SetSelectionPorts(set->Count() - 1);
    return;
  }
  if (!kd::Config().Get(cfg::MUD_ShowLivesetSelection)) return;
  host_.ShowOnAllMonitors(EntryText(set->live_files[entry]));
}

void LiveSetSwitcher::Switch(uint32_t entry) {
  // The flag is cleared on every way out, an exception included.
  struct ClearPending {
    LiveSetSwitcher& switcher;
    bool keep = false;
    ~ClearPending() {
      if (keep) return;
      try {
        switcher.SetPending(false);
      } catch (...) {
        switcher.pending_.store(false, std::memory_order_release);
      }
    }
  } clear_pending{*this};

  TZN_DocumentSet* set = host_.LiveSet();
  if (!set || entry == set->selection) {
    host_.SetSelectionPorts(entry);
    return;
  }
  // Not carried out: the ports go back to the song that plays, so that the same selection sent again once
  // the dialog is closed is a change.
  if (host_.SwitchBlocked()) {
    TDELWIN::LogInfo("[GUI] LIVE-SET SWITCH NOT CARRIED OUT: A DIALOG IS OPEN");
    host_.SetSelectionPorts(set->selection);
    return;
  }
  // A panel's or a module's dialog or menu still runs and would come back to modules the close had freed:
  // the switch waits for it with the flag set, and further selections are ignored meanwhile.
  if (host_.SwitchWaits()) {
    if (!kept_) TDELWIN::LogInfo("[GUI] LIVE-SET SWITCH WAITING FOR THE RUNNING STEP");
    kept_ = entry;
    host_.RetryKeptSwitch();
    clear_pending.keep = true;
    return;
  }
  // A selection past the last song loads nothing, and the ports go back to the song that plays: left on
  // the selection, they would hold a value no song has, and a step back from there would land past the
  // end again.
  if (entry >= set->Count()) {
    host_.SetSelectionPorts(set->selection);
    return;
  }
  const std::string path = set->live_files[entry];
  const bool exists = FileExists(path);
  bool refused = false;  // told by its own notice, which names the song
  if (exists) {
    struct EnableAgain {
      LiveSetSwitchHost& host;
      ~EnableAgain() { host.EnableGUI(true); }
    } enable_again{host_};
    host_.EnableGUI(false);
    LoadSettingsOverride settings(!host_.PatchMode(), host_.PerformanceMode(), host_.EngineRuns());
    // A song that does not read as a live file would leave no song after the close, and with no song
    // nothing runs that hears the next selection: the one that plays stays, as for a missing file.
    if (host_.LiveFileReads(path)) {
      host_.CloseDocument();
      set->selection = entry;
      host_.SetSelectionPorts(entry);
      // The closed song took the live-set's mappings along; they come back whether or not this one loads,
      // or the next selection could not reach the live-set.
      host_.LoadDocument(path);
      host_.ApplyLivesetMappings();
    } else {
      refused = true;
      host_.SetSelectionPorts(entry);
    }
  } else {
    host_.SetSelectionPorts(entry);
  }
  if (!refused && kd::Config().Get(cfg::MUD_ShowLivesetSelection)) host_.ShowOnAllMonitors(EntryText(path));
}
