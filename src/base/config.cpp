#include "base/config.h"

namespace kd::config {
namespace {

template <Kind K>
constexpr KeyInfo MakeTextInfo(const char* name, const char* fallback) {
  return KeyInfo{K, name, 0, fallback};
}

template <Kind K, typename T>
constexpr KeyInfo Row(const char* name, T fallback) {
  if constexpr (K == Kind::String) {
    return MakeTextInfo<K>(name, fallback);
  } else {
    return KeyInfo{K, name, ToBits<K>(static_cast<Value<K>>(fallback)), nullptr};
  }
}

constexpr KeyInfo kKeys[] = {
#define KD_CONFIG_KEY(kind, id, text, fallback) Row<Kind::kind>(text, fallback),
#include "base/config_keys.def"
#undef KD_CONFIG_KEY
};
static_assert(std::size(kKeys) == kKeyCount);

}  // namespace

const KeyInfo& Info(KeyId id) { return kKeys[static_cast<size_t>(id)]; }

}  // namespace kd::config

TZN_ConfigObject::TZN_ConfigObject() { ResetToDefaults(); }

void TZN_ConfigObject::ResetToDefaults() {
  std::lock_guard lock(strings_mutex_);
  for (size_t i = 0; i < kd::config::kKeyCount; ++i) {
    const kd::config::KeyInfo& info = kd::config::Info(static_cast<kd::config::KeyId>(i));
    scalars_[i].store(info.fallback_bits, std::memory_order_relaxed);
    strings_[i] = info.fallback_text ? info.fallback_text : "";
  }
}

namespace kd {
TZN_ConfigObject& Config() {
  static TZN_ConfigObject config;
  return config;
}
}  // namespace kd
