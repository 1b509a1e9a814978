/*
 * Feeds two filtered delay lines sample by sample and lets their taps feed back into themselves
 * and into one another. Connect seeds the lines, the pre-filters and the remembered cut-offs and
 * delays, so it has to succeed before Process runs. Process takes the control values first, then
 * lets RunEnvelopes call one lambda per frame with the smoothed values. The remembered values are
 * compared with the smoothed ones there, so that setters run only on a change.
 */
#include "modules/processing/pingpong/pingpong.h"

#include <algorithm>

#include "base/sample_format.h"
#include "modules/module_catalogue.h"
#include "modules/processing/drive/drive_parameters.h"

namespace {

using kd::drive::Frequency;
using kd::drive::Percent;

// A delay time from 0.1 ms to 4 s on a logarithmic knob, smoothed by an RC.
constexpr ParameterDescription Time(std::string_view name, std::string_view description) {
  // The upper end of 4000 ms matches the 4.0f that the header gives to the TMB_FracDelay of a
  // side, so the two have to change together. The lower end stays above zero because a logarithmic
  // travel cannot start at zero.
  return {.name = name,
          .description = description,
          .value = 1000.0f,
          .lower = 0.1f,
          .upper = 4000.0f,
          .unit = UNIT_MILLISEC,
          .law = ParameterLaw::Log,
          .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>};
}

// The detent marks 50 %, the setting at which Process passes the dry and the wet signal both at
// full level.
constexpr ParameterDescription WetDry() {
  ParameterDescription wet = Percent("Wet/Dry", "Amount of wet signal versus dry signal.", 50.0f);
  wet.detent = kd::drive::kMiddleDetent;
  return wet;
}

// The order is that of the enum Port, which indexes controlPorts. The envelope chosen for an entry
// also has to be the type that Connect and Process name in ParameterEnvelope for that port.
constexpr ParameterDescription kPorts[] = {
    WetDry(),
    Time("Left time",
         "Amount of time by which the signal is delayed on the left channel (or both channels when linked)"),
    Time("Right time",
         "Amount of time by which the signal is delayed on the right channel (or both channels when linked)"),
    {.name = "Linked",
     .description = "Link left and right delay time controls.",
     .value = 1.0f,
     .lower = 0.0f,
     .upper = 1.0f,
     .isSwitch = true,
     .envelope = kd::drive::SwitchEnvelope},
    // Its default lies below its range, as stored live files expect.
    Frequency("Hi-Pass", "High-pass pre-filter cut-off frequency.", 0.0001f, 1.0f, 15000.0f),
    Frequency("Low-Pass", "Low-pass pre-filter cut-off frequency.", 22000.0f, 50.0f, 22000.0f),
    Percent("Feedback", "Amount of sinal fed back into the delay line.", 0.0f),
    Percent(
        "Bounce",
        "Amount of stereo bounce (ping-pong) effect. When set to zero, the module works as two independant "
        "delays.",
        100.0f),
};

// Process relies on separate input and output buffers: in mono dryRight is the same buffer as
// dryLeft, and outLeft[i] is written before dryRight[i] is read. With shared memory the right
// side's dry signal would already contain the left tap.
constexpr ProcessingModuleDescription kPingPong = {
    .name = "Ping-Pong Stereo Delay",
    .description = "Stereo delay for symmetrical or asymmetrical ping pong effects.",
    .smallBitmap = "MOD_PINGPONGDELAY_SMALL_BMP",
    .presetsTypeId = "ZN_MOD_PINGPONGDELAY",
    .panelFailureText = "MOD PINGPONGDELAY GET GUI",
    .inPlace = false,
    .parameters = kPorts};

// Stands in silence for an unconnected port or a null buffer, so the sample loop needs no test of
// its inputs.
const float* Buffer(const TMod_APORT& port) {
  return port.Connected() && port.Buffer() ? port.Buffer() : kd::frame::kSilence.data();
}

}  // namespace

TModule_PINGPONGDELAY::TModule_PINGPONGDELAY(const kd::CoreCallback& host)
    : TProcessingModule(host, kPingPong) {
  identity.ownPanelWidth = identity.panelWidth = 2;
}

