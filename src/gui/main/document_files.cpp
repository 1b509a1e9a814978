// The live files of the main window: opening, loading, saving and closing the current document, the file
// dialogs, the save question and the recent files, and the host through which the reader, the writer and
// the closer reach the window. GUI thread only.
#include "gui/main/document_files.h"

#include "gui/dialogs/presets/presets_popup.h"
#include "gui/dialogs/presets/snapshots_popup.h"
#include "gui/forms/form.h"
#include "gui/forms/guarded_slot.h"
#include "gui/main/liveset_commands.h"
#include "gui/main/module_popups.h"
#include "gui/main/patch_menus.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <filesystem>

#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/numeric.h"
#include "core/document.h"
#include "core/livefile/live_file_reader.h"
#include "core/livefile/live_file_writer.h"
#include "core/zarnow.h"
#include "framework/clock/clock.h"
#include "framework/module.h"
#include "gui/console/live_console.h"
#include "gui/dialogs/monitor/monitor_window.h"
#include "gui/dialogs/recorder/recorder_window.h"
#include "gui/main/main_window.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/patchbay/editing/bay_editor.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/panel_dispatch.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/meta_sequencer.h"
#include "modules/masters/master.h"

namespace cfg = kd::config;

namespace {

// Fills the %1 in the titles of the three dialogs. The filter texts spell the name out themselves,
// so a change here doesn't reach them.
constexpr const char* kProduct = "Korvanda";
constexpr const char* kUntitled = "Untitled.kdl";

// The extension of a path, from its last dot after the last separator, in lower case.
std::string LowerExtension(const std::string& path) {
  // The last separator is needed because a folder name may hold a dot too: "/sets.old/gig" has its
  // last dot before the last separator and yields an empty string, while "/sets/Gig.KDL" yields
  // ".kdl". The dot stays in the result, and OpenFile compares against it in that form.
  const size_t separator = path.find_last_of("/\\:");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
  std::string extension = path.substr(dot);
  // The cast to unsigned char comes first because tolower is undefined for negative values, which
  // the bytes of a UTF-8 name become where char is signed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

void StoreFolder(const std::string& path) {
  // The separator is kept: "/sets/gig.kdl" stores "/sets/". A bare name has no separator, so npos
  // + 1 wraps to 0 and an empty folder is stored, which the next dialog replaces with the home
  // folder.
  kd::Config().Set(cfg::CORE_LastOpenFileFolder, path.substr(0, path.find_last_of("/\\:") + 1));
}

// One of the three file dialogs: modal, from the last folder, the folder of the chosen path remembered.
std::string RunFileDialog(TZNGUI_MainMenu& window, bool save, const char* log_line, const QString& title,
                          const QString& filter, const QString& extension, const std::string& proposed,
                          const std::string& current = {}) {
  // Held to the end of the function, so it covers the whole run of the dialog on every way out.
  const kd::forms::ModalModeScope scope(&window);
  TDELWIN::LogInfo(log_line);
  // The folder of the file being saved again, else the last one a file came from, else the user's home.
  std::string folder = kd::Config().Get(cfg::CORE_LastOpenFileFolder);
  // The file's own folder takes the place of the stored one without being checked yet. The test
  // below covers both sources, also the empty parent of a path that is only a name.
  if (!current.empty()) folder = std::filesystem::path(current).parent_path().string();
  // A folder out of reach (gone, a stale mount, a loop of links) is no place to start from.
  std::error_code unreachable;
  // The overload with an error code returns false instead of throwing, so an unreadable folder
  // leads to the home folder like a missing one.
  if (folder.empty() || !std::filesystem::is_directory(folder, unreachable))
    folder = QDir::homePath().toStdString();
  QFileDialog dialog(&window, title, QString::fromStdString(folder), filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name typed without a suffix gets this one, "gig" becoming "gig.kdl". Without it the saved
  // file could not be opened again, since OpenFile goes by the extension alone.
  if (!extension.isEmpty()) dialog.setDefaultSuffix(extension);
  if (!proposed.empty()) dialog.selectFile(QString::fromStdString(proposed));
  // An empty string is the sign of a dialog that was cancelled, and callers test for it. The
  // stored folder changes only after this point, so a cancelled dialog doesn't move it.
  if (kd::forms::ExecOnTop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const std::string path = dialog.selectedFiles().first().toStdString();
  StoreFolder(path);
  return path;
}

}  // namespace

// ---- The host ----

void DocumentHost::SetProgress(uint32_t position) { window_.SetProgress(position); }
void DocumentHost::SetStatusText(std::string_view text) {
  // The length is passed along because a string_view need not end in a null character.
  window_.SetStatusText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
void DocumentHost::ShowMessageBox(MESSAGE_BOX_PARAMS& box) { window_.ShowMessageBox(box); }
// The log and the status line get the text in any case. The monitors get it only when the screen
// desk exists.
void DocumentHost::ShowMessageOnAllMonitors(std::string_view text) {
  TDELWIN::LogInfo("[GUI] " + std::string(text));
  SetStatusText(text);
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Screens().ShowMessageOnAllMonitors(text);
}
void DocumentHost::FreezePatchBay(bool frozen) { window_.PatchBay().SetFrozen(frozen); }
PATCH_POINT DocumentHost::NextCascadePosition() {
  const QPoint at = window_.PatchBay().NextInsertPoint();
  return {at.x(), at.y()};
}
bool DocumentHost::AddPatchObject(TModule& module, PATCH_POINT at) {
  // The bay's pointer is reduced to success or failure, so the reader never holds a box of the
  // bay.
  return window_.PatchBay().AddPatchObject(&module, at.x, at.y) != nullptr;
}
// An empty result means that the bay has no box for the module, which keeps it apart from a box at
// 0, 0.
std::optional<PATCH_POINT> DocumentHost::PatchObjectPosition(const TModule& module) const {
  const TZNGUI_PatchObjectGL* box = window_.PatchBay().FindObjectOfModule(&module);
  if (!box) return std::nullopt;
  return PATCH_POINT{static_cast<int32_t>(box->X), static_cast<int32_t>(box->Y)};
}
void DocumentHost::ChooseWrapper(TModule& module, std::string_view stored_id) {
  // A placeholder shows its own blank panel; the file's text is written back as it was.
  if (module.identity.kind == MODULE_MISSING) {
    // Set directly, past ChooseGUIWrapper, so that the stored id has no say in the panel of a
    // placeholder.
    module.guiWrapperType = kWrapperOwnPanel;
    return;
  }
  // The stored id names a type in the table; one that does not suit the module gives way to the red knob
  // rack, and that to the blank mini wrapper.
  const uint32_t stored = FindGUIWrapperById(stored_id);
  // An unknown id makes the red knob rack both the wish and the fallback. A known one is tried
  // first, with the rack behind it.
  ChooseGUIWrapper(module, stored == ZN_NONE ? kWrapperRedKnobRack : stored, kWrapperRedKnobRack);
}
std::string DocumentHost::WrapperId(const TModule& module) const {
  return GUIWrapperId(module.guiWrapperType);
}
// Without a screen desk no monitor counts as in use, and the answer is the same empty optional.
std::optional<MONITOR_GRID> DocumentHost::MonitorInUse(uint32_t monitor) const {
  TZNGUI_ScreenDesk* desk = window_.ScreenDesk();
  return desk ? desk->Dispatch().MonitorInUse(monitor) : std::nullopt;
}
void DocumentHost::CreateScreen(uint32_t monitor, uint32_t screen) {
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Dispatch().CreateScreen(monitor, screen);
}
void DocumentHost::SwitchToScreen(uint32_t monitor, uint32_t screen) {
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Dispatch().SwitchToScreen(monitor, screen);
}
void DocumentHost::PlacePanel(TModule& module, bool input_panel, const GUI_PLACE& place) {
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Dispatch().PlacePanel(module, input_panel, place);
}
void DocumentHost::ShowMasterPanels() {
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Dispatch().ShowMasterGUIs();
}
// An empty optional says that there are no screens to ask. A desk that is up gives its list, even
// if that list should be empty.
std::optional<std::vector<MONITOR_LAYOUT>> DocumentHost::PanelLayout() const {
  TZNGUI_ScreenDesk* desk = window_.ScreenDesk();
  if (!desk) return std::nullopt;
  return desk->Dispatch().PanelLayout();
}
// A null module releases the focus. Either the desk does the whole job, or the steps it would have
// covered are done here one by one: the document's record, the virtual keyboard, then the window.
void DocumentHost::FocusModule(TModule* module) {
  // With the screens up the focus goes their way, so the keyboard mapper and the focus frame follow it too.
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) {
    module ? desk->FocusModule(*module) : desk->ReleaseFocusedModule();
    return;
  }
  // Both the core and the document may be absent. The keyboard and the window are told all the
  // same, so a release reaches them without a document.
  if (TZN_Document* document = window_.Core() ? window_.Core()->Document() : nullptr)
    document->focused = module;
  window_.FollowFocusInVirtualKeyboard(module);
  window_.OnModuleFocused(module);
}
int DocumentHost::PreConnectDocument() {
  // The wave engine is made before the window connects the document, and its result isn't looked
  // at here; only the window's own result goes back. The core must exist, as it is used without a
  // test.
  window_.Core()->CreateMatchingWaveEngine();
  return window_.PreConnectDocument();
}
void DocumentHost::DisconnectDocument() { window_.DisconnectDocument(false); }
void DocumentHost::CloseDocument() { window_.CloseDocument(); }
void DocumentHost::HideProgress() { window_.HideProgress(); }
void DocumentHost::EnableGui(bool enabled) { window_.EnableGUI(enabled); }
// Goes through FocusModule, so a release takes the same path as a change of focus, with the
// screens up or not.
void DocumentHost::ReleaseFocusedModule() { FocusModule(nullptr); }
int DocumentHost::PowerOff() { return window_.PowerOff(true); }
void DocumentHost::WithdrawPanels() {
  if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Dispatch().WithdrawPanels();
}
// Cuts the ties that windows outliving the document have to its audio, clock and modules. Each
// window may be absent, so each is tested on its own and one that is missing doesn't stop the
// rest.
void DocumentHost::DetachFloatingWindows() {
  if (TZNGUI_AudioMonitor* monitor = window_.MonitorWindow()) monitor->ClearSource();
  if (TZNGUI_AudioRecorder* recorder = window_.RecorderWindow()) recorder->ClearSource();
  if (TZNGUI_LiveConsole* console = window_.LiveConsole()) console->UnbindClock();
  window_.FollowFocusInVirtualKeyboard(nullptr);
  // Their clipboards hold records of the document's modules: they go before any module does.
  if (TZNGUI_PresetsPopup* presets = window_.PresetsPopup()) {
    presets->ReleaseModule();
    presets->ClearClipboard();
  }
  if (TZNGUI_SnapshotPopup* snapshots = window_.SnapshotsPopup()) snapshots->ReleaseDocument();
}
void DocumentHost::ClearPatchBay() { window_.PatchBay().ClearContent(); }
// Runs queued events inside the closer's own call. Paint events and slots can therefore run while
// a document is half closed, and they must cope with that state.
void DocumentHost::ProcessPendingMessages() { QCoreApplication::processEvents(); }
void DocumentHost::ResetMenus() { window_.HideDocumentMenus(); }

// ---- The window's file commands ----

// The document's patch in the bay, played in by the opening animation when the settings ask for it.
void TZNGUI_MainMenu::ShowPatchBay(bool animate) {
  ShowNavigationBars(true);
  ShowModulesTree(kd::Config().Get(cfg::GUI_PatcherShowModulesTree));
  TZNGUI_PatchBayGL& bay = PatchBay();
  // CloseDocument reads this flag again: while the logo shows, there is no patch to animate and
  // the closing animation is left out.
  bay.SetShowLogo(false);
  bay.UpdateModuleZone(true);
  bay.RefreshActiveStates();
  // The animation needs the caller's wish, the setting and a visible bay, all three. AfterLoad
  // passes false when edit mode follows, and NewDocument passes false for a blank patch.
  if (animate && kd::Config().Get(cfg::GUI_PatcherAnimations) && bay.isVisible()) {
    bay.StartAnimation(ANIMATION_OPEN);
  }
}

// Must run before any other file command: loading, saving and closing dereference the host made
// here, and the progress methods use the bar without a test.
void TZNGUI_MainMenu::BindFileCommands() {
  document_host_ = std::make_unique<DocumentHost>(*this);
  progress_ = new QProgressBar(this);
  // The maximum has to stay above zero, because SetProgress divides by it.
  progress_->setRange(0, 100);
  progress_->setMaximumWidth(200);
  progress_->setVisible(false);
  statusBar()->addPermanentWidget(progress_);
  MenuItems& items = *items_;
  // The references captured here are used only while this function runs. The commands handed in
  // outlive it, and they capture nothing but the window.
  auto on = [this, &items](const char* name, auto&& command) {
    connect(&items[name], &QAction::triggered, this,
            kd::forms::Guarded(std::forward<decltype(command)>(command)));
  };
  // A new document stands alone: the live-set closes with the document it held.
  on("mit_FILE_NEW", [this] {
    // The question comes before anything is closed, so a cancel leaves the document, the mode and
    // the live-set untouched.
    if (!AskToSaveBeforeClosing()) return;
    if (core_->Document()) {
      if (mode_ != GM_PATCH) EnterPatchMode();
      CloseDocument();
    }
    livesets_->CloseDocumentSet();
    NewDocument();
  });
  on("mit_FILE_NEW_SET", [this] {
    if (AskToSaveBeforeClosing()) livesets_->NewDocumentSet();
  });
  on("mit_FILE_OPEN", [this] {
    // Asked before the dialog opens. Backing out of the dialog afterwards closes nothing, since
    // only OpenFile closes the current document.
    if (!AskToSaveBeforeClosing()) return;
    if (const std::string path = OpenFileCinematic(true); !path.empty()) OpenFile(path);
  });
  on("mit_FILE_RELOAD", [this] { ReloadDocument(); });
  on("mit_FILE_SAVE", [this] { SaveDocument(); });
  on("mit_FILE_SAVE_AS", [this] { SaveDocumentAs(); });
  on("mit_FILE_CLOSE", [this] {
    if (!AskToSaveBeforeClosing()) return;
    // Closed from the screens' menu window: without a live file only the patch bay is left to show.
    if (core_ && core_->Document() && mode_ != GM_PATCH) EnterPatchMode();
    // Does nothing and returns 0 when no document is open, so a live-set without a current
    // document is still closed by the next line.
    CloseDocument();
    livesets_->CloseDocumentSet();
  });
  BuildRecentFilesMenu();
}

// A running count wraps around the bar.
void TZNGUI_MainMenu::SetProgress(uint32_t position) {
  const int maximum = progress_->maximum();
  // With a maximum of 100, position 250 shows as 50. The remainder of 100 would be 0, so exactly
  // 100 is caught on the next line and shows a full bar, while 200 starts again at 0.
  const int value = static_cast<int>(position % static_cast<uint32_t>(maximum));
  progress_->setValue(position == static_cast<uint32_t>(maximum) ? maximum : value);
  progress_->setVisible(true);
}
void TZNGUI_MainMenu::ShowProgressBar() {
  progress_->setValue(0);
  progress_->setVisible(true);
}
void TZNGUI_MainMenu::HideProgress() {
  // Hidden before the value is set back, so the bar isn't seen jumping to zero.
  progress_->setVisible(false);
  progress_->setValue(0);
}

// The flag only narrows what the dialog lists, to .kdl and .kds. OpenFile takes all four
// extensions whichever filter was used.
std::string TZNGUI_MainMenu::OpenFileCinematic(bool current_generation_only) {
  const QString filter = current_generation_only
                             ? QStringLiteral(
                                   "All supported files (*.kdl *.kds);;Korvanda live files (.kdl) "
                                   "(*.kdl);;Korvanda live-sets (.kds) (*.kds)")
                             : QStringLiteral(
                                   "All supported files (*.znl *.zns *.kdl *.kds);;Zarnow live files "
                                   "(.znl) (*.znl);;Zarnow live-sets (.zns) (*.zns);;Korvanda live "
                                   "files (.kdl) (*.kdl);;Korvanda live-sets (.kds) (*.kds)");
  return RunFileDialog(*this, false, "[GUI] OPEN FILE CINEMATIC",
                       QStringLiteral("Select %1 document to open...").arg(kProduct), filter, {}, {});
}

// Starts in the folder of the current document when it has a path, so a copy lands beside the
// original by default. The flag picks filter and suffix together, which keeps the name in step
// with the format.
std::string TZNGUI_MainMenu::SaveFileCinematic(bool current_generation_only,
                                               const std::string& proposed_name) {
  return RunFileDialog(*this, true, "[GUI] SAVE FILE CINEMATIC",
                       QStringLiteral("Save %1 document as...").arg(kProduct),
                       current_generation_only ? QStringLiteral("Korvanda live files (.kdl) (*.kdl)")
                                               : QStringLiteral("Zarnow live files (.znl) (*.znl)"),
                       current_generation_only ? QStringLiteral("kdl") : QStringLiteral("znl"), proposed_name,
                       core_ && core_->Document() ? core_->Document()->file_path : std::string());
}

std::string TZNGUI_MainMenu::SaveFileSetCinematic(bool current_generation_only,
                                                  const std::string& proposed_name) {
  // No current path is given, unlike for a live file, so this dialog starts in the last folder
  // used.
  return RunFileDialog(
      *this, true, "[GUI] SAVE FILE-SET CINEMATIC", QStringLiteral("Save %1 live-set as...").arg(kProduct),
      current_generation_only ? QStringLiteral("Korvanda live-sets (.kds) (*.kds)")
                              : QStringLiteral("Zarnow live-sets (.zns) (*.zns)"),
      current_generation_only ? QStringLiteral("kds") : QStringLiteral("zns"), proposed_name);
}

// Returns 0 when the file is open and nonzero otherwise. It asks no save question; the menu
// commands do that before they call it.
int TZNGUI_MainMenu::OpenFile(const std::string& path) {
  status_from_file_ = true;
  const BusyScope busy(*this);
  if (core_->Document() && CloseDocument() != 0) return 1;
  // A live-set is closed even when a single live file follows, so the file opens on its own and
  // not as part of the old set.
  livesets_->CloseDocumentSet();
  if (mode_ != GM_PATCH) EnterPatchMode();
  const std::string extension = LowerExtension(path);
  if (extension == ".znl" || extension == ".kdl") {
    if (LoadDocument(path, true) != 0) return 1;
    const TZN_Document* document = core_->Document();
    // A tutorial shows its comments whatever the setting says. Any other file needs both the
    // setting and a comment text that isn't empty.
    if (document && (document->tutorial || (kd::Config().Get(cfg::GUI_AutoShowCommentsOnLoad) &&
                                            !document->info.comments.empty()))) {
      DocumentCommentsCinematic();
    }
    return 0;
  }
  if (extension == ".zns" || extension == ".kds") return livesets_->LoadDocumentSet(path);
  return 1;
}

// Expects the caller to have closed the previous document. OpenFile and ReloadDocument both do so
// first.
int TZNGUI_MainMenu::LoadDocument(const std::string& path, bool add_to_recent_files) {
  const BusyScope busy(*this);
  connected_ = false;
  const LIVEFILE_LOAD_RESULT result =
      TZN_LiveFileReader(*core_, master_, *document_host_).Load(path, add_to_recent_files);
  if (!result.Loaded()) {
    connected_ = false;
    // A failed load never gets to AfterLoad, which hides the bar after a good one, so it has to be
    // hidden here.
    HideProgress();
    return 1;
  }
  // The reader got the same flag and keeps the recent list; the menu is a copy of that list and
  // has to be built again to match it.
  if (add_to_recent_files) BuildRecentFilesMenu();
  AfterLoad();
  return 0;
}

// Checks a file without loading it, and tells the user through the host why it can't be read.
bool TZNGUI_MainMenu::LiveFileReads(const std::string& path) {
  const LIVEFILE_CHECK check = CheckLiveFile(path);
  if (!check.Reads())
    ReportLiveFileFailure(*document_host_, FailureReport(check.failure), path, check.reason);
  return check.Reads();
}

// What follows a load that succeeded: the modes, the clock and the power the settings ask for.
void TZNGUI_MainMenu::AfterLoad() {
  // Both windows are optional. Their source menus are built again because the sources of the
  // document that went before are gone.
  if (monitor_window_) monitor_window_->RebuildSourceMenu();
  if (recorder_window_) recorder_window_->RebuildSourceMenu();
  ShowDocumentMenus();
  TZN_ConfigObject& config = kd::Config();
  // A load that goes on into edit mode draws the bay at once: the screens cover it.
  ShowPatchBay(!config.Get(cfg::GUI_AutoEditModeOnLoad));
  ResetUndoRedoItems();
  for (const char* item : {"mit_FILE_RELOAD", "mit_FILE_SAVE", "mit_FILE_SAVE_AS", "mit_FILE_CLOSE"}) {
    items_->SetEnabled(item, true);
  }
  // With both settings on, edit mode is entered first and perform mode second, so perform mode has
  // the last word. Clock and power follow once the mode is settled.
  if (config.Get(cfg::GUI_AutoEditModeOnLoad)) EnterEditMode();
  if (config.Get(cfg::CORE_AutoPerfModeOnLoad)) EnterPerformMode();
  if (config.Get(cfg::CORE_AutoStartClockOnLoad)) StartDocumentClock();
  if (config.Get(cfg::CORE_AutoPowerOnLoad)) {
    // Lets queued events, such as the repaints of the mode just entered, run before the power
    // request goes out.
    QCoreApplication::processEvents();
    master_(kd::MCB_POWER_ON);
  }
  HideProgress();
  EnableGUI(true);
  SetStatusText(QStringLiteral("Ready"));
  TDELWIN::LogInfo("[OK] LOADED DOCUMENT");
}

// The document's clock (the one it names, else its master's own) set to play.
void TZNGUI_MainMenu::StartDocumentClock() {
  TZN_Document* document = core_->Document();
  if (!document) return;
  TMod_CLOCK* clock = document->clock;
  if (!clock && document->master) clock = OwnClock(*document->master);
  // The play command is posted to the transport port as a control value, the way a control change
  // would arrive, instead of being set on the clock directly. A document with neither clock is
  // left alone.
  if (clock) clock->Port(CLOCK_TRANSPORT).Post(kPostNow, ControlValue::FromUInt(TRANSPORT_PLAY));
}

// With another_follows the navigation bars and the modules tree stay up, so they don't vanish and
// return between two documents. Without an open document the call returns 0 and changes nothing,
// so callers need not test first.
int TZNGUI_MainMenu::CloseDocument(bool another_follows) {
  if (!core_ || !core_->Document()) return 0;
  const BusyScope busy(*this);
  // Started while the document is still there, because the closer that runs next may empty the bay
  // through the host.
  if (kd::Config().Get(cfg::GUI_PatcherAnimations) && !PatchBay().ShowLogo() && PatchBay().isVisible()) {
    PatchBay().StartAnimation(ANIMATION_CLOSE);
  }
  TZN_DocumentCloser(*core_, *document_host_).Close();
  if (popups_) popups_->ForgetDocument();
  if (!another_follows) {
    ShowNavigationBars(false);
    ShowModulesTree(false);
  }
  ResetUndoRedoItems();
  // The clipboard is emptied after the undo items are reset and before the Edit menu is refreshed,
  // so the menu is worked out from the state that remains.
  BayEdits().ClearClipboard();
  UpdateEditMenu();
  connected_ = false;
  HideProgress();
  UpdateCaption();
  return 0;
}

// Path, recent list and caption change only after the writer reports success. A failed save leaves
// the document tied to its earlier file.
int TZNGUI_MainMenu::WriteDocument(const std::string& path) {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document) return 1;
  if (TZN_LiveFileWriter(*core_, *document_host_).Save(path) != 0) return 1;
  // SaveDocument passes this very string as the path. Assigning it to itself changes nothing, so
  // the path stays valid for the lines below.
  document->file_path = path;
  kd::Config().AddRecentFile(path);
  BuildRecentFilesMenu();
  UpdateCaption();
  SetStatusText(QStringLiteral("Ready"));
  TDELWIN::LogInfo("[OK] SAVED DOCUMENT");
  return 0;
}

int TZNGUI_MainMenu::SaveDocument() {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document) return 1;
  // A document that was never saved has no path, and the dialog has to supply one.
  if (document->file_path.empty()) return SaveDocumentAs();
  return WriteDocument(document->file_path);
}

int TZNGUI_MainMenu::SaveDocumentAs() {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document) return 1;
  // Only the file name is proposed, "gig.kdl" for "/sets/gig.kdl"; the dialog gets the folder
  // separately.
  const std::string proposed = document->file_path.empty()
                                   ? kUntitled
                                   : std::filesystem::path(document->file_path).filename().string();
  // The format follows the generation of the document, so one of an older generation is offered
  // .znl and not .kdl.
  const std::string path = SaveFileCinematic(document->generation == GENERATION_CURRENT, proposed);
  // A cancelled dialog counts as a save that failed. ConfirmSaveDocument relies on this and
  // doesn't let the document close.
  if (path.empty()) return 1;
  return WriteDocument(path);
}

