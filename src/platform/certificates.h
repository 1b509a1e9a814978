// The certificate authorities an HTTPS client trusts besides the system's own: the bundle that the
// conventional OpenSSL variable SSL_CERT_FILE names, as other programs on the system honour it.
#pragma once

#include <filesystem>
#include <optional>

namespace kd::platform {

// The file SSL_CERT_FILE names, when it is set to an absolute path of a regular file.
std::optional<std::filesystem::path> CertificateBundleFromEnvironment();

}  // namespace kd::platform
