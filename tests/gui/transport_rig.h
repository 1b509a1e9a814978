// A document clock with the services the transport bar asks for: the clock's owner and the clock itself, the
// global ports it binds, the step and dialog requests, and a record of every value posted to the clock.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/core_requests.h"
#include "base/master_requests.h"
#include "framework/clock/clock.h"
#include "support/framework/host_rig.h"
#include "support/gui/widget_rig.h"

namespace kd::test {

struct TransportRig {
  TransportRig() {
    host.callback.Serve(kd::CCB_GET_TIMECODE_FORMAT, [] { return kd::TIMECODE_FORMAT{3, 0.0}; });
    clock = std::make_unique<TMod_CLOCK>(host.callback);
    clock->clockId = kClockId;
    for (uint32_t port = 0; port < kClockPortCount; ++port) {
      clock->Port(port).postValue = [this, port](TMod_CPORT& target, PostTime, ControlValue value) {
        posts.push_back({port, value});
        target.SetValue(value);
      };
    }
    master.Serve(kd::MCB_GET_CLOCK_OWNER, [this]() -> std::optional<ModuleUid> {
      if (!has_clock) return std::nullopt;
      return kClockId;
    });
    master.Serve(kd::MCB_FIND_CLOCK,
                 [this](uint32_t id) { return id == kClockId && has_clock ? clock.get() : nullptr; });
    global[12] = RealPort(host.callback, "Tempo Tap", 0.0f, 0.0f, 1.0f);
    global[13] = RealPort(host.callback, "Sync-In Offset", 0.0f, -100.0f, 100.0f);
    global[16] = RealPort(host.callback, "Synchro Bias", 1.0f, 0.5f, 2.0f);
    global[17] = RealPort(host.callback, "Sync-To-Push", 0.0f, 0.0f, 1.0f);
    host.callback.Serve(kd::CCB_GET_GLOBAL_PORT, [this](uint32_t index) -> TMod_CPORT* {
      return index < global.size() && global[index] ? global[index]->port.get() : nullptr;
    });
    master.Serve(kd::MCB_TRANSPORT_STEP_BACK, [this](TMod_CLOCK&, std::optional<uint32_t> mode) {
      steps.push_back(mode ? "back " + std::to_string(*mode) : "back");
      return step_answer;
    });
    master.Serve(kd::MCB_TRANSPORT_STEP_FORWARD, [this](TMod_CLOCK&, std::optional<uint32_t> mode) {
      steps.push_back(mode ? "forward " + std::to_string(*mode) : "forward");
      return step_answer;
    });
  }

  static CLOCK_LOCATION Musical(uint32_t bar, float beat) {
    CLOCK_LOCATION location;
    location.mode = LOCATION_MUSICAL;
    location.bar = bar;
    location.beat = beat;
    return location;
  }
  // Puts the clock at a place now, with a tempo and a signature, running or not.
  void Place(const CLOCK_LOCATION& where, bool running) {
    CLOCK_LOCATION location = where;
    location.flags = running ? CLOCK_LOCATION::kRunning : 0;
    location.rate = 44100.0f;
    clock->Locate(location, false);
  }
  // One block of the engine: the requests made since the last block take effect.
  void Block() {
    AUDIO_TOKEN token;
    token.frame_size = 1;
    clock->ClearEvents();
    clock->Process(token);
  }

  // One block in which the engine hands the clock a value on one of its ports at the block's start.
  void BlockWith(uint32_t port, ControlValue value) {
    CPORT_EVENT event{0, value, nullptr};
    clock->Port(port).events = &event;
    Block();
    clock->Port(port).events = nullptr;
  }

  struct Post {
    uint32_t port;
    ControlValue value;
  };

  static constexpr uint32_t kClockId = 7;
  HostRig host;
  MasterCallback master{host.callback};
  std::unique_ptr<TMod_CLOCK> clock;
  bool has_clock = true;
  std::vector<std::unique_ptr<PostedPort>> global = std::vector<std::unique_ptr<PostedPort>>(24);
  std::vector<Post> posts;
  std::vector<std::string> steps;
  int step_answer = 0;
};

}  // namespace kd::test
