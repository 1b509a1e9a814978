/*
 * Sums eight-channel groups from sources into destinations through a grid of on/off gains, with
 * one template serving three router shapes. The tables and RouterDescription settle the audio
 * ports for the base constructor; the module's constructor then adds one switch port for each
 * route, with a ramp attached, and the Transition Time port after them. Process reads the
 * Transition Time first, so that SetTransition can update the ramp speeds before route events are
 * taken, then mixes channel by channel and hands the ports it did not run to FollowUnplayed.
 */
#include "modules/control/routers/matrix_routers.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "dsp/blocks/linear_envelopes.h"
#include "modules/control/mixers/mixer_parts.h"

namespace {

using kd::mixers::Linked;

// The first value is the group count by which Variant finds a row, so each table needs a row for
// 4, 8 and 16.
constexpr kd::mixers::FamilyVariant kOneToN[] = {
    {4, "1x4 Matrix Router", "1x4 Matrix Router. Routes one source to four destinations.",
     "MOD_ROUTER_1X4_SMALL_BMP", "ZN_MOD_ROUTER_1TO4", "MATRIX ROUTER 1X4 GET GUI", 1, 2},
    {8, "1x8 Matrix Router", "1x8 Matrix Router. Routes one source to 8 destinations.",
     "MOD_ROUTER_1X8_SMALL_BMP", "ZN_MOD_ROUTER_1TO8", "MATRIX ROUTER 1X8 GET GUI", 2, 2},
    {16, "1x16 Matrix Router", "1x16 Matrix Router. Routes one source to 16 destinations.",
     "MOD_ROUTER_1X16_SMALL_BMP", "ZN_MOD_ROUTER_1TO16", "MATRIX ROUTER 1X16 GET GUI", 2, 2},
};
constexpr kd::mixers::FamilyVariant kNToOne[] = {
    {4, "4x1 Matrix Router", "4x1 Matrix Router. Routes four sources to one destination.",
     "MOD_ROUTER_4X1_SMALL_BMP", "ZN_MOD_ROUTER_4TO1", "MATRIX ROUTER 4X1 GET GUI", 1, 2},
    {8, "8x1 Matrix Router", "8x1 Matrix Router. Routes 8 sources to one destination.",
     "MOD_ROUTER_8X1_SMALL_BMP", "ZN_MOD_ROUTER_8TO1", "MATRIX ROUTER 8X1 GET GUI", 2, 2},
    {16, "16x1 Matrix Router", "16x1 Matrix Router. Routes 16 sources to one destination.",
     "MOD_ROUTER_16X1_SMALL_BMP", "ZN_MOD_ROUTER_16TO1", "MATRIX ROUTER 16X1 GET GUI", 2, 2},
};
constexpr kd::mixers::FamilyVariant kNToN[] = {
    {4, "4x4 Matrix Router", "4x4 Matrix Router. Routes four sources to four destinations.",
     "MOD_ROUTER_4X4_SMALL_BMP", "ZN_MOD_ROUTER_4TO4", "MATRIX ROUTER 4X4 GET GUI", 1, 5},
    {8, "8x8 Matrix Router", "8x8 Matrix Router. Routes 8 sources to 8 destinations.",
     "MOD_ROUTER_8X8_SMALL_BMP", "ZN_MOD_ROUTER_8TO8", "MATRIX ROUTER 8X8 GET GUI", 2, 9},
    {16, "16x16 Matrix Router", "16x16 Matrix Router. Routes 16 sources to 16 destinations.",
     "MOD_ROUTER_16X16_SMALL_BMP", "ZN_MOD_ROUTER_16TO16", "MATRIX ROUTER 16X16 GET GUI", 2, 9},
};

// Keep the three tables equal in length: the conditional yields an array only while its branches
// share one type, and arrays of different lengths would decay to pointers.
const kd::mixers::FamilyVariant& Variant(RouterShape shape, uint32_t n) {
  const auto& variants = shape == RouterShape::OneToN   ? kOneToN
                         : shape == RouterShape::NToOne ? kNToOne
                                                        : kNToN;
  return kd::mixers::VariantOf(variants, kd::mixers::MatrixSize(n));
}

// The frame builds the audio ports; the module builds its own control ports, whose timing the event
// sequencer takes when they register.
ProcessingModuleDescription RouterDescription(RouterShape shape, uint32_t n) {
  const kd::mixers::FamilyVariant& variant = Variant(shape, n);
  // The single side has 8 channels and the other 8 a group: a 4x4 has 32 in and 32 out, a 1x16 has
  // 8 in and 128 out. inPlace is false because Process clears an output before it reads the
  // inputs, which would wipe an input sharing that buffer.
  return {.name = variant.name,
          .description = variant.description,
          .smallBitmap = variant.bitmap,
          .presetsTypeId = variant.presets,
          .panelFailureText = variant.failure,
          .inputs = shape == RouterShape::OneToN ? 8 : 8 * variant.size,
          .outputs = shape == RouterShape::NToOne ? 8 : 8 * variant.size,
          .inPlace = false,
          .bypass = false};
}

// The cast is unchecked: pass only route ports, numbered below TransitionPort(), which the
// constructor gives this envelope type.
TMB_EnvelopeSA_LinFixSpeedTrigger& RouteGain(const TMod_CPORT& port) {
  return static_cast<TMB_EnvelopeSA_LinFixSpeedTrigger&>(*port.envelope);
}

}  // namespace

