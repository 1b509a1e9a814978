/*
 * Derives the updater's paths from one base folder. The folder is looked up again at each call and
 * nothing is cached, so the answers change if the per-user folder appears or goes between two
 * calls.
 */
#include "updater/updater_places.h"

#include <fstream>
#include <string>
#include <system_error>

#include "platform/folders.h"

namespace fs = std::filesystem;

fs::path GetUpdaterBaseFolder() {
  std::error_code error;
  try {
    const fs::path root = kd::platform::UserFolder(kd::platform::UserFolderKind::Root, false);
    if (fs::is_directory(root, error)) return root;
  } catch (const kd::platform::FolderError&) {
  }
  // Reached both when the lookup throws and when the root is not a directory.
  return fs::read_symlink("/proc/self/exe", error).parent_path();
}

fs::path GetBeaconPath() { return GetUpdaterBaseFolder() / "updater" / "beacon.xml"; }

fs::path GetPackagePath(uint32_t index) {
  return GetUpdaterBaseFolder() / "updater" / ("updater" + std::to_string(index) + ".exe");
}

fs::path UpdaterLockPath() { return GetUpdaterBaseFolder() / "updater" / "OstrelUpdater.lock"; }

fs::path InstallDirRecordPath() { return GetUpdaterBaseFolder() / "InstallDir"; }

fs::path RecordedInstallDir() {
  std::ifstream file(InstallDirRecordPath());
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  const fs::path folder(line);
  // A relative path would depend on the current directory, so it counts as no record.
  return folder.is_absolute() ? folder : fs::path();
}
