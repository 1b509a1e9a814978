// Building the master's patch: power and wire tracing, buses and the execution order. GUI thread, audio
// stopped.
#include <algorithm>
#include <memory>
#include <string>

#include "base/log.h"
#include "framework/connectors/bus.h"
#include "midi/patch_links.h"
#include "modules/masters/master.h"
#include "modules/masters/master_log.h"
#include "modules/masters/master_ports.h"

namespace {

using kd::masters::IsConnected;
using kd::masters::SetConnected;

constexpr size_t npos = TZN_PatchList::npos;

// Ring levels compare with "none" below everything.
uint32_t HigherRing(uint32_t a, uint32_t b) {
  // With one side none the other wins, so none and 3 give 3; the result is none just when both
  // are.
  if (a == ZN_NONE) return b;
  if (b == ZN_NONE) return a;
  return std::max(a, b);
}

void ClearConnections(TModule& module) {
  for (auto* ports : {&module.audioInputs, &module.audioOutputs}) {
    for (const auto& port : *ports) {
      if (port) port->SetConnected(false);
    }
  }
}

// The lines that a module's block reads first besides the module's own first: those the module names itself,
// else its second, the last of its base, where the cut port's fade keeps its block and its own state begins
// (unless the block reads neither), its presets port, its list of control ports and the first of them.
void NoteWarmLines(EXEC_NODE& node, const TModule& module) {
  // A module that names its lines replaces the default choice altogether. Entries beyond its count
  // are set to null, and the min keeps a larger count from running past the array.
  if (const uint32_t named = module.BlockLines(node.warm, EXEC_NODE::kWarmLines)) {
    for (uint32_t n = std::min(named, EXEC_NODE::kWarmLines); n < EXEC_NODE::kWarmLines; ++n)
      node.warm[n] = nullptr;
    return;
  }
  const auto* base = reinterpret_cast<const char*>(&module);
  node.warm[0] = base + 64;
  node.warm[1] = module.cutPort || module.HasOwnBlockState() ? base + sizeof(TModule) - 64 : nullptr;
  node.warm[2] = module.presets.get();
  node.warm[3] = module.controlPorts.data();
  node.warm[4] = module.controlPorts.empty() ? nullptr : module.controlPorts.front().get();
}

// Gives the sequencer's method the plain function form that a hook needs. The cast is unchecked,
// so the hook's data must be the PatchEventLink itself.
int PresetsLinksStep(void* sequencer, const AUDIO_TOKEN& token) {
  return static_cast<PatchEventLink*>(sequencer)->ProcessPresetsLinks(token);
}

}  // namespace

// Returns null for a uid outside the patch. The master is not entered here, so callers handle uid
// 0 before asking.
MODLIST_ELEM* TMaster::PatchElem(uint32_t uid) const {
  const auto found = patchElems_.find(uid);
  return found == patchElems_.end() ? nullptr : found->second;
}

void TMaster::AddPatchModule(TModule& module, uint32_t type, const std::string& class_name,
                             uint32_t class_id) {
  const uint32_t uid = module.identity.uniqueId;
  // Adding a module twice has no effect, so one that is both reached by the probe and self-powered
  // is listed once.
  if (patchElems_.contains(uid)) return;
  patchModules->AddModule(&module, type, class_name, class_id);
  patchElems_[uid] = &patchModules->At(patchModules->Count() - 1);
  // Keeps the highest uid in the patch, from which ConnectorUid derives a free one.
  maxUid_ = std::max(maxUid_, uid);
}

// Moves the receiving end of a link and leaves its feeder and its position in the list alone. The
// former end is saved first, because the index needs it to find the entry to move.
void TMaster::Reroute(size_t position, uint32_t receiver, uint32_t input) {
  PATCH_LINK& link = patchLinks->At(position);
  const uint32_t uid = link.srcUid, pin = link.srcPin;
  link.srcUid = receiver;
  link.srcPin = input;
  patchIndex_.Rerouted(*patchLinks, position, uid, pin);
}

void TMaster::AppendPatchLink(uint32_t receiver, uint32_t input, uint32_t feeder, uint32_t output) {
  patchLinks->CreateLink(receiver, input, feeder, output);
  patchIndex_.Appended(*patchLinks);
}

// The maximum starts at 9 for each patch, so connectors begin at 10 or above. If the highest uid
// is 27 the next connector gets 28, and adding it raises the maximum, so the one after gets 29.
uint32_t TMaster::ConnectorUid() const { return maxUid_ + 1; }

