// Korvanda: a modular audio environment for live performance.
#include <QFontDatabase>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_launcher.h"
#include "app/termination.h"
#include "base/log.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/form.h"
#include "gui/forms/form_style.h"
#include "gui/forms/message_box.h"
#include "gui/main/main_window.h"
#include "platform/folders.h"
#include "platform/locked_memory.h"
#include "platform/single_instance.h"

namespace {

// The program's box, for what comes before the main window: one button, then the program ends. The text also
// goes to standard error, for a start from a terminal or a script.
void StartBox(uint32_t icon, const std::string& text) {
  std::fprintf(stderr, "Korvanda: %s\n", text.c_str());
  MESSAGE_BOX_PARAMS box{MBA_OK, MBF_OK | icon, text, "Korvanda"};
  RunMessageBox(box, nullptr);
}

// The installation: the per-user folders, the fonts and the logs (with their stylesheet). An empty answer
// when all is there, else what is missing.
std::string CheckInstallation() {
  try {
    kd::platform::CreateUserFolders();
  } catch (const std::exception& error) {
    return std::string("the user folders cannot be made: ") + error.what();
  }
  if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
    return "the DejaVu fonts are missing";
  if (!TDELWIN::StartLogs()) return "the logs cannot be written";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Drawn through a software OpenGL driver, the window copies its whole picture into a fresh buffer at every
  // flush, and the patch bay's canvas remakes its framebuffers at every resize: a song switch allocates and
  // frees some fifteen blocks of 3 to 4 MB. Out of the heap, they cannot pin it or stay resident once freed.
  kd::platform::MapLargeBlocksApart(1024 * 1024);
  // The screens place windows on their monitors, keep them on top and shape them: X11 does, Wayland does not,
  // so a Wayland desktop runs the program through XWayland. A platform named in the environment holds.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  KorvandaApplication application(argc, argv);
  // No display name: Qt would add it to every window's title, and the titles already name what they show.
  QApplication::setApplicationName(QStringLiteral("Korvanda"));
  kd::forms::ApplyProgramStyle(application);

  std::string lock_error;
  kd::platform::InstanceLock lock;
  try {
    kd::platform::UserFolder(kd::platform::UserFolderKind::Root, true);
    lock = kd::platform::InstanceLock::Acquire(kd::platform::InstanceLockPath(), &lock_error);
  } catch (const std::exception& error) {
    lock_error = error.what();
  }
  if (!lock) {
    if (kd::platform::InstanceRunning(kd::platform::InstanceLockPath())) {
      StartBox(MBF_ICON_INFORMATION, "Already running");
      return 0;
    }
    StartBox(MBF_ICON_ERROR, "Bad installation\n\n" + lock_error);
    return 1;
  }
  const std::string missing = CheckInstallation();
  if (!missing.empty()) {
    StartBox(MBF_ICON_ERROR, "Bad installation\n\n" + missing);
    return 1;
  }

  QApplication::setApplicationName(QString::fromStdString(GetApplicationTitle()));
  int status = 1;
  {
    TZN_AppLauncher launcher(application);
    // A request that comes before the main window exists is kept for it.
    bool requested_early = false;
    WatchTerminationSignals([&launcher, &requested_early] {
      // Nobody is there to answer: whatever box or dialog is up ends, and none asks again.
      TDELWIN::LogInfo("[LAUNCHER] END REQUESTED FROM OUTSIDE");
      kd::forms::EndModalRunsForProgramEnd();
      if (TZNGUI_MainMenu* window = launcher.MainWindow()) {
        window->RequestClose();
      } else {
        requested_early = true;
      }
    });
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (launcher.Init(TZN_AppLauncher::ParseCommandLine(arguments))) {
      if (requested_early) launcher.MainWindow()->RequestClose();
      status = launcher.Run();
    }
  }
  TDELWIN::StopLogs();
  return status;
}
