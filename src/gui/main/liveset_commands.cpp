/*
 * Loads, saves, creates, edits and closes a live-set, and carries its song-selection mappings
 * between the set, the MIDI engine and the keyboard mapper. The core owns the current set; the
 * code here puts it in with SetCurrent and takes it out with TakeCurrent, and both update the
 * pointer published to the switcher before the core's set changes. Requests from the master
 * callback go straight to the switcher, which works through the mode, port, document and message
 * methods at the end. Mappings are installed from the current set, so a set has to be made current
 * first, and edits to them reach the set again when the manager saves. Most operations return 0
 * for success and non-zero for failure or refusal.
 */
#include "gui/main/liveset_commands.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>
#include <exception>
#include <filesystem>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/request_types.h"
#include "core/liveset/document_set_file.h"
#include "core/zarnow.h"
#include "framework/control_port.h"
#include "gui/dialogs/liveset/liveset_manager.h"
#include "gui/dialogs/liveset/liveset_mappings_dialog.h"
#include "gui/forms/form.h"
#include "gui/forms/guarded_slot.h"
#include "gui/main/main_window.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "midi/engine/midi_brain.h"
#include "midi/engine/midi_mapping.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/keyboard/key_map.h"

namespace cfg = kd::config;

namespace {

// The meta sequencer's global ports.
constexpr uint32_t kSelectPortIndex = 22;
constexpr uint32_t kValidatePortIndex = 23;

constexpr const char* kBrokenReferences =
    "The live-set contains broken file references, because files were either moved or deleted.\r\n\r\n"
    "Please use the 'Edit' button to correct all files marked as 'missing'.";

// Holds the switch lock for a scope and gives it its previous value back.
class SwitchLock {
 public:
  // The old value is read before the flag is raised, so scopes can nest: an inner lock that found
  // the flag true leaves it true, and the outer one that found it false clears it at the end.
  explicit SwitchLock(LiveSetSwitcher& switcher) : switcher_(switcher), previous_(switcher.Pending()) {
    switcher_.SetPending(true);
  }
  ~SwitchLock() { switcher_.SetPending(previous_); }
  // A copy would restore the flag a second time, possibly after someone else had changed it.
  SwitchLock(const SwitchLock&) = delete;
  SwitchLock& operator=(const SwitchLock&) = delete;

 private:
  LiveSetSwitcher& switcher_;
  bool previous_;
};

}  // namespace

LiveSetCommands::LiveSetCommands(TZNGUI_MainMenu& window) : window_(window), switcher_(*this) {
  kd::MasterCallback& master = window_.Master();
  master.Serve(kd::MCB_LIVESET_PRESELECT, [this](uint32_t entry) { switcher_.Preselect(entry); });
  master.Serve(kd::MCB_LIVESET_SELECT, [this](uint32_t entry) { switcher_.Select(entry); });
  master.Serve(kd::MCB_SHOW_LIVESET_ENTRY, [this](uint32_t entry) { switcher_.ShowEntry(entry); });
  master.Serve(kd::MCB_LIVESET_SWITCH_FILE, [this](uint32_t entry) { switcher_.Switch(entry); });
  // Opened from the menu, the manager first makes sure that the loaded document has a file and a
  // live-set around it; the loading path passes true, true instead and skips that step.
  QObject::connect(&window_.Items()["mit_LIVE_LIVESET"], &QAction::triggered, &window_,
                   kd::forms::Guarded([this] { LivesetManagerCinematic(false, false); }));
}

// Withdraws the published pointer without freeing the set, which belongs to the core.
LiveSetCommands::~LiveSetCommands() { switcher_.PublishLiveSet(nullptr); }

// Null when there is no core as well as when no set is loaded. The pointer does not outlive the
// next SetCurrent or TakeCurrent, so fetch it again after either.
TZN_DocumentSet* LiveSetCommands::Current() const {
  return window_.Core() ? window_.Core()->LiveSet() : nullptr;
}

// Takes ownership; null closes the set. The raw pointer has to be published before the move, which
// empties the argument. The set replaced is destroyed here, so references into it end with this
// call. Without a core, null is published and the set passed in is destroyed on return.
void LiveSetCommands::SetCurrent(std::unique_ptr<TZN_DocumentSet> set) {
  TZarnow* core = window_.Core();
  switcher_.PublishLiveSet(core ? set.get() : nullptr);
  if (core) core->ReplaceLiveSet(std::move(set));
}