// Goes from the input back to the output that feeds it and counts that output's links. An input
// nobody feeds gives false.
bool TMaster::FeedsExactlyOneLink(uint32_t receiver, uint32_t input) const {
  const size_t link = patchIndex_.FirstInto(receiver, input);
  if (link == npos) return false;
  const PATCH_LINK& feeding = patchLinks->At(link);
  return patchIndex_.CountOutOf(feeding.destUid, feeding.destPin) == 1;
}

// Output n can share just with input n. If the feeder had a second receiver, writing into the
// shared buffer would change what that receiver reads.
bool TMaster::OutputInPlace(const TModule& module, uint32_t output) const {
  return module.identity.inPlace && output < module.audioInputs.size() &&
         IsConnected(module.audioInputs, output) && FeedsExactlyOneLink(module.identity.uniqueId, output);
}

// Pre-connect.

uint32_t TMaster::PreConnect() {
  // The steps build on each other: power tracing makes the patch lists, wire tracing gives their
  // elements rings and counts buffers, and the execution order sorts by those rings.
  try {
    LogMasterInfo("PRE-CONNECTING AUDIO PATCH...");
    patchDelay = 0;
    if (TracePower(false) != 0) {
      TDELWIN::LogError("POWER TRACE ERROR");
      return 1;
    }
    if (patchModules) {
      // The result is passed on as it is, since ZN_NONE, for a patch in which nothing got a ring,
      // differs from the 1 of an error.
      if (const uint32_t result = TraceWires(); result != 0) {
        LogMasterInfo("WIRE TRACE ERROR");
        Disconnect();
        return result;
      }
    }
    engineInputsUsed = std::any_of(inputPorts.begin(), inputPorts.end(),
                                   [](const auto& port) { return port && port->Connected(); });
    if (BuildExecutionOrder() != 0) {
      TDELWIN::LogError("ORDERED LIST CREATION");
      Disconnect();
      return 1;
    }
    TDELWIN::LogInfo("[OK] AUDIO PATCH PRE-CONNECTED");
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER PRE-CONNECT");
    return 1;
  }
}

int TMaster::TracePower(bool probe_only) {
  // Walks backwards from the master's outputs and keeps what a source or an engine input feeds.
  // With probe_only set, it changes the marks but leaves the patch lists and the ports'
  // connections as they were.
  try {
    LogMasterInfo(probe_only ? "POWER PROBING" : "POWER TRACING");
    if (!docModules || !docLinks) throw std::logic_error("no document lists");
    if (!probe_only) {
      // The maps refer to elements and positions of the former lists, so they are emptied together
      // with them.
      patchModules = std::make_unique<TZN_ModuleList>();
      patchLinks = std::make_unique<TZN_PatchList>();
      patchElems_.clear();
      patchIndex_.Clear();
      maxUid_ = 9;
    }
    // Both lookups serve ProbePower during this walk and are emptied after it.
    docIndex_.Build(*docLinks);
    docElems_.clear();
    for (const auto& element : *docModules) {
      if (element->module) docElems_[element->module->identity.uniqueId] = element.get();
    }
    for (const auto& element : *docModules) {
      if (!probe_only && element->module) {
        ClearConnections(*element->module);
        element->execIndex = ZN_NONE;
      }
      // On an element the mark means powered, on a link it means dead. The master starts out
      // marked.
      element->mark = element->module == this ? 1 : 0;
    }
    for (const auto& link : *docLinks) link->mark = 0;
    if (!probe_only) {
      for (const auto& port : patchOutputPorts) {
        if (port) port->SetConnected(false);
      }
    }

    for (size_t n = 0; n < docLinks->Count(); ++n) {
      PATCH_LINK& link = docLinks->At(n);
      if (link.srcUid != 0 || link.mark != 0 || link.srcPin >= outputPorts.size()) continue;
      if (ProbePower(link, probe_only) == 0) {
        if (probe_only) continue;
        SetConnected(outputPorts, link.srcPin, true);
        SetConnected(patchOutputPorts, link.srcPin, true);
        // The patch gets a copy, so buses and retards can later reroute it without touching the
        // document's link.
        patchLinks->AppendLink(TZN_PatchList::CloneLink(link));
      } else {
        link.mark = 1;
      }
    }

    // These modules run without a path to an output, so they join the patch whatever the walk
    // found.
    for (const auto& element : *docModules) {
      if (!element->module || element->module == this || !element->module->identity.selfPowered) continue;
      element->mark = 1;
      // A self-powered module that the probe reached is in the list already.
      if (!probe_only) AddPatchModule(*element->module, element->type, element->className, element->classId);
    }

    docIndex_.Clear();
    docElems_.clear();
    // The walk appended links straight to the list, so the index is built here in one go. From now
    // on Reroute and AppendPatchLink keep it in step.
    if (!probe_only) patchIndex_.Build(*patchLinks);
    if (probe_only) {
      TDELWIN::LogInfo("[OK] POWER PROBE COMPLETE");
      return 0;
    }
    LogMasterInfo("PATCH OPTIMIZATION #1");
    // One is taken off for the master, which stands in the document's list but not in the patch's.
    // With 12 modules in the document and 8 in the patch, 3 are inactive.
    const size_t inactive = docModules->Count() - patchModules->Count() - 1;
    if (inactive != 0) TDELWIN::LogInfoF(LOG_GENERAL, "[OK] FOUND %zu INACTIVE MODULE(S)", inactive);
    const size_t links = docLinks->Count() - patchLinks->Count();
    if (links != 0) TDELWIN::LogInfoF(LOG_GENERAL, "[OK] AND %zu INACTIVE LINKS", links);
    TDELWIN::LogInfo("[OK] POWER TRACE COMPLETE");
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER POWER TRACE");
    return 1;
  }
}

