// The main window: the program's menu bar, the patch bay's frame and status bar, and the one object through
// which the parts below the GUI reach the GUI (the master and core callbacks it serves, the private
// messages it receives). It owns the long-lived windows (the floating-window registry), the modes (patch,
// edit, modal, performance) and the commands of its menus. GUI thread only, except PostMessage.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/request_types.h"
#include "base/requests.h"
#include "gui/forms/form.h"
#include "gui/main/menu_items.h"
#include "gui/main/window_messages.h"
#include "platform/system_power.h"

class QAction;
class QLabel;
class QProgressBar;
class QSocketNotifier;
class QTimer;
class PatchBayEditor;
class PatchEditingHost;
class PatchOperations;
class TModule;
class TZN_ModuleList;
class TZN_UserAction;
struct ZN_SELECTION;
class TZarnow;
class TZNGUI_AudioMonitor;
class TZNGUI_AudioRecorder;
class TZNGUI_LiveConsole;
class TZNGUI_Metronome;
class TZNGUI_MenuTrick;
class TZNGUI_MenuTrickMLC;
class TZNGUI_MIDIMapper;
class TZNGUI_PresetsPopup;
class TZNGUI_SnapshotPopup;
class TZNGUI_LogWindow;
class TZNGUI_ScreenDesk;
class TZNGUI_VirtualKeyboard;

// What the power operations answer.
enum POWER_RESULT : int32_t {
  PR_OK = 0,
  PR_ERRORS_IGNORED = 1,      // done, failed steps skipped (forced switch-off)
  PR_FAILED = 2,              // unexpected failure, already logged and told
  PR_COMPONENT_FAILED = 3,    // a component refused, already logged
  PR_BAD_DEVICE_MAPPING = 4,  // the document's channels do not fit the audio devices
  PR_MONITOR_PROBLEM = 5,
  PR_ENGINE_ERROR = 6,  // the detail is the engine's last error
  PR_MIDI_PROBLEM = 7,
  PR_NO_AUDIO_PATCH = 8,  // nothing will sound
  PR_PATCH_PROBLEM = 9,
  PR_NO_MASTER = 10,
};

// The switches beside audio and MIDI devices, in the order power on switches them.
enum StreamSwitch : uint32_t {
  SW_MIDI_ROUTING,
  SW_MIDI_FILTERS,
  SW_MIDI_FEEDBACK,
  SW_CONTROL_INPUT,
  SW_SYNCHRO_INPUT,
  SW_CONTROL_OUTPUT,
  SW_SYNCHRO_OUTPUT,
  SW_COUNT,
};

class DocumentHost;
class LiveSetCommands;
class MainPatchBayHost;
class ModulesTree;
class ModulePopups;
class PatchMenus;
class PatchBayFrame;
class TZNGUI_PatchBayGL;

// The main window's mode word.
enum GuiMode : uint32_t {
  GM_EDIT = 0,       // the screens, the menu strip at rest
  GM_EDIT_MENU = 1,  // the screens with the hover menu window open
  GM_MODAL = 2,      // an application-modal interaction runs
  GM_SETTINGS = 3,   // the settings dialog runs
  GM_PATCH = 4,      // the menu bar and the patch bay
};

// The floating windows' ids in the registry.
enum FloatingWindowId : uint32_t {
  FW_ERROR_LOG = 0,
  FW_SCREEN_SELECTORS = 1,
  FW_KBD_MAPPER = 2,
  FW_PRESETS = 3,
  FW_RECORDER = 6,
  FW_MIDI_MAPPER = 8,
  FW_SNAPSHOTS = 10,
  FW_AUDIO_MONITOR = 11,
  FW_VIRTUAL_KEYBOARD = 13,
  FW_METRONOME = 14,
  FW_LIVE_CONSOLE = 15,
};

class TZNGUI_MainMenu : public QMainWindow, public kd::forms::AppModalMode {
  friend class PatchEditingHost;

 public:
  // The callbacks outlive the window; the window serves its own requests on them.
  TZNGUI_MainMenu(kd::MasterCallback& master, kd::CoreCallback& core);
  ~TZNGUI_MainMenu() override;

  // The core, once it exists (null before and after).
  void SetCore(TZarnow* core);
  TZarnow* Core() const { return core_; }