// Hands the set to the caller without destroying it. Current() is null from here until SetCurrent
// is called again, so anything needed from it must be read beforehand.
std::unique_ptr<TZN_DocumentSet> LiveSetCommands::TakeCurrent() {
  switcher_.PublishLiveSet(nullptr);
  TZarnow* core = window_.Core();
  return core ? core->ReplaceLiveSet(nullptr) : nullptr;
}

// ---- The file ----

void LiveSetCommands::ReportReadFailure(uint32_t result, const std::string& path) {
  // The failure's report supplies the texts for the screens or the box, the status line and the
  // log. With load confirmations disabled nothing waits for an answer: the notice goes to the
  // monitors with the file name alone, while the box and the log give the full path.
  const LIVESET_FAILURE_REPORT& report = LiveSetFailureReport(static_cast<LIVESET_READ_RESULT>(result));
  if (kd::Config().Get(cfg::GUI_DisableLoadConfirmations)) {
    ShowOnAllMonitors(std::string(report.notice) + ": " + std::filesystem::path(path).filename().string());
  } else {
    window_.Ask(MBF_ICON_ERROR | MBF_OK, std::string(report.box_text) + "\r\n\r\n" + path,
                report.box_caption);
  }
  window_.SetStatusText(QString::fromUtf8(report.status));
  const std::string entry = std::string(report.log_entry) + " (" + path + ")";
  if (report.user_visible_error) {
    TDELWIN::LogUXError(entry);
  } else {
    TDELWIN::LogError(entry);
  }
}

int LiveSetCommands::LoadDocumentSet(const std::string& path) {
  TDELWIN::LogInfo("[GUI] LOADING DOCUMENT SET...");
  try {
    LIVESET_READ read = ReadDocumentSet(path);
    if (read.result != LSR_OK) {
      ReportReadFailure(read.result, path);
      return 1;
    }
    // The manager edits the current set, so a set with missing files is made current before its
    // first song is loaded. Afterwards three things are checked: that the manager ended without
    // missing files, that a set is still there, and that it has an entry, which front() below
    // needs.
    if (read.set->AnyFileMissing()) {
      SetCurrent(std::move(read.set));
      if (LivesetManagerCinematic(true, true) != 0 || !Current() || Current()->live_files.empty()) {
        CloseDocumentSet();
        window_.SetStatusText(QStringLiteral("Error while loading document (unresolved file paths)"));
        TDELWIN::LogInfo("[ERROR] ABORTING LIVE-SET LOADING DUE TO UNRESOLVED PATHS");
        return 1;
      }
      // Ownership comes back to read.set so that a repaired set and one that was complete from the
      // start go through the same steps below.
      read.set = TakeCurrent();
    }
    // Loading starts at entry 0, so the select port is set to 0 to agree with the selection stored
    // below, and the validate port goes to rest.
    switcher_.SetPending(false);
    SetPort(SelectPort(), 0);
    SetPort(ValidatePort(), 0);
    if (window_.LoadDocument(read.set->live_files.front(), false) != 0) {
      TDELWIN::LogInfo("[ERROR] COULD NOT LOAD FIRST FILE IN LIVE-SET");
      return 1;
    }
    // The selection has to be written before the set is moved into the core, since read.set is
    // empty after that.
    read.set->selection = 0;
    kd::Config().Set(cfg::CORE_LastOpenFileFolder, LiveSetFolder(path));
    kd::Config().AddRecentFile(path);
    window_.BuildRecentFilesMenu();
    SetCurrent(std::move(read.set));
    // Reads the mappings from Current(), so it must come after SetCurrent.
    InstallLivesetMappings();
    window_.UpdateCaption();
    TDELWIN::LogInfo("[OK] LOADED DOCUMENT SET");
    return 0;
  } catch (const std::exception&) {
    ReportReadFailure(LSR_UNEXPECTED, path);
    CloseDocumentSet();
    return 1;
  }
}

// Writes the current set to the given path; with no set there is nothing to write and that counts
// as success. The path inside the set is not changed here: callers that choose a new one store it
// in the set first.
int LiveSetCommands::SaveDocumentSet(const std::string& path) {
  if (!Current()) return 0;
  try {
    if (WriteDocumentSet(*Current(), path) != 0) {
      TDELWIN::LogError("COULDN'T WRITE DOCUMENT SET");
      window_.SetStatusText(QStringLiteral("Error while saving document set"));
      return 1;
    }
    window_.UpdateCaption();
    window_.SetStatusText(QStringLiteral("Ready"));
    TDELWIN::LogInfo("[OK] SAVED DOCUMENT SET");
    return 0;
  } catch (const std::exception&) {
    window_.Ask(MBF_ICON_ERROR | MBF_OK, "Couldn't save the document, an unexpected error occured.",
                "Unexpected error");
    TDELWIN::LogUXError("SAVING DOCUMENT SET {$GUI066}");
    window_.SetStatusText(QStringLiteral("Error while saving document set (unexpected error)"));
    return 1;
  }
}

