// The master's construction, the per-block execution of the patch, power, performance mode,
// disconnect, XML state and the feedback test.
#include "modules/masters/master.h"

#include <tinyxml.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "midi/patch_links.h"
#include "modules/masters/master_log.h"
#include "platform/floating_point.h"

namespace {}  // namespace

TMaster::TMaster(const MASTER_CONSTRUCTION& record)
    : TModule(record.coreCallback),
      masterCallback(record.masterCallback),
      eventSequencer(record.eventSequencer),
      metaSequencer(record.metaSequencer),
      hookPool_(std::make_unique<EXEC_NODE[]>(kHookPoolSize)) {
  identity.kind = MODULE_MASTER;
  identity.ownPanelWidth = identity.panelWidth = 4;
  identity.ownPanelHeight = identity.panelHeight = 2;
  identity.uniqueId = 0;
}

TMaster::~TMaster() {
  if (patchModules) Disconnect();
  FreeChain(inputHooks);
  FreeChain(execChain);
  FreeChain(outputHooks);
  inputPanel.reset();
  patchOutputPorts.clear();
  audioInputs.clear();
  audioOutputs.clear();
  identity.audioInputCount = identity.audioOutputCount = 0;
}

void TMaster::SetPatchLists(TZN_ModuleList* modules, TZN_PatchList* links) {
  docModules = modules;
  docLinks = links;
}

void TMaster::AllocInputPorts(uint32_t count) {
  if (!inputPorts.empty() || count == 0) throw std::logic_error("invalid call");
  inputPorts.resize(count);
}

void TMaster::AllocOutputPorts(uint32_t count) {
  if (!outputPorts.empty() || !patchOutputPorts.empty() || count == 0) throw std::logic_error("invalid call");
  outputPorts.resize(count);
  patchOutputPorts.resize(count);
}

void TMaster::CreateMasterHookSlot(uint32_t kind, uint32_t index, uint32_t group) {
  if (hookSlots.empty()) throw std::logic_error("invalid call");
  // The sound-card inputs are the master's outputs, and the reverse.
  if (kind == HOOK_INPUTS) {
    CreateHookSlot(HOOK_OUTPUTS, index, group);
  } else if (kind == HOOK_OUTPUTS) {
    CreateHookSlot(HOOK_INPUTS, index, group);
  } else {
    throw std::logic_error("invalid call");
  }
  if (MONITOR_HOOK_SLOT* slot = index < hookSlots.size() ? hookSlots[index].get() : nullptr) {
    slot->kind = kind;
    if (group == kAllPorts) slot->name = kind == HOOK_INPUTS ? "All inputs" : "All outputs";
  }
}

std::string TMaster::GetAltSmallBitmapName() const { return identity.smallBitmap + "_ALT"; }

void TMaster::SetSyncLocks(bool midi_clock_in, bool midi_timecode_in, bool midi_control_in) {
  if (auto* output = dynamic_cast<MasterPanel*>(panel.get()))
    output->SetSyncLocks(midi_clock_in, midi_timecode_in, midi_control_in);
}

uint32_t TMaster::MapPortKind(uint32_t kind) {
  switch (kind) {
    case 1:
      return 4;
    case 2:
      return 5;
    case 3:
    case 4:
    case 9:
      return 6;
    case 5:
    case 6:
      return 3;
    case 7:
      return 2;
    case 8:
      return kLateRing;
    default:
      return ZN_NONE;
  }
}

// Hooks.

int TMaster::PreProcessClock(const AUDIO_TOKEN& token) {
  return metaSequencer ? metaSequencer->PreProcessClock(token) : 0;
}

int TMaster::PostProcessClock(const AUDIO_TOKEN& token) {
  return metaSequencer ? metaSequencer->PostProcessClock(token) : 0;
}

// Execution.

namespace {

// Brings what the modules a few steps on read into the cache while the running one works: the step four on,
// the module and the lines that the step three on names, then, for the next step, the first line of its
// first control port's envelope, found through lines warmed two steps before. Only hints, a few instructions
// a step.
class ChainWarmer {
 public:
  explicit ChainWarmer(const EXEC_NODE* head) : far_(head) {
    for (uint32_t k = 0; k < 3 && far_; ++k) Advance();
  }

