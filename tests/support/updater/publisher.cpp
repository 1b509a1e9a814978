/*
 * Signs content with a key pair made anew for each Publisher, and gives signatures and the public
 * key as Base64 text.
 */
#include "support/updater/publisher.h"

#include <zlib.h>

#include <stdexcept>

namespace {

std::string Base64(const unsigned char* bytes, size_t length) {
  std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a closing NUL, dropped here: a 64-byte signature needs 89 characters
  // and leaves 88.
  text.resize(text.size() - 1);
  return text;
}

}  // namespace

Publisher::Publisher() {
  // Must come before the key pair is made; a repeated call returns 1, which is no failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  crypto_sign_keypair(public_key, secret_key);
}

std::string Publisher::Sign(const std::string& content) const {
  // The multi-part calls sign a hash of the content (Ed25519ph), so a verifier must use the
  // multi-part form too.
  crypto_sign_state state;
  crypto_sign_init(&state);
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(content.data()), content.size());
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_final_create(&state, signature, nullptr, secret_key);
  return Base64(signature, sizeof signature);
}

std::string Publisher::PublicKey() const { return Base64(public_key, sizeof public_key); }

uint32_t Crc(const std::string& content) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()),
                                     static_cast<uInt>(content.size())));
}
