// The buffers of the master's patch, shared in place where a module allows it, and the late binding of the
// engine's channels. GUI thread, audio stopped.
#include <algorithm>

#include "base/core_requests.h"
#include "base/log.h"
#include "modules/masters/master.h"
#include "modules/masters/master_log.h"
#include "modules/masters/master_ports.h"

namespace {

using kd::masters::IsConnected;

}  // namespace

// One region holds the patch's buffers, the silence, the scratch and the per-input buffers, so
// replacing it with an empty one drops them together. The pointers and the list that refer into it
// must be cleared in the same step.
int TMaster::FreePatchBuffers() {
  bufferBlock = kd::platform::LockedRegion();
  bufferBlockSize = 0;
  ownSilence_ = ownScratch_ = nullptr;
  engineInputBuffers_.clear();
  return 0;
}

// Relies on the counts from TraceWires and on execOrder_ from BuildExecutionOrder, so both must be
// up to date. One block is cut into buffers of frames samples, then the ports are given their
// addresses in execution order.
int TMaster::OptimizeBuffers(uint32_t frames) {
  if (FreePatchBuffers() != 0) return 1;
  frames_ = frames;
  if (ownBufferCount != 0 || inPlaceCount != 0) {
    LogMasterInfo("PATCH OPTIMIZATION #2");
    if (inPlaceCount != 0) {
      TDELWIN::LogInfoF(LOG_GENERAL, "[OK] SPARED %u BUFFER(S) BY SHARING", inPlaceCount);
      // With 3 shared and 5 own buffers this logs 300 / 8 = 37%. The enclosing tests keep the
      // divisor above zero, and the 64-bit product cannot overflow.
      TDELWIN::LogInfoF(
          LOG_GENERAL, "[OK] TOTAL BUFFER SIZE REDUCTION: %u%%",
          static_cast<uint32_t>(uint64_t{inPlaceCount} * 100 / (inPlaceCount + ownBufferCount)));
    }
  }
  // Counts the patch's own buffers in bytes, without the extra ones added below: 5 buffers of 512
  // frames make 10240.
  bufferBlockSize = size_t{ownBufferCount} * frames * sizeof(float);
  if (bufferBlockSize != 0) {
    LogMasterInfo("CREATING AUDIO BUFFERS");
    TDELWIN::LogInfoF(LOG_GENERAL, "[OK] %u BUFFERS FOR THE PATCH", ownBufferCount);
    TDELWIN::LogInfoF(LOG_GENERAL, "[OK] FOR A FRAME SIZE OF %u SAMPLES", frames);
  }
  // Beside the patch's own buffers: a silence and a scratch buffer of the master's own, for when the core
  // has none, and one cleared buffer for each engine input that may end up without an engine channel.
  const size_t extra = 2 + inputPorts.size();
  // With 5 own buffers, 2 engine inputs and 512 frames this is (5 + 4) * 512 * 4 = 18432 bytes.
  // Silence and scratch are included even when the patch needs no buffer of its own.
  const size_t bytes = (size_t{ownBufferCount} + extra) * frames * sizeof(float);
  bufferBlock = kd::platform::LockedRegion::Allocate(bytes);
  if (!bufferBlock) return 1;
  // A failed lock is tried once more after raising the limit; if that fails too, the patch goes on
  // with unlocked memory and a warning.
  if (!bufferBlock.Lock()) {
    kd::platform::RaiseMemoryLockLimit(bufferBlock.size());
    if (!bufferBlock.Lock()) TDELWIN::LogWarning("COULD NOT LOCK PATCH BUFFER MEMORY");
  }
  if (bufferBlockSize != 0)
    TDELWIN::LogInfoF(LOG_GENERAL, "[OK] CREATED A BUFFER OF %zu SAMPLES", bufferBlockSize / sizeof(float));
  float* block = reinterpret_cast<float*>(bufferBlock.data());
  // The layout is the patch's buffers, then silence, then scratch, then one buffer per engine
  // input. LateBind finds the last group by its distance from ownScratch_.
  float* next = block + size_t{ownBufferCount} * frames;
  ownSilence_ = next;
  ownScratch_ = next + frames;
  engineInputBuffers_.reserve(inputPorts.size());

  float* silence = hostCallback(kd::CCB_GET_NIRVANA_BUFFER_1);
  float* scratch = hostCallback(kd::CCB_GET_NIRVANA_BUFFER_2);
  if (!silence) silence = ownSilence_;
  if (!scratch) scratch = ownScratch_;

  uint32_t slot = 0;
  // Feeders come before their receivers in this order, so an in-place module finds its input's
  // buffer already set by the time its output copies the address.
  for (MODLIST_ELEM* element : execOrder_) {
    TModule& module = *element->module;
    const uint32_t uid = module.identity.uniqueId;
    for (const auto& input : module.audioInputs) {
      if (input && !input->Connected()) input->SetBuffer(silence);
    }
    for (uint32_t j = 0; j < module.audioOutputs.size(); ++j) {
      TMod_APORT* output = module.audioOutputs[j].get();
      if (!output) continue;
      if (!output->Connected()) {
        output->SetBuffer(scratch);
        continue;
      }
      // TraceWire counted ownBufferCount with this same test. The two must keep agreeing, or slot
      // would run past the patch's buffers into the silence.
      if (OutputInPlace(module, j)) {
        output->SetBuffer(module.audioInputs[j]->Buffer());
      } else {
        output->SetBuffer(block + size_t{slot++} * frames);
      }
      // Each receiver of this output gets the same address, so a fan-out costs no further buffer.
      // In a link, srcUid and srcPin name the receiving end, and a srcUid of 0 stands for the
      // master's outputs.
      for (size_t k = 0; k < patchIndex_.CountOutOf(uid, j); ++k) {
        const size_t n = patchIndex_.OutOf(uid, j)[k];
        const PATCH_LINK& link = patchLinks->At(n);
        if (link.srcUid == 0) {
          if (link.srcPin >= patchOutputPorts.size()) continue;
          patchOutputPorts[link.srcPin]->SetBuffer(output->Buffer());
          patchOutputPorts[link.srcPin]->SetConnected(true);
          TDELWIN::LogInfoF(LOG_GENERAL, "[MASTER] CONNECTED 0:%u-WO TO %u:%u-OUT", link.srcPin, uid, j);
        } else if (const MODLIST_ELEM* receiving = PatchElem(link.srcUid);
                   receiving && receiving->module && link.srcPin < receiving->module->audioInputs.size()) {
          receiving->module->audioInputs[link.srcPin]->SetBuffer(output->Buffer());
          TDELWIN::LogInfoF(LOG_GENERAL, "[MASTER] CONNECTED %u:%u-IN TO %u:%u-OUT", link.srcUid, link.srcPin,
                            uid, j);
        }
      }
    }
  }
  for (const auto& port : patchOutputPorts) {
    if (port && !port->Connected()) port->SetBuffer(silence);
  }
  return 0;
}