int TModule_PINGPONGDELAY::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kLeftTime).SetTimeConstant(0.1f);
  ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kRightTime).SetTimeConstant(0.1f);
  // On the scale where a speed of 1000 crosses the whole range in 0.1 s, 250 takes 0.4 s.
  ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kLowPass).SetSpeed(250.0f);
  ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kHighPass).SetSpeed(250.0f);
  const float rate = SampleRateToFloat(token.sample_rate);
  lowPassAt_ = controlPorts[kLowPass]->Value().AsFloat();
  highPassAt_ = controlPorts[kHighPass]->Value().AsFloat();
  for (Side& side : sides_) {
    side.line.SetSampleRate(rate);
    side.ms = controlPorts[&side == &sides_[0] ? kLeftTime : kRightTime]->Value().AsFloat();
    side.line.SetDelayMs(side.ms);
    // The rate is stored before SetCutoff, which is given only the frequency and needs both for
    // its coefficients.
    side.lowPass.sample_rate = side.highPass.sample_rate = rate;
    side.lowPass.SetCutoff(lowPassAt_);
    side.highPass.SetCutoff(highPassAt_);
  }
  // Feedback from 0 to 100 % gives no negative gain, so -1 differs from whatever the first frame
  // computes and forces SetFeedback there.
  feedbackAt_ = -1.0f;
  const bool left = audioInputs[0]->Connected();
  stereo_ = left && audioInputs[1]->Connected();
  // With only the right input connected mono_ is 1. It is also 1 with neither connected, where
  // Buffer then supplies silence.
  if (!stereo_) mono_ = left ? 0 : 1;
  return 0;
}

// Needs the Linked value of the current block, so Process updates that port before calling this.
void TModule_PINGPONGDELAY::TakeTimes() {
  TMod_CPORT& left = *controlPorts[kLeftTime];
  TMod_CPORT& right = *controlPorts[kRightTime];
  TMB_Envelope& leftTime = *left.envelope;
  TMB_Envelope& rightTime = *right.envelope;
  if (!controlPorts[kLinked]->Value().IsOn()) {
    left.SetValue(leftTime.ProcessEvents(left.events));
    right.SetValue(rightTime.ProcessEvents(right.events));
    return;
  }
  // Linked: whichever control moved sets both; the right delay starts each block where the left control is.
  const CPORT_EVENT* shared = left.events ? left.events : right.events;
  // Both envelopes run through the same event list. If both controls have events in one block, the
  // left list wins and the right one is not used.
  left.SetValue(leftTime.ProcessEvents(shared));
  rightTime.SetValue(left.Value());
  right.SetValue(rightTime.ProcessEvents(shared));
}

