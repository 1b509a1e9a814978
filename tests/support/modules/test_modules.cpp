/*
 * Gives modules whose output a test can work out by itself, sample for sample. A constructor fills
 * in the identity and has MakePorts create the ports; Process then takes its buffers from them and
 * handles token.frame_size samples. The source's position and the scaler's delay line carry over
 * between blocks, so blocks must run in order.
 */
#include "support/modules/test_modules.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kd::test {

namespace {

void MakePorts(TModule& module, uint32_t inputs, uint32_t outputs) {
  module.identity.audioInputCount = inputs;
  module.identity.audioOutputCount = outputs;
  module.AllocAudioInputs(inputs);
  module.AllocAudioOutputs(outputs);
  for (uint32_t n = 0; n < inputs; ++n)
    module.audioInputs[n] =
        std::make_unique<TMod_APORT>("In " + std::to_string(n), PORT_INPUT, n, 0, nullptr, 0);
  for (uint32_t n = 0; n < outputs; ++n)
    module.audioOutputs[n] =
        std::make_unique<TMod_APORT>("Out " + std::to_string(n), PORT_OUTPUT, n, 0, nullptr, 0);
}

}  // namespace

float SourceSample(uint32_t seed, uint64_t t) {
  // The result depends on seed and t alone, so a test can ask for a sample without stepping a
  // source. The + 1 keeps seed 0 at t = 0 from starting with x = 0, which the mixing would leave
  // at 0.
  uint64_t x = (t + 1) * 0x9E3779B97F4A7C15ull ^ (uint64_t{seed} << 32);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  // The low 16 bits map to exact floats: 0 gives -1, 32768 gives 0, 65535 gives 32767/32768.
  return static_cast<float>(static_cast<int32_t>(x & 0xFFFF) - 32768) / 32768.0f;
}

TestSource::TestSource(const CoreCallback& host, uint32_t seed) : TModule(host), seed_(seed) {
  identity.name = "Test Source " + std::to_string(seed);
  identity.kind = MODULE_SOURCE;
  MakePorts(*this, 0, 1);
}

int TestSource::Process(const AUDIO_TOKEN& token) {
  float* out = audioOutputs[0]->Buffer();
  for (uint32_t i = 0; i < token.frame_size; ++i) out[i] = SourceSample(seed_, t_ + i);
  // Two blocks of 64 frames thus give the same samples as one of 128.
  t_ += token.frame_size;
  return 0;
}

TestScale::TestScale(const CoreCallback& host, float gain, uint32_t latency, bool in_place)
    : TModule(host), gain_(gain), line_(latency ? std::make_unique<TMB_Retard>(latency) : nullptr) {
  identity.name = "Test Scale";
  identity.kind = MODULE_PROCESSOR;
  identity.inPlace = in_place;
  identity.latency = latency;
  MakePorts(*this, 1, 1);
}

int TestScale::Process(const AUDIO_TOKEN& token) {
  const float* in = audioInputs[0]->Buffer();
  float* out = audioOutputs[0]->Buffer();
  for (uint32_t i = 0; i < token.frame_size; ++i) {
    // The input sample is read before the output is written, so both may share one buffer.
    out[i] = gain_ * (line_ ? line_->Tick(in[i]) : in[i]);
  }
  return 0;
}

TestMix::TestMix(const CoreCallback& host, float a, float b) : TModule(host), a_(a), b_(b) {
  identity.name = "Test Mix";
  identity.kind = MODULE_PROCESSOR;
  MakePorts(*this, 2, 1);
}

int TestMix::Process(const AUDIO_TOKEN& token) {
  const float* x0 = audioInputs[0]->Buffer();
  const float* x1 = audioInputs[1]->Buffer();
  float* out = audioOutputs[0]->Buffer();
  for (uint32_t i = 0; i < token.frame_size; ++i) out[i] = a_ * x0[i] + b_ * x1[i];
  return 0;
}

TestFailing::TestFailing(const CoreCallback& host) : TModule(host) {
  identity.name = "Test Failing";
  identity.kind = MODULE_PROCESSOR;
  MakePorts(*this, 1, 1);
}

int TestFailing::Process(const AUDIO_TOKEN& token) {
  // Counted before fail is tested, so failed blocks are included.
  calls.fetch_add(1);
  if (fail) {
    if (throwInstead) throw std::runtime_error("failing on purpose");
    return 1;
  }
  std::copy(audioInputs[0]->Buffer(), audioInputs[0]->Buffer() + token.frame_size, audioOutputs[0]->Buffer());
  return 0;
}

}  // namespace kd::test
