// The update check as the main window runs it, from its menus and after start-up, and the updater's start.
#include "gui/main/update_check.h"

#include <QProcess>
#include <filesystem>

#include "base/config.h"
#include "base/log.h"
#include "base/xml_gate.h"
#include "gui/dialogs/update_check_dialog.h"
#include "gui/forms/message_box.h"
#include "gui/main/main_window.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

// The inner block bounds the modal mode. At its end the dialog is destroyed first, then Leave
// restores the previous mode, and after that the restart flag is stored and the window closed. A
// silent run does not show the dialog or close the window here; its outcome is in the return value
// and start_updater.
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
    // The result can be an install before the dialog was ever shown; then it is not shown at all.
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
  // Written on every completed call, so a later check that ends without an install takes back an
  // earlier request.
  kd::Config().RunTime().start_updater = restart;
  // The window refuses to close while a modal interaction runs, so it closes once the mode is left.
  if (restart && !silent) close();
  return restart;
}

std::optional<std::pair<uint32_t, uint32_t>> ReadUpdaterVersion(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  TXMLGate gate;
  if (gate.LoadFile(file) != 0 || !gate.Root()) return std::nullopt;
  const TiXmlElement* version = gate.Root()->FirstChildElement("version");
  // Both attributes must be readable. With only one of them the result is none, so callers never
  // compare a half-filled pair.
  uint32_t hi = 0, lo = 0;
  if (!version || TXMLGate::GetUIntAttr(version, "hi", hi) != 0 ||
      TXMLGate::GetUIntAttr(version, "lo", lo) != 0)
    return std::nullopt;
  return std::make_pair(hi, lo);
}

namespace {

// Returns false so that LaunchUpdater can log, inform the user and fail in one return statement.
// The log gets the particular reason, the box the same advice each time.
bool UpdaterNotLaunched(const std::string& error) {
  TDELWIN::LogError(error);
  MESSAGE_BOX_PARAMS box{
      MBA_OK, MBF_OK | MBF_ICON_WARNING,
      "The updater could not be launched,\r\nyou will need to install the new version\r\nby "
      "running the full installer.\r\n\r\nCheck user manual for more info.",
      "Updater problem"};
  RunMessageBox(box, nullptr);
  return false;
}

}  // namespace

// Both shipped files and the version are checked before anything is written, and the process
// starts last, so a bad installation leaves the user's copies as they were.
bool LaunchUpdater() {
  namespace fs = std::filesystem;
  namespace platform = kd::platform;
  std::error_code error;
  const fs::path installation = platform::InstallationFolder();
  // The link names the running executable. On failure the path is empty and the error is set,
  // which the next test catches.
  const fs::path own_folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (error || !installation.is_absolute())
    return UpdaterNotLaunched("UPDATER NOT STARTED: NO INSTALLATION FOLDER");
  const fs::path shipped_updater = own_folder / "OstrelUpdater";
  const fs::path shipped_version = installation / "data" / "updater" / "version.xml";
  if (!fs::is_regular_file(shipped_updater, error) || !fs::is_regular_file(shipped_version, error))
    return UpdaterNotLaunched("BAD INSTALLATION - NO UPDATER SOURCE");
  const std::optional<std::pair<uint32_t, uint32_t>> shipped = ReadUpdaterVersion(shipped_version);
  if (!shipped) return UpdaterNotLaunched("BAD INSTALLATION - INVALID UPDATER VERSION BEACON");

  platform::FileWriteResult written;
  try {
    written = platform::ReplaceFile(platform::UserFolder(platform::UserFolderKind::Root, true) / "InstallDir",
                                    installation.string() + "\n");
  } catch (const platform::FolderError& failure) {
    written.error = failure.what();
  }
  if (!written)
    return UpdaterNotLaunched("UPDATER NOT STARTED: INSTALLATION FOLDER NOT RECORDED: " + written.error);
  // The updater runs from its copy in the per-user folder, so that a package may replace the installed one.
  fs::path folder;
  try {
    folder = platform::UserFolder(platform::UserFolderKind::Updater, true);
  } catch (const platform::FolderError& failure) {
    return UpdaterNotLaunched(std::string("UPDATER NOT STARTED: ") + failure.what());
  }
  fs::permissions(folder, fs::perms::owner_all, error);
  const fs::path copy = folder / "OstrelUpdater";
  const fs::path copied_version = folder / "version.xml";
  // An unreadable copy of the version counts as 0.0.
  const std::pair<uint32_t, uint32_t> user =
      ReadUpdaterVersion(copied_version).value_or(std::make_pair(0u, 0u));
  // Pairs compare hi first, then lo: a shipped 1.4 replaces a copy at 1.3 or 0.9, but leaves one
  // at 1.5 alone.
  if (!fs::exists(copy, error) || !fs::exists(copied_version, error) || *shipped > user) {
    fs::copy_file(shipped_updater, copy, fs::copy_options::overwrite_existing, error);
    // The version follows the program. If copying a newer program fails, the old version file
    // stays behind, and the next launch sees the difference and copies again.
    if (!error) fs::copy_file(shipped_version, copied_version, fs::copy_options::overwrite_existing, error);
    if (error) return UpdaterNotLaunched("UPDATER NOT STARTED: NOT COPIED: " + error.message());
    TDELWIN::LogInfo("[OK] UPDATER COPIED");
  }
  // Sets the owner's read, write and execute rights whatever mode the copy took over; without
  // execute the start below would fail.
  fs::permissions(copy, fs::perms::owner_all, error);
  if (error) return UpdaterNotLaunched("UPDATER NOT STARTED: " + error.message());
  const QString updater = QString::fromStdString(copy.string());
  if (!QProcess::startDetached(updater, {}, QString::fromStdString(folder.string())))
    return UpdaterNotLaunched("UPDATER NOT STARTED: " + updater.toStdString());
  TDELWIN::LogInfo("[OK] UPDATER STARTED");
  return true;
}
