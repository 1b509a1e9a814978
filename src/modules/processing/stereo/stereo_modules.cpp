/*
 * Routes one or two inputs to a left and a right output with gains or delays, and averages up to
 * eight inputs into one. StereoSource fixes the routing at Connect and fetches the buffers anew
 * for each block. GainPairModule turns the value of one port into two smoothed gains through a law
 * given by the derived class, splitting the block at the port's events. The pseudo-stereo uses the
 * same routing but takes its events at the start of the block and converts the smoothed position
 * into two delays. Process relies on what Connect stored, so a changed connection takes effect at
 * the next Connect.
 */
#include "modules/processing/stereo/stereo_modules.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "modules/module_catalogue.h"
#include "modules/processing/drive/drive_parameters.h"

namespace kd::stereo {
namespace {

// A missing port or buffer reads as silence, so the loops need no null test for their inputs. The
// callers cap the block at kMaxFrames before they read from this buffer.
const float* InputBuffer(const TModule& module, uint32_t n) {
  const TMod_APORT* port = module.audioInputs[n].get();
  return port && port->Buffer() ? port->Buffer() : frame::kSilence.data();
}

}  // namespace

// With both inputs connected each side takes its own. With the left alone mono is 0; with the
// right alone, or with neither, it is 1.
void StereoSource::Detect(const TModule& module) {
  const bool left = module.audioInputs[0]->Connected();
  const bool right = module.audioInputs[1]->Connected();
  stereo = left && right;
  mono = left ? 0 : 1;
}

// Buffers are looked up per block and not kept. Both outputs are required: if either is missing,
// the caller gets nothing and leaves the block alone.
std::optional<StereoSource::Sides> StereoSource::Buffers(const TModule& module) const {
  float* left = module.audioOutputs[0]->Buffer();
  float* right = module.audioOutputs[1]->Buffer();
  if (!left || !right) return std::nullopt;
  // For a mono source on input 1, both input pointers are the buffer of input 1.
  return Sides{InputBuffer(module, stereo ? 0 : mono), InputBuffer(module, stereo ? 1 : mono), left, right};
}

// The law is a plain function pointer, so a lambda passed here cannot capture anything. Both gain
// envelopes are made with the bounds 0 and 1, and the law's results have to fit them.
GainPairModule::GainPairModule(const CoreCallback& host, const ProcessingModuleDescription& description,
                               float start, Law law)
    : TProcessingModule(host, description), law_(law), left_(start, 0.0f, 1.0f), right_(start, 0.0f, 1.0f) {}

// Sends both gains to the law's result for the value, at once when jump is set and as a glide
// otherwise. The glide is started by a one-event list at offset 0 for each envelope; the events
// live on the stack and serve for this call alone.
void GainPairModule::Aim(float value, bool jump) {
  const Gains gains = law_(value);
  const CPORT_EVENT left{0, ControlValue::FromFloat(gains.left), nullptr};
  const CPORT_EVENT right{0, ControlValue::FromFloat(gains.right), nullptr};
  if (jump) {
    left_.SetValue(left.value);
    right_.SetValue(right.value);
  } else {
    left_.ProcessEvents(&left);
    right_.ProcessEvents(&right);
  }
}

int GainPairModule::Connect(const AUDIO_TOKEN& token) {
  // The gains first, so that a failure leaves the module unconnected.
  if (left_.Connect(token) != 0 || right_.Connect(token) != 0) return 1;
  if (TModule::Connect(token) != 0) return 1;
  // A value restored from a file arrives as no event: the gains start where the port stands.
  Aim(controlPorts[0]->Value().AsFloat(), true);
  source_.Detect(*this);
  return 0;
}

int GainPairModule::Disconnect() {
  left_.Disconnect();
  right_.Disconnect();
  return TModule::Disconnect();
}

// Runs the gains up to each event, aims them at its value and goes on from there. With 256 frames
// and events at 64 and 300, frames 0 to 63 run first, then the first event is applied, frames 64
// to 255 run, and the second event is applied at the end.
int GainPairModule::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, frame::kMaxFrames);
  const auto sides = source_.Buffers(*this);
  if (!sides) return 0;
  const auto [inLeft, inRight, outLeft, outRight] = *sides;
  TMod_CPORT& port = *controlPorts[0];
  uint32_t i = 0;
  const CPORT_EVENT* event = port.events;
  for (;;) {
    // Late events may carry offsets past the block: they take effect at its end.
    const uint32_t end = event ? std::min(event->offset, frames) : frames;
    // Events at the same frame, or at one already passed, give no run in between: they are applied
    // one after another and the last one sets the target.
    if (end > i) {
      const uint32_t first = i;
      // k counts from 0 within each run, hence the offset by first. The left output is written
      // before the right input is read, so with a mono source an output sharing the input's buffer
      // would feed the right side an already scaled sample.
      RunEnvelopes(
          end - first,
          [&, inLeft = inLeft, inRight = inRight, outLeft = outLeft, outRight = outRight](uint32_t k, float l,
                                                                                          float r) {
            outLeft[first + k] = static_cast<float>(double{l} * inLeft[first + k]);
            outRight[first + k] = static_cast<float>(double{r} * inRight[first + k]);
          },
          left_, right_);
      i = end;
    }
    if (!event) break;
    Aim(event->value.AsFloat(), false);
    // The port keeps the value of the last event, which is where Connect starts the gains.
    port.SetValue(event->value);
    event = event->next;
  }
  left_.SnapToTarget();
  right_.SnapToTarget();
  return 0;
}

}  // namespace kd::stereo

