#include "dsp/blocks/delays.h"

void TMB_FracDelay::SetSampleRate(float rate) {
  rate_ = rate;
  const double frames = double{maximum_} * rate;
  // At least one slot besides the guard, whatever the maximum and the rate.
  const size_t length = frames >= 1.0 ? static_cast<size_t>(frames) + 1 : 2;
  if (length == buffer_.size()) return;
  buffer_.assign(length, 0.0f);
  write_ = length - 1;
  previous_output_ = 0.0f;
  UpdateFeedback();
  UpdateDistance();
}
