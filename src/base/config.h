// The configuration: every setting of the program as a typed key with its default, read from and written to
// the per-user configuration file. Keys are constants generated from one table (config_keys.def), so a
// lookup is an array index and the type is checked by the compiler:
//
//   if (kd::Config().Get(kd::config::CORE_PatchDelayCompensation)) ...
//
// Scalar values may be read from any thread, the audio thread included (relaxed atomics); strings, the lists
// and every write belong to the GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/types.h"

namespace kd::config {

// The value kinds, named as the file's attributes are.
enum class Kind : uint8_t { UInt, Int, Bool, String, Double, Real, SampleRate, BitDepth, Id };

template <Kind K>
struct ValueOf {
  using type = uint32_t;  // UInt, SampleRate, BitDepth, Id ("none" is ZN_NONE)
};
template <>
struct ValueOf<Kind::Int> {
  using type = int32_t;
};
template <>
struct ValueOf<Kind::Bool> {
  using type = bool;
};
template <>
struct ValueOf<Kind::String> {
  using type = std::string;
};
template <>
struct ValueOf<Kind::Double> {
  using type = double;
};
template <>
struct ValueOf<Kind::Real> {
  using type = float;
};
template <Kind K>
using Value = typename ValueOf<K>::type;

enum class KeyId : uint16_t {
#define KD_CONFIG_KEY(kind, id, text, fallback) id,
#include "base/config_keys.def"
#undef KD_CONFIG_KEY
};
inline constexpr size_t kKeyCount = 0
#define KD_CONFIG_KEY(kind, id, text, fallback) +1
#include "base/config_keys.def"
#undef KD_CONFIG_KEY
    ;

template <Kind K>
struct Key {
  KeyId id;
};

#define KD_CONFIG_KEY(kind, id, text, fallback) inline constexpr Key<Kind::kind> id{KeyId::id};
#include "base/config_keys.def"
#undef KD_CONFIG_KEY

// A key's row of the table: kind, text and default (scalars as 64-bit patterns, strings as text).
struct KeyInfo {
  Kind kind;
  const char* name;
  uint64_t fallback_bits;
  const char* fallback_text;
};

const KeyInfo& Info(KeyId id);

template <Kind K>
constexpr uint64_t ToBits(Value<K> value) {
  if constexpr (K == Kind::Double) {
    return std::bit_cast<uint64_t>(value);
  } else if constexpr (K == Kind::Real) {
    return std::bit_cast<uint32_t>(value);
  } else if constexpr (K == Kind::Int) {
    return static_cast<uint32_t>(value);
  } else {
    return static_cast<uint64_t>(value);
  }
}

template <Kind K>
constexpr Value<K> FromBits(uint64_t bits) {
  if constexpr (K == Kind::Double) {
    return std::bit_cast<double>(bits);
  } else if constexpr (K == Kind::Real) {
    return std::bit_cast<float>(static_cast<uint32_t>(bits));
  } else if constexpr (K == Kind::Int) {
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
  } else if constexpr (K == Kind::Bool) {
    return bits != 0;
  } else {
    return static_cast<uint32_t>(bits);
  }
}

}  // namespace kd::config

class TZN_ConfigObject {
 public:
  TZN_ConfigObject();

  template <kd::config::Kind K>
  kd::config::Value<K> Get(kd::config::Key<K> key) const {
    if constexpr (K == kd::config::Kind::String) {
      std::lock_guard lock(strings_mutex_);
      return strings_[Index(key.id)];
    } else {
      return kd::config::FromBits<K>(scalars_[Index(key.id)].load(std::memory_order_relaxed));
    }
  }

  template <kd::config::Kind K>
  void Set(kd::config::Key<K> key, const kd::config::Value<K>& value) {
    if constexpr (K == kd::config::Kind::String) {
      std::lock_guard lock(strings_mutex_);
      strings_[Index(key.id)] = value;
    } else {
      scalars_[Index(key.id)].store(kd::config::ToBits<K>(value), std::memory_order_relaxed);
    }
  }

  // Every key back to its default.
  void ResetToDefaults();

 private:
  static size_t Index(kd::config::KeyId id) { return static_cast<size_t>(id); }

  std::array<std::atomic<uint64_t>, kd::config::kKeyCount> scalars_;
  mutable std::mutex strings_mutex_;
  std::array<std::string, kd::config::kKeyCount> strings_;
};

namespace kd {
// The process-wide configuration.
TZN_ConfigObject& Config();
}  // namespace kd