  // The long-lived windows: created once after the core, released once at exit.
  void PreCreateDialogs();
  void ReleaseDialogs();
  TZNGUI_LogWindow* LogWindow() const { return log_window_; }
  // The screens, the panels' dispatch and the garages (null before PreCreateDialogs and after
  // ReleaseDialogs).
  TZNGUI_ScreenDesk* ScreenDesk() const { return screen_desk_.get(); }
  TZNGUI_LiveConsole* LiveConsole() const { return live_console_.get(); }
  TZNGUI_Metronome* MetronomeWindow() const { return metronome_window_.get(); }
  TZNGUI_AudioRecorder* RecorderWindow() const { return recorder_window_.get(); }
  TZNGUI_AudioMonitor* MonitorWindow() const { return monitor_window_.get(); }
  TZNGUI_MIDIMapper* MidiMapperWindow() const { return midi_mapper_.get(); }
  TZNGUI_VirtualKeyboard* VirtualKeyboard() const { return virtual_keyboard_.get(); }
  // The virtual keyboard plays into the focused module's first note or MIDI input port (none: released).
  void FollowFocusInVirtualKeyboard(TModule* module);
  TZNGUI_PresetsPopup* PresetsPopup() const { return presets_popup_.get(); }
  TZNGUI_SnapshotPopup* SnapshotsPopup() const { return snapshots_popup_.get(); }
  // The focused module changed (null: none): the presets popup follows it unless it is pinned.
  void OnModuleFocused(TModule* module);
  // The Live menu's presets links editor.
  void PresetsLinksCinematic();

  // The floating-window registry.
  void RestoreFloatingWindows();
  void HideFloatingWindows(bool store_visibility);
  void StoreFloatingWindowPositions();
  void RestoreFloatingWindowPositions();
  void OnFloatingWindowVisibilityChange(uint32_t window_id, bool visible);

  // Modes.
  GuiMode Mode() const { return mode_; }
  // The menus and the patch bay's popups on or off; while busy they stay off and take this state after.
  void EnableGUI(bool enable);
  bool GUIEnabled() const { return gui_enabled_; }
  // A step that pumps messages (loading, closing, a scan, a live-set switch) holds the program still while
  // it runs: the menu actions are off, closing the window is ignored and private messages wait. Nests.
  class BusyScope {
   public:
    explicit BusyScope(TZNGUI_MainMenu& window);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    TZNGUI_MainMenu& window_;
  };
  bool Busy() const { return busy_depth_ > 0; }
  GuiMode EnterAppModalMode(GuiMode new_mode);
  void LeaveAppModalMode(GuiMode previous_mode);
  void Enter() override;  // around a cinematic: the modal mode, nested as the cinematics are
  void Leave() override;
  bool IsOn() const override { return mode_ == GM_MODAL || mode_ == GM_SETTINGS; }
  void EnterPatchMode();
  void EnterEditMode();
  // The hover menu of edit mode: the window that carries the menu bar, and the strip that calls it up.
  void OpenMenuWindow(bool store_visibility);
  void CloseMenuWindow();
  TZNGUI_MenuTrick* MenuWindow() const { return menu_window_.get(); }
  TZNGUI_MenuTrickMLC* MenuStrip() const { return menu_strip_.get(); }
  int EnterPerformMode();
  int ExitPerformMode(bool force);
  void ShowDocumentMenus();
  void HideDocumentMenus();
  void UpdateCaption();
  void RestoreWindowPlacement();
  void StoreWindowPlacement();
  // The window's part after the screens were rebuilt for new monitors: the hover menus on the first
  // monitor, the window back to its plain size, the console docked on the first monitor.
  void AfterDisplayChange();

  // The key filter of the screen modes (gui/main/key_filter.h) acts while the hook is installed.
  void InstallKeyboardHook() { keyboard_hook_ = true; }
  void RemoveKeyboardHook() { keyboard_hook_ = false; }
  bool KeyboardHookInstalled() const { return keyboard_hook_; }

  // The program's message box; the answer and the check box come back in the record.
  void ShowMessageBox(MESSAGE_BOX_PARAMS& params);
  // A box from fields: answers the button pressed (MBA_*), or `preset` when none was.
  int32_t Ask(uint32_t flags, const std::string& text, const std::string& caption, int32_t preset = MBA_OK);

  // Private messages; any thread.
  bool PostMessage(WindowMessageId id, uintptr_t first = 0, uintptr_t second = 0) noexcept;
  // Engine thread, after every block: the ports' reports that the full queue refused are posted again.
  void PostRefusedReportsAgain() noexcept;
  WindowMessageQueue& Messages() { return *messages_; }

  // The system's sleep, wake-up and low battery, read from its bus when it has one (after PreCreateDialogs).
  void WatchSystemPower();
  void HandlePowerMessage(kd::platform::SystemPowerEvent event);

  // The live-set: its file, its manager and the switches between its songs.
  LiveSetCommands& LiveSets() { return *livesets_; }

