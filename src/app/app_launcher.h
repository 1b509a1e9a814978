// The start-up sequencer: the program's fixed sequence of guarded steps from the logs to the main window,
// the loop that runs until the main window's exit flag is set (with the recovery console when an error
// reaches it), and the ordered exit. Each step is logged with "[LAUNCHER] "; a failed step shows the
// start-up error and ends the program. GUI thread.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/requests.h"
#include "platform/floating_point.h"

class TZarnow;
class TZNGUI_MainMenu;
class TZNGUI_Splash;

// What the command line asks.
struct CommandLine {
  std::string file;  // a live file or live-set to open ("" for none)
  bool prompt = false;
  bool edit = false;
  bool perform = false;
  bool power = false;
  bool start = false;
  std::vector<std::string> ignored;  // arguments that mean nothing here, logged
};

// The application object: an error thrown out of an event handler ends up here instead of leaving the
// program, and the launcher's loop then shows the recovery console.
class KorvandaApplication : public QApplication {
 public:
  KorvandaApplication(int& argc, char** argv);
  ~KorvandaApplication() override;
  bool notify(QObject* receiver, QEvent* event) override;

  // What the last error said, once; empty when none reached the loop.
  std::optional<std::string> TakeError();
  void SetMainWindow(TZNGUI_MainMenu* window) { main_window_ = window; }

  static constexpr int kErrorExit = 0x7E57;
  // The program's exit code when the user ended it in the recovery console.
  static constexpr int kTerminatedExit = 1;

  // An error that no command caught: it is kept for the recovery console and every running loop ends.
  void Unexpected(const std::string& what);

 private:
  std::optional<std::string> error_;
  TZNGUI_MainMenu* main_window_ = nullptr;
};

class TZN_AppLauncher {
 public:
  explicit TZN_AppLauncher(KorvandaApplication& application);
  ~TZN_AppLauncher();

  // Switches and a file name; anything else is noted in `ignored`.
  static CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

  // The start-up sequence; false when a step failed (the user has been told).
  bool Init(const CommandLine& command_line);
  // The program's loop, then the exit section; the program's exit code.
  int Run();

  TZNGUI_MainMenu* MainWindow() const { return main_window_.get(); }

 private:
  // Logs the step's text, runs it and logs how long it took; a step that throws ends the start-up.
  bool Step(const char* text, const char* failure, const std::function<void()>& step);
  // Whether a usable screen was found; when none is, the user is told.
  bool DetectMonitors();
  void ShowSplashes();
  void FreeSplashes();
  // Writes the text into every splash and keeps them up until start-up is done.
  void StatusPhase(const std::string& text);
  // Rescans the plug-in folders through the main window, which shows the scan's progress and rebuilds the
  // plug-in menus; the splash screens say what is going on.
  void ScanPlugins();
  void ApplyCommandLine(const CommandLine& command_line);
  bool RecoveryConsole(const std::string& what);
  void Exit();

  KorvandaApplication& application_;
  kd::CoreCallback core_callback_;
  kd::MasterCallback master_callback_{core_callback_};
  std::unique_ptr<TZNGUI_MainMenu> main_window_;
  std::unique_ptr<TZarnow> core_;
  std::vector<std::unique_ptr<TZNGUI_Splash>> splashes_;
  std::optional<kd::platform::FloatingPointMode> floating_point_;
  std::string file_to_open_;
  bool status_phase_ = false;     // a status phase ran: the splash screens need not wait for their minimum
  bool prompt_for_file_ = false;  // -PROMPT without a file: the open dialog asks once the window is up
  bool save_configuration_ = true;
  bool initialised_ = false;
  QElapsedTimer started_;  // since the start-up began: the log tells how long each step took
};