// Drops the set alone; the loaded document stays open.
int LiveSetCommands::CloseDocumentSet() {
  SetCurrent(nullptr);
  window_.UpdateCaption();
  return 0;
}

int LiveSetCommands::NewDocumentSet() {
  TZarnow* core = window_.Core();
  if (!core) return 1;
  // The old document is closed before the set is replaced, leaving any other mode for patch mode
  // first. The test near the end can then tell from the core's document whether a new one was made
  // or opened.
  if (core->Document()) {
    if (window_.Mode() != GM_PATCH) window_.EnterPatchMode();
    window_.CloseDocument();
  }
  CloseDocumentSet();
  std::unique_ptr<TZN_DocumentSet> set = TZarnow::CreateBlankDocumentSet();
  if (!set) {
    window_.SetStatusText(QStringLiteral("Fatal error"));
    TDELWIN::LogUXError("CAN'T CREATE BLANK DOCUMENT SET");
    return 1;
  }
  const int32_t answer = window_.Ask(
      MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_1,
      "Do you want to create a blank document for this live-set?\r\n\r\nChose 'No' to select an existing "
      "file to include instead.",
      "Create new blank document?", MBA_NO);
  if (answer == MBA_YES) {
    window_.NewDocument();
  } else if (const std::string file = window_.OpenFileCinematic(true); !file.empty()) {
    // The last letter alone tells a live-set from a live file, in either case. back() is valid
    // because the branch is entered only with a non-empty name.
    if (file.back() == 's' || file.back() == 'S') {
      window_.Ask(MBF_OK | MBF_ICON_INFORMATION,
                  "A live-set can not contain another live-set, please select a live file instead.",
                  "Must select a live file");
    } else if (window_.OpenFile(file) == 0 && core->Document()) {
      // The box promises the chosen file is included: it is the set's first entry, and the one loaded.
      set->Add(core->Document()->file_path);
      set->selection = 0;
    }
  }
  // Looks at the core's document instead of at each step's result, so a cancelled choice, a
  // refused live-set and a failed opening that leaves no document all end here. The new set is
  // still a local and is discarded, leaving no current set.
  if (!core->Document()) {
    TDELWIN::LogInfo("[ERROR] COULD NOT CREATE BLANK DOCUMENT SET");
    return 1;
  }
  SetCurrent(std::move(set));
  TDELWIN::LogInfo("[OK] CREATED BLANK DOCUMENT SET");
  window_.UpdateCaption();
  return 0;
}

// ---- The manager ----

int LiveSetCommands::CreateLiveSetAroundDocument() {
  // Makes sure of three things in turn: a loaded document, a file path for it, and a live-set. It
  // returns 0 once all are there, and 1 when the user declines or a step fails, which keeps the
  // manager from opening.
  TZarnow* core = window_.Core();
  TZN_Document* document = core ? core->Document() : nullptr;
  if (!document) return 1;
  if (document->file_path.empty()) {
    const int32_t answer = window_.Ask(
        MBF_ICON_QUESTION | MBF_YES_NO | MBF_DEFAULT_1,
        "You need to save the current document to file first. Do you want to do it now?\r\n\r\nIf you chose "
        "'Yes' please select a file to save it to.",
        "Save document?", MBA_NO);
    if (answer == MBA_YES) window_.SaveDocumentAs();
    // The path is tested again instead of the answer, so a 'No' and a save dialog that gave the
    // document no path end alike.
    if (document->file_path.empty()) return 1;
  }
  // Comes after the file check, so an unsaved document is asked about even when a live-set is
  // already loaded.
  if (Current()) return 0;
  const int32_t answer = window_.Ask(MBF_ICON_QUESTION | MBF_YES_NO | MBF_DEFAULT_1,
                                     "This document is not part of a live-set. Do you want to create a new "
                                     "live-set around it?\r\n\r\nIf you "
                                     "chose 'Yes' please select a file to save it to.",
                                     "Create new live-set for document?", MBA_NO);
  if (answer != MBA_YES) return 1;
  const std::string path = window_.SaveFileSetCinematic(true, {});
  if (path.empty()) return 1;
  std::unique_ptr<TZN_DocumentSet> set = TZarnow::CreateBlankDocumentSet();
  if (!set) {
    window_.SetStatusText(QStringLiteral("Fatal error"));
    TDELWIN::LogUXError("CAN'T CREATE BLANK DOCUMENT SET");
    return 1;
  }
  set->Add(document->file_path);
  // The path and selection are filled in while the set is still held here; after the move below
  // the local pointer is empty.
  set->path = path;
  set->selection = 0;
  // SaveDocumentSet writes Current(), so the set is made current before it is saved, and closed
  // again if the save fails.
  SetCurrent(std::move(set));
  if (SaveDocumentSet(path) != 0) {
    window_.Ask(MBF_ICON_WARNING | MBF_OK, "The live-set could not be saved.", "Live-set save error");
    CloseDocumentSet();
    return 1;
  }
  TDELWIN::LogInfo("[OK] CREATED BLANK DOCUMENT SET");
  window_.UpdateCaption();
  return 0;
}

