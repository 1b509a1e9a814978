/*
 * Turns each sample into a weighted sum of fixed polynomials, with the two variants differing by a
 * constant PolynomialModel and sharing the class TPolynomialShaper. The model's description
 * supplies ten ports, whose envelopes Process hands to ProcessChannels. For each channel and
 * frame, the pre-gained sample goes through Shape, then through that channel's DC blockers, then
 * to the post-gain. Connect has to run before Process, because it derives the blockers' pole from
 * the sample rate. The blockers hold the filter state that is carried from block to block.
 */
#include "modules/processing/shapers/polynomial.h"

#include "base/sample_format.h"
#include "dsp/acu/acu_tables.h"
#include "dsp/blocks/denormal.h"
#include "modules/processing/drive/drive_parameters.h"

namespace kd::shapers {
namespace {

// The pole of a DC blocker at 20 Hz: 1 - 2 pi 20 / rate.
constexpr double kTwoPiTwenty = 125.66370614359172;

// The range and the table type go together: the bounds repeat those of the Pre-Gain port and the
// table reaches the same 12 dB. A change of the port's upper limit has to be made in all three
// places. Process multiplies the sample by what this envelope yields, so it has to deliver a
// factor and not decibels.
std::unique_ptr<TMB_Envelope> PreGainEnvelope(const TMod_CPORT& port) {
  auto envelope = std::make_unique<TMB_EnvelopeSA_RCFilterFVEC2>(port.hostCallback, port.Value().AsFloat(),
                                                                 -150.0f, 12.0f);
  envelope->SetTableRequest(acu::kTypeLogTo12dB, acu::kQualityAutomatic);
  return envelope;
}

constexpr ParameterDescription PreGain() {
  return {.name = "Pre-Gain",
          .description =
              "Amplification stage before the waveshaper. Note: overall effect is highly dependant on "
              "input gain.",
          .value = 0.0f,
          .lower = -150.0f,
          .upper = 12.0f,
          .unit = UNIT_DECIBEL,
          .law = ParameterLaw::Fader,
          .detent = ParameterDetent{0.85185185f, 0.005f, 10},
          .envelope = PreGainEnvelope};
}

// Both arrays are indexed by order minus one, so they need an entry for the same order at the same
// place.
constexpr std::string_view kOrderNames[] = {"Order 1", "Order 2", "Order 3", "Order 4",
                                            "Order 5", "Order 6", "Order 7", "Order 8"};
constexpr std::string_view kOrderTexts[] = {"Controls the weight of the polynomial degree of order1.",
                                            "Controls the weight of the polynomial degree of order2.",
                                            "Controls the weight of the polynomial degree of order3.",
                                            "Controls the weight of the polynomial degree of order4.",
                                            "Controls the weight of the polynomial degree of order5.",
                                            "Controls the weight of the polynomial degree of order6.",
                                            "Controls the weight of the polynomial degree of order7.",
                                            "Controls the weight of the polynomial degree of order8."};

// k counts from 1 to 8. The calls initialise constexpr arrays, so an order outside the two text
// arrays fails to compile. The envelope type made here is the one Connect and Process ask
// ParameterEnvelope for.
constexpr ParameterDescription Order(uint32_t k, float value) {
  return {.name = kOrderNames[k - 1],
          .description = kOrderTexts[k - 1],
          .value = value,
          .lower = -100.0f,
          .upper = 100.0f,
          .unit = UNIT_PERCENT,
          .detent = ParameterDetent{0.5f, 0.005f, 10},
          .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>};
}

// Process fetches this port's envelope as TMB_EnvelopeSA_RCFilterFVEC2, so LevelEnvelope has to
// make that type.
constexpr ParameterDescription kPostGain = {.name = "Post-Gain",
                                            .description = "Attenuation stage after the waveshaper.",
                                            .value = 0.0f,
                                            .lower = -40.0f,
                                            .upper = 0.0f,
                                            .unit = UNIT_DECIBEL,
                                            .envelope = kd::drive::LevelEnvelope};

// The position in the array is the port index: 0 is the pre-gain, k is order k and 9 is the
// post-gain, as kPreGain, kPostGain and the loop in Connect assume. With order 1 at 100 percent
// and the rest at 0, the shaper starts as a straight line: 100 * 0.01 * x = x.
constexpr ParameterDescription kChebyshevPorts[] = {
    PreGain(),      Order(1, 100.0f), Order(2, 0.0f), Order(3, 0.0f), Order(4, 0.0f),
    Order(5, 0.0f), Order(6, 0.0f),   Order(7, 0.0f), Order(8, 0.0f), kPostGain};
// All weights start at 0, so this variant is silent until one of them is moved.
constexpr ParameterDescription kLegendrePorts[] = {
    PreGain(),      Order(1, 0.0f), Order(2, 0.0f), Order(3, 0.0f), Order(4, 0.0f),
    Order(5, 0.0f), Order(6, 0.0f), Order(7, 0.0f), Order(8, 0.0f), kPostGain};

}  // namespace

// Row k - 1 holds order k without its constant term. Order 4, for example, is 8x^4 - 8x^2 + 1 and
// is stored as -8 for x^2 and 8 for x^4.
const PolynomialModel kChebyshev = {
    .description = kd::drive::EightChannel(
        "RadiDoridu",
        "Polynomial waveshaper based on Chebyshev polynomials of the first "
        "kind. Allow precise control of the produced harmonics.",
        "MOD_RADIDORIDU1_SMALL_BMP", "ZN_MOD_RADIDORIDU1", "MOD RADIDORIDU1 GET GUI", kChebyshevPorts),
    .coefficients = {{{1, 0, 0, 0, 0, 0, 0, 0},
                      {0, 2, 0, 0, 0, 0, 0, 0},
                      {-3, 0, 4, 0, 0, 0, 0, 0},
                      {0, -8, 0, 8, 0, 0, 0, 0},
                      {5, 0, -20, 0, 16, 0, 0, 0},
                      {0, 18, 0, -48, 0, 32, 0, 0},
                      {-7, 0, 56, 0, -112, 0, 64, 0},
                      {0, -32, 0, 160, 0, -256, 0, 128}}},
    .scale = {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f},
    .flushPowers = true,
    .panelVariant = 1};

// Its description says Hermite; the polynomials are Legendre's, and live files rely on the sound.
const PolynomialModel kLegendre = {
    .description = kd::drive::EightChannel(
        "Radidoridu Mk2", "Polynomial waveshaper based on Hermite polynomials of the first kind.",
        "MOD_RADIDORIDU1_SMALL_BMP", "ZN_MOD_RADIDORIDU1", "MOD RADIDORIDU2 GET GUI", kLegendrePorts),
    .coefficients = {{{1, 0, 0, 0, 0, 0, 0, 0},
                      {0, 1.5f, 0, 0, 0, 0, 0, 0},
                      {-1.5f, 0, 2.5f, 0, 0, 0, 0, 0},
                      {0, -3.75f, 0, 4.375f, 0, 0, 0, 0},
                      {1.875f, 0, -8.75f, 0, 7.875f, 0, 0, 0},
                      {0, 6.5625f, 0, -19.6875f, 0, 14.4375f, 0, 0},
                      {-2.1875f, 0, 19.6875f, 0, -43.3125f, 0, 26.8125f, 0},
                      {0, -9.84375f, 0, 54.140625f, 0, -93.84375f, 0, 50.2734375f}}},
    .scale = {0.01f, 0.02f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f},
    .flushPowers = false,
    .panelVariant = 2};

// The model is kept by reference and has to outlive the module; kChebyshev and kLegendre are
// namespace-scope constants and do.
TPolynomialShaper::TPolynomialShaper(const CoreCallback& host, const PolynomialModel& model)
    : TProcessingModule(host, model.description), model_(model) {
  identity.ownPanelWidth = identity.panelWidth = 2;
}

int TPolynomialShaper::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  for (uint32_t k = 1; k <= 8; ++k) ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(k).SetTimeConstant(0.04f);
  // At 48000 Hz the pole is 1 - 125.66 / 48000 = 0.99738. It depends on the rate, so it is
  // computed anew at each connection.
  const double pole = 1.0 - kTwoPiTwenty / SampleRateToReal(token.sample_rate);
  for (auto& channel : blockers_) {
    for (TMB_DCBlock& blocker : channel) blocker.R = pole;
  }
  return 0;
}

