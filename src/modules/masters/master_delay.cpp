// Delay compensation of the master's patch: each path is aligned to the longest one into the same input by
// retards inserted before it, and the event delays follow. GUI thread, audio stopped.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "framework/connectors/retard.h"
#include "modules/masters/master.h"
#include "modules/masters/master_log.h"
#include "modules/masters/master_ports.h"
#include "modules/vst/vst_module.h"

namespace {

using kd::masters::IsConnected;

constexpr size_t npos = TZN_PatchList::npos;

// The delay is signed, since a module's compensation can fall below zero.
void SetEventDelay(TModule& module, int32_t delay) {
  for (const auto& port : module.controlPorts) {
    if (port) port->eventDelay = delay;
  }
  for (const auto& port : module.notePorts) {
    if (port) port->eventDelay = delay;
  }
}

}  // namespace

int TMaster::TracePatchDelay() {
  // Works forwards from the engine inputs and the unfed sources, aligns the master's outputs last,
  // then hands the resulting delays to the event ports. In this pass a set mark means that the
  // element's pathDelay is final.
  try {
    LogMasterInfo("PATCH DELAY TRACING");
    // The reset covers the whole document, so a module that has dropped out of the patch does not
    // keep the delay of an earlier trace.
    for (const auto& element : *docModules) {
      if (!element->module) continue;
      element->module->identity.patchDelay = 0;
      SetEventDelay(*element->module, 0);
      if (element->module->presets) element->module->presets->eventDelay = 0;
    }
    for (const auto& element : *patchModules) {
      element->mark = 0;
      element->pathDelay = 0;
    }
    for (uint32_t i = 0; i < inputPorts.size(); ++i) {
      if (!IsConnected(inputPorts, i)) continue;
      for (size_t k = 0; k < patchIndex_.CountOutOf(0, i); ++k) {
        const size_t n = patchIndex_.OutOf(0, i)[k];
        AlignPathDelay(n);
      }
    }
    // Goes by index and reads the count afresh, because AlignPathDelay can append retards to this
    // list while the loop runs.
    for (size_t e = 0; e < patchModules->Count(); ++e) {
      MODLIST_ELEM& element = patchModules->At(e);
      TModule* module = element.module;
      if (!module || module->identity.kind != MODULE_SOURCE) continue;
      // A source with a connected input is aligned as a receiver, when its feeder's links are
      // followed.
      if (std::any_of(module->audioInputs.begin(), module->audioInputs.end(),
                      [](const auto& port) { return port && port->Connected(); }))
        continue;
      element.mark = 1;
      const uint32_t uid = module->identity.uniqueId;
      for (uint32_t j = 0; j < module->audioOutputs.size(); ++j) {
        for (size_t k = 0; k < patchIndex_.CountOutOf(uid, j); ++k) {
          const size_t n = patchIndex_.OutOf(uid, j)[k];
          AlignPathDelay(n);
        }
      }
    }

    // The delay at the master: the longest path into any of its connected inputs.
    auto feederDelay = [&](uint32_t input) -> std::optional<uint32_t> {
      // No link gives no value, which leaves the output out of the comparison; a direct link from
      // an engine input counts as a path of delay 0 and does get aligned.
      const size_t n = patchIndex_.FirstInto(0, input);
      if (n == npos) return std::nullopt;
      const uint32_t feeder = patchLinks->At(n).destUid;
      if (feeder == 0) return 0u;
      const MODLIST_ELEM* element = PatchElem(feeder);
      return element ? element->pathDelay : 0u;
    };
    uint32_t total = 0;
    for (uint32_t i = 0; i < outputPorts.size(); ++i) {
      if (!IsConnected(outputPorts, i)) continue;
      if (auto delay = feederDelay(i)) total = std::max(total, *delay);
    }
    if (total != 0) {
      for (uint32_t i = 0; i < outputPorts.size(); ++i) {
        if (!IsConnected(outputPorts, i)) continue;
        const auto delay = feederDelay(i);
        if (!delay || *delay == total) continue;
        // With outputs arriving at 256 and 64 samples, total is 256 and the second output gets a
        // retard of 192.
        const uint32_t retard = InsertRetard(total - *delay, 0, i);
        if (retard == 0) return 1;
        MODLIST_ELEM* element = PatchElem(retard);
        element->pathDelay = total;
        element->mark = 1;
      }
    }
    for (const auto& element : *patchModules) {
      if (!element->module) continue;
      // pathDelay includes the module's own latency, while events must meet the audio at its
      // input: a path of 300 with a latency of 100 delays them by 200. Signed 64-bit arithmetic
      // keeps a latency above the path delay from wrapping.
      const auto compensation =
          static_cast<int32_t>(static_cast<int64_t>(element->pathDelay) - element->module->identity.latency);
      SetEventDelay(*element->module, compensation);
      // A plug-in that loads its presets as chunks acts on the presets event itself; recalled as
      // parameters, a preset goes out through the control ports, which are delayed already.
      if (auto* plugin = dynamic_cast<TModule_VST*>(element->module);
          plugin && plugin->presets && plugin->presetsMode != VST_PRESETS_PARAMETERS)
        plugin->presets->eventDelay = compensation;
      element->module->identity.patchDelay = element->pathDelay;
    }
    for (const auto& port : controlPorts) {
      if (port) port->eventDelay = static_cast<int32_t>(total);
    }
    TDELWIN::LogInfoF(LOG_GENERAL, "[MASTER] TOTAL PATCH DELAY : %u SAMPLES", total);
    // A value other than zero makes Connect trace the wires and build the order again, which gives
    // the inserted retards their rings and buffers.
    patchDelay = total;
    TDELWIN::LogInfo("[OK] PATCH DELAY TRACE COMPLETE");
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER PATCH DELAY TRACE");
    return 1;
  }
}