// Returns 0 when the feeding end of the link has power and 1 when it has none. An engine input or
// a source has it by itself; a processor needs at least one powered link into it.
int TMaster::ProbePower(const PATCH_LINK& link, bool probe_only) {
  try {
    if (link.destUid == 0) {
      if (link.destPin >= inputPorts.size()) return 1;
      if (!probe_only) SetConnected(inputPorts, link.destPin, true);
      return 0;
    }
    const auto found = docElems_.find(link.destUid);
    MODLIST_ELEM* element = found == docElems_.end() ? nullptr : found->second;
    if (!element || !element->module) return 1;
    TModule& feeder = *element->module;
    if (link.destPin >= feeder.audioOutputs.size()) return 1;
    // A feeder found powered before is not walked again, so its links are copied once.
    if (element->mark) return 0;
    const uint32_t kind = feeder.identity.kind;
    if (kind != MODULE_SOURCE && kind != MODULE_PROCESSOR && kind != MODULE_MISSING) return 1;

    auto append = [&] {
      if (!probe_only) AddPatchModule(feeder, element->type, element->className, element->classId);
    };
    // A source is marked before its inputs are followed, so a path leading back to it ends at the
    // mark. The links into it are still traced.
    if (kind == MODULE_SOURCE) {
      element->mark = 1;
      append();
    }
    const uint32_t uid = feeder.identity.uniqueId;
    for (const size_t n : docIndex_.IntoModule(uid)) {
      PATCH_LINK& arriving = docLinks->At(n);
      if (arriving.mark != 0 || arriving.srcPin >= feeder.audioInputs.size()) continue;
      if (ProbePower(arriving, probe_only) == 0) {
        if (kind != MODULE_SOURCE) element->mark = 1;
        if (!probe_only) {
          patchLinks->AppendLink(TZN_PatchList::CloneLink(arriving));
          SetConnected(feeder.audioInputs, arriving.srcPin, true);
        }
      } else {
        if (!probe_only) SetConnected(feeder.audioInputs, arriving.srcPin, false);
        arriving.mark = 1;
      }
    }
    if (kind == MODULE_SOURCE) return 0;
    if (!element->mark) return 1;
    // A processor joins the list after the walk through its feeders.
    append();
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER POWER TRACE");
    return 1;
  }
}