// Runs the manager on a working copy and returns 0 when the set left loaded has no missing files,
// 1 otherwise or when it could not run. broken says that the set was found with missing files and
// its mappings are not installed; keep_document skips wrapping the loaded document in a live-set.
// Cancelling counts as success if the unedited set is complete.
int LiveSetCommands::LivesetManagerCinematic(bool broken, bool keep_document) {
  if (!keep_document) {
    try {
      if (CreateLiveSetAroundDocument() != 0) return 1;
    } catch (const std::exception&) {
      TDELWIN::LogUXError("UNEXPECTED ERROR WHILE UPGRADING DOCUMENT TO LIVE-SET");
      return 1;
    }
  }
  if (!Current()) return 1;
  // In broken-references mode the stored mappings were never installed: saving keeps them.
  const bool mappings_installed = !broken;
  try {
    // Each turn of this outer loop builds a new dialog from the current set; the inner loop shows
    // the same dialog again, so its working copy survives file choosers, warnings and failed
    // saves. Only "Switch to" leads to another outer turn.
    for (bool restart = true; restart;) {
      restart = false;
      // Declared outside the block so that the chosen row is still known after the dialog and the
      // modal scope have gone.
      std::optional<uint32_t> switch_row;
      {
        const kd::forms::ModalModeScope modal(&window_);
        TDELWIN::LogInfo("[GUI] LIVE-SET MANAGER CINEMATIC");
        TZNGUI_LivesetManager dialog(*Current());
        kd::forms::CenterOnPointerScreen(dialog);
        // Shows the warning before the first display if files are missing, then once more after
        // each attempt to go on with files still missing.
        bool warn = broken;
        for (bool done = false; !done;) {
          if (warn) window_.Ask(MBF_ICON_WARNING | MBF_OK, kBrokenReferences, "Invalid file references");
          warn = false;
          const kd::forms::ModalResult result = dialog.ShowModal();
          // File results carry the row in the code: editing row 3 returns kLiveSetEditFile + 3,
          // and the subtraction below gives 3 back. This test comes first, so the other results
          // handled further down must lie below kLiveSetAddFile or they would be taken for rows.
          if (result >= kLiveSetAddFile) {
            const std::string file = window_.OpenFileCinematic(true);
            if (file.empty()) continue;
            if (file.back() == 's' || file.back() == 'S') {
              window_.Ask(MBF_ICON_INFORMATION | MBF_OK,
                          "A live-set can not contain another live-set, please select a live file instead.",
                          "Must select a live file");
              continue;
            }
            if (result == kLiveSetAddFile) {
              dialog.AddLiveFile(file);
            } else {
              dialog.ReplaceLiveFile(file, result - kLiveSetEditFile);
            }
            continue;
          }
          // Judged anew from the working copy, as files may have been added or replaced. With one
          // still missing, every result but cancel returns to the dialog, including editing the
          // mappings.
          broken = dialog.Copy().AnyFileMissing();
          if (broken && result != kd::forms::kModalCancel) {
            warn = true;
            continue;
          }
          if (result == kLiveSetEditMappings) {
            EditLivesetMappings(dialog.Copy());
            continue;
          }
          // Retry stands for saving under another name: the chosen path goes into the working copy
          // and the code runs on into the save branch. An empty choice returns to the dialog with
          // the old path.
          if (result == kd::forms::kModalRetry) {
            const std::string path = window_.SaveFileSetCinematic(true, LiveSetFileName(dialog.Copy().path));
            if (path.empty()) continue;
            dialog.Copy().path = path;
          }
          if (result == kd::forms::kModalOk || result == kd::forms::kModalRetry ||
              result == kLiveSetSwitchTo) {
            // Read first, because TakeCurrent leaves no current set to ask. The unedited set is
            // kept aside until the file is written, so that a failed save can put it back.
            const uint32_t previous_selection = Current()->selection;
            std::unique_ptr<TZN_DocumentSet> unedited = TakeCurrent();
            const SwitchLock lock(switcher_);
            // The working copy is copied, not moved, since the dialog goes on using it if the save
            // fails.
            SetCurrent(std::make_unique<TZN_DocumentSet>(dialog.Copy()));
            // Must run before the save, because it writes the live mappings into the set about to
            // be stored. In broken mode the set's own mappings are not in the engines, so finding
            // none there must not erase those in the set.
            CaptureLivesetMappings(!mappings_installed);
            if (SaveDocumentSet(Current()->path) != 0) {
              window_.Ask(MBF_ICON_WARNING | MBF_OK, "The live-set could not be saved.",
                          "Live-set save error");
              // The unedited set stays; the dialog goes on with the same working copy.
              SetCurrent(std::move(unedited));
              continue;
            }
            // Brings the engines in line with what was just saved. Removing comes first, since
            // InstallLivesetMappings adds the stored mappings without clearing the old ones.
            if (mappings_installed) {
              UninstallLivesetMappings();
              InstallLivesetMappings();
            }
            // If the saved copy has selection 0 where the old set had 2, the port is set to 0; an
            // unchanged selection leaves the port alone. The switch lock is still held at this
            // point.
            if (Current()->selection != previous_selection) SetPort(SelectPort(), Current()->selection);
            if (result == kLiveSetSwitchTo) switch_row = dialog.SelectedRow();
            done = true;
          } else if (result == kd::forms::kModalCancel) {
            // Mapping edits act at once on the engine and the mapper, not on the set. Installing
            // again from the unedited set is what undoes them on cancel.
            if (mappings_installed) {
              UninstallLivesetMappings();
              InstallLivesetMappings();
            }
            // Missing files are told by the unedited set, which goes on being the one loaded.
            broken = Current()->AnyFileMissing();
            done = true;
          }
        }
      }
      // "Switch to" loads the song outside the modal mode, then shows the manager again.
      if (switch_row) {
        // Switching can end with no live-set loaded, in which case the manager is not shown again.
        window_.Master()(kd::MCB_LIVESET_SWITCH_FILE, *switch_row);
        restart = Current() != nullptr;
      }
    }
    return broken ? 1 : 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("UNEXPECTED ERROR DURING LIVE-SET CINEMATIC");
    return 1;
  }
}