template <RouterShape Shape>
TModule_ROUTER<Shape>::TModule_ROUTER(const kd::CoreCallback& host, uint32_t n)
    : TProcessingModule(host, RouterDescription(Shape, n)), groups_(kd::mixers::MatrixSize(n)) {
  const kd::mixers::FamilyVariant& variant = Variant(Shape, n);
  identity.ownPanelWidth = identity.panelWidth = variant.panelWidth;
  identity.ownPanelHeight = identity.panelHeight = variant.panelHeight;

  // The routes, each a switch read event by event that ramps its gain between off (0) and on (1), then the
  // Transition Time, one value a block.
  const uint32_t count = TransitionPort() + 1;
  // One port a route plus one: 5 for a 1x4 or 4x1, 17 for a 4x4, 257 for a 16x16.
  identity.controlPortCount = count;
  CreatePresetsPort(count, count, variant.presets);
  AllocControlPorts(count);
  for (uint32_t i = 0; i < Sources(); ++i) {
    for (uint32_t j = 0; j < Destinations(); ++j) {
      const std::string from = std::to_string(i + 1), to = std::to_string(j + 1);
      const bool on = Shape != RouterShape::NToN || i == j;
      // Labels count from 1 while Route counts from 0: in a 4x4, i = 1 and j = 2 make "2 to 3" at
      // port 4 * 1 + 2 = 6.
      auto route = TMod_CPORT::ConstructSwitch(hostCallback, CPT_SWITCH, TIMING_SAMPLE, from + " to " + to,
                                               "Route input " + from + " to output " + to, on ? 1 : 0,
                                               UNIT_NONE, true);
      // The ramp starts at the switch's default value, so an open route stands at full gain from
      // the first frame instead of fading in.
      route->envelope = std::make_unique<TMB_EnvelopeSA_LinFixSpeedTrigger>(on ? 1 : 0, 1.0f, 0.0f);
      controlPorts[Route(i, j)] = std::move(route);
    }
  }
  controlPorts[TransitionPort()] = TMod_CPORT::ConstructReal(
      hostCallback, CPT_REAL, TIMING_BLOCK, "Transition Time",
      "Time in milliseconds to open or close a routing path.", 5.0f, 0.1f, 500.0f, UNIT_MILLISEC, true);
  std::array<kd::mixers::Group, 16> inputs{}, outputs{};
  // Room for the largest case, the 16 input groups and 16 output groups of a 16x16.
  std::array<kd::mixers::Hook, 32> hooks{};
  uint32_t hookCount = 0;
  if (Shape == RouterShape::OneToN) hooks[hookCount++] = {HOOK_INPUTS, kAllPorts};
  if (Shape != RouterShape::OneToN) {
    for (uint32_t g = 0; g < groups_; ++g) hooks[hookCount++] = {HOOK_INPUTS, g};
  }
  if (Shape != RouterShape::NToOne) {
    for (uint32_t g = 0; g < groups_; ++g) hooks[hookCount++] = {HOOK_OUTPUTS, g};
  } else {
    hooks[hookCount++] = {HOOK_OUTPUTS, kAllPorts};
  }
  // Group g begins at channel 8 * g, the same layout Process indexes with 8 * i + c, so the two
  // must change together.
  for (uint32_t g = 0; g < Sources(); ++g)
    inputs[g] = {8 * g, Sources() == 1 ? &kd::mixers::kSingleInput : &kd::mixers::kNumberedInputs[g]};
  for (uint32_t g = 0; g < Destinations(); ++g)
    outputs[g] = {8 * g, Destinations() == 1 ? &kd::mixers::kSingleOutput : &kd::mixers::kNumberedOutputs[g]};
  kd::mixers::Regroup(*this, std::span(inputs).first(Sources()), std::span(outputs).first(Destinations()),
                      std::span(hooks).first(hookCount));
  TakeSnapshot();
}

