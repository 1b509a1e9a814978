/*
 * Selects one of up to sixteen eight-channel paths by giving each path a gain that ramps to 1 when
 * chosen and to 0 otherwise. One template covers both directions and both size classes, the larger
 * with a smoothed gain port for each path. Process saves the crossfade states at the start of the
 * block, and Pass goes back to them for each channel it plays, splitting the block at Position
 * events. After the passes, Process stores the last position and moves the paths that had no pass
 * straight to it.
 */
#include "modules/control/routers/switches.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dsp/blocks/rc_envelopes.h"
#include "modules/control/mixers/mixer_parts.h"
#include "modules/processing/drive/drive_parameters.h"

namespace {

using kd::mixers::Linked;

// Percent of the full swing a second: 5 ms from one path to another.
constexpr float kCrossfadeSpeed = 20000.0f;

// This table and kWays hold the sizes PathsOf can return and must stay equal in length: Variant
// chooses between them with a conditional, which yields an array only if the lengths match.
constexpr kd::mixers::FamilyVariant kToOne[] = {
    {2, "2 to 1 Switch", "2 to 1 switch. Switches between two sources.", "MOD_2WAY_SWITCH_SMALL_BMP",
     "ZN_MOD_SWITCH_2TO1", "2TO1 SWITCH GET GUI", 1, 1},
    {4, "4 to 1 Switch", "4 to 1 switch. Switches between four sources.", "MOD_4WAY_SWITCH_SMALL_BMP",
     "ZN_MOD_SWITCH_4TO1", "4TO1 SWITCH GET GUI", 2, 1},
    {8, "8 to 1 Switch", "8 to 1 switch. Switches between 8 sources.", "MOD_8TO1_SWITCH_SMALL_BMP",
     "ZN_MOD_SWITCH_8TO1", "8TO1 SWITCH GET GUI", 4, 2},
    {16, "16 to 1 Switch", "16 to 1 switch. Switches between 16 sources.", "MOD_16TO1_SWITCH_SMALL_BMP",
     "ZN_MOD_SWITCH_16TO1", "16TO1 SWITCH GET GUI", 4, 2},
};
constexpr kd::mixers::FamilyVariant kWays[] = {
    {2, "2-Way Switch", "2 way switch. Switches one source to two destinations.", "MOD_2WAY_SWITCH_SMALL_BMP",
     "ZN_MOD_SWITCH_2WAY", "2WAY SWITCH GET GUI", 1, 1},
    {4, "4-Way Switch", "4 way switch. Switches one source to four destinations.",
     "MOD_4WAY_SWITCH_SMALL_BMP", "ZN_MOD_SWITCH_4WAY", "4WAY SWITCH GET GUI", 2, 1},
    {8, "8-Way Switch", "8 way switch. Switches one source to 8 destinations.", "MOD_8WAY_SWITCH_SMALL_BMP",
     "ZN_MOD_SWITCH_8WAY", "8WAY SWITCH GET GUI", 4, 2},
    {16, "16-Way Switch", "16 way switch. Switches one source to 16 destinations.",
     "MOD_16WAY_SWITCH_SMALL_BMP", "ZN_MOD_SWITCH_16WAY", "16WAY SWITCH GET GUI", 4, 2},
};

// Rounds up to a size the class has, with a ceiling: a small switch turns 3 and 10 into 4, a large
// one turns 2 into 8, and 9 and 20 into 16.
uint32_t PathsOf(bool large, uint32_t n) {
  if (large) return n <= 8 ? 8 : 16;
  return n <= 2 ? 2 : 4;
}

const kd::mixers::FamilyVariant& Variant(bool toOne, bool large, uint32_t n) {
  return kd::mixers::VariantOf(toOne ? kToOne : kWays, PathsOf(large, n));
}

// The gains of the large switches, alive while the module frame builds the ports from them; the Position
// port comes first and is built by the module.
struct SwitchPorts {
  std::vector<std::string> names;
  std::vector<ParameterDescription> parameters;
  ProcessingModuleDescription description;

  SwitchPorts(bool toOne, bool large, uint32_t n) {
    const kd::mixers::FamilyVariant& variant = Variant(toOne, large, n);
    if (large) {
      // Finish the names before building a parameter: push_back may reallocate and move the
      // strings, and a description pointing at a name would be left dangling. Small switches skip
      // both loops and so have no gain ports.
      for (uint32_t k = 1; k <= variant.size; ++k) names.push_back("Gain " + std::to_string(k));
      for (const std::string& name : names) {
        parameters.push_back(kd::drive::LevelParameter(name, "This is the generator output volume", 0.0f));
      }
    }
    description = {.name = variant.name,
                   .description = variant.description,
                   .smallBitmap = variant.bitmap,
                   .presetsTypeId = variant.presets,
                   .panelFailureText = variant.failure,
                   .inputs = toOne ? 8 * variant.size : 8,
                   .outputs = toOne ? 8 : 8 * variant.size,
                   .inPlace = false,
                   .bypass = false,
                   .parameters = parameters};
  }
};

// A path's crossfade gain as the envelope loop runs it.
struct PathGain {
  // A reference, so that ticking through PathGain advances the path's own state, from which the
  // next segment continues.
  kd::envelope::SpeedRamp::State& state;
  bool IsSettled() const { return kd::envelope::SpeedRamp::AtRest(state); }
  float Current() const { return kd::envelope::SpeedRamp::Current(state); }
  float Tick() { return kd::envelope::SpeedRamp::Tick(state); }
};

}  // namespace

