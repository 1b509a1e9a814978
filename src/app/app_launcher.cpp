#include "app/app_launcher.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <clocale>
#include <filesystem>

#include "base/config.h"
#include "base/log.h"
#include "core/zarnow.h"
#include "engines/asio/asio_detection.h"
#include "engines/device/device_detection.h"
#include "gui/dialogs/first_launch/auto_configuration.h"
#include "gui/dialogs/first_launch/first_launch_dialog.h"
#include "gui/dialogs/recovery_console.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/form.h"
#include "gui/forms/guarded_slot.h"
#include "gui/forms/message_box.h"
#include "gui/main/error_report.h"
#include "gui/main/main_window.h"
#include "gui/main/update_check.h"
#include "gui/panels/panel_table.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/monitors.h"
#include "midi/engine/midi_brain.h"
#include "platform/clock_calibration.h"
#include "platform/clocks.h"
#include "platform/folders.h"
#include "platform/library.h"
#include "platform/processor_load.h"
#include "platform/scheduling.h"
#include "platform/system_info.h"

namespace cfg = kd::config;

namespace {

constexpr int kSplashMinimum = 4000;  // ms the splash screens stay up at least

void Log(const std::string& text) { TDELWIN::LogInfo("[LAUNCHER] " + text); }

// No configuration file was read: the user chooses the defaults, the automatic configuration or the wizard,
// and for the last two how powerful the computer is; then the configuration is saved. True when the plug-in
// folders want a scan: a configuration was chosen (it may have named a new folder), or the defaults scan at
// every start.
bool FirstLaunchCinematic(TZNGUI_MainMenu& window) {
  TDELWIN::LogInfo("FIRST LAUNCH CINEMATIC");
  TZNGUI_FirstLaunchDlg question(false);
  kd::forms::ModalResult how = kd::forms::RunCinematic(question, nullptr);
  // Ended from outside before the user chose: the defaults, as they stand.
  if (kd::forms::ProgramEnding()) how = kd::first_launch::kSlotDefault;
  if (how != kd::first_launch::kSlotDefault) {
    QThread::msleep(250);
    TZNGUI_FirstLaunchDlg performance(true);
    const auto profile = static_cast<int32_t>(kd::forms::RunCinematic(performance, nullptr));
    // The automatic choices read every family's devices, JACK's and the MIDI ports included.
    if (kd::Config().AudioDrivers(ASIO_DRIVERS).empty() && DetectASIODevices(window.Master()) != 0)
      TDELWIN::LogInfo("JACK DEVICE DETECTION FAILED");
    if (TZN_MIDIBrain::DetectDevices() != 0) TDELWIN::LogInfo("MIDI DEVICE DETECTION FAILED");
    if (how == kd::first_launch::kSlotWizard)
      kd::first_launch::WizardConfiguration(window, profile, kd::first_launch::SystemFolderChooser());
    else
      kd::first_launch::AutomaticConfiguration(&window, false, profile);
  }
  kd::Config().SaveConfig();
  return kd::Config().Get(kd::config::CORE_VSTSupport) &&
         (how != kd::first_launch::kSlotDefault || kd::Config().Get(kd::config::VST_AutoScanPlugins));
}

// Said once, at the start that found the configuration file unreadable and moved it aside.
void TellUnreadableSettings(TZNGUI_MainMenu& window, const std::filesystem::path& kept) {
  window.Ask(MBF_OK | MBF_ICON_WARNING,
             "The settings file could not be read: the default settings are in use.\r\n\r\n"
             "The unreadable file was kept as\r\n" +
                 kept.string(),
             "Settings unreadable");
}

// The plug-in folders are scanned at every start when the settings ask for it.
bool PluginScanDue() {
  return kd::Config().Get(kd::config::CORE_VSTSupport) && kd::Config().Get(kd::config::VST_AutoScanPlugins);
}

}  // namespace

// ---- The application object ----

KorvandaApplication::KorvandaApplication(int& argc, char** argv) : QApplication(argc, argv) {
  kd::forms::SetUnexpectedErrorHandler([this](const std::string& what) { Unexpected(what); });
}

