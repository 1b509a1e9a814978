/*
 * Delays each channel through its own line and mixes the result with the dry input. Connect sets
 * the smoothing of the controls and sizes the lines for the sample rate, so it has to succeed
 * before Process runs. Process hands RunLines a function for one channel, and inside it
 * RunEnvelopes supplies the smoothed control values frame by frame. The plain delay feeds its line
 * the raw input; the dub delay filters the input first and uses a saturating tick. The constant
 * tables at the top describe the ports that both stages look up by index.
 */
#include "modules/processing/delays/delays.h"

#include <algorithm>
#include <new>

#include "base/sample_format.h"
#include "modules/module_catalogue.h"
#include "modules/processing/drive/drive_parameters.h"

namespace {

// A full bypass crossfade of the delays takes 40 ms.
constexpr float kDelayBypassSpeed = 2500.0f;

// Below 0.5 the wet signal rises to full level over the dry one; above it the dry signal falls away. At 0.5
// both are at full level.
inline float MixWetDry(float dry, float wet, float amount) {
  // An amount of 0.25 gives dry + 0.5 * wet, 0.75 gives wet + 0.5 * dry, and 0.5 gives dry + wet
  // from either formula, so there is no jump where the branches meet.
  return amount < 0.5f ? dry + 2.0f * amount * wet : wet + (1.0f - (amount - 0.5f) * 2.0f) * dry;
}

// The ports of both delays; the dub delay's filters and saturation follow the first three.
enum DelayPort : uint32_t { kWetDry, kTime, kFeedback, kDubHighPass, kDubLowPass, kDubSaturation };

using kd::drive::Frequency;
using kd::drive::Percent;

// The default of 50 is the point where MixWetDry has both signals at full level, and the detent is
// added for that middle.
constexpr ParameterDescription WetDry() {
  ParameterDescription wet_dry = Percent("Wet/Dry", "Amount of wet signal versus dry signal.", 50.0f);
  wet_dry.detent = kd::drive::kMiddleDetent;
  return wet_dry;
}

// Connect and Process fetch this control's envelope as a TMB_EnvelopeSA_RCFilter, so the type
// named here must change together with theirs.
constexpr ParameterDescription DelayTime(float value, float lower, float upper) {
  return {.name = "Delay time",
          .description = "Amount of time by which the signal is delayed.",
          .value = value,
          .lower = lower,
          .upper = upper,
          .unit = UNIT_MILLISEC,
          .law = ParameterLaw::Log,
          .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>};
}

// At the default of 0 the gain in the line is 0, so a sound is heard as one echo without repeats.
constexpr ParameterDescription Feedback() {
  return Percent("Feedback", "Amount of sinal fed back into the delay line.", 0.0f);
}

// The delay time's default is a quarter of the line, its range 0.05 ms to the whole line.
constexpr std::array<ParameterDescription, 3> DelayParameters(float seconds) {
  return {WetDry(), DelayTime(seconds * 1000.0f * 0.25f, 0.05f, seconds * 1000.0f), Feedback()};
}
// Ten seconds give a default of 2500 ms and an upper limit of 10000 ms. The array is a named
// constant because DelayDescription takes a span, which does not own the parameters.
constexpr auto kDelayParameters = DelayParameters(10.0f);
// Sixty seconds give a default of 15000 ms and an upper limit of 60000 ms.
constexpr auto kLongDelayParameters = DelayParameters(60.0f);

// The delays are not processed in place: the bypass crossfade reads the inputs after the outputs are written.
constexpr ProcessingModuleDescription NotInPlace(ProcessingModuleDescription description) {
  description.inPlace = false;
  return description;
}

constexpr ProcessingModuleDescription DelayDescription(std::string_view name,
                                                       std::span<const ParameterDescription> parameters) {
  return NotInPlace(kd::drive::EightChannel(name, "Simple delay with feedback.", "MOD_DELAY_SMALL_BMP",
                                            "ZN_MOD_DELAY", "MOD DELAY GET GUI", parameters));
}
constexpr ProcessingModuleDescription kDelay = DelayDescription("Delay", kDelayParameters);
constexpr ProcessingModuleDescription kLongDelay = DelayDescription("Long Delay", kLongDelayParameters);

// The order must match DelayPort, which the code uses as the index: Hi-Pass is port 3, Low-Pass 4
// and Saturation 5.
constexpr ParameterDescription kDubParameters[] = {
    WetDry(),
    DelayTime(2000.0f, 0.1f, 8000.0f),
    Feedback(),
    Frequency("Hi-Pass", "High-pass pre-filter cut-off frequency.", 0.0001f, 1.0f, 15000.0f),
    Frequency("Low-Pass", "Low-pass pre-filter cut-off frequency.", 22000.0f, 50.0f, 22000.0f),
    Percent("Saturation", "Saturation hardness.", 0.0f),
};

constexpr ProcessingModuleDescription kDubDelay = NotInPlace(kd::drive::EightChannel(
    "Dub Delay", "Analog-style delay with filtered and saturated feedback path.", "MOD_DUBDELAY_SMALL_BMP",
    "ZN_MOD_DUBDELAY", "MOD DUBDELAY GET GUI", kDubParameters));

// Sizes a line for the rate; a line that cannot be had fails the connection.
bool SizeLine(TMB_FracDelay& line, float rate) {
  try {
    line.SetSampleRate(rate);
    return true;
  } catch (const std::bad_alloc&) {
    // An allocation failure becomes a result that Connect can return; other exceptions pass on to
    // the caller.
    return false;
  }
}

// The variant reaches TModule_DELAY as its maximum seconds, so one class serves two rows.
// MakeModule ignores it, hence the 0 of the dub delay.
const MODULE_CLASS kDelayRows[] = {
    {"Delay", "DELAY", "\\Effects / Classics\\", ModuleMenu::Processors, 10,
     MakeModuleVariant<TModule_DELAY>},
    {"Long Delay", "LONGDELAY", "\\Effects / Classics\\", ModuleMenu::Processors, 60,
     MakeModuleVariant<TModule_DELAY>},
    {"Dub Delay", "DUBDELAY", "\\Effects / Classics\\", ModuleMenu::Processors, 0,
     MakeModule<TModule_DUBDELAY>},
};

}  // namespace