// Builds the powers x to x^8 by multiplying earlier ones, then sums the eight weighted terms. For
// x = 0.5 and order 3 alone at 50 percent, the term is -3 * 0.5 + 4 * 0.125 = -1, and the result
// is 50 * 0.01 * -1 = -0.5.
float TPolynomialShaper::Shape(float x, const std::array<float, 8>& weights) const {
  const auto flush = [this](float v) {
    return model_.flushPowers ? static_cast<float>(FlushDenormal(v)) : v;
  };
  std::array<float, 8> power;
  // Each power is built from entries already filled, so the order of these lines matters. Index j
  // holds x^(j + 1).
  power[0] = flush(x);
  power[1] = flush(power[0] * power[0]);
  power[2] = power[1] * power[0];
  power[3] = flush(power[1] * power[1]);
  power[4] = power[3] * power[0];
  power[5] = flush(power[3] * power[1]);
  power[6] = power[5] * power[0];
  power[7] = power[3] * power[3];
  float sum = 0.0f;
  for (uint32_t k = 0; k < 8; ++k) {
    const auto& c = model_.coefficients[k];
    // Odd orders hold the odd powers only, even orders the even ones.
    float term = 0.0f;
    // k is the order minus one: k = 2 is order 3 and visits j = 0 and 2, that is x and x^3. A
    // nonzero coefficient placed at the other parity would be skipped.
    for (uint32_t j = k % 2; j <= k; j += 2) term += c[j] * power[j];
    sum += weights[k] * (model_.scale[k] * term);
  }
  return sum;
}

int TPolynomialShaper::Process(const AUDIO_TOKEN& token) {
  const auto weight = [this](uint32_t k) -> TMB_EnvelopeSA_RCFilter& {
    return ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(k);
  };
  // The envelopes are passed in the order of the lambda's parameters after n and u; swapping two
  // weights would compile and exchange their orders.
  return ProcessChannels(
      token,
      [this](uint32_t n, float u, float pre, float w1, float w2, float w3, float w4, float w5, float w6,
             float w7, float w8, float post) {
        float y = Shape(pre * u, {w1, w2, w3, w4, w5, w6, w7, w8});
        // The four blockers run in series on the channel's own state. A full-scale cosine through
        // order 2 of the Chebyshev model gives 2cos^2 t = 1 + cos 2t, and the 1 is what they
        // remove.
        for (TMB_DCBlock& blocker : blockers_[n]) y = blocker.Tick(y);
        return y * post;
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(kPreGain), weight(1), weight(2), weight(3), weight(4),
      weight(5), weight(6), weight(7), weight(8), ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(kPostGain));
}

}  // namespace kd::shapers