  // Before `step` runs.
  void Step(const EXEC_NODE& step) {
    if (far_) Advance();
    const EXEC_NODE* next = step.next.load(std::memory_order_acquire);
    if (!next || !next->warmsEnvelope || next->module->controlPorts.empty()) return;
    const TMod_CPORT* port = next->module->controlPorts.front().get();
    if (!port || !port->envelope) return;
    // What a block at rest reads of a smoothing envelope lies in its first line; the rest is read only while
    // the value moves, and warming it would crowd out the lines of the steps ahead.
    __builtin_prefetch(port->envelope.get());
  }

 private:
  static void WarmLines(const EXEC_NODE& node) {
    __builtin_prefetch(node.module);
    // Unrolled: as a loop, each hint costs several instructions more.
#pragma GCC unroll 8
    for (const void* address : node.warm) __builtin_prefetch(address);
  }

  // Warms the lines of the step three on, and the step after it, which is read in the next step.
  void Advance() {
    WarmLines(*far_);
    far_ = far_->next.load(std::memory_order_acquire);
    __builtin_prefetch(far_);
  }

  const EXEC_NODE* far_;
};

}  // namespace

void TMaster::GiveInactiveTreatment(TModule& module, const AUDIO_TOKEN& token) {
  switch (module.identity.kind) {
    case MODULE_SOURCE:
      for (uint32_t n = 0; n < module.audioOutputs.size(); ++n) {
        if (module.audioOutputs[n] && module.audioOutputs[n]->Connected())
          module.ClearOutput(n, token.frame_size, 0);
      }
      return;
    case MODULE_MASTER:
      return;
    default:
      module.PassThroughAudio(token);
  }
}

// Out of the walk's loop: most blocks deliver nothing to most modules, and the loop a module at rest goes
// through stays short.
__attribute__((noinline)) void TMaster::DeliverStepPorts(TModule& module, bool due, const AUDIO_TOKEN& token) {
  PatchEventLink* const events = eventSequencer;
  auto deliver = [&](TMod_CPORT& port) {
    port.BindModuleEventsDue(module.portEventsDue);
    events->DeliverPortEvents(port, token);
  };
  // The presets port first: a recall posts to the control ports for this block.
  if (module.presets) {
    if (due) deliver(*module.presets);
    module.ProcessPresetEvents(token.sample_position);
  }
  if (!due) return;
  for (const auto& port : module.controlPorts) {
    if (port) deliver(*port);
  }
  for (const auto& port : module.notePorts) {
    if (port) deliver(*port);
  }
}

