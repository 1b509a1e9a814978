/*
 * Translates between target words and live ports in both directions by asking the host, so a
 * result holds only for the document as it is now.
 */
#include "modules/control/remotes/target_word.h"

#include "base/core_requests.h"
#include "framework/module.h"

namespace kd::remote {

ResolvedTarget ResolveTarget(const CoreCallback& host, uint32_t word) {
  if (word == kNoTarget) return {};
  const uint32_t uid = TargetModuleOf(word), index = TargetIndexOf(word);
  if (TModule* module = host(CCB_FIND_MODULE_BY_UID, ModuleUid{uid})) {
    // Tested before the size check, because 0xFFFF is a marker and not a position in controlPorts.
    if (index == kPresetsPortIndex) return {module, module->presets.get()};
    if (index < module->controlPorts.size()) return {module, module->controlPorts[index].get()};
    return {};
  }
  // Reached only when no module has this id; global indices run from 0 to 23.
  if (uid != kGlobalModule || index >= kGlobalPortCount) return {};
  return {nullptr, host(CCB_GET_GLOBAL_PORT, uint32_t{index})};
}

uint32_t WordOfPort(const CoreCallback& host, const TMod_CPORT& port) {
  if (TModule* module = host(CCB_FIND_MODULE_BY_PORT, port)) {
    // Keeps the id within the word's high half: id 5 with port 2 gives 0x00050002.
    const uint32_t uid = module->identity.uniqueId & 0xFFFF;
    if (&port == module->presets.get()) return TargetWord(uid, kPresetsPortIndex);
    for (uint32_t i = 0; i < module->controlPorts.size(); ++i) {
      if (module->controlPorts[i].get() == &port) return TargetWord(uid, i);
    }
    return kNoTarget;
  }
  if (std::optional<uint32_t> global = host(CCB_GET_GLOBAL_PORT_INDEX, port))
    return TargetWord(kGlobalModule, *global);
  return kNoTarget;
}

}  // namespace kd::remote