  // The Live menu's commands on the live file: information, comments and its timecode.
  void DocumentInfoCinematic();
  // The comments after opening, when there are any.
  void DocumentCommentsCinematic();
  // The format item that chooses a timecode format, or null for the formats that have none.
  QAction* GetTimecodeMenuItem(uint32_t format) const;
  // The format items and "Set as default" checked as the live file says.
  void UpdateTimecodeItems();
  void ChooseTimecodeFormat(uint32_t format);
  void SetTimecodeAsDefault();
  void ChooseTimecodeOffset();

  // The menu commands that other parts run too.
  void SendErrorLogs();
  void LocateLogFiles();
  void CreditsCinematic();
  // The live synopsis of a module list (the document's, with no module), or of one module.
  void SynopsisCinematic(const TZN_ModuleList& modules, TModule* module);
  void AboutCinematic();
  void StatusDump(bool brief);
  void SetStatusText(const QString& text);
  QString StatusText() const;

  MenuItems& Items() { return *items_; }
  kd::MasterCallback& MasterRequests() const { return master_; }
  // The patch bay that fills the client area.
  TZNGUI_PatchBayGL& PatchBay() const;
  // Set by the close query and by the application's exception handler: the program's loop ends.
  // A request to end the program from outside (a signal): the window closes as Quit closes it. While a
  // dialog, a busy step or the close itself runs it cannot, so the request waits and is carried out as soon
  // as they have ended, with the save question.
  void RequestClose();
  bool CloseRequestWaiting() const { return close_requested_; }
  bool ExitRequested() const { return exit_requested_; }
  void RequestExit() { exit_requested_ = true; }
  void ClearExitRequest() { exit_requested_ = false; }

  // Writes the current live file to a path (the recovery console's crash copy); false when not written.
  bool SaveDocumentTo(const std::string& path);

  // Live files (GUI thread). The int results are 0 for done, non-zero otherwise.
  int OpenFile(const std::string& path);
  int LoadDocument(const std::string& path, bool add_to_recent_files);
  // Whether the file reads as a live file, as a load would begin to read it; a failure is told as the
  // load's own would be.
  bool LiveFileReads(const std::string& path);
  std::string OpenFileCinematic(bool current_generation_only);
  std::string SaveFileCinematic(bool current_generation_only, const std::string& proposed_name);
  std::string SaveFileSetCinematic(bool current_generation_only, const std::string& proposed_name);
  // -1 when the user cancels (or the save that Yes asked for did not happen and Cancel was offered).
  int ConfirmSaveDocument(bool with_cancel);
  // `another_follows`: a live-set switch loads the next song at once, so the bay keeps its bars and tree
  // (and its canvas its size) for it.
  int CloseDocument(bool another_follows = false);
  int SaveDocument();
  int SaveDocumentAs();
  void NewDocument();
  void ReloadDocument();
  void BuildRecentFilesMenu();
  // The close question of File > Close, New, Open, recent files and window close: false when cancelled.
  bool AskToSaveBeforeClosing();

  // Audio power and the power sequence (GUI thread).
  POWER_RESULT PreConnectDocument();
  POWER_RESULT ConnectDocument();
  POWER_RESULT DisconnectDocument(bool ignore_errors);
  POWER_RESULT EnableAudio();
  POWER_RESULT DisableAudio(bool force);
  POWER_RESULT RestartWaveEngine(bool quiet);
  // The restart, and what its failure means to the user: sound that ran and could not come back is shown off.
  POWER_RESULT RestartWaveEngineReported(bool quiet, bool offer_settings);
  void ReportPowerResult(POWER_RESULT result, bool offer_settings);
  POWER_RESULT PowerOn();
  POWER_RESULT PowerOff(bool force);
  // MIDI input and output: silent suppresses the boxes; force skips a failed step.
  POWER_RESULT OpenMIDIInput(bool silent);
  POWER_RESULT OpenMIDIOutput(bool silent);
  POWER_RESULT CloseMIDIInput(bool force);
  POWER_RESULT CloseMIDIOutput(bool force);
  // The other switches: silent suppresses the boxes and info lines, force skips a failed step.
  POWER_RESULT EnableSwitch(StreamSwitch which, bool silent);
  POWER_RESULT DisableSwitch(StreamSwitch which, bool force);
  // A box outside performance mode; in it, the caption on the displays and the default answer.
  void Notify(MESSAGE_BOX_PARAMS& box);
  int32_t Notify(uint32_t flags, const std::string& text, const std::string& caption);

  void SetProgress(uint32_t position);
  void ShowProgressBar();
  void HideProgress();

