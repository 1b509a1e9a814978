#include "modules/control/mixers/vida_mixers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Scale the input by a gain and tell whether a product reached full scale (magnitude 1.0 or more; a NaN
// does not), with the same products as one frame at a time, each rounded once to float. `in` and `out` are
// the same buffer or do not overlap.
using ScaleStep = bool (*)(const float* in, float* out, uint32_t frames, float gain);
// The same test alone, for a buffer that a unity gain in place leaves as it is.
using ReachStep = bool (*)(const float* in, uint32_t frames);

// Frame by frame, which the compiler runs four frames a step.
bool ScaleFrames(const float* in, float* out, uint32_t frames, float gain) {
  uint32_t reached = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    const float y = gain * in[i];
    out[i] = y;
    reached |= static_cast<uint32_t>(std::fabs(y) >= 1.0f);
  }
  return reached != 0;
}

bool ReachFrames(const float* in, uint32_t frames) {
  uint32_t reached = 0;
  for (uint32_t i = 0; i < frames; ++i) reached |= static_cast<uint32_t>(std::fabs(in[i]) >= 1.0f);
  return reached != 0;
}

#if defined(__x86_64__) || defined(__i386__)
// Where the processor has the wider vectors: 32 frames a step, then eight, then the frames left over one by
// one. The comparisons' masks are gathered with ors, which keeps the chain from step to step one instruction
// long.
// The lanes of y whose magnitude is 1.0 or more.
__attribute__((target("avx"))) inline __m256 Reaches(__m256 y) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  return _mm256_cmp_ps(_mm256_and_ps(y, magnitude), _mm256_set1_ps(1.0f), _CMP_GE_OQ);
}

__attribute__((target("avx"))) bool ScaleVectors(const float* in, float* out, uint32_t frames, float gain) {
  const __m256 g = _mm256_set1_ps(gain);
  __m256 reached = _mm256_setzero_ps();
  const size_t count = frames;
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(in + i), g);
    const __m256 b = _mm256_mul_ps(_mm256_loadu_ps(in + i + 8), g);
    const __m256 c = _mm256_mul_ps(_mm256_loadu_ps(in + i + 16), g);
    const __m256 d = _mm256_mul_ps(_mm256_loadu_ps(in + i + 24), g);
    _mm256_storeu_ps(out + i, a);
    _mm256_storeu_ps(out + i + 8, b);
    _mm256_storeu_ps(out + i + 16, c);
    _mm256_storeu_ps(out + i + 24, d);
    reached = _mm256_or_ps(
        reached, _mm256_or_ps(_mm256_or_ps(Reaches(a), Reaches(b)), _mm256_or_ps(Reaches(c), Reaches(d))));
  }
  for (; i + 8 <= count; i += 8) {
    const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(in + i), g);
    _mm256_storeu_ps(out + i, a);
    reached = _mm256_or_ps(reached, Reaches(a));
  }
  bool over = _mm256_movemask_ps(reached) != 0;
  for (; i < count; ++i) {
    const float y = gain * in[i];
    out[i] = y;
    over = over || std::fabs(y) >= 1.0f;
  }
  return over;
}

__attribute__((target("avx"))) bool ReachVectors(const float* in, uint32_t frames) {
  __m256 reached = _mm256_setzero_ps();
  const size_t count = frames;
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    reached = _mm256_or_ps(
        reached,
        _mm256_or_ps(
            _mm256_or_ps(Reaches(_mm256_loadu_ps(in + i)), Reaches(_mm256_loadu_ps(in + i + 8))),
            _mm256_or_ps(Reaches(_mm256_loadu_ps(in + i + 16)), Reaches(_mm256_loadu_ps(in + i + 24)))));
  }
  for (; i + 8 <= count; i += 8) reached = _mm256_or_ps(reached, Reaches(_mm256_loadu_ps(in + i)));
  bool over = _mm256_movemask_ps(reached) != 0;
  for (; i < count; ++i) over = over || std::fabs(in[i]) >= 1.0f;
  return over;
}