int TModule_PINGPONGDELAY::Process(const AUDIO_TOKEN& token) {
  for (const Port port : {kWetDry, kLinked}) {
    TMod_CPORT& p = *controlPorts[port];
    p.SetValue(p.envelope->ProcessEvents(p.events));
  }
  TakeTimes();
  for (const Port port : {kFeedback, kLowPass, kHighPass, kBounce}) {
    TMod_CPORT& p = *controlPorts[port];
    p.SetValue(p.envelope->ProcessEvents(p.events));
  }
  float* outLeft = audioOutputs[0]->Buffer();
  float* outRight = audioOutputs[1]->Buffer();
  // Without output buffers the block ends here, but the control events have been taken by now, so
  // the ports stay current.
  if (!outLeft || !outRight) return 0;
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  const float* inLeft = Buffer(*audioInputs[0]);
  const float* inRight = Buffer(*audioInputs[1]);
  // Only the dry path copies a mono input to both sides. The wet path of the unconnected side is
  // fed silence and sounds only through the bounce.
  const float* dryLeft = stereo_ ? inLeft : Buffer(*audioInputs[mono_]);
  const float* dryRight = stereo_ ? inRight : dryLeft;
  Side& l = sides_[0];
  Side& r = sides_[1];
  // The lambda's values arrive in the order of the envelopes listed after it. They are all floats,
  // so a swapped pair would still compile.
  kd::RunEnvelopes(
      frames,
      [&](uint32_t i, float lowHz, float highHz, float wetPercent, float bouncePercent, float feedbackPercent,
          float leftMs, float rightMs) {
        const float xl = inLeft[i];
        const float xr = inRight[i];
        // Coefficients follow the cut-offs only while they ramp.
        if (lowHz != lowPassAt_) {
          lowPassAt_ = lowHz;
          l.lowPass.SetCutoff(lowHz);
          // Both sides share the cut-off, so the coefficients are computed once and copied. The
          // filter states stay separate.
          r.lowPass.c = l.lowPass.c;
          r.lowPass.g = l.lowPass.g;
        }
        if (highHz != highPassAt_) {
          highPassAt_ = highHz;
          l.highPass.SetCutoff(highHz);
          r.highPass.a = l.highPass.a;
        }
        l.lowPass.Tick(xl);
        r.lowPass.Tick(xr);
        const auto preLeft = static_cast<float>(l.highPass.Tick(l.lowPass.output));
        const auto preRight = static_cast<float>(r.highPass.Tick(r.lowPass.output));
        const float wet = 0.01f * wetPercent;
        const float bounce = 0.01f * bouncePercent;
        const float fb = 0.00995f * feedbackPercent;  // 100 % is a loop gain of 0.995
        // The part kept and the part crossing over add up to fb, so Bounce changes the route but
        // not the total. With Feedback 50 % and Bounce 40 %, fb is 0.4975, of which 0.2985 stays
        // and 0.199 crosses.
        const float own = (1.0f - bounce) * fb;
        if (own != feedbackAt_) {
          feedbackAt_ = own;
          l.line.SetFeedback(own);
          r.line.SetFeedback(own);
        }
        // Both lines tick before either bounceIn is overwritten, so the two crossings are equally
        // late. At full Bounce, with times of 300 and 200 ms, a click on the left input is heard
        // left at about 300 ms, right at 500 and, with Feedback up, left again at 800.
        const float tapLeft = l.line.Tick(preLeft + l.bounceIn);
        const float tapRight = r.line.Tick(preRight + r.bounceIn);
        r.bounceIn = bounce * tapLeft * fb;
        l.bounceIn = bounce * tapRight * fb;
        // At 50 % both signals pass at full level.
        if (wet >= 0.5f) {
          // Wet/Dry 75 % gives the full tap and dry 0.5; 25 % gives half the tap and the full dry
          // signal. The two branches meet at 50 %, so crossing it makes no step.
          const float dry = 1.0f - 2.0f * (wet - 0.5f);
          outLeft[i] = tapLeft + dry * dryLeft[i];
          outRight[i] = tapRight + dry * dryRight[i];
        } else {
          outLeft[i] = 2.0f * wet * tapLeft + dryLeft[i];
          outRight[i] = 2.0f * wet * tapRight + dryRight[i];
        }
        // The new delays take effect from the next frame.
        if (leftMs != l.ms) l.line.SetDelayMs(l.ms = leftMs);
        if (rightMs != r.ms) r.line.SetDelayMs(r.ms = rightMs);
      },
      ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kLowPass),
      ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kHighPass),
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kWetDry),
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kBounce),
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kFeedback),
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kLeftTime),
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kRightTime));
  // An RC approach only creeps towards its target, and while it creeps the comparisons in the loop
  // keep calling the setters for times and feedback. The cut-offs use linear ramps and are not in
  // this list.
  for (const Port port : {kWetDry, kLeftTime, kRightTime, kFeedback, kBounce}) {
    ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(port).SnapToTarget();
  }
  ApplyBypassFade(token);
  return 0;
}

namespace kd::catalogue {

// The table is static, so the returned span stays valid after the call.
std::span<const MODULE_CLASS> PingPongRows() {
  static const MODULE_CLASS rows[] = {
      {"Ping-Pong Stereo Delay", "PINGPONGDELAY", "\\Effects / Classics\\", ModuleMenu::Processors, 0,
       MakeModule<TModule_PINGPONGDELAY>},
  };
  return rows;
}

}  // namespace kd::catalogue