// Late binding.

int TMaster::LateBind() {
  // Needs the block and frames_ left by OptimizeBuffers. Engine inputs come first, then the ports
  // still empty, and the modules' own late binding last, when the ports have their buffers.
  try {
    LogMasterInfo("LATE BINDING...");
    float* silence = hostCallback(kd::CCB_GET_NIRVANA_BUFFER_1);
    engineInputBuffers_.clear();
    float* own = ownScratch_ ? ownScratch_ + frames_ : nullptr;
    for (uint32_t i = 0; i < inputPorts.size(); ++i) {
      TMod_APORT* port = inputPorts[i].get();
      if (!port || !port->Connected()) continue;
      // An input without an engine channel gets silence of its own: in-place modules write into it.
      if ((!port->Buffer() || port->Buffer() == silence || port->Buffer() == ownSilence_) && own) {
        // The offset follows the port's index, not the number of inputs served so far: input 2 at
        // 512 frames starts 1024 samples past own, whether or not inputs 0 and 1 took theirs.
        port->SetBuffer(own + size_t{i} * frames_);
        std::fill(port->Buffer(), port->Buffer() + frames_, 0.0f);
        engineInputBuffers_.push_back(port->Buffer());
      }
      if (!patchLinks) continue;
      for (size_t k = 0; k < patchIndex_.CountOutOf(0, i); ++k)
        BindEngineChannels(0, i, patchIndex_.OutOf(0, i)[k], port->Buffer());
    }
    if (!patchModules) return 0;
    // Whatever was left without a buffer (fed by a module that never runs) reads silence and writes scratch.
    float* scratch = hostCallback(kd::CCB_GET_NIRVANA_BUFFER_2);
    // Walks the whole patch list, since OptimizeBuffers visits just the modules in execOrder_. It
    // must follow the channel binding, so that a missing buffer really means nothing feeds the
    // port.
    for (const auto& element : *patchModules) {
      if (!element->module) continue;
      for (const auto& input : element->module->audioInputs) {
        if (input && !input->Buffer()) input->SetBuffer(silence ? silence : ownSilence_);
      }
      for (const auto& output : element->module->audioOutputs) {
        if (output && !output->Buffer()) output->SetBuffer(scratch ? scratch : ownScratch_);
      }
    }
    for (const auto& element : *patchModules) {
      if (element->module && element->module->LateBind() != 0) return 1;
    }
    return 0;
  } catch (...) {
    TDELWIN::LogUXError("MASTER LATE BIND");
    return 1;
  }
}

// Hands an engine channel's address to the receiver of one link and follows it through in-place
// modules. If an input feeds in-place module A, which feeds in-place module B, both work in the
// channel's buffer, and so does whatever B feeds.
void TMaster::BindEngineChannels(uint32_t feeder, uint32_t output, size_t link, float* buffer) {
  const PATCH_LINK& bound = patchLinks->At(link);
  if (bound.srcUid == 0) {
    if (bound.srcPin >= patchOutputPorts.size()) return;
    patchOutputPorts[bound.srcPin]->SetBuffer(buffer);
    TDELWIN::LogInfoF(LOG_GENERAL, "[MASTER] CONNECTED 0:%u-WO TO %u:%u-OUT", bound.srcPin, feeder, output);
    return;
  }
  const MODLIST_ELEM* element = PatchElem(bound.srcUid);
  if (!element || !element->module) return;
  TModule& receiver = *element->module;
  const uint32_t j = bound.srcPin;
  if (j >= receiver.audioInputs.size()) return;
  receiver.audioInputs[j]->SetBuffer(buffer);
  TDELWIN::LogInfoF(LOG_GENERAL, "[MASTER] CONNECTED %u:%u-IN TO %u:%u-OUT", bound.srcUid, j, feeder, output);
  // An output takes over the buffer just when its input is the sole reader. Otherwise it keeps the
  // buffer OptimizeBuffers gave it, its receivers are bound to that one already, and the walk ends
  // here.
  if (!receiver.identity.inPlace || j >= receiver.audioOutputs.size() ||
      !IsConnected(receiver.audioOutputs, j) || patchIndex_.CountOutOf(feeder, output) != 1)
    return;
  receiver.audioOutputs[j]->SetBuffer(buffer);
  for (size_t k = 0; k < patchIndex_.CountOutOf(bound.srcUid, j); ++k) {
    const size_t n = patchIndex_.OutOf(bound.srcUid, j)[k];
    BindEngineChannels(bound.srcUid, j, n, buffer);
  }
}