// Returns true on success, unlike the other save methods, which return 0. Recent files, caption
// and status line stay as they are too.
bool TZNGUI_MainMenu::SaveDocumentTo(const std::string& path) {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document) return false;
  // The crash copy leaves the document's own path as it was.
  return TZN_LiveFileWriter(*core_, *document_host_).Save(path) == 0;
}

// Returns 0 when the caller may close the document and -1 when it must stop. No gives 0 without
// saving, and Yes gives 0 only after a save that worked. If that save fails, the result is -1 with
// Cancel on offer; without it the loop asks again, so the only ways out are a good save, No or the
// end of the program.
int TZNGUI_MainMenu::ConfirmSaveDocument(bool with_cancel) {
  // Ended from outside, the program leaves the live file on disk as it is: nobody is there to answer.
  if (kd::forms::ProgramEnding()) {
    TDELWIN::LogInfo("[GUI] PROGRAM ENDING: DOCUMENT NOT SAVED");
    return 0;
  }
  const uint32_t buttons = with_cancel ? MBF_YES_NO_CANCEL : MBF_YES_NO;
  for (;;) {
    const int32_t answer = Ask(buttons | MBF_ICON_QUESTION | MBF_DEFAULT_1,
                               "Do you want to save the current document?", "Save confirmation", MBA_CANCEL);
    if (answer == MBA_NO) return 0;
    if (answer == MBA_YES) {
      if (SaveDocument() == 0) return 0;
      // The document was not saved: closing now would lose it. Without Cancel the question comes again.
      if (!with_cancel) continue;
    } else if (!with_cancel) {
      continue;
    }
    TDELWIN::LogInfo("[GUI] USER CANCEL");
    return -1;
  }
}

