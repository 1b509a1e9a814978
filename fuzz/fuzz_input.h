// The fuzzers' one shared helper: a private home for the run, and the input through a file of this process
// for the readers that take a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the bytes to this process's scratch file (with the extension given) and answers its path.
std::string WriteScratchFile(const uint8_t* data, size_t size, const char* extension);
