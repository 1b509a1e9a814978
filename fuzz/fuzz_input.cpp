#include "fuzz_input.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The run's own folder under the temporary folder, made before the first input: the fuzzers' home, the
// user's folders under it and the scratch files. Removed when the run ends.
fs::path& RunFolder() {
  static fs::path folder;
  return folder;
}

void RemoveRunFolder() {
  std::error_code ignored;
  if (!RunFolder().empty()) fs::remove_all(RunFolder(), ignored);
}

}  // namespace

// Every reader that finds the user's folders (the configuration, the documents, the plug-in folders) finds
// them in a home of its own, so that a run leaves nothing in the home of whoever runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where it can be: every input is written there and read back.
  std::error_code error;
  const fs::path memory = "/dev/shm";
  const fs::path under =
      !std::getenv("TMPDIR") && fs::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0
          ? memory
          : fs::temp_directory_path();
  std::string pattern = (under / "korvanda-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("korvanda fuzz: no private home");
    std::exit(1);
  }
  RunFolder() = pattern;
  std::atexit(RemoveRunFolder);
  const fs::path home = RunFolder() / "home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
  unsetenv("VST_PATH");
  return 0;
}

std::string WriteScratchFile(const uint8_t* data, size_t size, const char* extension) {
  const std::string path = (RunFolder() / (std::string("input") + extension)).string();
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  return path;
}
