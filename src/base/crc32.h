// CRC-32 with the reflected polynomial 0xEDB88320 (the one of zip and PNG). Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

// The CRC-32 of the bytes; `running` continues an earlier sum.
uint32_t ComputeCRC32(std::span<const uint8_t> bytes, uint32_t running = 0) noexcept;

// The CRC-32 of a whole file; nullopt when it cannot be read.
std::optional<uint32_t> ComputeFileCRC32(const std::filesystem::path& path);
