// The update check as the main window runs it, from its menus and after start-up, and the updater's start.
#include "gui/main/update_check.h"

#include <QProcess>
#include <filesystem>

#include "base/config.h"
#include "base/log.h"
#include "gui/dialogs/update_check_dialog.h"
#include "gui/main/main_window.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

bool TZNGUI_MainMenu::UpdateCheckCinematic(bool check_now, bool silent) {
  bool restart = false;
  {
    const GuiMode previous = EnterAppModalMode(GM_MODAL);
    // The mode is left on every path; an exception goes on to the caller's guard.
    struct Leave {
      TZNGUI_MainMenu& window;
      GuiMode mode;
      ~Leave() { window.LeaveAppModalMode(mode); }
    } leave{*this, previous};

    TDELWIN::LogInfo("[GUI] UPDATE CHECK CINEMATIC");
    TZNGUI_UpdateCheck dialog(check_now, silent, core_callback_);
    dialog.cb_AUTO_CHECK->setChecked(kd::Config().Get(kd::config::CORE_AutomaticUpdateCheck));
    if (dialog.Result() == TZNGUI_UpdateCheck::kModalInstall) {
      restart = true;
    } else if (!silent) {
      kd::forms::CenterOnPointerScreen(dialog);
      restart = dialog.ShowModal() == TZNGUI_UpdateCheck::kModalInstall;
    }
    kd::Config().Set(kd::config::CORE_AutomaticUpdateCheck, dialog.cb_AUTO_CHECK->isChecked());
    // Once shown, the item stays for the rest of the run.
    if (!(*items_)["mit_TOP_NEW_VERSION"].isVisible()) {
      items_->SetVisible("mit_TOP_NEW_VERSION", dialog.UpdateFound());
    }
  }
  kd::Config().RunTime().start_updater = restart;
  // The window refuses to close while a modal interaction runs, so it closes once the mode is left.
  if (restart && !silent) close();
  return restart;
}

bool LaunchUpdater() {
  namespace fs = std::filesystem;
  namespace platform = kd::platform;
  std::error_code error;
  const fs::path installation = platform::InstallationFolder();
  const fs::path own_folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (error || !installation.is_absolute()) {
    TDELWIN::LogError("UPDATER NOT STARTED: NO INSTALLATION FOLDER");
    return false;
  }
  platform::FileWriteResult written;
  try {
    written = platform::ReplaceFile(platform::UserFolder(platform::UserFolderKind::Root, true) / "InstallDir",
                                    installation.string() + "\n");
  } catch (const platform::FolderError& failure) {
    written.error = failure.what();
  }
  if (!written) {
    TDELWIN::LogError("UPDATER NOT STARTED: INSTALLATION FOLDER NOT RECORDED: " + written.error);
    return false;
  }
  // The updater runs from its copy in the per-user folder, so that a package may replace the installed one.
  fs::path copy;
  try {
    copy = platform::UserFolder(platform::UserFolderKind::Updater, true) / "OstrelUpdater";
  } catch (const platform::FolderError& failure) {
    TDELWIN::LogError(std::string("UPDATER NOT STARTED: ") + failure.what());
    return false;
  }
  fs::permissions(copy.parent_path(), fs::perms::owner_all, error);
  fs::copy_file(own_folder / "OstrelUpdater", copy, fs::copy_options::overwrite_existing, error);
  if (!error) fs::permissions(copy, fs::perms::owner_all, error);
  if (error) {
    TDELWIN::LogError("UPDATER NOT STARTED: NOT COPIED: " + error.message());
    return false;
  }
  const QString updater = QString::fromStdString(copy.string());
  if (!QProcess::startDetached(updater, {}, QString::fromStdString(copy.parent_path().string()))) {
    TDELWIN::LogError("UPDATER NOT STARTED: " + updater.toStdString());
    return false;
  }
  TDELWIN::LogInfo("[OK] UPDATER STARTED");
  return true;
}
