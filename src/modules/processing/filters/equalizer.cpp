/*
 * Turns three gains in decibels into filter coefficients and runs every channel through its own
 * high shelf, bell and low shelf. Connect must come before Process, as it sets the rate and the
 * bell's tangent that the designs depend on and prepares all channels from the current control
 * values. Process then compares each smoothed gain with the one a channel's section was made from
 * and redesigns just that section when they differ.
 */
#include "modules/processing/filters/equalizer.h"

#include <algorithm>
#include <cmath>

#include "base/sample_format.h"
#include "modules/processing/drive/drive_parameters.h"

namespace kd::equalizer {
namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

// v is the gain as a factor, and H = v - 1 vanishes at 0 dB. Dividing by 1 + v moves the corner
// down for a boost and up for a cut: u is 2t at 0 dB, about 0.55t at +16 dB and about 3.45t at -16
// dB.
void DesignLowShelf(TMB_FilterIIR1& shelf, double gain_db, double rate) {
  const double v = std::pow(10.0, 0.05 * gain_db);
  const double t = std::tan(kPi * (80.0 / rate));
  const double u = t * (4.0 / (1.0 + v));
  shelf.c = (1.0 - u) / (1.0 + u);
  shelf.g = (1.0 - shelf.c) * 0.5;
  shelf.H = v - 1.0;
}

void DesignHighShelf(TMB_FilterIIR1& shelf, double gain_db, double rate) {
  const double v = std::pow(10.0, 0.05 * gain_db);
  // At the lowest rates the tuning lies above half the rate, where the shelf would be unstable.
  const double hertz = std::min(10240.0, 0.49 * rate);
  const double t = std::tan(kPi * (hertz / rate));
  const double u = (1.0 + v) * 0.25 * t;
  shelf.c = (1.0 - u) / (1.0 + u);
  shelf.g = (1.0 + shelf.c) * 0.5;
  shelf.H = v - 1.0;
}

// q grows from 0.4 at 0 dB to 0.8 at 16 dB, alike for boost and cut, so larger gains give a
// narrower bell. a is the square root of the gain factor, so k is zero at 0 dB.
void DesignBell(TMB_FilterTSVF& bell, double gain_db, double warp) {
  const double q = std::fabs(gain_db) * 0.0625 * 0.4 + 0.4;
  const double a = std::pow(10.0, 0.025 * gain_db);
  const double r = (1.0 / q) / a;
  const double p = warp;
  const double d = p / ((p + r) * p + 1.0);
  bell.k = (a * a - 1.0) * r;
  bell.g1 = d;
  bell.g2 = (p + r) * 2.0 * d;
  bell.g3 = p * d;
  bell.g4 = 2.0 * d;
}

}  // namespace kd::equalizer

namespace {

// These values index the controls in kBands, their envelopes and Channel::gains alike, so the
// three must keep the same order.
enum Band : uint32_t { kLow, kMid, kHigh };

constexpr ParameterDetent kBandDetent{0.5f, 0.0083333328f, 10};

constexpr ParameterDescription Band(std::string_view name, std::string_view description) {
  return {.name = name,
          .description = description,
          .value = 0.0f,
          .lower = -16.0f,
          .upper = 16.0f,
          .unit = UNIT_DECIBEL,
          .detent = kBandDetent,
          .envelope = RangeEnvelope<TMB_EnvelopeSA_LinFixSpeed>};
}

constexpr ParameterDescription kBands[] = {
    Band("Low band", "Equalizer low band. Control the 80Hz low shelf filter gain."),
    Band("Mid band", "Equalizer middle band. Control the 4kHz bell filter gain."),
    Band("High band", "Equalizer high band. Control the 12kHz high shelf filter gain."),
};

constexpr ProcessingModuleDescription kEqualizer = kd::drive::EightChannel(
    "3-Band Equalizer", "3-band equalizer. This is the equalizer of the Z-uvaver mixing consoles.",
    "MOD_EQUALIZER3_SMALL_BMP", "ZN_MOD_EQUALIZER3", "EQUALIZER 3 GET GUI", kBands);

}  // namespace

TModule_EQUALIZER3::TModule_EQUALIZER3(const kd::CoreCallback& host) : TProcessingModule(host, kEqualizer) {}

void TModule_EQUALIZER3::Design(Channel& channel, uint32_t band, float gain_db) const {
  switch (band) {
    case kLow:
      kd::equalizer::DesignLowShelf(channel.lowShelf, gain_db, rate_);
      break;
    case kMid:
      kd::equalizer::DesignBell(channel.midBell, gain_db, bellWarp_);
      break;
    default:
      kd::equalizer::DesignHighShelf(channel.highShelf, gain_db, rate_);
      break;
  }
  // Stored exactly as received, so that the comparison in Process finds no difference while the
  // gain rests.
  channel.gains[band] = gain_db;
}

int TModule_EQUALIZER3::Connect(const AUDIO_TOKEN& token) {
  if (TProcessingModule::Connect(token) != 0) return 1;
  rate_ = SampleRateToReal(token.sample_rate);
  // The bell's tangent depends on the rate alone, so it is taken once per connection and not
  // during gain ramps.
  bellWarp_ = std::tan(4021.2385965949352 / rate_);  // 1280 pi
  for (uint32_t band = kLow; band <= kHigh; ++band) {
    ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(band).SetSpeed(1000.0f);  // the whole range in 0.1 s
    const float gain = controlPorts[band]->Value().AsFloat();
    for (Channel& channel : channels_) Design(channel, band, gain);
  }
  return 0;
}

int TModule_EQUALIZER3::Process(const AUDIO_TOKEN& token) {
  return ProcessChannels(
      token,
      [this](uint32_t n, float x, float low, float mid, float high) {
        Channel& c = channels_[n];
        // The tangents and powers run only while a gain ramps.
        if (high != c.gains[kHigh]) Design(c, kHigh, high);
        if (mid != c.gains[kMid]) Design(c, kMid, mid);
        if (low != c.gains[kLow]) Design(c, kLow, low);
        // The innermost call runs first: high shelf, then bell, then low shelf.
        return c.lowShelf.TickLowPass(c.midBell.Tick(c.highShelf.TickHighPass(x)));
      },
      ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kLow),
      ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kMid),
      ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kHigh));
}