// The temporary SwitchPorts lives until the base constructor returns, long enough for the frame to
// build the gain ports. The body then lays out the control ports again with Position in front.
template <bool ToOne, bool Large>
TModule_SWITCHES<ToOne, Large>::TModule_SWITCHES(const kd::CoreCallback& host, uint32_t n)
    : TProcessingModule(host, SwitchPorts(ToOne, Large, n).description), paths_(PathsOf(Large, n)) {
  const kd::mixers::FamilyVariant& variant = Variant(ToOne, Large, n);
  identity.ownPanelWidth = identity.panelWidth = variant.panelWidth;
  identity.ownPanelHeight = identity.panelHeight = variant.panelHeight;

  // The Position port first, then the gains the frame built.
  std::vector<std::unique_ptr<TMod_CPORT>> gains = std::move(controlPorts);
  const uint32_t count = 1 + static_cast<uint32_t>(gains.size());
  identity.controlPortCount = count;
  // The frame made these for the gains alone. They are dropped and made again for the final port
  // count: 1 for a small switch, 9 or 17 for a large one.
  snapshot.reset();
  presets.reset();
  CreatePresetsPort(count, count, variant.presets);
  AllocControlPorts(count);
  auto position = TMod_CPORT::ConstructUInt(
      hostCallback, CPT_UNSIGNED, TIMING_SAMPLE, "Position",
      "Switch position control. 1 for source one, 2 for second source etc.", 0, 1, paths_, UNIT_NONE, true);
  MakeIndexPort(*position, paths_);
  controlPorts[0] = std::move(position);
  // Path k's gain sits at port k + 1; Pass and the played flags in Process depend on that shift.
  for (uint32_t k = 0; k < gains.size(); ++k) controlPorts[k + 1] = std::move(gains[k]);

  std::array<kd::mixers::Group, 16> numbered{};
  // Room for 16 numbered groups and the single side. Input hooks go in before output hooks in both
  // directions.
  std::array<kd::mixers::Hook, 17> hooks{};
  uint32_t hookCount = 0;
  if (!ToOne) hooks[hookCount++] = {HOOK_INPUTS, kAllPorts};
  for (uint32_t g = 0; g < paths_; ++g) {
    numbered[g] = {8 * g, ToOne ? &kd::mixers::kNumberedInputs[g] : &kd::mixers::kNumberedOutputs[g]};
    hooks[hookCount++] = {ToOne ? HOOK_INPUTS : HOOK_OUTPUTS, g};
  }
  if (ToOne) hooks[hookCount++] = {HOOK_OUTPUTS, kAllPorts};
  const kd::mixers::Group single[] = {{0, ToOne ? &kd::mixers::kSingleOutput : &kd::mixers::kSingleInput}};
  const std::span<const kd::mixers::Group> paths = std::span(numbered).first(paths_), one = single;
  kd::mixers::Regroup(*this, ToOne ? paths : one, ToOne ? one : paths, std::span(hooks).first(hookCount));
  Select(0);
  TakeSnapshot();
}

template <bool ToOne, bool Large>
void TModule_SWITCHES<ToOne, Large>::Select(uint32_t position) {
  // Positions count from 0 here. One at or beyond paths_ matches no path and leaves the switch
  // silent.
  for (uint32_t k = 0; k < paths_; ++k) {
    path_[k].on = k == position;
    kd::envelope::SpeedRamp::Jump(path_[k].state, path_[k].on ? 1.0f : 0.0f);
  }
}

template <bool ToOne, bool Large>
int TModule_SWITCHES<ToOne, Large>::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  const float rate = SampleRateToFloat(token.sample_rate);
  for (Path& path : path_) {
    path.ramp.Connect(rate);
    path.ramp.SetSpeed(kCrossfadeSpeed, 1.0f);
  }
  // A position restored from a file or a full-state preset arrives as no event: the paths start there.
  Select(controlPorts[0]->Value().AsUInt());
  return 0;
}

