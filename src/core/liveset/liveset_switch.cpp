#include "core/liveset/liveset_switch.h"

#include <filesystem>
#include <system_error>

#include "base/config.h"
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
  published_mode_.store(set ? static_cast<int32_t>(set->mode) : kNoLiveSet, std::memory_order_release);
}

void LiveSetSwitcher::SetPending(bool pending) {
  pending_.store(pending, std::memory_order_seq_cst);
  if (pending || !ignored_.exchange(false, std::memory_order_seq_cst)) return;
  const TZN_DocumentSet* set = host_.LiveSet();
  if (set && set->selection < set->Count()) host_.SetSelectionPorts(set->selection);
}

void LiveSetSwitcher::Preselect(uint32_t entry) {
  if (Pending()) {
    ignored_.store(true, std::memory_order_seq_cst);
    return;
  }
  const int32_t mode = published_mode_.load(std::memory_order_acquire);
  if (mode == kNoLiveSet) return;
  if (mode == LSM_DIRECT_SELECT) {
    Select(entry);
  } else {
    host_.PostPreselect(entry);
  }
}

void LiveSetSwitcher::Select(uint32_t entry) {
  // One switch message at a time: a burst of selections posts one.
  bool expected = false;
  if (!pending_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
    ignored_.store(true, std::memory_order_seq_cst);
    return;
  }
  host_.PostSelect(entry);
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
    ~ClearPending() {
      try {
        switcher.SetPending(false);
      } catch (...) {
        switcher.pending_.store(false, std::memory_order_release);
      }
    }
  } clear_pending{*this};

  TZN_DocumentSet* set = host_.LiveSet();
  if (host_.SwitchBlocked() || !set || entry == set->selection) {
    host_.SetSelectionPorts(entry);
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
  if (exists) {
    struct EnableAgain {
      LiveSetSwitchHost& host;
      ~EnableAgain() { host.EnableGUI(true); }
    } enable_again{host_};
    host_.EnableGUI(false);
    LoadSettingsOverride settings(!host_.PatchMode(), host_.PerformanceMode(), host_.EngineRuns());
    host_.CloseDocument();
    set->selection = entry;
    host_.SetSelectionPorts(entry);
    // The closed song took the live-set's mappings along; they come back whether or not this one loads,
    // or the next selection could not reach the live-set.
    host_.LoadDocument(path);
    host_.ApplyLivesetMappings();
  } else {
    host_.SetSelectionPorts(entry);
  }
  if (kd::Config().Get(cfg::MUD_ShowLivesetSelection)) host_.ShowOnAllMonitors(EntryText(path));
}