// The display closes with the application, and the OpenGL driver with it.
KorvandaApplication::~KorvandaApplication() {
  kd::forms::SetUnexpectedErrorHandler(nullptr);
  kd::platform::KeepLoadedLibrariesMapped();
}

bool KorvandaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    Unexpected(error.what());
  } catch (...) {
    Unexpected("unknown exception");
  }
  return true;
}

void KorvandaApplication::Unexpected(const std::string& what) {
  error_ = what;
  TDELWIN::LogUXError("UNEXPECTED ERROR IN THE EVENT LOOP: " + what);
  if (main_window_) main_window_->RequestExit();
  // Every running loop ends, nested ones included; the launcher's loop takes over.
  QCoreApplication::exit(kErrorExit);
}

std::optional<std::string> KorvandaApplication::TakeError() {
  std::optional<std::string> error;
  error.swap(error_);
  return error;
}

// ---- The command line ----

CommandLine TZN_AppLauncher::ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (const std::string& argument : arguments) {
    if (argument == "-PROMPT") {
      line.prompt = true;
    } else if (argument == "-EDIT") {
      line.edit = true;
    } else if (argument == "-PERF") {
      line.perform = true;
    } else if (argument == "-POWER") {
      line.power = true;
    } else if (argument == "-START") {
      line.start = true;
    } else if (kd::platform::HasExtension(argument, ".kdl") || kd::platform::HasExtension(argument, ".kds") ||
               kd::platform::HasExtension(argument, ".znl") || kd::platform::HasExtension(argument, ".zns")) {
      line.file = argument;
    } else {
      line.ignored.push_back(argument);
    }
  }
  return line;
}

// ---- Start-up ----

TZN_AppLauncher::TZN_AppLauncher(KorvandaApplication& application) : application_(application) {}

TZN_AppLauncher::~TZN_AppLauncher() {
  if (initialised_) Exit();
}

bool TZN_AppLauncher::Step(const char* text, const char* failure, const std::function<void()>& step) {
  Log(text);
  const qint64 begun = started_.elapsed();
  try {
    step();
    Log("TOOK " + std::to_string(started_.elapsed() - begun) + " MS");
    return true;
  } catch (const std::exception& error) {
    TDELWIN::LogUXError(std::string(failure) + ": " + error.what());
    QMessageBox::critical(nullptr, QStringLiteral("Korvanda start-up error"),
                          QStringLiteral("Korvanda could not start:\n\n%1\n%2")
                              .arg(QString::fromUtf8(failure), QString::fromUtf8(error.what())));
    return false;
  }
}