// The results point at the mappings inside the engine and the mapper, so they must not be used
// after a mapping is deleted; null means not mapped. Next and previous share the select port and
// are told apart by their type, while the validate key is found by its port alone.
LiveSetCommands::FOUND_MAPPINGS LiveSetCommands::FindUnifiedMappings() const {
  FOUND_MAPPINGS found;
  TZarnow* core = window_.Core();
  if (!core) return found;
  TZN_MIDIBrain& midi = core->MidiEngine();
  TZN_KBDMapper& keys = core->KBDMapper();
  if (TMod_CPORT* select = SelectPort()) {
    found.midi_select = midi.FindMappingForPort(*select);
    found.key_next = keys.FindMapping(*select, KMT_INCREMENT_VALUE);
    found.key_previous = keys.FindMapping(*select, KMT_DECREMENT_VALUE);
  }
  if (TMod_CPORT* validate = ValidatePort()) {
    found.midi_validate = midi.FindMappingForPort(*validate);
    found.key_validate = keys.FindMappingForPort(*validate);
  }
  return found;
}

// Turns the found mappings into names and codes for display. What is not mapped, or all of it
// without a core, keeps the view's default.
UNIFIED_MAPPINGS_VIEW LiveSetCommands::MappingsView() const {
  UNIFIED_MAPPINGS_VIEW view;
  TZarnow* core = window_.Core();
  if (!core) return view;
  const FOUND_MAPPINGS found = FindUnifiedMappings();
  const TZN_KBDMapper& keys = core->KBDMapper();
  if (found.key_next) view.key_next = keys.GetKeyName(*found.key_next);
  if (found.key_previous) view.key_previous = keys.GetKeyName(*found.key_previous);
  if (found.key_validate) view.key_validate = keys.GetKeyName(*found.key_validate);
  if (found.midi_select) {
    view.midi_select = UNIFIED_MAPPINGS_VIEW::MIDI{TZN_MIDIBrain::GetMessageName(*found.midi_select),
                                                   found.midi_select->code};
  }
  if (found.midi_validate) {
    view.midi_validate = UNIFIED_MAPPINGS_VIEW::MIDI{TZN_MIDIBrain::GetMessageName(*found.midi_validate),
                                                     found.midi_validate->code};
  }
  return view;
}

