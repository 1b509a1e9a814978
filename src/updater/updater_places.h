// Where the updater finds its files: the per-user updater folder (or its own folder when the per-user one
// does not exist), the beacon, the packages, and the installation folder that Korvanda records. GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>

// B: the per-user folder of Korvanda ("…/Ostrel/KD/"), or the updater's own folder when that is missing.
std::filesystem::path GetUpdaterBaseFolder();
std::filesystem::path GetBeaconPath();
// "updater" + n + ".exe" in the updater folder.
std::filesystem::path GetPackagePath(uint32_t index);
// The lock that the running updater holds in the updater folder.
std::filesystem::path UpdaterLockPath();
// The file in the per-user folder that holds Korvanda's installation folder.
std::filesystem::path InstallDirRecordPath();
// The installation folder Korvanda recorded; empty when none or when it is not an absolute path.
std::filesystem::path RecordedInstallDir();