namespace {

// A place between the left (0) and the right (1) output, shown as a percentage either side of the centre.
constexpr ParameterDescription Place(std::string_view name, std::string_view description,
                                     std::unique_ptr<TMB_Envelope> (*envelope)(const TMod_CPORT&)) {
  return {.name = name,
          .description = description,
          .value = 0.5f,
          .lower = 0.0f,
          .upper = 1.0f,
          .law = ParameterLaw::Pan,
          .detent = ParameterDetent{.position = 0.5f, .tolerance = 0.009f, .holdCount = 10},
          .envelope = envelope};
}

// Two inputs to two outputs, without a bypass; not in place, since an output may read the other input.
constexpr ProcessingModuleDescription Stereo(std::string_view name, std::string_view description,
                                             std::string_view bitmap, std::string_view presets,
                                             std::string_view failure,
                                             std::span<const ParameterDescription> ports) {
  // Starts from the eight-channel description and overrides just the fields that differ.
  ProcessingModuleDescription stereo =
      kd::drive::EightChannel(name, description, bitmap, presets, failure, ports);
  stereo.inputs = 2;
  stereo.outputs = 2;
  stereo.inPlace = false;
  stereo.bypass = false;
  return stereo;
}

// The panner smooths its two gains itself: its port has no envelope.
constexpr ParameterDescription kPan[] = {Place(
    "Pan", "Stereo pan between left and right audio output channels. Pan law is -3dB at center.", nullptr)};
// Process fetches this envelope as TMB_EnvelopeSA_RCFilter, so the type has to be changed in both
// places.
constexpr ParameterDescription kPosition[] = {
    Place("Position", "Pseudo-stereo position between left and right audio output channels.",
          RangeEnvelope<TMB_EnvelopeSA_RCFilter>)};

constexpr ProcessingModuleDescription kStereoPan = Stereo(
    "Stereo Pan",
    "Simple stereo panoramic control, -3dB center sin/cos tapper pan law. Can pan a mono source or re-pan "
    "a stereo source.",
    "MOD_STEREO_PAN_SMALL_BMP", "ZN_MOD_STEREOPAN", "STEREO PAN GET GUI", kPan);
constexpr ProcessingModuleDescription kPseudoStereo =
    Stereo("Haas Pseudo-Stereo",
           "Pseudo-stereo based on Haas effect (aka precedence effect) Beware: might cause phasing problems "
           "when converting to mono.",
           "MOD_PSEUDO_STEREO_SMALL_BMP", "ZN_MOD_PSEUDOSTEREO", "PSEUDO STEREO GET GUI", kPosition);

constexpr ProcessingModuleDescription kAverager = {
    .name = "N to 1 Averager",
    .description = "Sums N channels then divide by N, thus performing the mathematical average operation.",
    .smallBitmap = "MOD_AVERAGER_NTO1_SMALL_BMP",
    .panelFailureText = "AVERAGER N-TO-1 GET GUI",
    .inputs = 8,
    .outputs = 1,
    .bypass = false};

// A quarter turn in radians, which maps a pan of 0 to 1 onto angles of 0 to 90 degrees.
constexpr double kQuarterTurn = 1.5707963267948966;

}  // namespace

// At pan 0.5 both gains are cos 45° = sin 45° = 0.7071, about -3 dB. The squares of the two gains
// add up to 1 at every position, so the summed power stays level. The start value of 0.70793 holds
// until Connect jumps to the port's value.
TModule_STEREOPAN::TModule_STEREOPAN(const kd::CoreCallback& host)
    : GainPairModule(host, kStereoPan, 0.70793f, [](float pan) {
        return Gains{.left = static_cast<float>(std::cos(pan * kQuarterTurn)),
                     .right = static_cast<float>(std::sin(pan * kQuarterTurn))};
      }) {}

TModule_AVERAGER_NTO1::TModule_AVERAGER_NTO1(const kd::CoreCallback& host)
    : TProcessingModule(host, kAverager) {}