// Shows the mappings dialog until it is closed with something other than a quick-mapping request.
// New mappings go to the live engine and mapper; CaptureLivesetMappings brings them into the set
// when the manager saves. The switch lock is held throughout, including while a key or MIDI
// message is being mapped.
void LiveSetCommands::EditLivesetMappings(TZN_DocumentSet& set) {
  const SwitchLock lock(switcher_);
  try {
    for (;;) {
      kd::forms::ModalResult result;
      {
        // The dialog lives in its own block so that it is gone before a quick mapping starts. The
        // next turn builds a new one, whose view then includes the mapping just made.
        TZNGUI_LivesetMappingsDlg dialog(set, MappingsView());
        kd::forms::CenterOnPointerScreen(dialog);
        result = dialog.ShowModal();
      }
      TZarnow* core = window_.Core();
      TMod_CPORT* select = SelectPort();
      TMod_CPORT* validate = ValidatePort();
      kd::CoreCallback& callback = window_.CoreCallback();
      if (!core || !select || !validate) return;
      if (result == kQuickMapKeyNext || result == kQuickMapKeyPrevious || result == kQuickMapKeyValidate) {
        TZN_KBDMapper& keys = core->KBDMapper();
        // The song keys belong in the root map, so that map is made current before a key is bound;
        // without a root the current map stays.
        keys.SetCurrentMap(keys.RootMap() ? keys.RootMap() : keys.CurrentMap(), true);
        if (result == kQuickMapKeyNext)
          callback(kd::CCB_QUICK_KBD_MAP_PORT, *select, uint32_t{KMT_INCREMENT_VALUE});
        if (result == kQuickMapKeyPrevious) {
          callback(kd::CCB_QUICK_KBD_MAP_PORT, *select, uint32_t{KMT_DECREMENT_VALUE});
        }
        // The toggle type chosen here is the one whose stored value SetSelectionPorts resets after
        // a song change.
        if (result == kQuickMapKeyValidate)
          callback(kd::CCB_QUICK_KBD_MAP_PORT, *validate, uint32_t{KMT_TOGGLE});
      } else if (result == kQuickMapMIDISelect) {
        callback(kd::CCB_QUICK_MIDI_MAP, *select);
      } else if (result == kQuickMapMIDIValidate) {
        callback(kd::CCB_QUICK_MIDI_MAP, *validate);
      } else {
        return;
      }
    }
  } catch (const std::exception&) {
    TDELWIN::LogUXError("CRASH WHEN EDITING UNIFIED LIVESET MAPPINGS");
  }
}

// ---- The unified mappings ----

int LiveSetCommands::InstallLivesetMappings() {
  // Returns the number of mappings that failed, so 0 is success; a missing set or core, or an
  // exception, gives 1. One failure does not stop the rest from being installed.
  TZarnow* core = window_.Core();
  if (!Current() || !core) return 1;
  try {
    int failures = 0;
    TZN_MIDIBrain& midi = core->MidiEngine();
    TZN_KBDMapper& keys = core->KBDMapper();
    for (const auto& element : Current()->midi_mappings) {
      if (element) failures += midi.LoadMappingXML(*element, true);
    }
    // A live-set's keys live in the root map, whichever map is shown.
    for (const auto& element : Current()->key_mappings) {
      if (!element) continue;
      if (TZN_KBDMap* root = keys.RootMap()) {
        failures += keys.LoadKeyMappingXML(*element, *root);
      } else {
        // Without a root map each stored key counts as a failure: three keys give 3.
        ++failures;
      }
    }
    keys.FixLiveSetMappings(SelectPort(), ValidatePort());
    if (failures != 0) {
      TDELWIN::LogError("PROBLEM WHEN INSTALLING UNIFIED LIVESET MAPPINGS");
    } else {
      TDELWIN::LogInfo("[OK] UNIFIED LIVESET MAPPINGS INSTALLED SUCCESSFULLY");
    }
    return failures;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("FAILED TO INSTALL UNIFIED LIVESET MAPPINGS");
    return 1;
  }
}

