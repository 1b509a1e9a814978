/*
 * Splits each channel into bands by running it through a chain of all-pass pairs, the highest
 * split first, each handing its lower part on to the next. The constructor lays out one group of
 * eight outputs per band, in the order in which Process looks them up. Connect has to come first,
 * since it stores the rate and designs every channel from the current control values. Process then
 * glides the split frequencies and redesigns a split only in a frame where its frequency has
 * changed. Coefficients and filter memories are kept per channel, while the frequency envelopes
 * are shared.
 */
#include "modules/processing/filters/crossovers.h"

#include <algorithm>
#include <cmath>

#include "base/sample_format.h"
#include "dsp/blocks/denormal.h"
#include "modules/processing/drive/drive_parameters.h"

namespace kd::crossover {
namespace {

using kd::drive::Frequency;

constexpr std::string_view kFirst = "First crossover cutoff frequency.";
constexpr std::string_view kSecond = "Second crossover cutoff frequency.";
constexpr std::string_view kThird = "Third crossover cutoff frequency.";

// The position in this array is the split index used throughout, lowest split first. The ranges do
// not meet, F-1 ending at 1000 Hz and F-2 starting at 2000 Hz, so the first split stays below the
// second, as the top-down chain in Process expects.
constexpr ParameterDescription kThreeBandSplits[] = {
    Frequency("F-1", kFirst, 500.0f, 20.0f, 1000.0f),
    Frequency("F-2", kSecond, 6000.0f, 2000.0f, 15000.0f),
};
constexpr ParameterDescription kFourBandSplits[] = {
    Frequency("F-1", kFirst, 500.0f, 20.0f, 600.0f),
    Frequency("F-2", kSecond, 6000.0f, 1200.0f, 8000.0f),
    Frequency("F-3", kThird, 12000.0f, 2400.0f, 16000.0f),
};

// What sets the two crossovers apart. The three-band one fills only three of the four names, and
// the constructor reads no more than kBands of them.
struct Variant {
  ProcessingModuleDescription description;
  std::array<std::string_view, 4> bands;
};

const Variant kThreeBand{
    {.name = "3-Band Crossover",
     .description = "3-band signal splitter using 3rd order allpass filters in Linkwitz-Riley configuration.",
     .smallBitmap = "MOD_CROSSOVER3LR3_SMALL_BMP",
     .presetsTypeId = "ZN_MOD_CROSSOVER3LR3",
     .panelFailureText = "CROSSOVER 3LR3 GET GUI",
     .inputs = 8,
     .outputs = 24,
     .bypass = false,
     .parameters = kThreeBandSplits},
    {"Low band", "Mid band", "High band"}};

const Variant kFourBand{
    {.name = "4-Band Crossover",
     .description = "4-band signal splitter using 3rd order allpass filters in Linkwitz-Riley configuration.",
     .smallBitmap = "MOD_CROSSOVER4LR3_SMALL_BMP",
     .presetsTypeId = "ZN_MOD_CROSSOVER4LR3",
     .panelFailureText = "CROSSOVER 4LR3 GET GUI",
     .inputs = 8,
     .outputs = 32,
     .bypass = false,
     .parameters = kFourBandSplits},
    {"Low band", "Mid1 band", "Mid2 band", "High band"}};

template <uint32_t Splits>
const Variant& VariantOf() {
  // Two splits choose the three-band variant and any other number the four-band one, which
  // suffices for the two instantiations at the end.
  return Splits == 2 ? kThreeBand : kFourBand;
}

constexpr double kPi = 3.141592653589793;

}  // namespace

SplitCoefficients DesignSplit(double hertz, double rate) {
  const double w = kPi * std::min(hertz, 0.49 * rate) / rate;
  const double t = std::tan(w);
  const double s = std::sin(2.0 * w) * 0.5;
  const double d = 1.0 / (1.0 + s);
  return {.K = -(1.0 - t) / (1.0 + t), .A2 = (1.0 - s) * d, .A1 = std::cos(2.0 * w) * -2.0 * d};
}

}  // namespace kd::crossover

template <uint32_t Splits>
TModule_CROSSOVER_LR3<Splits>::TModule_CROSSOVER_LR3(const kd::CoreCallback& host)
    : TProcessingModule(host, kd::crossover::VariantOf<Splits>().description) {
  // Each band is a group of eight outputs, with a tap of its own.
  const auto& bands = kd::crossover::VariantOf<Splits>().bands;
  // The output ports and taps are cleared and laid out anew. Outputs 8 * band to 8 * band + 7
  // belong to one band; tap 0 is on the inputs and tap band + 1 on that band, hence kBands + 1
  // taps.
  audioOutputs.clear();
  AllocAudioOutputs(8 * kBands);
  hookSlots.clear();
  identity.hookSlotCount = kBands + 1;
  AllocHookSlots(kBands + 1);
  CreateHookSlot(HOOK_INPUTS, 0, kAllPorts);
  for (uint32_t band = 0; band < kBands; ++band) {
    CreateAudioPortGroup(PORT_OUTPUT, 8 * band, 8, band, bands[band], nullptr, 0);
    CreateHookSlot(HOOK_OUTPUTS, band + 1, band);
  }
}

