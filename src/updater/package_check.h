// What makes a downloaded package trustworthy: its length and CRC-32 as the beacon announced them, and a
// detached Ed25519 signature by the publisher's key, which the user's configuration holds. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The CRC-32 (ISO HDLC, as zlib computes it) of a file read in one pass; nothing when it cannot be read.
std::optional<uint32_t> FileCrc32(const std::filesystem::path& path);

// True when the Base64 signature of the file verifies with the Base64 public key. An empty or malformed key
// or signature never verifies.
bool VerifyPackageSignature(const std::filesystem::path& path, std::string_view signature_base64,
                            std::string_view public_key_base64);