const ScaleStep ScaleBlock = __builtin_cpu_supports("avx") ? ScaleVectors : ScaleFrames;
const ReachStep ReachBlock = __builtin_cpu_supports("avx") ? ReachVectors : ReachFrames;
#else
const ScaleStep ScaleBlock = ScaleFrames;
const ReachStep ReachBlock = ReachFrames;
#endif

// VidaGain's arithmetic: frame by frame while the volume moves, block by block while it rests.
struct GainWet {
  uint32_t& over;
  float operator()(float x, float gain) const {
    // An int for the flag keeps the loop free of branches. The product of two floats is exact in double,
    // so the float product rounds the same.
    const float y = gain * x;
    over |= static_cast<uint32_t>(std::fabs(y) >= 1.0f);
    return y;
  }
  // A gain at rest at unity on a shared buffer (0 dB, in series) writes nothing: each product would be
  // its input.
  void Block(const float* in, float* out, uint32_t frames, float gain) const {
    const bool reached =
        gain == 1.0f && in == out ? ReachBlock(in, frames) : ScaleBlock(in, out, frames, gain);
    over |= static_cast<uint32_t>(reached);
  }
};

using kd::mixers::GainParameter;
using kd::mixers::Linked;

// The eight-channel groups of the gain and the mute: the output follows the input's pin count.
constexpr PIN_RANGE kInputGroup = {1, 8, 1, 0, 1, 1, ZN_NONE, 0, 0, "Input"};
constexpr PIN_RANGE kOutputGroup = {1, 8, 1, 0, 1, 1, ZN_NONE, 0, 0, "Output"};
constexpr kd::mixers::Group kInputs[] = {{0, &kInputGroup}};
constexpr kd::mixers::Group kOutputs[] = {{0, &kOutputGroup}};
constexpr kd::mixers::Hook kAllInAllOut[] = {{HOOK_INPUTS, kAllPorts}, {HOOK_OUTPUTS, kAllPorts}};

constexpr ParameterDescription kVolume[] = {GainParameter(
    "Volume", "Volume control. Works as attenuator or gain depending on setting.", 0.0f, 36.0f)};
constexpr ProcessingModuleDescription kGain = {.name = "VidaGain x1",
                                               .description = "Simple channel mixer, Vida line.",
                                               .smallBitmap = "MOD_CAMOGAIN_1_SMALL_BMP",
                                               .presetsTypeId = "ZN_MOD_CAMOGAIN_1",
                                               .panelFailureText = "CAMOGAIN GET GUI",
                                               .inputs = 8,
                                               .outputs = 8,
                                               .bypass = false,
                                               .parameters = kVolume};

constexpr ProcessingModuleDescription kMute = {
    .name = "VidaMute x1",
    .description = "Simple mute control for up to 8 channels at once, Vida line.",
    .smallBitmap = "MOD_CAMOMUTE_1_SMALL_BMP",
    .panelFailureText = "CAMOMUTE GET GUI",
    .inputs = 8,
    .outputs = 8,
    .bypass = false};

// The mixer's ports: the master, then one gain a group.
constexpr std::string_view kChannelGainNames[32] = {
    "Chan 1 Gain",  "Chan 2 Gain",  "Chan 3 Gain",  "Chan 4 Gain",  "Chan 5 Gain",  "Chan 6 Gain",
    "Chan 7 Gain",  "Chan 8 Gain",  "Chan 9 Gain",  "Chan 10 Gain", "Chan 11 Gain", "Chan 12 Gain",
    "Chan 13 Gain", "Chan 14 Gain", "Chan 15 Gain", "Chan 16 Gain", "Chan 17 Gain", "Chan 18 Gain",
    "Chan 19 Gain", "Chan 20 Gain", "Chan 21 Gain", "Chan 22 Gain", "Chan 23 Gain", "Chan 24 Gain",
    "Chan 25 Gain", "Chan 26 Gain", "Chan 27 Gain", "Chan 28 Gain", "Chan 29 Gain", "Chan 30 Gain",
    "Chan 31 Gain", "Chan 32 Gain"};