int TMaster::ExecutePatch(const AUDIO_TOKEN& token) {
  // The buffers hold the frames of the block size the patch was connected with, and no more.
  if (token.frame_size > frames_) return 1;
  // Engine inputs that have no channel read silence of their own, which in-place modules may write over.
  for (float* buffer : engineInputBuffers_) std::fill(buffer, buffer + token.frame_size, 0.0f);

  const bool carryOn = kd::Config().Get(kd::config::CORE_ContinueWhenModulesFail);
  const InsideBlock inside(*this);
  const bool withEvents = eventSequencer != nullptr;
  int result = 0;
  EXEC_NODE* const head = execChain.head.load(std::memory_order_acquire);
  ChainWarmer warmer(head);
  // The whole mode once a block, whatever changed it between blocks. Reading the vector word is dear (a
  // microcoded step): the word read for the check is the block's, unless the check changed it.
  uint32_t vector = kd::platform::VectorControlWord();
  if (!kd::platform::FPUExceptionsMasked(vector)) {
    hostCallback(kd::CCB_MASK_FPU_EXCEPTIONS);
    vector = kd::platform::VectorControlWord();
  }
  const kd::platform::BlockVectorScope vector_word(vector);
  for (EXEC_NODE* step = head; step; step = step->next.load(std::memory_order_acquire)) {
    warmer.Step(*step);
    TModule* module = step->module;
    if (!module) {
      if (!step->active.load(std::memory_order_relaxed)) continue;
      if (step->hook.routine(step->hook.data, token) == 0) continue;
      TDELWIN::LogUXError("UNEXPECTED PROCESSING ERROR", LOG_DSP);
      masterCallback(kd::MCB_NOTIFY_MODULE_FAIL);
      failedModule.store(nullptr, std::memory_order_release);
      if (!carryOn) {
        result = 1;
        break;
      }
      step->active.store(false, std::memory_order_relaxed);
      continue;
    }

    // The module before may have unmasked floating-point exceptions: the core masks them again, asked only
    // when the control word shows that something changed. A plug-in's calls put back both words themselves.
    if (!kd::platform::FPUExceptionsMaskedCheaply()) hostCallback(kd::CCB_MASK_FPU_EXCEPTIONS);
    // A module none of whose ports was posted to, or holds anything for a later block, is passed over with
    // one look at its mark: its ports were left empty by the block that last delivered them, so that its
    // presets port holds no recall either, and the module is not asked for one.
    const bool due = withEvents && module->TakePortEventsDue();
    // Written only when it changes: a module at rest leaves its first line clean.
    const bool delivered = due || !withEvents;
    if (module->portsDelivered != delivered) module->portsDelivered = delivered;
    if (delivered) DeliverStepPorts(*module, due, token);

    bool failed = false;
    bool threw = false;
    try {
      if (!step->active.load(std::memory_order_relaxed)) {
        GiveInactiveTreatment(*module, token);
        continue;
      }
      failed = module->Process(token) != 0;
    } catch (...) {
      threw = true;
    }
    if (!failed && !threw) continue;

    TDELWIN::LogErrorF(LOG_DSP, threw ? "MODULE PROCESS UX-ERROR (%s)" : "MODULE PROCESS ERROR (%s)",
                       module->identity.name.c_str());
    failedModule.store(module, std::memory_order_release);
    if (!carryOn) {
      result = 1;
      break;
    }
    step->active.store(false, std::memory_order_relaxed);
    masterCallback(kd::MCB_NOTIFY_MODULE_FAIL);
    try {
      GiveInactiveTreatment(*module, token);
    } catch (...) {
      // Its outputs keep what they hold; the module is off from the next block on either way.
    }
  }
  return result;
}

// Power and performance mode.

int TMaster::PowerOn() {
  try {
    if (!connected) {
      LogMasterInfo("NO POWER AVAILABLE");
      return 1;
    }
    if (powered) return 0;
    LogMasterInfo("POWERING ON...");
    for (size_t e = 0; patchModules && e < patchModules->Count(); ++e) {
      TModule* module = patchModules->At(e).module;
      if (!module || module->PowerOn() == 0) continue;
      TDELWIN::LogErrorF(LOG_GENERAL, "%sCOULD NOT BE POWERED ON", module->identity.name.c_str());
      TDELWIN::LogError("MASTER COULD NOT POWER ON THE PATCH");
      powered = true;
      PowerOff();
      return 1;
    }
    SetPortsPowered(true);
    if (panel) panel->PowerOn();
    if (engineInputsUsed && inputPanel) inputPanel->PowerOn();
    TDELWIN::LogInfo("[OK] MASTER POWERED");
    powered = true;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER POWER ON");
    return 1;
  }
}

int TMaster::PowerOff() {
  try {
    int failures = 0;
    if (powered && patchModules) {
      for (const auto& element : *patchModules) {
        if (!element->module || element->module->PowerOff() == 0) continue;
        TDELWIN::LogErrorF(LOG_GENERAL, "%sCOULD NOT BE POWERED OFF", element->module->identity.name.c_str());
        ++failures;
      }
    }
    if (powered) {
      if (panel) panel->PowerOff();
      if (inputPanel) inputPanel->PowerOff();
    }
    SetPortsPowered(false);
    powered = false;
    return failures;
  } catch (...) {
    TDELWIN::LogUXError("MASTER POWER OFF");
    return 1;
  }
}

int TMaster::EnterPerformanceMode() {
  try {
    if (performanceMode) return 0;
    LogMasterInfo("ENTERING PERFORMANCE MODE...");
    if (patchModules) {
      for (const auto& element : *patchModules) {
        if (element->module && element->module->EnterPerformanceMode() != 0) {
          TDELWIN::LogError("COULD NOT ENTER PERFORMANCE MODE");
          return 1;
        }
      }
    }
    if (panel) panel->EnterPerformanceMode();
    if (inputPanel) inputPanel->EnterPerformanceMode();
    performanceMode = true;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER ENTER PERFORMANCE MODE");
    return 1;
  }
}