bool TZN_AppLauncher::Init(const CommandLine& command_line) {
  started_.start();
  TZN_ConfigObject& config = kd::Config();
  // The main window hides itself in the screen modes: the program ends by its exit flag only.
  QApplication::setQuitOnLastWindowClosed(false);
  bool screens_usable = false;
  const bool done =
      Step("NUMBERS AND FLOATING POINT...", "NUMBERS AND FLOATING POINT {$ALI01}",
           [&] {
             // Numbers are written with '.' whatever the locale.
             std::setlocale(LC_NUMERIC, "C");
             floating_point_ = kd::platform::SaveFloatingPointMode();
             kd::platform::MaskFPUExceptions();
             kd::platform::DeclareGuiThread();
           }) &&
      Step("CONFIGURATION OBJECT...", "CONFIGURATION OBJECT {$ALI02}",
           [&] {
             config.SetInstallFolder(kd::platform::InstallationFolder());
             config.SetUserFolder(kd::platform::UserFolder(kd::platform::UserFolderKind::Root, true));
           }) &&
      Step("SYSTEM VERSION...", "SYSTEM VERSION {$ALI03}",
           [&] {
             const kd::platform::SystemVersion version = kd::platform::CurrentSystemVersion();
             config.RunTime().platform_id = kd::platform::kPlatformFamily;
             config.RunTime().os_major_version = static_cast<uint32_t>(version.major);
             config.RunTime().os_minor_version = static_cast<uint32_t>(version.minor);
             Log("SYSTEM: " + version.name + " " + version.release);
           }) &&
      Step(
          "REAL-TIME PRIORITY PROBE...", "REAL-TIME PRIORITY PROBE {$ALI04}",
          [&] {
            const bool granted = kd::platform::ProbeRealtimeScheduling();
            config.RunTime().realtime_class_granted = granted;
            Log(granted ? "[OK] REAL-TIME SCHEDULING GRANTED" : "[WARNING] REAL-TIME SCHEDULING NOT GRANTED");
          }) &&
      Step("PROCESSORS...", "PROCESSOR DETECTION {$ALI05}",
           [&] {
             config.RunTime().logical_processors = kd::platform::LogicalProcessorCount();
             config.RunTime().process_affinity_mask = kd::platform::ProcessAffinityMask();
             config.RunTime().tsc_invariant = kd::platform::ReadTimeStampCounterFlags().invariant;
             // The clocks are measured beside the steps that follow; the core takes the results.
             kd::platform::BeginClockCalibration();
             Log("PROCESSORS: " + std::to_string(kd::platform::LogicalProcessorCount()) + " x " +
                 kd::platform::ProcessorModel());
           }) &&
      Step("LOADING CONFIGURATION...", "LOADING CONFIGURATION {$ALI07}",
           [&] {
             const int loaded = config.LoadConfigAtStartUp();
             Log(loaded == 0   ? "[OK] CONFIGURATION LOADED"
                 : loaded == 3 ? "[OK] CONFIGURATION ERASED, DEFAULTS KEPT"
                               : "[MISSING] NO CONFIGURATION FILE, DEFAULTS KEPT");
           }) &&
      Step("SCREENS...", "SCREENS {$ALI09}", [&] { screens_usable = DetectMonitors(); }) && screens_usable &&
      Step("SPLASH SCREENS...", "SPLASH SCREENS {$ALI06}", [&] { ShowSplashes(); }) &&
      Step("AUDIO DEVICES...", "AUDIO DEVICES {$ALI12}",
           [&] {
             if (DetectMMEDevices() != 0) Log("MME DEVICE DETECTION FAILED");
             if (DetectDXDevices() != 0) TDELWIN::LogUXError("DX DEVICE DETECTION FAILED");
             if (DetectASIODevices(master_callback_) != 0) Log("ASIO DEVICE DETECTION FAILED");
             if (TZN_MIDIBrain::DetectDevices() != 0) Log("MIDI DEVICE DETECTION FAILED");
           }) &&
      Step("COMMAND LINE...", "COMMAND LINE {$ALI10}", [&] { ApplyCommandLine(command_line); }) &&
      Step("CORE...", "CORE {$ALI11}",
           [&] {
             main_window_ = std::make_unique<TZNGUI_MainMenu>(master_callback_, core_callback_);
             application_.SetMainWindow(main_window_.get());
             core_ = std::make_unique<TZarnow>(master_callback_, core_callback_);
             main_window_->SetCore(core_.get());
             InstallPanelMakers();
           }) &&
      Step("PRE-CREATING DIALOGS...", "PRE-CREATING DIALOGS {$ALI08}", [&] {
        main_window_->PreCreateDialogs();
        main_window_->RestoreWindowPlacement();
      });
  if (!done) {
    FreeSplashes();
    // As at the exit: the window lets go of the core before the core goes, and goes itself before the
    // launcher's other members.
    if (main_window_) main_window_->SetCore(nullptr);
    core_.reset();
    application_.SetMainWindow(nullptr);
    main_window_.reset();
    return false;
  }
  initialised_ = true;

  main_window_->show();
  main_window_->EnableGUI(false);  // until start-up is complete
  Log("[OK] MAIN WINDOW DISPLAYED");
  // The start-up update check runs here only, once per start, while the splash screens say so; an update it
  // accepted closes the program once start-up is complete, so nothing else is asked on the way.
  bool updating = false;
  if (kd::Config().Get(cfg::CORE_AutomaticUpdateCheck)) {
    StatusPhase("Checking for updates...");
    updating = main_window_->UpdateCheckCinematic(true, true);
  }
  if (const std::filesystem::path kept = kd::Config().UnreadableFileKept(); !kept.empty()) {
    FreeSplashes();
    TellUnreadableSettings(*main_window_, kept);
  }
  if (kd::Config().IsFirstLaunch()) {
    FreeSplashes();
    if (!updating && FirstLaunchCinematic(*main_window_) && !kd::forms::ProgramEnding()) ScanPlugins();
  } else {
    if (!updating && PluginScanDue() && !kd::forms::ProgramEnding()) ScanPlugins();
    FreeSplashes();
  }
  main_window_->PostMessage(MSG_STARTUP_DONE);
  // Once the program is asked to end, nothing more is opened.
  if (prompt_for_file_ && !kd::forms::ProgramEnding()) file_to_open_ = main_window_->OpenFileCinematic(true);
  if (!file_to_open_.empty() && !kd::forms::ProgramEnding()) {
    std::error_code error;
    if (std::filesystem::exists(file_to_open_, error)) {
      Log("OPENING " + file_to_open_);
      main_window_->OpenFile(file_to_open_);
    } else {
      Log("[MISSING] " + file_to_open_);
    }
  }
  Log("START-UP TOOK " + std::to_string(started_.elapsed()) + " MS");
  return true;
}

