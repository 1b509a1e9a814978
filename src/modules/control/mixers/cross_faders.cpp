/*
 * Fades eight channels with two smoothed gains, one for each side of the fader. The two fade law
 * functions turn a position into gain targets, and Aim hands these to the envelopes, gliding or at
 * once. Process cuts the block at each Position event, so a new target starts at the event's
 * frame. All eight channels share the two envelopes, whose state is saved at the start of the
 * block and restored before each further channel. Connect must have run first, as it prepares the
 * envelopes and sets their starting gains.
 */
#include "modules/control/mixers/cross_faders.h"

#include <algorithm>

#include "modules/control/mixers/mixer_parts.h"

namespace {

using kd::mixers::Linked;

// Shared by both modules. At the default of 0.5 both gains are 1.
constexpr ParameterDescription kPosition[] = {
    {.name = "Position",
     .description = "Cross-fader position control. 0 for full left, 1 for full right.",
     .value = 0.5f,
     .lower = 0.0f,
     .upper = 1.0f,
     .law = ParameterLaw::Pan,
     .detent = ParameterDetent{.position = 0.5f, .tolerance = 0.009f, .holdCount = 10}}};

// The constructor picks by index: entry 0 for Split false, entry 1 for Split true, so the order
// matters.
constexpr ProcessingModuleDescription kDescriptions[] = {
    {.name = "Cross-Fader",
     .description = "Simple cross-fader. Fades between two sources.",
     .smallBitmap = "MOD_CROSS_FADER_SMALL_BMP",
     .presetsTypeId = "ZN_MOD_CROSSFADER",
     .panelFailureText = "CROSS FADER GET GUI",
     .inputs = 16,
     .outputs = 8,
     .inPlace = false,
     .bypass = false,
     .parameters = kPosition},
    {.name = "Fader-Cross",
     .description = "Simple inverted cross-fader. Cross-fades one input to two outputs.",
     .smallBitmap = "MOD_FADER_CROSS_SMALL_BMP",
     .presetsTypeId = "ZN_MOD_FADERCROSS",
     .panelFailureText = "FADER CROSS GET GUI",
     .inputs = 8,
     .outputs = 16,
     .inPlace = false,
     .bypass = false,
     .parameters = kPosition},
};

// The two-group side pins both groups together; the one-group side follows every group of the other.
constexpr PIN_RANGE kPair[] = {{1, 8, 1, 0, 1, 1, kAllPorts, 1, 1, "Input 1"},
                               {1, 8, 1, 0, 1, 1, kAllPorts, 1, 1, "Input 2"},
                               {1, 8, 1, 0, 1, 1, kAllPorts, 1, 1, "Output 1"},
                               {1, 8, 1, 0, 1, 1, kAllPorts, 1, 1, "Output 2"}};
// Split uses the first entry here with the output pair above; the other variant uses the second
// entry with the input pair.
constexpr PIN_RANGE kSingle[] = {{1, 8, 1, kAllPorts, 1, 1, ZN_NONE, 0, 0, "Input"},
                                 {1, 8, 1, kAllPorts, 1, 1, ZN_NONE, 0, 0, "Output"}};

// The fade law: each side at unity up to the centre, then linearly down to silence at the far end.
float LeftTarget(float p) { return p < 0.5f ? 1.0f : 1.0f - (p - 0.5f) * 2.0f; }
float RightTarget(float p) { return p < 0.5f ? 2.0f * p : 1.0f; }

}  // namespace

template <bool Split>
TModule_CROSSFADE<Split>::TModule_CROSSFADE(const kd::CoreCallback& host)
    : TProcessingModule(host, kDescriptions[Split ? 1 : 0]) {
  identity.ownPanelWidth = identity.panelWidth = 1;
  identity.ownPanelHeight = identity.panelHeight = 2;
  if constexpr (Split) {
    // A group's first number is the port it starts at; the second group starts at 8, which Process
    // reaches as c + 8.
    const kd::mixers::Group inputs[] = {{0, &kSingle[0]}};
    const kd::mixers::Group outputs[] = {{0, &kPair[2]}, {8, &kPair[3]}};
    const kd::mixers::Hook hooks[] = {{HOOK_INPUTS, 0}, {HOOK_OUTPUTS, 0}, {HOOK_OUTPUTS, 1}};
    kd::mixers::Regroup(*this, inputs, outputs, hooks);
  } else {
    const kd::mixers::Group inputs[] = {{0, &kPair[0]}, {8, &kPair[1]}};
    const kd::mixers::Group outputs[] = {{0, &kSingle[1]}};
    const kd::mixers::Hook hooks[] = {{HOOK_INPUTS, 0}, {HOOK_INPUTS, 1}, {HOOK_OUTPUTS, kAllPorts}};
    kd::mixers::Regroup(*this, inputs, outputs, hooks);
  }
}