// Plays the block in segments between Position events: with 64 frames and an event at 10 that
// selects this path, frames 0 to 9 keep the old aim and 10 to 63 ramp towards 1. The state left by
// the last channel's pass is the one the next block starts from.
template <bool ToOne, bool Large>
void TModule_SWITCHES<ToOne, Large>::Pass(uint32_t k, const float* in, float* out, uint32_t frames) {
  Path& path = path_[k];
  // Without this, a second channel would begin with the crossfade the first one had already run.
  path.state = path.saved;
  path.on = path.savedOn;
  const CPORT_EVENT* event = controlPorts[0]->events;
  TMB_EnvelopeSA_RCFilterFVEC2* gain = nullptr;
  if constexpr (Large) {
    gain = &ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(k + 1);
    gain->RestoreState(controlPorts[k + 1]->events);
  }
  // A silent path adds nothing; its gain still glides, so that the path sounds at it once selected.
  if (!event && kd::envelope::SpeedRamp::AtRest(path.state) && path.state.current == 0.0f &&
      (!gain || gain->IsSettled())) {
    // A way output belongs to one path alone and must be written even when silent; a to-1 output
    // was cleared by Process and may already hold other paths.
    if (!ToOne) std::fill_n(out, frames, 0.0f);
    return;
  }
  PathGain level{path.state};
  uint32_t i = 0;
  for (;;) {
    // Late events may carry offsets past the block: they take effect at its end.
    const uint32_t end = event ? std::min(event->offset, frames) : frames;
    // Skips empty segments, as for an event at frame 0, two events on one frame, or a late event
    // once the block is full.
    if (end > i) {
      float* o = out + i;
      const float* x = in + i;
      if constexpr (Large) {
        kd::RunEnvelopes(
            end - i,
            [&](uint32_t s, float l, float g) {
              const float y = l * x[s] * g;
              // The to-1 form adds, so that both sides of a crossfade are heard together; the way
              // form overwrites what the buffer held.
              o[s] = ToOne ? o[s] + y : y;
            },
            level, *gain);
      } else {
        kd::RunEnvelopes(
            end - i,
            [&](uint32_t s, float l) {
              const float y = l * x[s];
              o[s] = ToOne ? o[s] + y : y;
            },
            level);
      }
      i = end;
    }
    // Tested after rendering, so that the stretch behind the last event is still played.
    if (!event) break;
    const bool on = event->value.AsUInt() == k;
    // Only a real change aims the ramp. Moving from position 0 to 2 aims path 0 at 0 and path 2 at
    // 1, while paths 1 and 3 stay as they are.
    if (on != path.on) {
      path.on = on;
      path.ramp.Aim(path.state, on ? 1.0f : 0.0f);
    }
    event = event->next;
  }
}

template <bool ToOne, bool Large>
int TModule_SWITCHES<ToOne, Large>::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  for (uint32_t k = 0; k < paths_; ++k) {
    // Must come before the first pass, which changes both state and on.
    path_[k].saved = path_[k].state;
    path_[k].savedOn = path_[k].on;
  }
  TakeParameterEvents();
  // Indexed by port: 0 is Position and k + 1 belongs to path k, 17 in the largest switch.
  std::array<bool, 17> played{};
  for (uint32_t c = 0; c < 8; ++c) {
    if constexpr (ToOne) {
      if (!Linked(audioOutputs[c])) continue;
      float* out = audioOutputs[c]->Buffer();
      std::fill_n(out, frames, 0.0f);
      for (uint32_t k = 0; k < paths_; ++k) {
        const auto& input = audioInputs[8 * k + c];
        if (!Linked(input)) continue;
        Pass(k, input->Buffer(), out, frames);
        played[k + 1] = true;
      }
    } else {
      const bool fed = Linked(audioInputs[c]);
      for (uint32_t k = 0; k < paths_; ++k) {
        const auto& output = audioOutputs[8 * k + c];
        if (!Linked(output)) continue;
        if (fed) {
          Pass(k, audioInputs[c]->Buffer(), output->Buffer(), frames);
          played[k + 1] = true;
        } else {
          // With no input the output gets silence and the path stays unmarked by this channel; if
          // no other channel plays it, a new position reaches it below without a crossfade.
          std::fill_n(output->Buffer(), frames, 0.0f);
        }
      }
    }
  }
  TMod_CPORT& position = *controlPorts[0];
  const CPORT_EVENT* last = position.events;
  while (last && last->next) last = last->next;
  // Stored so that a later Connect, which sees only the port's value, selects this position.
  if (last) position.SetValue(last->value);
  // A path with no pass takes the block's last position at once, so that audio linked later plays it.
  for (uint32_t k = 0; k < paths_; ++k) {
    // A path that had a pass is left alone, as a jump would cut its crossfade short.
    if (played[k + 1] || !last) continue;
    path_[k].on = last->value.AsUInt() == k;
    kd::envelope::SpeedRamp::Jump(path_[k].state, path_[k].on ? 1.0f : 0.0f);
  }
  played[0] = true;
  // The span stops at the ports that exist: a small switch has one, although its paths also set
  // flags at k + 1.
  kd::mixers::FollowUnplayed(*this, std::span(played).first(controlPorts.size()));
  return 0;
}

// The template bodies are here and not in the header, so other sources can link only against these
// four combinations.
template class TModule_SWITCHES<true, false>;
template class TModule_SWITCHES<false, false>;
template class TModule_SWITCHES<true, true>;
template class TModule_SWITCHES<false, true>;
