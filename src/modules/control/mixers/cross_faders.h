// The cross-faders: one Position (0 full left, 1 full right) fades between two eight-channel sources into one
// output, or splits one source between two outputs. Both sides pass at unity in the centre and each falls
// linearly to silence across its outer half; each Position event sets the two gain targets at its own frame
// and the gains glide there with a 5 ms RC smoothing. Construction and Connect on the GUI thread; Process on
// the audio thread.
#pragma once

#include "dsp/blocks/rc_envelopes.h"
#include "framework/processing_module.h"

// Split false: "Input 1" and "Input 2" into "Output" (Cross-Fader). Split true: "Input" into "Output 1" and
// "Output 2" (Fader-Cross).
template <bool Split>
class TModule_CROSSFADE final : public TProcessingModule {
 public:
  explicit TModule_CROSSFADE(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  int Process(const AUDIO_TOKEN& token) override;

  // The panel's variant: the Fader-Cross face.
  bool PanelVariant() const { return Split; }

 private:
  // Gives the gains the targets of a position: gliding there, or at once.
  void Aim(float position, bool jump);

  TMB_EnvelopeFA_RCFilter left_{1.0f, 0.0f, 1.0f};
  TMB_EnvelopeFA_RCFilter right_{1.0f, 0.0f, 1.0f};
};
using TModule_CROSSFADER = TModule_CROSSFADE<false>;
using TModule_FADERCROSS = TModule_CROSSFADE<true>;
extern template class TModule_CROSSFADE<false>;
extern template class TModule_CROSSFADE<true>;
