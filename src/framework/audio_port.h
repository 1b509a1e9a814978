// An audio port: one mono channel into or out of a module. The patch builder links ports and hands each the
// sample buffer of one block; it changes `connected` and `buffer` only while the patch is (re)built with
// audio stopped, and the audio thread reads them while the patch runs. The port never owns its buffer.
#pragma once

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
 public:
  TMod_APORT(std::string_view name, uint32_t direction, uint32_t channel, uint32_t group,
             const PIN_RANGE* groupDescription, uint8_t option)
      : name(name),
        direction(direction),
        channel(channel),
        group(group),
        groupDescription(groupDescription),
        option(option) {}

  std::string name;
  uint32_t direction;
  uint32_t channel;  // place inside its group: 0 single or left, 1 right, n - 1 the n-th
  uint32_t group;    // number of the group among the module's groups of this direction
  const PIN_RANGE* groupDescription;
  uint8_t option;
  bool connected = false;
  float* buffer = nullptr;
};