template <uint32_t Splits>
void TModule_CROSSOVER_LR3<Splits>::Design(CROSSOVER_COEFFS<Splits>& coeffs, uint32_t split,
                                           float hertz) const {
  const kd::crossover::SplitCoefficients k = kd::crossover::DesignSplit(hertz, rate_);
  coeffs.K[split] = k.K;
  coeffs.A2[split] = k.A2;
  coeffs.A1[split] = k.A1;
  // The frequency is stored as requested, even where DesignSplit has limited it. Process compares
  // against the request, so a limited split at rest is not designed again in every frame.
  coeffs.hertz[split] = hertz;
}

template <uint32_t Splits>
int TModule_CROSSOVER_LR3<Splits>::Connect(const AUDIO_TOKEN& token) {
  if (TProcessingModule::Connect(token) != 0) return 1;
  // Design reads rate_, so it has to be set before the loop below.
  rate_ = SampleRateToReal(token.sample_rate);
  for (uint32_t j = 0; j < Splits; ++j) {
    ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(j).SetSpeed(30.0f);  // the whole range in 3.33 s
    const float hertz = controlPorts[j]->Value().AsFloat();
    for (CROSSOVER_COEFFS<Splits>& coeffs : coeffs_) Design(coeffs, j, hertz);
  }
  return 0;
}

namespace kd::crossover {
namespace {

// The envelopes of every split, as one pack for RunEnvelopes.
template <typename Module, size_t... J>
void RunSplits(Module& module, uint32_t frames, auto&& frame, std::index_sequence<J...>) {
  // The callback receives the frame index and then one frequency per split, in index order; three
  // splits pass envelopes 0, 1 and 2.
  kd::RunEnvelopes(frames, frame, module.template ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(J)...);
}

}  // namespace
}  // namespace kd::crossover

template <uint32_t Splits>
int TModule_CROSSOVER_LR3<Splits>::Process(const AUDIO_TOKEN& token) {
  using kd::FlushDenormal;
  TakeParameterEvents();
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  for (uint32_t n = 0; n < 8; ++n) {
    std::array<float*, kBands> out;
    for (uint32_t band = 0; band < kBands; ++band) {
      const TMod_APORT& port = *audioOutputs[8 * band + n];
      out[band] = port.Buffer();
    }
    const TMod_APORT& input = *audioInputs[n];
    if (!input.Connected() || !input.Buffer()) {
      // Nothing to split: the band outputs are silent rather than left with an old block.
      for (float* o : out) {
        if (o) std::fill_n(o, frames, 0.0f);
      }
      // Filter memories and coefficients stay as they are. When the input returns, the comparison
      // with k.hertz brings the coefficients up to date in its first frame.
      continue;
    }
    const float* in = input.Buffer();
    CROSSOVER_COEFFS<Splits>& k = coeffs_[n];
    CROSSOVER_STATE<Splits>& c = state_[n];
    // The channels run one after another over the same envelopes, so these are put back for each;
    // otherwise a channel would begin its glide where the previous one ended.
    RestoreParameters();
    kd::crossover::RunSplits(
        *this, frames,
        [&](uint32_t i, auto... hertz) {
          const std::array<float, Splits> f{hertz...};
          for (uint32_t j = 0; j < Splits; ++j) {
            if (f[j] != k.hertz[j]) Design(k, j, f[j]);
          }
          std::array<double, Splits> high;
          // Halving once here makes p + q and p - q below the half sum and half difference of the
          // all-passes. A settled constant input of 1 gives p = q = 0.5 at each split, so the
          // upper bands are 0 and the lowest band is 1.
          double v = 0.5 * in[i];
          for (uint32_t j = Splits; j-- > 0;) {
            const double p = FlushDenormal((v - c.P[j]) * k.K[j] + c.X1[j]);
            const double q = FlushDenormal((c.X1[j] - c.Z1[j]) * k.A1[j] + (v - c.Z2[j]) * k.A2[j] + c.X2[j]);
            c.P[j] = p;
            c.Q[j] = q;
            // Both all-passes have read the old memories by now. The older value of each pair must
            // be moved before the newer one is overwritten.
            c.X2[j] = c.X1[j];
            c.X1[j] = v;
            c.Z2[j] = c.Z1[j];
            c.Z1[j] = q;
            high[j] = p - q;
            v = 0.5 * (p + q);
          }
          std::array<double, kBands> band;
          // These two bands add up to 2 * P[0], the lowest split's first-order all-pass of what
          // reached it. The bands above must pass the same all-pass to add up flat with them.
          band[0] = c.P[0] + c.Q[0];
          band[1] = c.P[0] - c.Q[0];
          // The bands above pass the first-order all-passes of every split below their own.
          uint32_t stage = 0;
          for (uint32_t b = 2; b < kBands; ++b) {
            double u = FlushDenormal(high[b - 1]);
            // Band b came from split b - 1 and passes splits b - 2 down to 0. With four bands,
            // band 2 uses stage 0 for split 0, and band 3 uses stage 1 for split 1 and stage 2 for
            // split 0, which fills the three memories.
            for (uint32_t j = b - 1; j-- > 0; ++stage) {
              const double y = FlushDenormal((u - c.y[stage]) * k.K[j] + c.u1[stage]);
              c.y[stage] = y;
              c.u1[stage] = u;
              u = y;
            }
            band[b] = u;
          }
          for (uint32_t b = 0; b < kBands; ++b) {
            if (out[b]) out[b][i] = static_cast<float>(band[b]);
          }
        },
        std::make_index_sequence<Splits>());
  }
  return 0;
}

// The member templates are defined in this file and the header declares these instantiations
// extern, so another number of splits needs a line here and a variant of its own.
template class TModule_CROSSOVER_LR3<2>;
template class TModule_CROSSOVER_LR3<3>;
