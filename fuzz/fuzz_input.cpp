#include "fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

std::string WriteScratchFile(const uint8_t* data, size_t size, const char* extension) {
  const auto folder = std::filesystem::temp_directory_path() / ("korvanda-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / (std::string("input") + extension)).string();
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  return path;
}
