// An audio port: one mono channel into or out of a module. The patch builder links ports and hands each the
// sample buffer of one block; it changes the link and the buffer only while the patch is (re)built with
// audio stopped, and the audio thread reads them while the patch runs. The port never owns its buffer.
//
// Every change of a port's link or buffer goes through its two setters, which count it in
// `TMod_APORT::Changes()`, as do a port's construction and destruction: whatever keeps a copy of ports' links
// and buffers (a module's list of its linked channels) takes it again when the count has moved since.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/types.h"

enum PortDirection : uint32_t {
  PORT_INPUT = 0,
  PORT_OUTPUT = 1,
};

// A module's static description of a port group: the pin counts the patch bay may show and how groups follow
// each other when the user adds or removes pins, then the group's name.
struct PIN_RANGE {
  uint32_t Min = 1;
  uint32_t Max = 8;
  uint32_t Initial = 1;
  uint32_t OppositeGroup = 0;
  uint8_t OppositeFollowsRemove = 1;
  uint8_t OppositeFollowsAdd = 1;
  uint32_t SameGroup = ZN_NONE;
  uint8_t SameFollowsRemove = 0;
  uint8_t SameFollowsAdd = 0;
  const char* name = nullptr;
};

class TMod_APORT {
  // First, so that a module that walks its ports reads one cache line a port.
  bool connected_ = false;
  float* buffer_ = nullptr;
  inline static std::atomic<uint64_t> changes_{0};

 public:
  TMod_APORT(std::string_view name, uint32_t direction, uint32_t channel, uint32_t group,
             const PIN_RANGE* groupDescription, uint8_t option)
      : name(name),
        direction(direction),
        channel(channel),
        group(group),
        groupDescription(groupDescription),
        option(option) {
    changes_.fetch_add(1, std::memory_order_release);
  }
  // A port that comes or goes changes the module's channels as a new link would.
  ~TMod_APORT() { changes_.fetch_add(1, std::memory_order_release); }
  TMod_APORT(const TMod_APORT&) = delete;
  TMod_APORT& operator=(const TMod_APORT&) = delete;

  std::string name;
  uint32_t direction;
  uint32_t channel;  // place inside its group: 0 single or left, 1 right, n - 1 the n-th
  uint32_t group;    // number of the group among the module's groups of this direction
  const PIN_RANGE* groupDescription;
  uint8_t option;

  bool Connected() const { return connected_; }
  float* Buffer() const { return buffer_; }
  void SetConnected(bool on) {
    connected_ = on;
    changes_.fetch_add(1, std::memory_order_release);
  }
  void SetBuffer(float* buffer) {
    buffer_ = buffer;
    changes_.fetch_add(1, std::memory_order_release);
  }

  // How many times any port's link or buffer was set.
  static uint64_t Changes() { return changes_.load(std::memory_order_acquire); }
};