// Removes by target port, not by comparing with the set, so a mapping on these ports goes whether
// or not the set contains it. Returns the sum of the deletions' results, or 1 without a set or
// core.
int LiveSetCommands::UninstallLivesetMappings() {
  TZarnow* core = window_.Core();
  if (!Current() || !core) return 1;
  try {
    int failures = 0;
    TZN_MIDIBrain& midi = core->MidiEngine();
    TZN_KBDMapper& keys = core->KBDMapper();
    for (TMod_CPORT* port : {SelectPort(), ValidatePort()}) {
      if (!port) continue;
      if (MIDI_MAPPING* mapping = midi.FindMappingForPort(*port)) failures += midi.DeleteMapping(mapping);
    }
    // Select next and select previous both target the select port.
    for (TMod_CPORT* port : {SelectPort(), SelectPort(), ValidatePort()}) {
      if (!port) continue;
      // The lookup is repeated after each deletion, so the second pass over the select port finds
      // the other key. With a single key it finds null and does nothing.
      if (KEY_MAPPING* mapping = keys.FindMappingForPort(*port))
        failures += keys.DeleteMappingWithSubMap(*mapping);
    }
    return failures;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("FAILED TO UNINSTALL UNIFIED LIVESET MAPPINGS");
    return 1;
  }
}

// The reverse of installing: stores the live mappings in the current set. It changes the set in
// memory, so a save has to follow for the file to get them.
int LiveSetCommands::CaptureLivesetMappings(bool keep_stored) {
  TZarnow* core = window_.Core();
  if (!Current() || !core) return 1;
  try {
    TZN_MIDIBrain& midi = core->MidiEngine();
    TZN_KBDMapper& keys = core->KBDMapper();
    const FOUND_MAPPINGS found = FindUnifiedMappings();
    std::vector<const MIDI_MAPPING*> midi_found;
    std::vector<const KEY_MAPPING*> keys_found;
    for (const MIDI_MAPPING* m : {found.midi_select, found.midi_validate}) {
      if (m) midi_found.push_back(m);
    }
    for (const KEY_MAPPING* m : {found.key_next, found.key_previous, found.key_validate}) {
      if (m) keys_found.push_back(m);
    }
    // MIDI and key mappings are decided separately. With keep_stored and one key but no MIDI
    // mapping found, the stored MIDI mappings stay and all stored keys give way to that one.
    // Without keep_stored, finding nothing clears the stored ones, so deleted mappings disappear
    // from the set too.
    if (!keep_stored || !midi_found.empty()) {
      for (auto& slot : Current()->midi_mappings) slot.reset();
      for (const MIDI_MAPPING* mapping : midi_found) {
        if (auto element = midi.SaveMappingXML(*mapping)) Current()->AddMIDIMapping(*element);
      }
    }
    if (!keep_stored || !keys_found.empty()) {
      for (auto& slot : Current()->key_mappings) slot.reset();
      for (const KEY_MAPPING* mapping : keys_found) {
        // The key's position is not part of what was found, so it is looked up through the map
        // that holds the mapping; if no map does, a default position is saved.
        const TZN_KBDMap* map = keys.FindMapOfMapping(*mapping);
        const kd::keys::KeyPosition key =
            map ? keys.FindKeyOfMapping(*map, *mapping) : kd::keys::KeyPosition{};
        if (auto element = keys.SaveKeyMappingXML(*mapping, key.column, key.row))
          Current()->AddKeyMapping(*element);
      }
    }
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("CRASH WHILE SAVING UNIFIED LIVESET MAPPINGS");
    return 1;
  }
}

// ---- Switching ----

TMod_CPORT* LiveSetCommands::SelectPort() const {
  return window_.CoreCallback()(kd::CCB_GET_GLOBAL_PORT, kSelectPortIndex);
}
TMod_CPORT* LiveSetCommands::ValidatePort() const {
  return window_.CoreCallback()(kd::CCB_GET_GLOBAL_PORT, kValidatePortIndex);
}

// A null port is ignored, so callers can pass SelectPort() or ValidatePort() unchecked. The port's
// two callbacks are optional and run before the value is stored by SetValue.
void LiveSetCommands::SetPort(TMod_CPORT* port, uint32_t value) {
  if (!port) return;
  const ControlValue word = ControlValue::FromUInt(value);
  if (port->postValue) port->postValue(*port, kPostNow, word);
  if (port->setBlockValue) port->setBlockValue(*port, kPostNow, word);
  port->SetValue(word);
}