int TMaster::ExitPerformanceMode() {
  try {
    LogMasterInfo("EXITING PERFORMANCE MODE...");
    int failures = 0;
    if (patchModules) {
      for (const auto& element : *patchModules) {
        if (!element->module || element->module->ExitPerformanceMode() == 0) continue;
        TDELWIN::LogErrorF(LOG_GENERAL, "%s COULD NOT EXIT PERFORMANCE MODE",
                           element->module->identity.name.c_str());
        ++failures;
      }
    }
    if (panel) panel->ExitPerformanceMode();
    if (inputPanel) inputPanel->ExitPerformanceMode();
    performanceMode = false;
    return failures;
  } catch (...) {
    TDELWIN::LogUXError("MASTER EXIT PERFORMANCE MODE");
    return 1;
  }
}

// Disconnect.

int TMaster::DeleteConnectors() {
  try {
    if (!patchModules) return 0;
    for (const auto& element : *patchModules) {
      if (element->module && element->module->identity.kind == MODULE_CONNECTOR) element->module = nullptr;
    }
    for (auto& connector : connectors_) {
      connector->Release();
      connector.reset();
    }
    connectors_.clear();
    busCount = 0;
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER DELETE CONNECTORS");
    return 1;
  }
}

int TMaster::Disconnect() {
  try {
    LogMasterInfo("DISCONNECTING AUDIO PATCH...");
    int failures = 0;
    auto clearPorts = [](TModule& module) {
      for (auto* ports : {&module.audioInputs, &module.audioOutputs}) {
        for (const auto& port : *ports) {
          if (!port) continue;
          port->SetConnected(false);
          port->SetBuffer(nullptr);
        }
      }
    };
    if (patchModules) {
      for (const auto& element : *patchModules) {
        if (!element->module) continue;
        if (element->module->Disconnect() != 0) {
          TDELWIN::LogErrorF(LOG_GENERAL, "%s COULD NOT BE DISCONNECTED",
                             element->module->identity.name.c_str());
          ++failures;
        }
        clearPorts(*element->module);
        element->execIndex = element->ringLevel = ZN_NONE;
        element->mark = 0;
      }
    }
    for (auto* ports : {&outputPorts, &inputPorts, &patchOutputPorts}) {
      for (const auto& port : *ports) {
        if (port) port->SetBuffer(nullptr);
      }
    }
    if (FreePatchBuffers() != 0) {
      TDELWIN::LogError("DELETING PATCH AUDIO BUFFERS");
      ++failures;
    }
    if (DeleteConnectors() != 0) {
      TDELWIN::LogError("DELETING BUSSES");
      ++failures;
    }
    patchModules.reset();
    patchLinks.reset();
    patchElems_.clear();
    patchIndex_.Clear();
    execOrder_.clear();
    FreeChain(execChain);
    FreeChain(inputHooks);
    FreeChain(outputHooks);
    if (DisconnectPorts() != 0) {
      TDELWIN::LogError("DISCONNECTING ENVELOPES");
      ++failures;
    }
    if (eventSequencer) eventSequencer->Disconnect();
    connected = false;
    if (failures) {
      TDELWIN::LogError("WHILE DISCONNECTING PATCH");
      return 1;
    }
    TDELWIN::LogInfo("[OK] AUDIO PATCH DISCONNECTED");
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER DISCONNECT");
    return 1;
  }
}

// Feedback.

namespace {

// Module numbers by unique id, in a table of open addressing twice the module count at least: one allocation
// for the whole patch, where a node-based map takes one a module.
class UidNumbers {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit UidNumbers(size_t modules)
      : slots_(std::bit_ceil(2 * modules + 2)),
        mask_(slots_.size() - 1),
        shift_(64 - std::countr_zero(slots_.size())) {}
  // The module's number, a new one when the id is new.
  uint32_t Add(uint32_t uid) {
    Slot& slot = slots_[Position(uid)];
    if (slot.number == kNone) {
      slot.uid = uid;
      slot.number = count_++;
    }
    return slot.number;
  }
  uint32_t Of(uint32_t uid) const { return slots_[Position(uid)].number; }
  uint32_t Count() const { return count_; }