uint32_t TMaster::TraceWires() {
  // A module's ring is one above its highest feeder's, which puts feeders first when sorted. The
  // trace starts from cleared marks, rings and buffer counts, so it can run again after retards
  // have been inserted.
  try {
    LogMasterInfo("WIRE TRACING");
    maxRing = ZN_NONE;
    ownBufferCount = inPlaceCount = 0;
    for (const auto& element : *patchModules) {
      element->mark = 0;
      element->ringLevel = ZN_NONE;
    }
    // These get a ring from their kind rather than from their links, and the mark makes TraceWire
    // pass them by. The late ring stays out of maxRing, as the execution order admits it
    // separately.
    for (const auto& element : *patchModules) {
      const TModule* module = element->module;
      if (!module || !module->identity.selfPowered || module->identity.kind == MODULE_MISSING) continue;
      element->mark = 1;
      element->ringLevel = MapPortKind(module->identity.kind);
      if (element->ringLevel < kLateRing) maxRing = HigherRing(maxRing, element->ringLevel);
    }
    for (uint32_t i = 0; i < inputPorts.size(); ++i) {
      if (!IsConnected(inputPorts, i)) continue;
      // One connected engine input is enough to raise maxRing to the master's ring, which makes
      // BuildExecutionOrder give the master a step.
      maxRing = HigherRing(maxRing, kMasterRing);
      for (size_t k = 0; k < patchIndex_.CountOutOf(0, i); ++k) {
        const size_t n = patchIndex_.OutOf(0, i)[k];
        if (TraceWire(n) != 0) return 1;
      }
    }
    // By index, because TraceWire can append buses to this list during the loop.
    for (size_t e = 0; e < patchModules->Count(); ++e) {
      MODLIST_ELEM& element = patchModules->At(e);
      TModule* module = element.module;
      if (!module || module->identity.kind != MODULE_SOURCE || module->identity.selfPowered) continue;
      if (std::any_of(module->audioInputs.begin(), module->audioInputs.end(),
                      [](const auto& port) { return port && port->Connected(); }))
        continue;
      element.ringLevel = kSourceRing;
      element.mark = 1;
      maxRing = HigherRing(maxRing, kSourceRing);
      const uint32_t uid = module->identity.uniqueId;
      for (uint32_t j = 0; j < module->audioOutputs.size(); ++j) {
        SetConnected(module->audioOutputs, j, false);
        for (size_t k = 0; k < patchIndex_.CountOutOf(uid, j); ++k) {
          const size_t n = patchIndex_.OutOf(uid, j)[k];
          if (TraceWire(n) != 0) return 1;
          SetConnected(module->audioOutputs, j, true);
        }
        // An unfed source has no input buffer to share, so each of its connected outputs needs its
        // own.
        if (IsConnected(module->audioOutputs, j)) ++ownBufferCount;
      }
    }
    // Runs after the modules are traced, so the bus finds its feeders' rings set. Three modules
    // into one output become a bus with three inputs and a single link onwards.
    for (uint32_t i = 0; i < outputPorts.size(); ++i) {
      if (!IsConnected(outputPorts, i)) continue;
      const uint32_t arriving = patchIndex_.CountInto(0, i);
      if (arriving <= 1) continue;
      const uint32_t bus = InsertBus(arriving, 0, i);
      if (bus == 0) return 1;
      if (TraceWire(patchIndex_.FirstInto(bus, 0)) != 0) return 1;
    }
    TDELWIN::LogInfo("[OK] WIRE TRACE COMPLETE");
    return maxRing == ZN_NONE ? ZN_NONE : 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER WIRE TRACE");
    return 1;
  }
}

// Settles the receiver of a link: its ring from its inputs, then its outputs and the modules
// behind them. It also returns 0 when it has to wait for a feeder.
int TMaster::TraceWire(size_t link) {
  try {
    const uint32_t uid = patchLinks->At(link).srcUid;
    if (uid == 0) return 0;
    MODLIST_ELEM* element = PatchElem(uid);
    if (!element || !element->module || element->mark) return 0;
    TModule& module = *element->module;

    for (uint32_t j = 0; j < module.audioInputs.size(); ++j) {
      const uint32_t arriving = patchIndex_.CountInto(uid, j);
      if (arriving == 0) {
        SetConnected(module.audioInputs, j, false);
      } else if (arriving == 1) {
        const uint32_t feeder = patchLinks->At(patchIndex_.FirstInto(uid, j)).destUid;
        if (feeder == 0) {
          element->ringLevel = HigherRing(element->ringLevel, kFirstFedRing);
        } else {
          const MODLIST_ELEM* feeding = PatchElem(feeder);
          if (!feeding || feeding->ringLevel == ZN_NONE) {
            // Traced again once the feeder has its level.
            element->ringLevel = ZN_NONE;
            return 0;
          }
          // Feeders in rings 3 and 5 put the module in ring 6.
          element->ringLevel = HigherRing(element->ringLevel, feeding->ringLevel + 1);
        }
        maxRing = HigherRing(maxRing, element->ringLevel);
        SetConnected(module.audioInputs, j, true);
      } else if (module.identity.kind != MODULE_CONNECTOR) {
        // Reached again through the bus's output.
        const uint32_t bus = InsertBus(arriving, uid, j);
        if (bus == 0) return 1;
        // Tracing the bus follows its output back to this module, which now has a single link at
        // input j. That inner call completes the module, so this one must not go on.
        return TraceWire(patchIndex_.FirstInto(bus, 0));
      }
    }

    for (uint32_t j = 0; j < module.audioOutputs.size(); ++j) {
      SetConnected(module.audioOutputs, j, false);
      for (size_t k = 0; k < patchIndex_.CountOutOf(uid, j); ++k) {
        const size_t n = patchIndex_.OutOf(uid, j)[k];
        if (TraceWire(n) != 0) return 1;
        SetConnected(module.audioOutputs, j, true);
      }
      if (!IsConnected(module.audioOutputs, j)) continue;
      // Must come after the loop over the inputs, since sharing depends on the connected flags set
      // there.
      if (OutputInPlace(module, j)) {
        ++inPlaceCount;
      } else {
        ++ownBufferCount;
      }
    }
    if (element->ringLevel != ZN_NONE) element->mark = 1;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER WIRE TRACE");
    return 1;
  }
}

