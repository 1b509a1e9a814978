#include "dsp/blocks/delays.h"

#include <cmath>

#include "dsp/blocks/denormal.h"

void TMB_FracDelay::SetSampleRate(float rate) {
  rate_ = rate;
  const double frames = double{maximum_} * rate;
  // At least one slot besides the guard, whatever the maximum and the rate.
  const size_t length = frames >= 1.0 ? static_cast<size_t>(frames) + 1 : 2;
  if (length == buffer_.size()) return;
  buffer_.assign(length, 0.0f);
  write_ = length - 1;
  previous_output_ = 0.0f;
  Update();
}

void TMB_FracDelay::SetDelayMs(float ms) {
  delay_ms_ = ms;
  Update();
}

void TMB_FracDelay::SetFeedback(float feedback) {
  feedback_ =
      feedback >= -0.999f ? (feedback <= 0.999f ? feedback : 0.999f) : (feedback < 0.0f ? -0.999f : 0.0f);
  Update();
}

void TMB_FracDelay::Update() {
  float effective = delay_ms_ < 1.0f ? feedback_ - (1.0f - delay_ms_) : feedback_;
  effective_feedback_ = effective < 0.0f ? 0.0f : effective;
  // A negative delay reads as none, so the read position stays within the line.
  const float delay = delay_ms_ > 0.0f ? delay_ms_ : 0.0f;
  read_distance_ =
      maximum_ * 1000.0f > delay ? static_cast<float>(delay * double{rate_} * 0.001 + 1.0) : -1.0f;
}

float TMB_FracDelay::Tick(float input) {
  if (buffer_.empty()) return 0.0f;
  const auto last = static_cast<int64_t>(buffer_.size()) - 1;
  const auto whole = static_cast<int64_t>(read_distance_);
  const float fraction = read_distance_ - static_cast<float>(whole);
  // The ring has `last` slots: a read position before element 0 or at the last element or past it moves by
  // `last` elements (the guard at element 0 stands for the last element).
  int64_t read = static_cast<int64_t>(write_) - whole;
  if (read < 0) read += last;
  if (read >= last) read -= last;
  if (read < 0 || read >= last) read = 0;

  const double c = kd::FlushDenormal((1.0 - fraction) / (1.0 + fraction));
  const float* r = buffer_.data() + read;
  const auto y = static_cast<float>(kd::FlushDenormal(c * r[1] + r[0] - c * previous_output_));
  buffer_[write_] = static_cast<float>(kd::FlushDenormal(double{effective_feedback_} * y + input));
  if (++write_ == buffer_.size()) {
    buffer_[0] = buffer_[last];
    write_ = 1;
  }
  previous_output_ = y;
  return y;
}
