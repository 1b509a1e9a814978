// The publisher of updates as the tests play it: an Ed25519 key pair, and signatures made the way
// docs/updates.md tells publishers to make them; and the CRC-32 that a Download-source announces.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <string>

struct Publisher {
  Publisher();
  std::string Sign(const std::string& content) const;
  std::string PublicKey() const;

  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
};

// zlib's CRC-32 of the content.
uint32_t Crc(const std::string& content);
