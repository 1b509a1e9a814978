// What the drive and stereo modules need of the core in tests: the conversion unit's gain tables and port
// registration, served as the core serves them at run time; and a module's settings set as a loaded file sets
// them.
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_requests.h"
#include "framework/module.h"
#include "modules/module_catalogue.h"
#include "support/base/rt_guard.h"
#include "support/dsp/table_host.h"
#include "support/framework/block_rig.h"

namespace kd::test {

class DriveHost {
 public:
  DriveHost() {
    tables.callback.Serve(CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    tables.callback.Serve(CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
  }
  const CoreCallback& callback() const { return tables.callback; }
  // A module of the catalogue's class `id`; throws when the catalogue has no such class.
  std::unique_ptr<TModule> Make(std::string_view id) const {
    const MODULE_CLASS* row = FindModuleClass(id);
    if (!row) throw std::invalid_argument("no module class " + std::string(id));
    return row->make(callback(), row->variant);
  }

  TableHost tables;
};

// A port's value and its envelope's, with no ramp: what a full-state load does.
inline void Settle(TModule& module, uint32_t port, float value) {
  TMod_CPORT& p = *module.controlPorts[port];
  p.SetValue(ControlValue::FromFloat(value));
  if (p.envelope) p.envelope->SetValue(p.Value());
}

// A parameter's value at a fraction of its value range.
inline float Between(const TMod_CPORT& port, float fraction) {
  const float low = port.curveLower.AsFloat(), high = port.curveUpper.AsFloat();
  return low + fraction * (high - low);
}

inline bool IsParameter(const TModule& module, uint32_t k) {
  return module.controlPorts[k].get() != module.cutPort;
}

// A port's value at a fraction of its range; a switch is off below the middle and on from it.
inline ControlValue ValueBetween(const TMod_CPORT& port, float fraction) {
  return port.type == CPT_SWITCH ? ControlValue::FromUInt(fraction >= 0.5f ? 1 : 0)
                                 : ControlValue::FromFloat(Between(port, fraction));
}

// Port `k` and its envelope at a fraction of its range, with no ramp.
inline void SettleAt(TModule& module, uint32_t k, float fraction) {
  TMod_CPORT& port = *module.controlPorts[k];
  port.SetValue(ValueBetween(port, fraction));
  if (port.envelope) port.envelope->SetValue(port.Value());
}

// Renders `frames` of signal(t) (the same on every input) in blocks of `block`, with every parameter moved
// at frame 450 from 30 % to 70 % of its range; answers the outputs one after the other, and counts in
// `failures` the blocks whose Process did not answer 0. A block allocates nothing, frees nothing and takes no
// lock.
template <typename Signal>
std::vector<std::vector<float>> RenderMoving(TModule& module, uint32_t rate, uint32_t block, uint32_t frames,
                                             Signal&& signal, int& failures) {
  for (uint32_t k = 0; k < module.controlPorts.size(); ++k) {
    if (IsParameter(module, k)) Settle(module, k, Between(*module.controlPorts[k], 0.3f));
  }
  BlockRig rig(module, rate, block);
  std::vector<std::vector<float>> out(module.audioOutputs.size());
  for (uint32_t start = 0; start < frames; start += block) {
    for (uint32_t n = 0; n < module.audioInputs.size(); ++n) {
      for (uint32_t i = 0; i < block; ++i) rig.Input(n)[i] = signal(start + i);
    }
    if (start <= 450 && 450 < start + block) {
      for (uint32_t k = 0; k < module.controlPorts.size(); ++k) {
        TMod_CPORT& port = *module.controlPorts[k];
        if (IsParameter(module, k)) rig.Post(port, 450 - start, ControlValue::FromFloat(Between(port, 0.7f)));
      }
    }
    int result = 0;
    {
      RtGuard guard;
      result = rig.Step();
    }
    failures += result != 0 ? 1 : 0;
    for (uint32_t n = 0; n < out.size(); ++n) {
      out[n].insert(out[n].end(), rig.Output(n).begin(), rig.Output(n).end());
      out[n].resize(std::min<size_t>(out[n].size(), frames));
    }
  }
  return out;
}

}  // namespace kd::test
