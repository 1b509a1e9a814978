/*
 * Finds the certificate bundle SSL_CERT_FILE names; a file that cannot be examined gives nothing,
 * not an exception, since the check takes an error code.
 */
#include "platform/certificates.h"

#include <cstdlib>

namespace kd::platform {

std::optional<std::filesystem::path> CertificateBundleFromEnvironment() {
  const char* value = std::getenv("SSL_CERT_FILE");
  if (!value || !*value) return std::nullopt;
  const std::filesystem::path bundle(value);
  std::error_code error;
  if (!bundle.is_absolute() || !std::filesystem::is_regular_file(bundle, error)) return std::nullopt;
  return bundle;
}

}  // namespace kd::platform