namespace kd::catalogue {
std::span<const MODULE_CLASS> DelayRows() { return kDelayRows; }
}  // namespace kd::catalogue

// There are two sizes: a maximum above 10 selects 60 seconds, anything else 10. The description
// and the line length test the same limit, so the longest time on the control equals the length
// asked of the line. Members are initialised in declaration order, so maximum_ must be declared
// before lines_, which reads it.
TModule_DELAY::TModule_DELAY(const kd::CoreCallback& host, uint32_t maximum_seconds)
    : TDelayModule(host, maximum_seconds > 10 ? kLongDelay : kDelay),
      maximum_(maximum_seconds > 10 ? 60.0f : 10.0f),
      lines_{TMB_FracDelay(maximum_), TMB_FracDelay(maximum_), TMB_FracDelay(maximum_),
             TMB_FracDelay(maximum_), TMB_FracDelay(maximum_), TMB_FracDelay(maximum_),
             TMB_FracDelay(maximum_), TMB_FracDelay(maximum_)} {}

int TModule_DELAY::Connect(const AUDIO_TOKEN& token) {
  if (TProcessingModule::Connect(token) != 0) return 1;
  ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kTime).SetTimeConstant(0.25f);
  // The cast is unchecked: the bypass port's envelope has to be of this trigger type.
  static_cast<TMB_EnvelopeSA_LinFixSpeedTrigger&>(*cutPort->envelope).SetSpeed(kDelayBypassSpeed);
  const float rate = SampleRateToFloat(token.sample_rate);
  for (TMB_FracDelay& line : lines_) {
    // The first line that cannot be sized ends the connection; the lines before it keep their new
    // size.
    if (!SizeLine(line, rate)) return 1;
  }
  return 0;
}

