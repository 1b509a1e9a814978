// The master's hook slots: chains of engine steps that modules add and remove while blocks run, their
// pool of nodes, and the freeing of removed nodes once no block can still be using them.
#include "modules/masters/master.h"

#include <algorithm>
#include <unordered_set>

void TMaster::LinkAfter(Chain& chain, EXEC_NODE* after, EXEC_NODE* node) {
  std::atomic<EXEC_NODE*>& link = after ? after->next : chain.head;
  node->next.store(link.load(std::memory_order_relaxed), std::memory_order_relaxed);
  link.store(node, std::memory_order_release);
}

bool TMaster::Unlink(Chain& chain, EXEC_NODE* node, uint64_t serial) {
  std::atomic<EXEC_NODE*>* link = &chain.head;
  for (EXEC_NODE* step = link->load(); step; step = link->load()) {
    if (step == node && step->serial == serial && !step->module) {
      // The node keeps its own next, so a block standing on it walks on into the chain.
      link->store(node->next.load(std::memory_order_relaxed));
      return true;
    }
    link = &step->next;
  }
  return false;
}

bool TMaster::IsHookNode(const EXEC_NODE* node) const {
  return node >= hookPool_.get() && node < hookPool_.get() + kHookPoolSize;
}

EXEC_NODE* TMaster::ClaimHookNode(TModule* owner, HookRoutine hook) {
  for (uint32_t i = 0; i < kHookPoolSize; ++i) {
    EXEC_NODE& node = hookPool_[i];
    uint32_t expected = EXEC_NODE::kFree;
    if (!node.poolState.compare_exchange_strong(expected, EXEC_NODE::kClaimed, std::memory_order_acquire))
      continue;
    node.module = nullptr;
    node.owner = owner;
    node.hook = hook;
    node.serial = hookSerial_.fetch_add(1, std::memory_order_relaxed) + 1;
    node.active.store(true, std::memory_order_relaxed);
    node.next.store(nullptr, std::memory_order_relaxed);
    return &node;
  }
  return nullptr;
}

void TMaster::ReleaseHookNode(EXEC_NODE* node) {
  node->owner = nullptr;
  node->hook = {};
  node->serial = 0;
  node->poolState.store(EXEC_NODE::kFree, std::memory_order_release);
}

void TMaster::Retire(EXEC_NODE* node) {
  if (!IsHookNode(node)) return;
  node->retiredEpoch = blockEpoch_.load();
  node->poolState.store(EXEC_NODE::kRetired, std::memory_order_release);
  retiredHooks_.fetch_add(1, std::memory_order_acq_rel);
}

void TMaster::CollectRetiredHooks() {
  if (retiredHooks_.load(std::memory_order_acquire) == 0) return;
  const uint64_t now = blockEpoch_.load();
  for (uint32_t i = 0; i < kHookPoolSize; ++i) {
    EXEC_NODE& node = hookPool_[i];
    if (node.poolState.load(std::memory_order_acquire) != EXEC_NODE::kRetired) continue;
    // Unlinked outside a block, or a block boundary has passed since: no block can stand on it.
    const uint64_t epoch = node.retiredEpoch;
    if (epoch % 2 != 0 && epoch == now) continue;
    uint32_t expected = EXEC_NODE::kRetired;
    if (!node.poolState.compare_exchange_strong(expected, EXEC_NODE::kClaimed, std::memory_order_acquire))
      continue;
    retiredHooks_.fetch_sub(1, std::memory_order_acq_rel);
    ReleaseHookNode(&node);
  }
}

EXEC_NODE* TMaster::OwnStep(TModule* module, uint32_t* steps_before) const {
  uint32_t count = 0;
  for (EXEC_NODE* step = execChain.head.load(); step; step = step->next.load()) {
    if (step->module == module) {
      if (steps_before) *steps_before = count;
      return step;
    }
    if (step->module) ++count;
  }
  return nullptr;
}

bool TMaster::InPatch(const TModule* module) const {
  return module == this || (docModules && docModules->Contains(module));
}

std::optional<HOOK_TICKET> TMaster::AddInputLinkEntry(TModule* module, HookRoutine hook) {
  CollectRetiredHooks();
  if (!module || !hook.routine || !InPatch(module)) return std::nullopt;
  if (module == this) {
    EXEC_NODE* node = ClaimHookNode(module, hook);
    if (!node) return std::nullopt;
    LinkAfter(inputHooks, nullptr, node);
    node->poolState.store(EXEC_NODE::kLinked, std::memory_order_release);
    return HOOK_TICKET{0, node, node->serial};
  }
  uint32_t before = 0;
  EXEC_NODE* own = OwnStep(module, &before);
  if (!own) return std::nullopt;
  EXEC_NODE* node = ClaimHookNode(module, hook);
  if (!node) return std::nullopt;
  // Directly before the module's step: after the step that links to it.
  EXEC_NODE* previous = nullptr;
  for (EXEC_NODE* step = execChain.head.load(); step != own; step = step->next.load()) previous = step;
  LinkAfter(execChain, previous, node);
  node->poolState.store(EXEC_NODE::kLinked, std::memory_order_release);
  return HOOK_TICKET{2 * before + 1, node, node->serial};
}

