#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace kd::platform {
namespace fs = std::filesystem;
namespace {

// A variable that is set to an absolute path; relative ones are to be ignored.
fs::path AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value || value[0] != '/') return {};
  return value;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

fs::path HomeFolder() {
  if (fs::path home = AbsoluteFromEnvironment("HOME"); !home.empty()) return home;
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return user->pw_dir;
  return "/";
}

fs::path InstallationFolder() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) program = fs::current_path() / "Korvanda";
  fs::path folder = program.parent_path();
  if (folder.filename() == "bin") folder = folder.parent_path();
  return folder;
}

fs::path UserFolder(UserFolderKind kind, bool create) {
  fs::path data_home = AbsoluteFromEnvironment("XDG_DATA_HOME");
  if (data_home.empty()) data_home = HomeFolder() / ".local" / "share";
  fs::path folder = data_home / "Ostrel" / "KD";
  switch (kind) {
    case UserFolderKind::Root:
      break;
    case UserFolderKind::Config:
      folder /= "config";
      break;
    case UserFolderKind::Data:
      folder /= "data";
      break;
    case UserFolderKind::Updater:
      folder /= "updater";
      break;
  }
  std::error_code error;
  if (create) {
    fs::create_directories(folder, error);
    if (error) throw FolderError(folder.string() + ": " + error.message());
  }
  if (!fs::is_directory(folder, error)) throw FolderError("bad install");
  return folder / "";
}

void CreateUserFolders() {
  for (UserFolderKind kind : {UserFolderKind::Config, UserFolderKind::Data, UserFolderKind::Updater}) {
    UserFolder(kind, true);
  }
}

// A folder of the user-dirs file, which holds shell assignments such as XDG_DESKTOP_DIR="$HOME/Desktop";
// home/fallback when the file does not name it.
fs::path UserDirectory(std::string_view key, std::string_view fallback) {
  const fs::path home = HomeFolder();
  fs::path config_home = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
  if (config_home.empty()) config_home = home / ".config";
  std::ifstream dirs(config_home / "user-dirs.dirs");
  const std::string prefix = std::string(key) + "=";
  for (std::string line; std::getline(dirs, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) return home / fs::path(value.substr(5)).relative_path();
    if (!value.empty() && value[0] == '/') return value;
  }
  return home / fallback;
}

fs::path DesktopFolder() { return UserDirectory("XDG_DESKTOP_DIR", "Desktop"); }

fs::path UserDocumentsFolder() { return UserDirectory("XDG_DOCUMENTS_DIR", "Documents") / "Korvanda" / ""; }

std::string StoredFileName(std::string_view stored) {
  const size_t separator = stored.find_last_of("/\\:");
  return std::string(separator == std::string_view::npos ? stored : stored.substr(separator + 1));
}

bool HasExtension(const fs::path& path, std::string_view extension) noexcept {
  const std::string name = path.filename().string();
  if (extension.empty() || name.size() <= extension.size()) return false;
  return std::equal(extension.begin(), extension.end(), name.end() - static_cast<long>(extension.size()),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

}  // namespace kd::platform