int TModule_DELAY::Process(const AUDIO_TOKEN& token) {
  auto& wet = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kWetDry);
  auto& time = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kTime);
  auto& feedback = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kFeedback);
  return RunLines(
      token,
      [&](uint32_t n, uint32_t frames, const float* in, float* out) {
        TMB_FracDelay& line = lines_[n];
        // The envelopes at the end of this call pair by position with w, f and d. All three are
        // floats, so a swapped order would still compile.
        kd::RunEnvelopes(
            frames,
            [&](uint32_t i, float w, float f, float d) {
              const float u = in[i];
              // The clamp keeps the loop gain below 1 in size, so that repeats die away: a
              // feedback of 50 gives 0.495 and 100 gives 0.99. The comparison skips the setter
              // while the gain stands still.
              if (const float g = std::clamp(f * 0.0099f, -0.999f, 0.999f); g != line.Feedback()) {
                line.SetFeedback(g);
              }
              out[i] = MixWetDry(u, line.Tick(u), w * 0.01f);
              // The new time reads from the next frame.
              if (d != line.DelayMs()) line.SetDelayMs(d);
            },
            wet, feedback, time);
      },
      wet, time, feedback);
}

TModule_DUBDELAY::TModule_DUBDELAY(const kd::CoreCallback& host) : TDelayModule(host, kDubDelay) {
  // Set after the base constructor has run, so that this width replaces the one it took from the
  // description.
  identity.ownPanelWidth = identity.panelWidth = 2;
}

int TModule_DUBDELAY::Connect(const AUDIO_TOKEN& token) {
  if (TProcessingModule::Connect(token) != 0) return 1;
  ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kTime).SetTimeConstant(0.3f);  // the bypass keeps the 9 ms fade
  ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kDubLowPass).SetSpeed(200.0f);
  ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kDubHighPass).SetSpeed(200.0f);
  const float rate = SampleRateToFloat(token.sample_rate);
  // The filters start at the ports' present values. Storing these as the last cut-offs keeps
  // Process from setting the same ones again on its first frame.
  const float low = controlPorts[kDubLowPass]->Value().AsFloat();
  const float high = controlPorts[kDubHighPass]->Value().AsFloat();
  for (Channel& channel : channels_) {
    // The rate goes in before the cut-offs, since a digital filter's coefficients depend on both.
    channel.lowPass.sample_rate = rate;
    channel.highPass.sample_rate = rate;
    channel.lowPass.SetCutoff(low);
    channel.highPass.SetCutoff(high);
    channel.lowPassCutoff = low;
    channel.highPassCutoff = high;
  }
  // A second loop, so that every channel's filters are set before a line allocation can end the
  // connection.
  for (Channel& channel : channels_) {
    if (!SizeLine(channel.line, rate)) return 1;
  }
  return 0;
}

int TModule_DUBDELAY::Process(const AUDIO_TOKEN& token) {
  auto& wet = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kWetDry);
  auto& time = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kTime);
  auto& feedback = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kFeedback);
  auto& high_pass = ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kDubHighPass);
  auto& low_pass = ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kDubLowPass);
  auto& saturation = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kDubSaturation);
  return RunLines(
      token,
      [&](uint32_t n, uint32_t frames, const float* in, float* out) {
        Channel& c = channels_[n];
        // As in the plain delay, the envelopes listed last must keep the order of lp, hp, w, s, f
        // and d.
        kd::RunEnvelopes(
            frames,
            [&](uint32_t i, float lp, float hp, float w, float s, float f, float d) {
              // The filters' coefficients follow their controls only while these move.
              if (lp != c.lowPassCutoff) {
                c.lowPass.SetCutoff(lp);
                c.lowPassCutoff = lp;
              }
              if (hp != c.highPassCutoff) {
                c.highPass.SetCutoff(hp);
                c.highPassCutoff = hp;
              }
              const float u = in[i];
              // The filters act on what enters the line; the dry part of the mix below still uses
              // the unfiltered u.
              const auto v = static_cast<float>(c.highPass.Tick(c.lowPass.Tick(u)));
              // The small offset keeps the hardness above zero: a saturation of 0 gives 0.0001 and
              // 100 gives 1.0001.
              const float hardness = s * 0.01f + 0.0001f;
              // The factor is slightly higher than the plain delay's: a feedback of 100 gives
              // 0.995, still inside the clamp.
              if (const float g = std::clamp(f * 0.00995f, -0.999f, 0.999f); g != c.line.Feedback()) {
                c.line.SetFeedback(g);
              }
              out[i] = MixWetDry(u, c.line.TickSaturated(v, hardness), w * 0.01f);
              if (d != c.line.DelayMs()) c.line.SetDelayMs(d);
            },
            low_pass, high_pass, wet, saturation, feedback, time);
      },
      wet, time, feedback, saturation);
}
