/*
 * Mixes groups of eight channels through one smoothed gain for each pair of input and output
 * groups. MatrixPorts builds the gain ports' names and defaults for the base constructor, and the
 * constructor then arranges the pins into groups. In Process the square form sums every linked
 * input into each linked output, while the line form writes its single source to each output. Both
 * use the same port numbering, so the order in which MatrixPorts names the gains must match the
 * index Process computes.
 */
#include "modules/control/mixers/matrix_mixers.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "dsp/blocks/rc_envelopes.h"
#include "modules/control/mixers/mixer_parts.h"
#include "modules/processing/drive/drive_parameters.h"

namespace {

using kd::mixers::Linked;

constexpr kd::mixers::FamilyVariant kLines[] = {
    {4, "1x4 Matrix Mixer", "1x4 Matrix Mixer. Mix one source to four destinations.",
     "MOD_MATRIX_1X4_SMALL_BMP", "ZN_MOD_MATRIX_1TO4", "MATRIX MIXER 1X4 GET GUI", 1, 2},
    {8, "1x8 Matrix Mixer", "1x8 Matrix Mixer. Mix one source to 8 destinations.", "MOD_MATRIX_1X8_SMALL_BMP",
     "ZN_MOD_MATRIX_1TO8", "MATRIX MIXER 1X8 GET GUI", 2, 2},
    {16, "1x16 Matrix Mixer", "1x16 Matrix Mixer. Mix one source to 16 destinations.",
     "MOD_MATRIX_1X16_SMALL_BMP", "ZN_MOD_MATRIX_1TO16", "MATRIX MIXER 1X16 GET GUI", 2, 2},
};
constexpr kd::mixers::FamilyVariant kSquares[] = {
    {4, "4x4 Matrix Mixer", "4x4 Matrix Mixer. Mix four sources to four destinations.",
     "MOD_MATRIX_4X4_SMALL_BMP", "ZN_MOD_MATRIX_4TO4", "MATRIX MIXER 4X4 GET GUI", 1, 5},
    {8, "8x8 Matrix Mixer", "8x8 Matrix Mixer. Mix 8 sources to 8 destinations.", "MOD_MATRIX_8X8_SMALL_BMP",
     "ZN_MOD_MATRIX_8TO8", "MATRIX MIXER 8X8 GET GUI", 2, 9},
    {16, "16x16 Matrix Mixer", "16x16 Matrix Mixer. Mix 16 sources to 16 destinations.",
     "MOD_MATRIX_16X16_SMALL_BMP", "ZN_MOD_MATRIX_16TO16", "MATRIX MIXER 16X16 GET GUI", 2, 9},
};

// Lookup goes through MatrixSize, as groups_ does, so the variant and the group count agree.
const kd::mixers::FamilyVariant& Variant(bool square, uint32_t n) {
  return kd::mixers::VariantOf(square ? kSquares : kLines, kd::mixers::MatrixSize(n));
}

// The gain ports' description, alive while the module frame builds the ports from it.
struct MatrixPorts {
  // The description refers to these vectors, so they have to outlive its use.
  std::vector<std::string> names, descriptions;
  std::vector<ParameterDescription> parameters;
  ProcessingModuleDescription description;

  MatrixPorts(bool square, uint32_t n) {
    const kd::mixers::FamilyVariant& variant = Variant(square, n);
    const uint32_t groups = variant.size;
    const uint32_t count = square ? groups * groups : groups;
    for (uint32_t k = 0; k < count; ++k) {
      // Inputs are the rows: in the 4x4 mixer k = 6 gives 6 / 4 + 1 = 2 and 6 % 4 + 1 = 3, named
      // "2 to 3".
      const uint32_t from = square ? k / groups + 1 : 1, to = square ? k % groups + 1 : k + 1;
      names.push_back(std::to_string(from) + " to " + std::to_string(to));
      descriptions.push_back((square ? "Route input " : "Mix input ") + std::to_string(from) + " to output " +
                             std::to_string(to));
    }
    // A separate loop, so that all strings are in place before a parameter is made from them: a
    // growing vector moves its strings, and a view taken earlier would dangle.
    for (uint32_t k = 0; k < count; ++k) {
      // In a square the diagonal starts open, in the 4x4 mixer gains 0, 5, 10 and 15, so each
      // input feeds the output of its own number. In a line every gain starts open.
      const bool open = !square || k / groups == k % groups;
      parameters.push_back(kd::drive::LevelParameter(names[k], descriptions[k], open ? 0.0f : -150.0f));
    }
    description = {.name = variant.name,
                   .description = variant.description,
                   .smallBitmap = variant.bitmap,
                   .presetsTypeId = variant.presets,
                   .panelFailureText = variant.failure,
                   .inputs = square ? 8 * groups : 8,
                   .outputs = 8 * groups,
                   .inPlace = false,
                   .bypass = false,
                   .parameters = parameters};
  }
};

// A gain that rests at silence: its pair adds nothing this block.
bool Closed(const TMB_EnvelopeSA_RCFilterFVEC2& gain) { return gain.IsSettled() && gain.Current() == 0.0f; }

}  // namespace