// True means go on. With confirmations switched off the answer is true at once, and nothing is
// saved.
bool TZNGUI_MainMenu::AskToSaveBeforeClosing() {
  if (!core_ || !core_->Document()) return true;
  if (kd::Config().Get(cfg::GUI_DisableSaveConfirmations)) return true;
  return ConfirmSaveDocument(true) == 0;
}

// Closes an open document without a question. The New command and ReloadDocument have asked by the
// time they get here.
void TZNGUI_MainMenu::NewDocument() {
  const BusyScope busy(*this);
  if (core_->Document()) {
    if (mode_ != GM_PATCH) EnterPatchMode();
    CloseDocument();
  }
  TZN_Document& document = core_->NewDocument();
  connected_ = false;
  // The new document gets the default scale, as a loaded one without a scale does.
  if (core_->MetaSequencer().CreateWorkspace(document) != 0)
    TDELWIN::LogUXError("COULD NOT CREATE METASEQ WORKSPACE {$CORE012A}");
  if (core_->Samples().CreateWorkspace() != 0) {
    // Taken back through the core alone: the menus and the bay haven't been set up for the new
    // document yet, so there is nothing in the window to undo but the caption.
    core_->CloseDocument();
    Ask(MBF_OK | MBF_ICON_WARNING,
        "There is not enough free physical memory or the actual configuration is too restrictive.\r\n\r\n"
        "Try to change the settings in the \"Samples\" configuration tab.",
        "Sample Memory Allocation Error");
    TDELWIN::LogInfo("[ERROR] CAN'T ALLOCATE SAMPLE MEMORY");
    SetStatusText(QStringLiteral("Error (insufficient memory or config settings too restrictive)"));
    UpdateCaption();
    return;
  }
  // A keyboard calibration in progress is abandoned: the keyboard is then not calibrated.
  TZN_KBDMapper& keyboard = core_->KBDMapper();
  if (keyboard.State() == KBDM_CALIBRATING) {
    for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
      // The window is hidden first and the mapper told afterwards. SetVisible may be empty when no
      // window has been hooked up to the record.
      if (record.WindowId == FW_KBD_MAPPER && record.SetVisible) record.SetVisible(false);
    }
    keyboard.WindowClosed();
  }
  keyboard.Reset();
  // The window stays disabled while the menus change, so no command can start halfway through.
  EnableGUI(false);
  ShowDocumentMenus();
  // Reload is enabled for a blank document as well: without a path, ReloadDocument answers with a
  // new blank one.
  for (const char* item : {"mit_FILE_RELOAD", "mit_FILE_SAVE", "mit_FILE_SAVE_AS", "mit_FILE_CLOSE"}) {
    items_->SetEnabled(item, true);
  }
  EnableGUI(true);
  ShowPatchBay(false);
  SetStatusText(QStringLiteral("Ready"));
  TDELWIN::LogInfo("[OK] CREATED BLANK DOCUMENT");
}