// The manager's own modal scope falls under this, which is why "Switch to" sends its request after
// that scope has ended.
bool LiveSetCommands::SwitchBlocked() const {
  return window_.Mode() == GM_MODAL || window_.Mode() == GM_SETTINGS;
}
bool LiveSetCommands::SwitchWaits() const {
  // A dialog's or a menu's run still on the stack has a panel or module waiting for it.
  return kd::forms::ModalRunning() || kd::forms::PopupMenuRunning();
}
// Tries a kept switch every 100 ms until the switcher reports it done. The timer is made once and
// reused; calling this again while it runs starts the interval afresh.
void LiveSetCommands::RetryKeptSwitch() {
  if (!kept_retry_) {
    // Looked at from whichever loop runs, as the private messages are: never within a busy step, and held
    // busy while it switches.
    kept_retry_ = std::make_unique<QTimer>();
    kept_retry_->setInterval(100);
    // The timer is also the connection's context, so the slot that uses this object goes when the
    // timer does.
    QObject::connect(kept_retry_.get(), &QTimer::timeout, kept_retry_.get(), kd::forms::Guarded([this] {
                       // The program ends: the show is over.
                       if (kd::forms::ProgramEnding()) {
                         kept_retry_->stop();
                         switcher_.SetPending(false);
                         return;
                       }
                       // Leaves the timer running, so the switch is tried again at the next tick.
                       // The test must come before the busy scope below, which marks the window
                       // busy itself.
                       if (window_.Busy()) return;
                       const TZNGUI_MainMenu::BusyScope busy(window_);
                       if (switcher_.SwitchKept()) kept_retry_->stop();
                     }));
  }
  kept_retry_->start();
}
bool LiveSetCommands::PatchMode() const { return window_.Mode() == GM_PATCH; }
bool LiveSetCommands::PerformanceMode() const {
  return window_.Core() && window_.Core()->InPerformanceMode();
}
bool LiveSetCommands::EngineRuns() const { return window_.CoreCallback()(kd::CCB_IS_ENGINE_RUNNING); }
void LiveSetCommands::EnableGUI(bool enabled) { window_.EnableGUI(enabled); }
// The show goes on in the mode it is in: on stage the screens stay up while the songs change under them.
void LiveSetCommands::CloseDocument() { window_.CloseDocument(true); }
bool LiveSetCommands::LiveFileReads(const std::string& path) { return window_.LiveFileReads(path); }
int LiveSetCommands::LoadDocument(const std::string& path) {
  const int result = window_.LoadDocument(path, false);
  // The bay kept its bars and tree for this song: without it, they go as after any close.
  if (!window_.Core() || !window_.Core()->Document()) {
    window_.ShowNavigationBars(false);
    window_.ShowModulesTree(false);
  }
  return result;
}
// Puts both ports in step with the given song and then clears what the mapper remembers about
// them. Without a core there is no mapper, and the ports alone are set.
void LiveSetCommands::SetSelectionPorts(uint32_t entry) {
  TMod_CPORT* select = SelectPort();
  TMod_CPORT* validate = ValidatePort();
  SetPort(select, entry);
  SetPort(validate, 0);
  if (!window_.Core()) return;
  TZN_KBDMapper& keys = window_.Core()->KBDMapper();
  // The next step of the song keys starts from the song set here, not from one they stepped to before.
  if (select) keys.ForgetStep(*select);
  // A validate key that toggles would post the port's rest value at its next press, which validates
  // nothing: with the port back at rest, the key's next press validates again.
  if (!validate) return;
  if (KEY_MAPPING* key = keys.FindMappingForPort(*validate); key && key->type == KMT_TOGGLE) key->value = 0;
}
// Without a screen desk the message is dropped; a read failure is still told by the status line
// and the log.
void LiveSetCommands::ShowOnAllMonitors(const std::string& text) {
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Screens().ShowMessageOnAllMonitors(text);
}
// Goes through the window's messages instead of calling the switcher directly; the result is
// passed back so that the caller can notice a refused post.
bool LiveSetCommands::PostPreselect(uint32_t entry) {
  return window_.PostMessage(MSG_LIVESET_PRESELECT, entry);
}
bool LiveSetCommands::PostSelect(uint32_t entry) { return window_.PostMessage(MSG_LIVESET_SELECT, entry); }
