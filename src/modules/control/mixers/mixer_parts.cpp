/*
 * Supplies mixing modules with gain envelopes, a lookup of size variants and the rebuilding of
 * their port lists. The gain factories go into parameter descriptions as function pointers, so
 * each envelope is made from the port it will smooth. Regroup replaces ports, their counts and the
 * hook slots together, and FollowUnplayed runs after a block for gains that nothing ticked.
 */
#include "modules/control/mixers/mixer_parts.h"

namespace kd::mixers {

namespace {

std::unique_ptr<TMB_Envelope> GainEnvelope(const TMod_CPORT& port, float upper, int32_t table) {
  auto envelope = std::make_unique<TMB_EnvelopeSA_RCFilterFVEC2>(port.hostCallback, port.Value().AsFloat(),
                                                                 -150.0f, upper);
  envelope->SetTableRequest(table, acu::kQualityAutomatic);
  return envelope;
}

}  // namespace

std::unique_ptr<TMB_Envelope> Gain36Envelope(const TMod_CPORT& port) {
  return GainEnvelope(port, 36.0f, acu::kTypeLogTo36dB);
}
std::unique_ptr<TMB_Envelope> Gain12Envelope(const TMod_CPORT& port) {
  return GainEnvelope(port, 12.0f, acu::kTypeLogTo12dB);
}

const FamilyVariant& VariantOf(std::span<const FamilyVariant> variants, uint32_t size) {
  for (const FamilyVariant& variant : variants) {
    if (variant.size == size) return variant;
  }
  // An unlisted size gets the last entry, so the list must not be empty and has to end with its
  // largest variant.
  return variants.back();
}

void Regroup(TModule& module, std::span<const Group> inputs, std::span<const Group> outputs,
             std::span<const Hook> hooks) {
  const auto build = [&module](uint32_t direction, std::span<const Group> groups) {
    auto& ports = direction == PORT_INPUT ? module.audioInputs : module.audioOutputs;
    // The old ports go before the new count is allocated; two groups give 2 * 8 = 16 ports.
    ports.clear();
    (direction == PORT_INPUT ? module.identity.audioInputCount : module.identity.audioOutputCount) =
        static_cast<uint32_t>(groups.size() * 8);
    if (direction == PORT_INPUT) {
      module.AllocAudioInputs(static_cast<uint32_t>(groups.size() * 8));
    } else {
      module.AllocAudioOutputs(static_cast<uint32_t>(groups.size() * 8));
    }
    for (uint32_t g = 0; g < groups.size(); ++g)
      module.CreateAudioPortGroup(direction, groups[g].first, 8, g, "", groups[g].record, 0);
  };
  build(PORT_INPUT, inputs);
  build(PORT_OUTPUT, outputs);
  module.hookSlots.clear();
  module.identity.hookSlotCount = static_cast<uint32_t>(hooks.size());
  module.AllocHookSlots(static_cast<uint32_t>(hooks.size()));
  for (uint32_t k = 0; k < hooks.size(); ++k) module.CreateHookSlot(hooks[k].kind, k, hooks[k].group);
}

void FollowUnplayed(TModule& module, std::span<const bool> played) {
  for (size_t k = 0; k < played.size(); ++k) {
    TMod_CPORT& port = *module.controlPorts[k];
    // Jumping a gain that did play would cut its ramp short; ports without an envelope are
    // skipped.
    if (!played[k] && port.envelope) port.envelope->SetValue(port.Value());
  }
}

}  // namespace kd::mixers
