// Starting the updater once the user accepted an update: the exit sequence calls it after the configuration
// was saved. GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

// The updater version that a "version.xml" names (element "version" below the first element, attributes
// hi and lo); none when the file cannot be read or holds no such version.
std::optional<std::pair<uint32_t, uint32_t>> ReadUpdaterVersion(const std::filesystem::path& file);

// Records the installation folder in the per-user file "InstallDir" (from which the updater starts the
// program again); copies OstrelUpdater from the program's own folder and "data/updater/version.xml" of the
// installation into the per-user updater folder when the user's copies are missing or the shipped version is
// newer; and starts the copy there, detached. False, logged and told to the user, when any step fails.
bool LaunchUpdater();
