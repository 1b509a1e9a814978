// The update description that the update check leaves in the per-user updater folder: the packages of the
// update path in order, and the release notes gathered along it. Read by the updater; GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UPDATE_PACKAGE {
  int32_t size = 0;       // bytes; always above 0
  uint32_t crc = 0;       // CRC-32 of the package file
  std::string url;        // where it is fetched from
  std::string signature;  // Base64 detached signature of the package file
};

struct UPDATE_BEACON {
  std::vector<UPDATE_PACKAGE> packages;  // at least one
  std::string release_notes;
};

// The decimal value of a text of digits; the empty text is 0. Throws "Invalid conversion" for any other
// character and for a value beyond 32 bits.
uint32_t ParseDecimalUInt(std::string_view text);

// The beacon, or nothing when it is missing, unreadable or malformed ("bad beacon"): no root, no
// "Download-source" or "Release-notes" child, a size that is not a positive number, a crc that is absent,
// not a number or too large.
std::optional<UPDATE_BEACON> ReadBeacon(const std::filesystem::path& path);