// Aligns the receiver of a link, then goes on to whatever that module feeds. The result 1 means
// that a feeder is not final yet; callers ignore it, as the walk returns here from that feeder.
int TMaster::AlignPathDelay(size_t link) {
  const uint32_t uid = patchLinks->At(link).srcUid;
  if (uid == 0) return 0;
  MODLIST_ELEM* element = PatchElem(uid);
  if (!element || !element->module || element->mark) return 0;
  TModule& module = *element->module;
  const auto inputs = static_cast<uint32_t>(module.audioInputs.size());

  for (uint32_t j = 0; j < inputs; ++j) {
    const size_t n = patchIndex_.FirstInto(uid, j);
    if (n == npos) continue;
    const uint32_t feeder = patchLinks->At(n).destUid;
    if (feeder == 0) continue;
    const MODLIST_ELEM* feeding = PatchElem(feeder);
    if (!feeding) continue;
    if (!feeding->mark) {
      // Reached again once that feeder is aligned.
      element->pathDelay = 0;
      return 1;
    }
    element->pathDelay = std::max(element->pathDelay, feeding->pathDelay);
  }
  // The longest arrival is known now, so shorter ones can be held back. Inputs arriving at 100 and
  // 40 give the second a retard of 60, and a module latency of 20 then makes the path 120.
  for (uint32_t j = 0; j < inputs; ++j) {
    const size_t n = patchIndex_.FirstInto(uid, j);
    if (n == npos) continue;
    const uint32_t feeder = patchLinks->At(n).destUid;
    const MODLIST_ELEM* feeding = feeder == 0 ? nullptr : PatchElem(feeder);
    const uint32_t arriving = feeding ? feeding->pathDelay : 0;
    if (arriving == element->pathDelay) continue;
    const uint32_t retard = InsertRetard(element->pathDelay - arriving, uid, j);
    if (retard == 0) continue;
    MODLIST_ELEM* inserted = PatchElem(retard);
    // The retard's path delay already contains its own delay, and the mark keeps a later walk from
    // adding it again.
    inserted->pathDelay = element->pathDelay;
    inserted->mark = 1;
  }
  element->pathDelay += module.identity.latency;
  // Must be set before the recursion, because the receivers test this mark to see whether their
  // feeder is final.
  element->mark = 1;
  for (uint32_t j = 0; j < module.audioOutputs.size(); ++j) {
    for (size_t k = 0; k < patchIndex_.CountOutOf(uid, j); ++k) {
      const size_t n = patchIndex_.OutOf(uid, j)[k];
      AlignPathDelay(n);
    }
  }
  return 0;
}

// Puts the retard between an input and its present feeder. The old link is looked up and turned to
// the retard before the new one is appended, so the lookup cannot return the new link. Returns 0
// on failure, which no connector has as its uid.
uint32_t TMaster::InsertRetard(uint32_t delay, uint32_t receiver, uint32_t input) {
  try {
    const uint32_t uid =
        AddConnector(std::make_unique<TModule_RETARD>(hostCallback, delay), ++retardCount, "AUDIORETARD");
    if (const size_t n = patchIndex_.FirstInto(receiver, input); n != npos) Reroute(n, uid, 0);
    AppendPatchLink(receiver, input, uid, 0);
    return uid;
  } catch (...) {
    return 0;
  }
}