  // The bay's menus and the modules tree beside it; the navigation bars under and right of the bay.
  PatchMenus& Menus() { return *patch_menus_; }
  // The popups of module panels and of their controls.
  ModulePopups& Popups() { return *popups_; }
  // The monitor's or the recorder's groups, edited in a modal dialog; with a tap point, only the group
  // that receives it is chosen.
  void EditTapGroups(bool record, MONITOR_HOOK_SLOT* slot = nullptr);
  ModulesTree* ModulesTreePanel() const { return modules_tree_; }
  void ShowModulesTree(bool shown);
  // Remembers the shown tree's width under "GUI-ModulesTreeWidth".
  void StoreModulesTreeWidth();
  void ShowNavigationBars(bool shown);
  int ScanVSTPlugins(bool show_notice);
  // The patch bay's swap and disconnection of the selected boxes.
  void SwapSelectedBoxes();
  void DisconnectSelectedBoxes();

  // Patch editing: the operations the patch bay and the menus call, and the Edit menu's Undo and Redo,
  // which follow the document's history and are offered only in patch mode outside performance mode.
  PatchOperations& PatchEdits() { return *patch_operations_; }
  PatchBayEditor& BayEdits() { return *bay_editor_; }
  void UpdateUndoRedoItems(TZN_UserAction* undo, TZN_UserAction* redo);
  void ResetUndoRedoItems();
  void EnableUndoRedoItems(bool allowed);
  // The Edit menu follows the patch bay's selection (null: nothing selected).
  void UpdateEditMenu();
  void UpdateEditMenuForSelection(const ZN_SELECTION* selection);