std::optional<HOOK_TICKET> TMaster::AddOutputLinkEntry(TModule* module, HookRoutine hook) {
  CollectRetiredHooks();
  if (!module || !hook.routine || !InPatch(module)) return std::nullopt;
  if (module == this) {
    EXEC_NODE* node = ClaimHookNode(module, hook);
    if (!node) return std::nullopt;
    LinkAfter(outputHooks, nullptr, node);
    node->poolState.store(EXEC_NODE::kLinked, std::memory_order_release);
    return HOOK_TICKET{ZN_NONE, node, node->serial};
  }
  uint32_t before = 0;
  EXEC_NODE* own = OwnStep(module, &before);
  if (!own || !module->connected) return std::nullopt;
  EXEC_NODE* node = ClaimHookNode(module, hook);
  if (!node) return std::nullopt;
  LinkAfter(execChain, own, node);
  node->poolState.store(EXEC_NODE::kLinked, std::memory_order_release);
  return HOOK_TICKET{2 * before + 2, node, node->serial};
}

void TMaster::RemoveLinkEntry(const HOOK_TICKET& ticket) {
  EXEC_NODE* node = ticket.handle;
  if (!node) return;
  for (Chain* chain : {&inputHooks, &execChain, &outputHooks}) {
    if (Unlink(*chain, node, ticket.serial)) {
      Retire(node);
      break;
    }
  }
  CollectRetiredHooks();
}

void TMaster::RemoveInputLinkEntry(TModule* module, HookRoutine hook) {
  Chain& chain = module == this ? inputHooks : execChain;
  EXEC_NODE* own = module == this ? nullptr : OwnStep(module, nullptr);
  for (EXEC_NODE* step = chain.head.load(); step && step != own; step = step->next.load()) {
    if (!step->module && step->owner == module && step->hook == hook) {
      RemoveLinkEntry(HOOK_TICKET{0, step, step->serial});
      return;
    }
  }
}

void TMaster::RemoveOutputLinkEntry(TModule* module, HookRoutine hook) {
  Chain& chain = module == this ? outputHooks : execChain;
  EXEC_NODE* step = module == this ? chain.head.load() : OwnStep(module, nullptr);
  for (; step; step = step->next.load()) {
    if (!step->module && step->owner == module && step->hook == hook) {
      RemoveLinkEntry(HOOK_TICKET{0, step, step->serial});
      return;
    }
  }
}

void TMaster::FreeChain(Chain& chain) {
  // Only called with the engine stopped: nothing can stand on a step, retired ones included.
  std::unordered_set<const EXEC_NODE*> steps;
  for (EXEC_NODE* step = chain.head.load(); step; step = step->next.load()) {
    if (IsHookNode(step))
      ReleaseHookNode(step);
    else
      steps.insert(step);
  }
  chain.head.store(nullptr);
  std::erase_if(nodes_, [&](const auto& node) { return steps.contains(node.get()); });
  for (uint32_t i = 0; i < kHookPoolSize; ++i) {
    if (hookPool_[i].poolState.load() == EXEC_NODE::kRetired) ReleaseHookNode(&hookPool_[i]);
  }
  retiredHooks_.store(0);
}

std::vector<const EXEC_NODE*> TMaster::ExecutionSteps() const {
  std::vector<const EXEC_NODE*> steps;
  for (EXEC_NODE* step = execChain.head.load(); step; step = step->next.load()) steps.push_back(step);
  return steps;
}

TMaster::InsideBlock::InsideBlock(TMaster& master) : master_(master) {
  if (master_.blockDepth_++ == 0) master_.blockEpoch_.fetch_add(1);
}

TMaster::InsideBlock::~InsideBlock() {
  // Only the audio thread writes the epoch. Entering a block takes a full fence, so that the block sees a
  // step unlinked before; leaving it only has to come after the block's reads of the chain.
  if (--master_.blockDepth_ == 0) {
    master_.blockEpoch_.store(master_.blockEpoch_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
}

void TMaster::RunHookChain(Chain& chain, const AUDIO_TOKEN& token) {
  // Most chains are empty: a walk that reaches no step needs no mark of the block for the steps' release.
  if (!chain.head.load(std::memory_order_acquire)) return;
  const InsideBlock inside(*this);
  for (EXEC_NODE* step = chain.head.load(std::memory_order_acquire); step;
       step = step->next.load(std::memory_order_acquire)) {
    if (!step->active.load(std::memory_order_relaxed)) continue;
    if (step->hook.routine(step->hook.data, token) != 0) step->active.store(false, std::memory_order_relaxed);
  }
}