uint32_t TMaster::AddConnector(std::unique_ptr<TModule> connector, uint32_t number, const char* class_name) {
  const uint32_t uid = ConnectorUid();
  // The uid has to be set before AddPatchModule, which files the module under it. The patch list
  // holds a plain pointer, and connectors_ keeps the object alive.
  connector->identity.uniqueId = uid;
  connector->identity.name += std::to_string(number);
  AddPatchModule(*connector, MODLIST_INTERNAL, class_name, ZN_NONE);
  connectors_.push_back(std::move(connector));
  return uid;
}

uint32_t TMaster::InsertBus(uint32_t inputs, uint32_t receiver, uint32_t input) {
  try {
    const uint32_t uid =
        AddConnector(std::make_unique<TModule_BUS>(hostCallback, inputs), ++busCount, "AUDIOBUS");
    // This has to be a copy: each Reroute below takes a link away from this input and changes the
    // index being read.
    const std::vector<size_t> arriving = patchIndex_.Into(receiver, input);
    uint32_t next = 0;
    for (const size_t n : arriving) Reroute(n, uid, next++);
    // Appended after the rerouting, this is the one link left into the input, so the receiver sees
    // a single feeder.
    AppendPatchLink(receiver, input, uid, 0);
    return uid;
  } catch (...) {
    return 0;
  }
}

int TMaster::BuildExecutionOrder() {
  TDELWIN::LogInfoF(LOG_GENERAL, "[MASTER] ORDER %u PATCH", maxRing);
  // Needs the engine stopped. It also releases the hooks that modules had added to this chain.
  FreeChain(execChain);
  execOrder_.clear();
  uint32_t index = 0;
  EXEC_NODE* tail = nullptr;
  auto append = [&](TModule* module, HookRoutine hook) {
    auto node = std::make_unique<EXEC_NODE>();
    node->module = module;
    node->hook = hook;
    if (module) {
      NoteWarmLines(*node, *module);
      const auto& ports = module->controlPorts;
      node->warmsEnvelope = !ports.empty() && ports.front() && ports.front()->envelope;
    }
    LinkAfter(execChain, tail, node.get());
    tail = node.get();
    nodes_.push_back(std::move(node));
  };

  std::vector<MODLIST_ELEM*> order;
  if (patchModules) {
    for (const auto& element : *patchModules) {
      const uint32_t ring = element->ringLevel;
      // The master's ring is left out because placeMaster adds the master itself. An element
      // without a ring fails the next test and gets no place.
      if (!element->module || ring == kMasterRing) continue;
      if (ring == kLateRing || (maxRing != ZN_NONE && ring <= maxRing)) order.push_back(element.get());
    }
  }
  // Rings upwards, the late ring last; within a ring by falling weight, in list order.
  std::stable_sort(order.begin(), order.end(), [](const MODLIST_ELEM* a, const MODLIST_ELEM* b) {
    if (a->ringLevel != b->ringLevel) return a->ringLevel < b->ringLevel;
    return a->module->identity.executionWeight > b->module->identity.executionWeight;
  });

  // With maxRing none or below the master's ring, the master gets no step and counts as placed
  // from the start.
  bool masterPlaced = maxRing == ZN_NONE || maxRing < kMasterRing;
  auto placeMaster = [&] {
    // The presets links run as a hook directly before the master's step. The hook takes no
    // execution index of its own.
    if (eventSequencer) append(nullptr, HookRoutine{PresetsLinksStep, eventSequencer});
    identity.executionWeight = index++;
    append(this, {});
    masterPlaced = true;
  };
  for (MODLIST_ELEM* element : order) {
    // The master goes in before the first module of a higher ring, so the modules that its inputs
    // feed run after it.
    if (!masterPlaced && element->ringLevel > kMasterRing) placeMaster();
    element->execIndex = index++;
    execOrder_.push_back(element);
    // A module that is never executed still has an index and a place in execOrder_, so
    // OptimizeBuffers gives it buffers, but no step runs it unless it is in the late ring.
    if (element->ringLevel == kLateRing || !element->module->identity.neverExecuted)
      append(element->module, {});
  }
  // No module lies above the master's ring, so the master becomes the last step.
  if (!masterPlaced) placeMaster();
  return 0;
}