bool TZN_AppLauncher::DetectMonitors() {
  if (kd::screens::DetectScreens()) return true;
  // Told before any window exists; the start-up ends when the box is closed.
  MESSAGE_BOX_PARAMS box{MBA_OK, MBF_OK | MBF_ICON_ERROR,
                         "Invalid screen resolution(s) detected.\r\n\r\n"
                         "Please, set your screen(s) to a resolution having\r\n"
                         "a width superior or equal to 800 pixels\r\n\r\nExample: [800x600]",
                         "Screen Resolution Problem"};
  RunMessageBox(box, nullptr);
  return false;
}

void TZN_AppLauncher::ShowSplashes() {
  if (!kd::Config().Get(cfg::GUI_DisplaySplash)) return;
  Log("CREATING SPLASH SCREEN(S)...");
  const MonitorTable& table = kd::Config().RunTime().monitors;
  for (uint32_t i = 0; i < table.count; ++i) {
    auto splash = std::make_unique<TZNGUI_Splash>(static_cast<int>(table.monitors[i].desktop_index), false);
    splash->show();
    splash->raise();
    splashes_.push_back(std::move(splash));
  }
  QCoreApplication::processEvents();
  Log("[OK] SPLASH SCREEN(S) DISPLAYED {$ALI06}");
}

