#include "base/crc32.h"

#include <zlib.h>

#include <array>
#include <fstream>
#include <limits>

uint32_t ComputeCRC32(std::span<const uint8_t> bytes, uint32_t running) noexcept {
  uLong crc = running;
  while (!bytes.empty()) {
    const size_t chunk = std::min<size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    crc = crc32(crc, bytes.data(), static_cast<uInt>(chunk));
    bytes = bytes.subspan(chunk);
  }
  return static_cast<uint32_t>(crc);
}

std::optional<uint32_t> ComputeFileCRC32(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::array<char, 65536> buffer;
  uint32_t crc = 0;
  while (file) {
    file.read(buffer.data(), buffer.size());
    const auto got = static_cast<size_t>(file.gcount());
    crc = ComputeCRC32({reinterpret_cast<const uint8_t*>(buffer.data()), got}, crc);
  }
  if (file.bad()) return std::nullopt;
  return crc;
}