constexpr auto kMixerPorts = [] {
  std::array<ParameterDescription, 33> ports{};
  ports[0] = GainParameter("Master Volume", "Master volume control. Affects the global output volume.", -3.0f,
                           12.0f);
  for (size_t g = 0; g < 32; ++g)
    ports[g + 1] = GainParameter(kChannelGainNames[g], "Channel volume control.", 0.0f, 12.0f);
  return ports;
}();

// The mixer's input groups: each pins a group of its own; the output follows every input.
constexpr std::string_view kInputNames[32] = {
    "Input 1",  "Input 2",  "Input 3",  "Input 4",  "Input 5",  "Input 6",  "Input 7",  "Input 8",
    "Input 9",  "Input 10", "Input 11", "Input 12", "Input 13", "Input 14", "Input 15", "Input 16",
    "Input 17", "Input 18", "Input 19", "Input 20", "Input 21", "Input 22", "Input 23", "Input 24",
    "Input 25", "Input 26", "Input 27", "Input 28", "Input 29", "Input 30", "Input 31", "Input 32"};
constexpr auto kMixerInputGroups = [] {
  std::array<PIN_RANGE, 32> groups{};
  for (size_t g = 0; g < 32; ++g) groups[g] = {1, 8, 1, 0, 0, 1, ZN_NONE, 0, 0, kInputNames[g].data()};
  return groups;
}();
constexpr PIN_RANGE kMixerOutputGroup = {1, 8, 1, kAllPorts, 1, 1, ZN_NONE, 0, 0, "Output"};

struct MixerVariant {
  uint32_t groups;
  std::string_view name, bitmap, presets;
  uint32_t panelWidth, panelHeight;
};
constexpr MixerVariant kMixerVariants[] = {
    {4, "VidaMixer x4", "MOD_CAMOMIXER_4_SMALL_BMP", "ZN_MOD_CAMOMIXER_4", 2, 1},
    {8, "VidaMixer x8", "MOD_CAMOMIXER_8_SMALL_BMP", "ZN_MOD_CAMOMIXER_8", 3, 1},
    {16, "VidaMixer x16", "MOD_CAMOMIXER_16_SMALL_BMP", "ZN_MOD_CAMOMIXER_16", 4, 1},
    {32, "VidaMixer x32", "MOD_CAMOMIXER_32_SMALL_BMP", "ZN_MOD_CAMOMIXER_32", 4, 2},
};

const MixerVariant& Variant(uint32_t n) {
  for (const MixerVariant& variant : kMixerVariants) {
    if (variant.groups == n) return variant;
  }
  return kMixerVariants[3];
}

ProcessingModuleDescription MixerDescription(const MixerVariant& variant) {
  return {.name = variant.name,
          .description = "Simple multi-channel mixer, Vida line.",
          .smallBitmap = variant.bitmap,
          .presetsTypeId = variant.presets,
          .panelFailureText = "CAMOMIXER GET GUI",
          .inputs = 8 * variant.groups,
          .outputs = 8,
          .inPlace = false,
          .bypass = false,
          .parameters = std::span(kMixerPorts).first(variant.groups + 1)};
}

}  // namespace

TModule_CAMOGAIN::TModule_CAMOGAIN(const kd::CoreCallback& host) : TProcessingModule(host, kGain) {
  kd::mixers::Regroup(*this, kInputs, kOutputs, kAllInAllOut);
  // The overload light lies among the base's block readings.
  SetNoOwnBlockState();
}

int TModule_CAMOGAIN::Process(const AUDIO_TOKEN& token) {
  uint32_t over = 0;
  ProcessChannels(token, GainWet{over}, ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(0));
  // The volume played when some output was processed; one that did not follows its port without a ramp.
  const bool played = token.frame_size > 0 && ProcessedOutputs() > 0;
  if (!played) {
    const bool playedVolume[] = {false};
    kd::mixers::FollowUnplayed(*this, playedVolume);
  }
  SetBlockReading(kOver, over != 0);
  return 0;
}

