// Where the program's files are: the installation folder, the per-user folders, the desktop, stored paths
// that may come from Windows, and extensions, which match whatever their case. Any thread; nothing here is
// cached, so a changed environment is seen at the next call.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kd::platform {

// The folder the program was installed in: the one that holds its "bin" folder, or its own folder when
// that is not called "bin".
std::filesystem::path InstallationFolder();

enum class UserFolderKind { Root, Config, Data, Updater };

// A per-user folder that is missing and was not to be made, or that could not be made.
class FolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $XDG_DATA_HOME/Ostrel/KD/ (else ~/.local/share/Ostrel/KD/) and its config/, data/ and updater/ folders.
// With create set, missing levels are made; otherwise a missing folder throws FolderError("bad install").
std::filesystem::path UserFolder(UserFolderKind kind, bool create);
// Makes the root and all three folders; throws FolderError with the system's reason.
void CreateUserFolders();

// The user's desktop: XDG_DESKTOP_DIR of the user-dirs file, else ~/Desktop.
std::filesystem::path DesktopFolder();
std::filesystem::path HomeFolder();
// The program's folder in the user's documents (XDG_DOCUMENTS_DIR, else ~/Documents): "Korvanda/".
std::filesystem::path UserDocumentsFolder();

// A stored path's file name for when the path itself does not exist: what follows its last '/', '\' or ':'.
std::string StoredFileName(std::string_view stored);

// Extension tests and filters ignore case; the paths keep theirs. The extension is given with its dot.
bool HasExtension(const std::filesystem::path& path, std::string_view extension) noexcept;

}  // namespace kd::platform