void TZN_AppLauncher::FreeSplashes() {
  if (splashes_.empty()) return;
  // The splash screens stay up at least their own time unless a status phase kept them.
  QElapsedTimer waited;
  waited.start();
  while (!status_phase_ && !TZNGUI_Splash::TimerElapsed() && waited.elapsed() < kSplashMinimum + 1000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  splashes_.clear();
}

void TZN_AppLauncher::StatusPhase(const std::string& text) {
  if (splashes_.empty()) return;
  status_phase_ = true;
  for (const auto& splash : splashes_) {
    splash->SetStatusText(text);
    splash->StopTimer();
  }
  QCoreApplication::processEvents();
}

void TZN_AppLauncher::ScanPlugins() {
  StatusPhase("Scanning VST plugins...");
  main_window_->ScanVSTPlugins(false);
}

void TZN_AppLauncher::ApplyCommandLine(const CommandLine& line) {
  TZN_ConfigObject& config = kd::Config();
  if (line.edit) config.SetRunOverride(cfg::GUI_AutoEditModeOnLoad, true);
  if (line.perform) config.SetRunOverride(cfg::CORE_AutoPerfModeOnLoad, true);
  if (line.start) config.SetRunOverride(cfg::CORE_AutoStartClockOnLoad, true);
  if (line.power) config.SetRunOverride(cfg::CORE_AutoPowerOnLoad, true);
  for (const std::string& argument : line.ignored) Log("[WARNING] UNKNOWN ARGUMENT IGNORED: " + argument);
  file_to_open_ = line.file;
  prompt_for_file_ = line.prompt && line.file.empty();
}

// ---- The loop ----

int TZN_AppLauncher::Run() {
  if (!initialised_) return 1;
  int status = 0;
  for (;;) {
    // A close asked for before the loop runs (during the splash screens) is not lost.
    if (!main_window_->ExitRequested()) application_.exec();
    const std::optional<std::string> error = application_.TakeError();
    if (!error) break;
    if (!RecoveryConsole(*error)) {
      // Ended by the user after an unexpected error: whoever started the program is told it did not go well.
      status = KorvandaApplication::kTerminatedExit;
      break;
    }
    main_window_->ClearExitRequest();
    // The screens of edit mode are back as the console found them; only the bay is the main window.
    if (main_window_->Mode() == GM_PATCH) main_window_->show();
  }
  Exit();
  return status;
}

bool TZN_AppLauncher::RecoveryConsole(const std::string& what) {
  main_window_->StatusDump(false);
  main_window_->RemoveKeyboardHook();
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  TDELWARN::Services services;
  services.has_document = document != nullptr;
  if (document) services.document_path = document->file_path;
  services.save = [this](const std::string& path) { return main_window_->SaveDocumentTo(path); };
  services.mail = []() -> std::string {
    TDELWIN::WriteAllLogFooters();
    kd::Config().SaveConfig(true);
    switch (SendErrorLogsByMail({})) {
      case MailResult::Sent:
        return {};
      case MailResult::NoAddress:
        return "No support mail address is set. The log files are in " +
               TDELWIN::LogPath(LOG_GENERAL).parent_path().string() + ", for sending by hand.";
      case MailResult::Failed:
        break;
    }
    return "The mail has not been sent, there was a problem. Check your mail client configuration.";
  };
  TDELWARN console(what, std::move(services));
  // The patch bay behind the console turns red until the user has chosen. The console is a modal interaction
  // like any other: the menus, the hover menu and the floating windows are out of reach and posted messages
  // wait while it is up, and the window's mode (the screens with their keys, or the bay) comes back after.
  main_window_->PatchBay().SetLightColours(true);
  kd::forms::RunCinematic(console, main_window_.get());
  main_window_->PatchBay().SetLightColours(false);
  save_configuration_ = console.KeepConfiguration();
  TDELWIN::LogInfo(console.Continue() ? "[LAUNCHER] RECOVERY: CONTINUE" : "[LAUNCHER] RECOVERY: TERMINATE");
  return console.Continue();
}

// ---- Exit ----

void TZN_AppLauncher::Exit() {
  if (!initialised_) return;
  initialised_ = false;
  Log("EXITING...");
  // A document still open here (the window's close query normally closed it) is offered for saving first.
  if (core_ && core_->Document()) {
    if (!kd::Config().Get(cfg::GUI_DisableSaveConfirmations)) main_window_->ConfirmSaveDocument(false);
    main_window_->CloseDocument();
  }
  main_window_->RemoveKeyboardHook();
  main_window_->StoreWindowPlacement();
  main_window_->ReleaseDialogs();
  main_window_->SetCore(nullptr);
  Log("DELETING CORE...");
  core_.reset();
  if (save_configuration_) {
    Log(kd::Config().SaveConfig() == 0 ? "[OK] CONFIGURATION SAVED" : "[ERROR] CONFIGURATION NOT SAVED");
  } else {
    Log("[SKIP] CONFIGURATION NOT SAVED (RECOVERY CONSOLE)");
  }
  if (kd::Config().RunTime().start_updater && !LaunchUpdater()) TDELWIN::LogError("COULD NOT LAUNCH UPDATER");
  main_window_->hide();
  application_.SetMainWindow(nullptr);
  main_window_.reset();
  if (floating_point_) kd::platform::RestoreFloatingPointMode(*floating_point_);
  Log("[OK] EXIT COMPLETE");
}
