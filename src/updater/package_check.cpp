/*
 * Checks a file on disk against a checksum and against a signature, reading it in blocks of 4096
 * bytes so that its size does not matter for memory. The two public functions share no state, and
 * each opens the file itself.
 */
#include "updater/package_check.h"

#include <sodium.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

std::optional<uint32_t> FileCrc32(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::array<char, 4096> block;
  while (file) {
    file.read(block.data(), block.size());
    const std::streamsize got = file.gcount();
    // The read that meets the end of the file fails the stream but still delivers bytes: 5000
    // bytes come as 4096 and then 904.
    if (got > 0) crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(got));
  }
  if (file.bad()) return std::nullopt;
  return static_cast<uint32_t>(crc);
}

namespace {

std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text, size_t expected) {
  std::vector<unsigned char> bytes(text.size());
  size_t length = 0;
  // The signature functions read a fixed number of bytes through plain pointers, so a decoded text
  // of another length must be refused here.
  if (text.empty() ||
      sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \r\n\t", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != expected) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace

bool VerifyPackageSignature(const std::filesystem::path& path, std::string_view signature_base64,
                            std::string_view public_key_base64) {
  if (sodium_init() < 0) return false;
  const auto key = DecodeBase64(public_key_base64, crypto_sign_PUBLICKEYBYTES);
  const auto signature = DecodeBase64(signature_base64, crypto_sign_BYTES);
  if (!key || !signature) return false;

  // This is libsodium's multi-part form, which signs a hash of the message (Ed25519ph). A
  // signature made with the single-part crypto_sign_detached does not verify here.
  crypto_sign_state state;
  crypto_sign_init(&state);
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::array<char, 4096> block;
  while (file) {
    file.read(block.data(), block.size());
    const std::streamsize got = file.gcount();
    if (got > 0) {
      crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(block.data()),
                         static_cast<unsigned long long>(got));
    }
  }
  if (file.bad()) return false;
  return crypto_sign_final_verify(&state, signature->data(), key->data()) == 0;
}