TModule_CAMOMUTE::TModule_CAMOMUTE(const kd::CoreCallback& host) : TProcessingModule(host, kMute) {
  identity.controlPortCount = 1;
  CreatePresetsPort(1, 1, "ZN_MOD_CAMOMUTE_1");
  AllocControlPorts(1);
  CreateCutPort(CPT_MUTE, 0);
  kd::mixers::Regroup(*this, kInputs, kOutputs, kAllInAllOut);
  TakeSnapshot();
}

int TModule_CAMOMUTE::Process(const AUDIO_TOKEN& token) {
  const int mode = CheckMute(token);
  if (mode == CUT_CLOSED) {
    for (uint32_t c = 0; c < 8; ++c) {
      if (Linked(audioOutputs[c])) ClearOutput(c, token.frame_size, 0);
    }
    return 0;
  }
  PassThroughAudio(token);
  if (mode == CUT_FADING) ApplyMuteFade(token);
  return 0;
}

TModule_CAMOMIXER::TModule_CAMOMIXER(const kd::CoreCallback& host, uint32_t n)
    : TProcessingModule(host, MixerDescription(Variant(n))), groups_(Variant(n).groups) {
  const MixerVariant& variant = Variant(n);
  identity.ownPanelWidth = identity.panelWidth = variant.panelWidth;
  identity.ownPanelHeight = identity.panelHeight = variant.panelHeight;
  std::array<kd::mixers::Group, 32> inputs{};
  std::array<kd::mixers::Hook, 34> hooks{};
  hooks[0] = {HOOK_INPUTS, kAllPorts};
  for (uint32_t g = 0; g < groups_; ++g) {
    inputs[g] = {8 * g, &kMixerInputGroups[g]};
    hooks[g + 1] = {HOOK_INPUTS, g};
  }
  hooks[groups_ + 1] = {HOOK_OUTPUTS, kAllPorts};
  const kd::mixers::Group outputs[] = {{0, &kMixerOutputGroup}};
  kd::mixers::Regroup(*this, std::span(inputs).first(groups_), outputs, std::span(hooks).first(groups_ + 2));
}

int TModule_CAMOMIXER::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  TakeParameterEvents();
  std::array<bool, 33> over{};
  std::array<bool, 33> played{};
  auto& master = ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(0);
  for (uint32_t c = 0; c < 8; ++c) {
    if (!Linked(audioOutputs[c])) continue;
    float* out = audioOutputs[c]->Buffer();
    std::fill_n(out, frames, 0.0f);
    for (uint32_t g = 0; g < groups_; ++g) {
      const auto& input = audioInputs[8 * g + c];
      if (!Linked(input)) continue;
      const float* in = input->Buffer();
      TMod_CPORT& port = *controlPorts[g + 1];
      auto& gain = ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(g + 1);
      gain.RestoreState(port.events);
      bool groupOver = false;
      kd::RunEnvelopes(
          frames,
          [&](uint32_t i, float y) {
            const auto s = static_cast<float>(double{y} * in[i]);
            groupOver |= std::fabs(s) >= 1.0f;
            out[i] += s;
          },
          gain);
      gain.SnapToTarget();
      over[g + 1] = over[g + 1] || groupOver;
      played[g + 1] = true;
    }
    master.RestoreState(controlPorts[0]->events);
    bool masterOver = false;
    kd::RunEnvelopes(
        frames,
        [&](uint32_t i, float y) {
          out[i] = static_cast<float>(double{y} * out[i]);
          masterOver |= std::fabs(out[i]) >= 1.0f;
        },
        master);
    master.SnapToTarget();
    over[0] = over[0] || masterOver;
    played[0] = true;
  }
  kd::mixers::FollowUnplayed(*this, std::span(played).first(groups_ + 1));
  for (uint32_t k = 0; k <= groups_; ++k) over_.Set(k, over[k]);
  return 0;
}
