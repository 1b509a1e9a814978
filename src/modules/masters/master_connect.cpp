// Connecting the master's patch: the clocks each module follows, every module's connect, the delay
// compensation when it is on, then the buffers. GUI thread, audio stopped.
#include <algorithm>
#include <optional>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "framework/clock/clock.h"
#include "midi/patch_links.h"
#include "modules/masters/master.h"
#include "modules/masters/master_log.h"

int TMaster::Connect(const AUDIO_TOKEN& token) {
  try {
    if (connected) return 0;
    LogMasterInfo("CONNECTING AUDIO PATCH...");
    if (BindClocks() != 0) {
      TDELWIN::LogError("CLOCK BINDING ERROR");
      return 1;
    }
    hostCallback(kd::CCB_MASK_FPU_EXCEPTIONS);
    if (patchModules) {
      auto connectAll = [&](bool only_new) {
        for (size_t e = 0; e < patchModules->Count(); ++e) {
          TModule* module = patchModules->At(e).module;
          if (!module || (only_new && module->connected)) continue;
          if (module->Connect(token) != 0) {
            TDELWIN::LogErrorF(LOG_GENERAL, "%s COULD NOT BE CONNECTED", module->identity.name.c_str());
            return false;
          }
        }
        return true;
      };
      if (!connectAll(false)) return 1;
      if (kd::Config().Get(kd::config::CORE_PatchDelayCompensation)) {
        if (TracePatchDelay() != 0) {
          TDELWIN::LogError("PATCH DELAY TRACE ERROR");
          return 1;
        }
        if (patchDelay != 0) {
          if (TraceWires() != 0) {
            TDELWIN::LogError("WIRE TRACE ERROR");
            return 1;
          }
          if (BuildExecutionOrder() != 0) {
            TDELWIN::LogError("ORDERED LIST CREATION ERROR");
            return 1;
          }
        }
      }
      if (OptimizeBuffers(token.frame_size) != 0) {
        TDELWIN::LogError("AUDIO BUFFERS CREATION");
        return 1;
      }
      if (!connectAll(true)) return 1;
    }
    if (eventSequencer) eventSequencer->Connect(token);
    if (ConnectPorts(token) != 0) return 1;
    engineInputsUsed = std::any_of(inputPorts.begin(), inputPorts.end(),
                                   [](const auto& port) { return port && port->Connected(); });
    failedModule.store(nullptr);
    connected = true;
    TDELWIN::LogInfo("[OK] AUDIO PATCH CONNECTED");
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER CONNECT");
    return 1;
  }
}

int TMaster::BindClocks() {
  try {
    const std::optional<ModuleUid> defaultId = masterCallback(kd::MCB_GET_CLOCK_OWNER);
    TMod_CLOCK* defaultClock = defaultId ? masterCallback(kd::MCB_FIND_CLOCK, *defaultId) : nullptr;
    // The clock a module follows: the one it names, else the document's, else none.
    auto resolve = [&](uint32_t& id) -> TMod_CLOCK* {
      if (TMod_CLOCK* clock = masterCallback(kd::MCB_FIND_CLOCK, id)) return clock;
      id = defaultClock ? *defaultId : ZN_NONE;
      return defaultClock;
    };
    auto bind = [&](TModule& module) {
      // A module that follows a clock reads the records of the clock found here, block by block.
      if (module.identity.followsClock) {
        const TMod_CLOCK* clock = resolve(module.followedClockId);
        module.followedClock = clock ? &clock->Records() : nullptr;
      }
      // A module's own clock runs slaved to the clock it follows, found the same way; never to itself.
      if (auto* own = dynamic_cast<TMod_CLOCK*>(module.clock.get())) {
        uint32_t leader = own->leaderClockId;
        const TMod_CLOCK* clock = resolve(leader);
        own->leaderClockId = clock && clock != own ? leader : ZN_NONE;
      }
    };
    bind(*this);
    if (patchModules) {
      for (const auto& element : *patchModules) {
        if (element->module) bind(*element->module);
      }
    }
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER BIND CLOCKS");
    return 1;
  }
}