// The temporary MatrixPorts lives until the base constructor returns, which covers the building of
// the ports.
template <bool Square>
TModule_MATRIX<Square>::TModule_MATRIX(const kd::CoreCallback& host, uint32_t n)
    : TProcessingModule(host, MatrixPorts(Square, n).description), groups_(kd::mixers::MatrixSize(n)) {
  const kd::mixers::FamilyVariant& variant = Variant(Square, n);
  identity.ownPanelWidth = identity.panelWidth = variant.panelWidth;
  identity.ownPanelHeight = identity.panelHeight = variant.panelHeight;
  std::array<kd::mixers::Group, 16> inputs{}, outputs{};
  // The largest case is the 16x16 mixer with 16 input and 16 output hooks.
  std::array<kd::mixers::Hook, 32> hooks{};
  uint32_t hookCount = 0;
  if constexpr (Square) {
    for (uint32_t g = 0; g < groups_; ++g) hooks[hookCount++] = {HOOK_INPUTS, g};
  } else {
    hooks[hookCount++] = {HOOK_INPUTS, kAllPorts};
  }
  for (uint32_t g = 0; g < groups_; ++g) {
    // A line fills every slot with the same input group, but Regroup receives just the first.
    inputs[g] = Square ? kd::mixers::Group{8 * g, &kd::mixers::kNumberedInputs[g]}
                       : kd::mixers::Group{0, &kd::mixers::kSingleInput};
    outputs[g] = {8 * g, &kd::mixers::kNumberedOutputs[g]};
    hooks[hookCount++] = {HOOK_OUTPUTS, g};
  }
  kd::mixers::Regroup(*this, std::span(inputs).first(Square ? groups_ : 1), std::span(outputs).first(groups_),
                      std::span(hooks).first(hookCount));
}

template <bool Square>
int TModule_MATRIX<Square>::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  const uint32_t n = groups_;
  TakeParameterEvents();
  // Sized for the 16 x 16 gains of the largest mixer.
  std::array<bool, 256> played{};
  // One pass of gain k over `in` into `out`, adding or writing.
  const auto pass = [&](uint32_t k, const float* in, float* out, bool add) {
    auto& gain = ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(k);
    // One gain serves up to eight channels, so each pass starts it again from its saved state with
    // the same events. Otherwise the channels would hear different parts of the glide.
    gain.RestoreState(controlPorts[k]->events);
    // Set before the early return: a closed gain has also been through its events and counts as
    // played.
    played[k] = true;
    // Tested after the events are handed over, so a gain that is about to open is not skipped.
    if (Closed(gain)) {
      // When writing, nothing else fills this output, so it must be cleared here; when adding,
      // leaving it alone is enough.
      if (!add) std::fill_n(out, frames, 0.0f);
      return;
    }
    if (add) {
      kd::RunEnvelopes(
          frames, [&](uint32_t s, float y) { out[s] = static_cast<float>(double{y} * in[s] + out[s]); },
          gain);
    } else {
      kd::RunEnvelopes(
          frames, [&](uint32_t s, float y) { out[s] = static_cast<float>(double{y} * in[s]); }, gain);
    }
  };
  for (uint32_t c = 0; c < 8; ++c) {
    if constexpr (Square) {
      for (uint32_t j = 0; j < n; ++j) {
        const auto& output = audioOutputs[8 * j + c];
        if (!Linked(output)) continue;
        // The passes below add to the buffer, so it must start from zero; with no linked input it
        // stays silent.
        std::fill_n(output->Buffer(), frames, 0.0f);
        for (uint32_t i = 0; i < n; ++i) {
          const auto& input = audioInputs[8 * i + c];
          // Input 2 to output 3 of the 4x4 mixer has i = 1 and j = 2, so it uses gain 6; its
          // channel 0 goes from port 8 to port 16.
          if (Linked(input)) pass(n * i + j, input->Buffer(), output->Buffer(), true);
        }
      }
    } else {
      const bool fed = Linked(audioInputs[c]);
      for (uint32_t k = 0; k < n; ++k) {
        const auto& output = audioOutputs[8 * k + c];
        if (!Linked(output)) continue;
        if (fed) {
          // A line output has one source, so the pass can overwrite and no clearing is needed
          // first.
          pass(k, audioInputs[c]->Buffer(), output->Buffer(), false);
        } else {
          std::fill_n(output->Buffer(), frames, 0.0f);
        }
      }
    }
  }
  // Gains without a pass, because a side was unlinked, are handled here. The flags are cut to the
  // number of control ports.
  kd::mixers::FollowUnplayed(*this, std::span(played).first(controlPorts.size()));
  return 0;
}

// Both forms are instantiated here, where the member definitions are visible.
template class TModule_MATRIX<false>;
template class TModule_MATRIX<true>;
