// Where the configuration finds the user's folders. GUI thread.
#pragma once

#include <filesystem>

namespace kd::config {

// "$XDG_DATA_HOME/Ostrel/KD/", by default under "~/.local/share".
std::filesystem::path DefaultUserFolder();
// The folder that holds the running program.
std::filesystem::path ProgramFolder();
// The user's desktop and documents folders as the desktop names them, by default "~/Desktop" and
// "~/Documents".
std::filesystem::path DesktopFolder();
std::filesystem::path DocumentsFolder();

}  // namespace kd::config