// Finds the lowest connected input and the factor for the mean. With inputs 1, 3 and 4 connected,
// first_ is 1 and scale_ is 1/3. With none, first_ is ZN_NONE and the division by zero is avoided.
int TModule_AVERAGER_NTO1::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  uint32_t count = 0;
  first_ = ZN_NONE;
  for (uint32_t n = 0; n < audioInputs.size(); ++n) {
    if (!audioInputs[n]->Connected()) continue;
    if (count++ == 0) first_ = n;
  }
  scale_ = count > 0 ? 1.0 / count : 0.0;
  return 0;
}

// Copies the first connected input, adds the later ones and scales the sum once. Samples of 0.2,
// 0.4 and 0.6 add up to 1.2 and give 0.4.
int TModule_AVERAGER_NTO1::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  float* out = audioOutputs[0]->Buffer();
  if (!out) return 0;
  if (first_ == ZN_NONE) {
    std::fill_n(out, frames, 0.0f);
    return 0;
  }
  const float* first = audioInputs[first_]->Buffer();
  // A connected input without a buffer counts as silence: it adds nothing but still has its share
  // in scale_.
  if (!first) first = kd::frame::kSilence.data();
  // When the output shares the first input's buffer, the samples are already in place.
  if (first != out) std::copy_n(first, frames, out);
  for (uint32_t n = first_ + 1; n < audioInputs.size(); ++n) {
    const TMod_APORT& input = *audioInputs[n];
    if (!input.Connected() || !input.Buffer()) continue;
    for (uint32_t i = 0; i < frames; ++i) out[i] += input.Buffer()[i];
  }
  for (uint32_t i = 0; i < frames; ++i) out[i] = static_cast<float>(out[i] * scale_);
  return 0;
}

TModule_PSEUDOSTEREO::TModule_PSEUDOSTEREO(const kd::CoreCallback& host)
    : TProcessingModule(host, kPseudoStereo) {}

int TModule_PSEUDOSTEREO::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  // A failed allocation while the delay lines are set up for the rate is reported as a failed
  // Connect and does not leave as an exception.
  try {
    const float rate = SampleRateToFloat(token.sample_rate);
    left_.SetSampleRate(rate);
    right_.SetSampleRate(rate);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  source_.Detect(*this);
  return 0;
}

// Position 0.25 delays the right side by (1 - 0.5) * 32 = 16 ms, and 0.75 delays the left by 16
// ms. At 0.5 both formulas give 0, so the delay passes from one side to the other without a jump.
void TModule_PSEUDOSTEREO::SetDelays(float p) {
  if (p < 0.5f) {
    left_.SetDelayMs(0.0f);
    right_.SetDelayMs((1.0f - 2.0f * p) * 32.0f);
  } else {
    left_.SetDelayMs((p - 0.5f) * 2.0f * 32.0f);
    right_.SetDelayMs(0.0f);
  }
}

int TModule_PSEUDOSTEREO::Process(const AUDIO_TOKEN& token) {
  auto& position = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(0);
  TMod_CPORT& port = *controlPorts[0];
  // The events are taken before the buffers are checked, so the port and the envelope follow even
  // when an output has no buffer.
  port.SetValue(position.ProcessEvents(port.events));
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  const auto sides = source_.Buffers(*this);
  if (!sides) return 0;
  const auto [inLeft, inRight, outLeft, outRight] = *sides;
  // A settled position needs its delays set once per block; a moving one sets them for each frame
  // in the loop below.
  if (position.IsSettled()) {
    SetDelays(position.Current());
    for (uint32_t i = 0; i < frames; ++i) {
      outLeft[i] = left_.TickWriteFirst(inLeft[i]);
      outRight[i] = right_.TickWriteFirst(inRight[i]);
    }
    return 0;
  }
  for (uint32_t i = 0; i < frames; ++i) {
    SetDelays(position.Tick());
    outLeft[i] = left_.TickWriteFirst(inLeft[i]);
    outRight[i] = right_.TickWriteFirst(inRight[i]);
  }
  return 0;
}

namespace kd::catalogue {

// The rows are static, so the span handed out stays valid after the return.
std::span<const MODULE_CLASS> StereoRows() {
  constexpr std::string_view kCategory = "\\Stereo / Multi / Spatial\\";
  static const MODULE_CLASS rows[] = {
      {"Stereo Pan", "STPAN", kCategory, ModuleMenu::Processors, 0, MakeModule<TModule_STEREOPAN>},
      {"N to 1 Averager", "NTO1AVERAGER", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_AVERAGER_NTO1>},
      {"Haas Pseudo-Stereo", "PSEUDOSTEREO", kCategory, ModuleMenu::Processors, 0,
       MakeModule<TModule_PSEUDOSTEREO>},
  };
  return rows;
}

}  // namespace kd::catalogue
