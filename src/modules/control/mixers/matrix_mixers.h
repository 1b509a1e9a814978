// The matrix mixers: a grid of smoothed decibel gains (-150 dB silence to 0 dB) between eight-channel groups,
// channel c of a group meeting only channel c of another. One input feeds n outputs, each through its own
// gain, or n inputs feed n outputs, output j summing input i through the gain "i to j" (by default input i
// goes to output i at unity and nowhere else). A gain resting at silence costs nothing: only the pairs that
// carry sound are computed. Construction on the GUI thread; Process on the audio thread.
#pragma once

#include <cstdint>

#include "framework/processing_module.h"

template <bool Square>
class TModule_MATRIX final : public TProcessingModule {
 public:
  // n is raised to 4 or lowered to 16; the catalogue passes 4, 8 and 16.
  TModule_MATRIX(const kd::CoreCallback& host, uint32_t n);
  int Process(const AUDIO_TOKEN& token) override;

  uint32_t GroupCount() const { return groups_; }
  // The panel's variant: the square grid.
  bool PanelVariant() const { return Square; }

 private:
  uint32_t groups_;
};
using TModule_MATRIX_1TON = TModule_MATRIX<false>;
using TModule_MATRIX_NTON = TModule_MATRIX<true>;
extern template class TModule_MATRIX<false>;
extern template class TModule_MATRIX<true>;