template <RouterShape Shape>
void TModule_ROUTER<Shape>::SetTransition(float milliseconds) {
  transition_ = milliseconds;
  // Speed is in percent of the full swing a second: 5 ms is 0.005 s, giving 100 / 0.005 = 20000.
  // The port's lower limit of 0.1 ms keeps the divisor above zero.
  const auto speed = static_cast<float>(100.0 * (1.0 / (0.001 * milliseconds)));
  for (uint32_t k = 0; k < TransitionPort(); ++k) RouteGain(*controlPorts[k]).SetSpeed(speed);
}

template <RouterShape Shape>
int TModule_ROUTER<Shape>::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  // Sets the speeds whatever transition_ holds, because Process calls SetTransition only when the
  // value differs.
  SetTransition(controlPorts[TransitionPort()]->Value().AsFloat());
  return 0;
}

template <RouterShape Shape>
int TModule_ROUTER<Shape>::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  TMod_CPORT& transition = *controlPorts[TransitionPort()];
  // Only the block's last Transition Time counts; earlier events in the list are passed over.
  if (const CPORT_EVENT* last = transition.events) {
    while (last->next) last = last->next;
    transition.SetValue(last->value);
  }
  // An exact comparison is enough, as transition_ is a copy of the port's value. It spares up to
  // 256 SetSpeed calls in a block without a change.
  if (transition.Value().AsFloat() != transition_) SetTransition(transition.Value().AsFloat());
  TakeParameterEvents();
  // Sized for the 256 routes of a 16x16 and the Transition Time, which is marked at once because
  // it has been handled above.
  std::array<bool, 257> played{};
  played[TransitionPort()] = true;
  for (uint32_t c = 0; c < 8; ++c) {
    for (uint32_t j = 0; j < Destinations(); ++j) {
      const auto& output = audioOutputs[8 * j + c];
      if (!Linked(output)) continue;
      float* out = output->Buffer();
      // Cleared before the sources are added, so a linked destination with no open route gives
      // silence rather than old data.
      std::fill_n(out, frames, 0.0f);
      for (uint32_t i = 0; i < Sources(); ++i) {
        const auto& input = audioInputs[8 * i + c];
        if (!Linked(input)) continue;
        const uint32_t k = Route(i, j);
        TMod_CPORT& port = *controlPorts[k];
        auto& gain = RouteGain(port);
        // One ramp serves up to eight channels in turn; without this rewind the second channel
        // would continue where the first one's ramp ended.
        gain.RestoreState(port.events);
        // Marked before the closed test, so that a closed route with both ends linked still counts
        // as played.
        played[k] = true;
        if (gain.IsSettled() && gain.Current() == 0.0f) continue;  // closed
        const float* in = input->Buffer();
        // Adds without scaling: two fully open routes carrying 0.5 and 0.25 give 0.75, and a sum
        // may pass 1.
        kd::RunEnvelopes(
            frames, [&](uint32_t s, float g) { out[s] += g * in[s]; }, gain);
      }
    }
  }
  kd::mixers::FollowUnplayed(*this, std::span(played).first(TransitionPort() + 1));
  return 0;
}

// The header declares these instantiations extern, so the template bodies are compiled here; a new
// shape needs a line in both places.
template class TModule_ROUTER<RouterShape::OneToN>;
template class TModule_ROUTER<RouterShape::NToOne>;
template class TModule_ROUTER<RouterShape::NToN>;