template <bool Split>
void TModule_CROSSFADE<Split>::Aim(float position, bool jump) {
  // Each event is a list of one at offset 0, living on the stack for this call. Process has
  // already rendered up to the event's frame, so offset 0 means the start of the next slice.
  const CPORT_EVENT left{0, ControlValue::FromFloat(LeftTarget(position)), nullptr};
  const CPORT_EVENT right{0, ControlValue::FromFloat(RightTarget(position)), nullptr};
  if (jump) {
    left_.SetValue(left.value);
    right_.SetValue(right.value);
  } else {
    left_.ProcessEvents(&left);
    right_.ProcessEvents(&right);
  }
}

template <bool Split>
int TModule_CROSSFADE<Split>::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  // The envelopes must be connected before the jump below sets their values.
  if (left_.Connect(token) != 0 || right_.Connect(token) != 0) return 1;
  // A position restored from a file or a full-state preset arrives as no event: the gains start where the
  // port stands.
  Aim(controlPorts[0]->Value().AsFloat(), true);
  return 0;
}

template <bool Split>
int TModule_CROSSFADE<Split>::Disconnect() {
  left_.Disconnect();
  right_.Disconnect();
  return TModule::Disconnect();
}

template <bool Split>
int TModule_CROSSFADE<Split>::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  TMod_CPORT& position = *controlPorts[0];
  // Keeps the gains as they stand at the start of the block, for the passes after the first.
  left_.SaveState();
  right_.SaveState();
  bool played = false;
  for (uint32_t c = 0; c < 8; ++c) {
    float* out1 = nullptr;
    float* out2 = nullptr;
    // An unlinked input of the two-source fader plays as silence, so the other source still fades.
    const float* a = kd::frame::kSilence.data();
    const float* b = kd::frame::kSilence.data();
    if constexpr (Split) {
      // Both outputs are written whether linked or not: an unlinked one has a buffer to discard into.
      out1 = audioOutputs[c]->Buffer();
      out2 = audioOutputs[c + 8]->Buffer();
      // Without input there is nothing to fade: the outputs are cleared and no pass is counted.
      if (!Linked(audioInputs[c])) {
        if (out1) std::fill_n(out1, frames, 0.0f);
        if (out2) std::fill_n(out2, frames, 0.0f);
        continue;
      }
      a = audioInputs[c]->Buffer();
      if (!out1 && !out2) continue;
    } else {
      if (!Linked(audioOutputs[c])) continue;
      out1 = audioOutputs[c]->Buffer();
      if (Linked(audioInputs[c])) a = audioInputs[c]->Buffer();
      if (Linked(audioInputs[c + 8])) b = audioInputs[c + 8]->Buffer();
    }
    // Without this the second channel would start with the gains where the first one left them. No
    // event list is passed, because the loop below replays the events through Aim.
    if (played) {
      left_.RestoreState(nullptr);
      right_.RestoreState(nullptr);
    }
    played = true;
    uint32_t i = 0;
    const CPORT_EVENT* event = position.events;
    // With 256 frames and events at 64 and 300, the slices are 0 to 63 and 64 to 255, and the
    // second event aims after the last frame. Events on the same frame render nothing between
    // them, and the last one sets the target.
    for (;;) {
      // Late events may carry offsets past the block: they take effect at its end.
      const uint32_t end = event ? std::min(event->offset, frames) : frames;
      if (end > i) {
        const uint32_t first = i;
        if constexpr (Split) {
          kd::RunEnvelopes(
              end - first,
              [&](uint32_t k, float l, float r) {
                // The envelope index k restarts at 0 in every slice, so first must be added to
                // reach the right frame.
                const float x = a[first + k];
                if (out1) out1[first + k] = static_cast<float>(double{l} * x);
                if (out2) out2[first + k] = static_cast<float>(double{r} * x);
              },
              left_, right_);
        } else {
          kd::RunEnvelopes(
              end - first,
              [&](uint32_t k, float l, float r) {
                const auto t = static_cast<float>(double{l} * a[first + k]);
                out1[first + k] = static_cast<float>(double{r} * b[first + k] + t);
              },
              left_, right_);
        }
        i = end;
      }
      if (!event) break;
      Aim(event->value.AsFloat(), false);
      event = event->next;
    }
  }
  // The port takes the last position once all channels are done; a later Connect starts the gains
  // from it.
  const CPORT_EVENT* last = position.events;
  while (last && last->next) last = last->next;
  if (last) {
    position.SetValue(last->value);
    // With no pass the gains jump to the block's last position, so that audio linked later plays it.
    if (!played) Aim(last->value.AsFloat(), true);
  }
  left_.SnapToTarget();
  right_.SnapToTarget();
  return 0;
}

// The header declares both variants extern, so their members have to be instantiated here for
// other files to link.
template class TModule_CROSSFADE<false>;
template class TModule_CROSSFADE<true>;