  // The settings dialog at one sheet, or every sheet for ZN_NONE; answers its last result, 0 when it is
  // already open, 2 after an unexpected error.
  int ConfigCinematic(uint32_t sheet);
  // The update check: true when the user accepted an update, so that the program closes for the updater
  // (which the exit then starts). Silent: no dialog unless an update is found and accepted.
  bool UpdateCheckCinematic(bool check_now, bool silent);
  // What the Help menu's manual opens: the installed copy, else the address set for it, else its page on
  // the web site; empty when none is known.
  static std::string UserManualAddress();
  kd::MasterCallback& Master() const { return master_; }
  kd::CoreCallback& CoreCallback() const { return core_callback_; }
  // The current live file is connected to the wave engine.
  bool DocumentConnected() const { return connected_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The modal cinematic of a form: the modal mode around it, its log line, the form centred on the pointer's
  // monitor unless it places itself.
  void RunModalForm(const char* log_line, kd::forms::Form& form, bool centre);
  void BindCommands();
  void ServeRequests();
  void AnnounceModeChange(std::string_view text);
  void HandleMessage(const WindowMessage& message);
  void HandleZNVMessage();
  void HandlePatchFailMessage();
  void HandleMHSSelectedMessage();
  void HandleCPUOverloadMessage();
  void HandleWEResetMessage(uint32_t restarts_when_asked);
  void OnEnableItem(size_t row);
  void OnViewItem(const char* item, uint32_t window_id);
  void OpenWebPage(const std::string& address, const char* what);
  void OpenUserManual();
  void FormCloseQuery(bool& can_close);
  // Ends the program at once, its configuration saved, when a plug-in holds the audio thread for good.
  void EndIfAudioThreadHeld();
  // A dialog, a busy step or the close query runs: closing now would pull the window from under it.
  bool CloseBlocked() const;
  void SetErrorLogVisible(bool visible);
  void BindFileCommands();
  void BindDocumentCommands();
  void ServePowerRequests();
  // The switches beside audio (gui/main/stream_switches.cpp).
  void ServeStreamSwitches();
  POWER_RESULT OpenMIDISide(bool output, bool silent);
  POWER_RESULT CloseMIDISide(bool output, bool force);
  // Power on switches them all silently, MIDI devices first.
  void EnableStreamsOnPower();
  // The box and info line of a failed enable, unless quiet or performing.
  void SwitchFailure(bool quiet, const char* text, const char* caption, const char* info);
  // The transport bar and the master's panel follow what the synchro input uses.
  void UpdateSyncLocks();
  void ServePatchRequests();
  void ServePickRequests();
  void ReleasePatchEditing();
  void CreateTapWindows();
  void CreateLiveConsole();
  // The floating windows served by the screens' refresh tick, in their order.
  void RegisterRefreshHandlers();
  void CreateHoverMenu();
  // What the hover menu windows tell (code, flag).
  void OnHoverMenu(uint32_t code, uint32_t flag);
  // Hides both hover menu windows with the mode switch flag set, so that their notices are ignored.
  void HideHoverMenu();
  void CreateMetronomeWindow();
  void CreateVirtualKeyboard();
  void CreatePresetPopups();
  // Every record of the registry keeps its place and visibility, not the window, its View item or its
  // show/hide operation; the log window stays registered for the logs while `keep_log_window`.
  void ForgetFloatingWindows(bool keep_log_window);
  // Withdraws from both callbacks the servers that the owner installed (the window, or one of its parts).
  void WithdrawServedBy(const void* owner);
  void AfterLoad();
  void StartDocumentClock();
  void ShowPatchBay(bool animate);
  int WriteDocument(const std::string& path);

  kd::MasterCallback& master_;
  kd::CoreCallback& core_callback_;
  TZarnow* core_ = nullptr;

  std::unique_ptr<MenuItems> items_;
  std::unique_ptr<WindowMessageQueue> messages_;
  QLabel* status_text_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::unique_ptr<DocumentHost> document_host_;
  std::unique_ptr<LiveSetCommands> livesets_;
  PatchBayFrame* patch_bay_frame_ = nullptr;
  ModulesTree* modules_tree_ = nullptr;
  std::unique_ptr<PatchMenus> patch_menus_;
  std::unique_ptr<ModulePopups> popups_;
  std::unique_ptr<MainPatchBayHost> patch_bay_host_;
  std::unique_ptr<PatchEditingHost> patch_host_;
  std::unique_ptr<PatchOperations> patch_operations_;
  std::unique_ptr<PatchBayEditor> bay_editor_;
  TZN_UserAction* undo_action_ = nullptr;  // what Undo and Redo would run, as the history reported
  TZN_UserAction* redo_action_ = nullptr;
  bool undo_redo_allowed_ = true;
  const ZN_SELECTION* selection_ = nullptr;  // the patch bay's, as last reported
  TZNGUI_LogWindow* log_window_ = nullptr;
  std::unique_ptr<TZNGUI_ScreenDesk> screen_desk_;
  QObject* key_filter_ = nullptr;  // a child of the window
  std::unique_ptr<TZNGUI_LiveConsole> live_console_;
  std::unique_ptr<TZNGUI_Metronome> metronome_window_;
  std::unique_ptr<TZNGUI_MIDIMapper> midi_mapper_;
  QAction* midi_mapper_key_ = nullptr;  // owned by the window as its child
  std::unique_ptr<TZNGUI_VirtualKeyboard> virtual_keyboard_;
  std::unique_ptr<TZNGUI_PresetsPopup> presets_popup_;
  std::unique_ptr<TZNGUI_SnapshotPopup> snapshots_popup_;
  std::unique_ptr<QObject> transport_keys_;  // the space bar for the transport input
  std::unique_ptr<TZNGUI_AudioRecorder> recorder_window_;
  std::unique_ptr<TZNGUI_AudioMonitor> monitor_window_;
  std::unique_ptr<TZNGUI_MenuTrickMLC> menu_strip_;
  std::unique_ptr<TZNGUI_MenuTrick> menu_window_;
  std::unique_ptr<kd::platform::SystemPowerWatch> power_watch_;
  QSocketNotifier* power_notifier_ = nullptr;  // a child of the window

  GuiMode mode_ = GM_PATCH;
  bool gui_enabled_ = true;
  uint32_t busy_depth_ = 0;
  void ApplyGUIEnabled();
  std::vector<GuiMode> modal_stack_;  // what each running cinematic returns to
  bool keyboard_hook_ = false;
  bool mode_switching_ = false;
  bool exit_requested_ = false;
  bool close_requested_ = false;   // from outside, waiting for the running step (RequestClose)
  bool closing_ = false;           // the close query runs
  QTimer* close_retry_ = nullptr;  // a child of the window
  bool connected_ = false;         // the current document is connected to the engine
  bool status_from_file_ = false;  // a file was opened: the status line tells its outcome
  // Set by the poster, cleared by the handler: one message of each until it has been handled.
  std::atomic<bool> reset_pending_{false};
  std::atomic<bool> overload_pending_{false};
  // The monitor source a module chose on the audio thread, until the GUI thread takes it.
  std::atomic<MONITOR_HOOK_SLOT*> monitor_request_{nullptr};
  std::atomic<bool> monitor_wake_owed_{false};  // its message was refused: posted again after the next block
  // The engine's restarts so far. A reset is not made again for a restart that came after it was asked for:
  // the settings dialog, during which the request waits, restarts the engine itself when its engine settings
  // are applied; closed without them, it leaves the reset to be made.
  std::atomic<uint32_t> engine_restarts_{0};
};