void TZNGUI_MainMenu::ReloadDocument() {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document) return;
  // Starts as Yes so that the reload goes ahead when confirmations are switched off.
  int32_t answer = MBA_YES;
  if (!kd::Config().Get(cfg::GUI_DisableSaveConfirmations)) {
    answer =
        Ask(MBF_YES_NO | MBF_ICON_WARNING | MBF_DEFAULT_2,
            "If you reload the document, all unsaved changes will be lost.\r\n\r\nAre you sure you want to "
            "continue?",
            "Confirmation", MBA_NO);
  }
  if (answer != MBA_YES) return;
  if (mode_ != GM_PATCH) EnterPatchMode();
  // Copied before CloseDocument, which destroys the document that the pointer and its path belong
  // to.
  const std::string path = document->file_path;
  CloseDocument();
  if (path.empty()) {
    NewDocument();
  } else {
    // Called directly and not through OpenFile, so an open live-set stays open around the reloaded
    // document.
    LoadDocument(path, true);
  }
}

void TZNGUI_MainMenu::BuildRecentFilesMenu() {
  QMenu* menu = items_->Submenu("mit_FILE_RECENT");
  if (!menu) return;
  menu->clear();
  const std::vector<std::string>& recent = kd::Config().RecentFiles();
  for (size_t i = 0; i < recent.size(); ++i) {
    QAction* item = menu->addAction(QString::number(i) + QStringLiteral(") ") + MenuCaption(recent[i]));
    connect(item, &QAction::triggered, this, kd::forms::Guarded([this, i] {
              const std::vector<std::string>& files = kd::Config().RecentFiles();
              if (i >= files.size() || !AskToSaveBeforeClosing()) return;
              // A copy, not a reference into the list: OpenFile adds the file to the recent files
              // while it still uses the path, and that can move the entries.
              const std::string path = files[i];
              OpenFile(path);
            }));
  }
  // An empty list leaves a submenu with nothing in it, so the item is greyed out until a file is
  // added.
  items_->SetEnabled("mit_FILE_RECENT", !recent.empty());
}