 private:
  struct Slot {
    uint32_t uid = 0;
    uint32_t number = kNone;
  };
  // The id's slot, or the empty slot where it would go.
  size_t Position(uint32_t uid) const {
    // The high bits of the product, so that ids alike in their low bits spread too.
    size_t at = static_cast<size_t>((uid * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[at].number != kNone && slots_[at].uid != uid) at = (at + 1) & mask_;
    return at;
  }

  std::vector<Slot> slots_;
  size_t mask_;
  int shift_;
  uint32_t count_ = 0;
};

}  // namespace

bool TMaster::DetectFeedback(const TZN_PatchList& links, const TZN_ModuleList& modules) {
  try {
    // One pass over the modules and one over the links make the graph, so that a test costs as much as the
    // patch: a document's load tests every link it adds.
    UidNumbers numbers(modules.Count());
    std::vector<uint32_t> starts;  // the modules to search from, in list order
    starts.reserve(modules.Count());
    for (const auto& element : modules) {
      if (!element->module) continue;
      const uint32_t uid = element->module->identity.uniqueId;
      const uint32_t count = numbers.Count();
      const uint32_t number = numbers.Add(uid);
      if (number == count && uid != 0) starts.push_back(number);
    }
    // The receivers that each module's outputs feed, in link order. The master closes no loop, and a link
    // from or to a module not in the list leads nowhere.
    const uint32_t nodes = numbers.Count();
    std::vector<std::pair<uint32_t, uint32_t>> edges;  // feeder, receiver
    edges.reserve(links.Count());
    for (const auto& link : links) {
      if (link->srcUid == 0 || link->destUid == 0) continue;
      const uint32_t feeder = numbers.Of(link->destUid);
      const uint32_t receiver = numbers.Of(link->srcUid);
      if (feeder != UidNumbers::kNone && receiver != UidNumbers::kNone) edges.emplace_back(feeder, receiver);
    }
    std::vector<uint32_t> first(size_t{nodes} + 1, 0);
    for (const auto& edge : edges) ++first[edge.first + 1];
    for (uint32_t n = 0; n < nodes; ++n) first[n + 1] += first[n];
    std::vector<uint32_t> receivers(edges.size());
    std::vector<uint32_t> filled(first.begin(), first.end() - 1);
    for (const auto& edge : edges) receivers[filled[edge.first]++] = edge.second;

    enum Colour : uint8_t { UNVISITED, ON_PATH, DONE };
    std::vector<Colour> colour(nodes, UNVISITED);
    // An explicit stack, so that a long chain cannot exhaust the GUI thread's stack.
    struct Frame {
      uint32_t node;
      uint32_t next;  // the next of its receivers to look at
    };
    std::vector<Frame> stack;
    for (const uint32_t start : starts) {
      if (colour[start] != UNVISITED) continue;
      stack.push_back({start, first[start]});
      colour[start] = ON_PATH;
      while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == first[frame.node + 1]) {
          colour[frame.node] = DONE;
          stack.pop_back();
          continue;
        }
        const uint32_t receiver = receivers[frame.next++];
        if (colour[receiver] == ON_PATH) return true;
        if (colour[receiver] == UNVISITED) {
          colour[receiver] = ON_PATH;
          stack.push_back({receiver, first[receiver]});
        }
      }
    }
    return false;
  } catch (...) {
    TDELWIN::LogUXError("PATCH FEEDBACK DETECTION");
    return true;
  }
}

// XML state.

int TMaster::LoadXMLState(const TiXmlElement& element) {
  try {
    if (const int result = TModule::LoadXMLState(element); result != 0) return result;
    if (const TiXmlElement* input = element.FirstChildElement("input-config")) {
      if (!inputPanel) hostCallback(kd::CCB_CREATE_MODULE_GUI, this, true);
      if (inputPanel && inputPanel->LoadXMLState(*input) != 0) return 1;
    }
    if (inputPanel) {
      using namespace std::chrono;
      inputPanel->RefreshTick(
          static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
    }
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MODULE LOAD XML STATE");
    return 1;
  }
}

std::unique_ptr<TiXmlElement> TMaster::SaveXMLState() {
  try {
    auto element = TModule::SaveXMLState();
    if (element && inputPanel) {
      if (auto input = inputPanel->SaveXMLState()) {
        input->SetValue("input-config");
        element->LinkEndChild(input.release());
      }
    }
    return element;
  } catch (...) {
    TDELWIN::LogUXError("MASTER SAVE XML STATE");
    return nullptr;
  }
}
