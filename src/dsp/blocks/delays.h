// Delay lines: a fixed delay of whole frames for the patch's retard connectors, and a feedback delay line
// with an all-pass interpolator for fractional delays. The buffers are allocated where the owner sizes the
// line (its constructor or connect, never on the audio thread); Tick runs in the owner's sample loop.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/blocks/denormal.h"

// A delay of exactly n frames (at least 1): the input of n frames earlier, zeros at first.
class TMB_Retard {
 public:
  explicit TMB_Retard(uint32_t frames) : buffer_(frames > 0 ? frames : 1, 0.0f) {}

  float Tick(float input) {
    const float output = buffer_[cursor_];
    buffer_[cursor_] = input;
    if (++cursor_ == buffer_.size()) cursor_ = 0;
    return output;
  }
  uint32_t Length() const { return static_cast<uint32_t>(buffer_.size()); }

 private:
  std::vector<float> buffer_;
  size_t cursor_ = 0;
};

// A feedback delay line sized for a maximum delay, read by a first-order all-pass interpolator. Element 0 of
// the ring is a guard that holds a copy of the last element, so the line has length - 1 distinct slots and
// the interpolator always reads an element and its successor without wrapping. Three steps share the line:
// the echo (read, then write the input plus the fed-back output), the same with the written value saturated,
// and a plain delay that writes before it reads (a delay of 0 is then the input itself).
class TMB_FracDelay {
 public:
  explicit TMB_FracDelay(float maximum_seconds)
      : maximum_(maximum_seconds), delay_ms_(maximum_seconds * 1000.0f) {}

  // Sizes the line for the rate: trunc(maximum x rate) + 1 elements, cleared. The same length again keeps the
  // line and what it holds (a reconnection at the same rate). May throw std::bad_alloc.
  void SetSampleRate(float rate);
  // At or above the maximum the line reads its oldest samples. Owners may call it every frame.
  void SetDelayMs(float ms) {
    delay_ms_ = ms;
    UpdateFeedback();
    UpdateDistance();
  }
  // Clamped to [-0.999, 0.999]; below 1 ms of delay the feedback is reduced, down to none.
  void SetFeedback(float feedback) {
    feedback_ =
        feedback >= -0.999f ? (feedback <= 0.999f ? feedback : 0.999f) : (feedback < 0.0f ? -0.999f : 0.0f);
    UpdateFeedback();
  }

  // The echo: the delayed sample; the input plus the fed-back output goes into the line. Silence until sized.
  float Tick(float input) {
    if (buffer_.empty()) return 0.0f;
    const float y = Read();
    Write(static_cast<float>(kd::FlushDenormal(double{effective_feedback_} * y + input)));
    return y;
  }
  // The echo with a saturated line: what goes in is tanh(z h) / h of z = feedback x output + input, so the
  // repeats are compressed again on every pass; `hardness` h above 0.
  float TickSaturated(float input, float hardness) {
    if (buffer_.empty()) return 0.0f;
    const float y = Read();
    const float z = effective_feedback_ * y + input;
    Write(static_cast<float>(kd::FlushDenormal(std::tanh(double{z} * hardness) / hardness)));
    return y;
  }
  // A plain delay: the input goes into the line first, then the line is read, with no feedback.
  float TickWriteFirst(float input) {
    if (buffer_.empty()) return 0.0f;
    buffer_[write_] = input;
    const float y = Read();
    Advance();
    return y;
  }

  uint32_t Length() const { return static_cast<uint32_t>(buffer_.size()); }
  float ReadDistance() const { return read_distance_; }
  float EffectiveFeedback() const { return effective_feedback_; }
  float Feedback() const { return feedback_; }
  float DelayMs() const { return delay_ms_; }
  float SampleRate() const { return rate_; }

 private:
  void UpdateFeedback() {
    const float effective = delay_ms_ < 1.0f ? feedback_ - (1.0f - delay_ms_) : feedback_;
    effective_feedback_ = effective < 0.0f ? 0.0f : effective;
  }
  void UpdateDistance() {
    // A negative delay reads as none, so the read position stays within the line.
    const float delay = delay_ms_ > 0.0f ? delay_ms_ : 0.0f;
    read_distance_ =
        maximum_ * 1000.0f > delay ? static_cast<float>(delay * double{rate_} * 0.001 + 1.0) : -1.0f;
  }

  // The all-pass read at the read distance behind the write position.
  float Read() {
    const auto last = static_cast<int64_t>(buffer_.size()) - 1;
    const auto whole = static_cast<int64_t>(read_distance_);
    const float fraction = read_distance_ - static_cast<float>(whole);
    // The ring has `last` slots: a position before element 0, or at the last element or past it, moves by
    // `last` elements (the guard at element 0 stands for the last element).
    int64_t read = static_cast<int64_t>(write_) - whole;
    if (read < 0) read += last;
    if (read >= last) read -= last;
    if (read < 0 || read >= last) read = 0;
    const double c = kd::FlushDenormal((1.0 - fraction) / (1.0 + fraction));
    const float* r = buffer_.data() + read;
    const auto y = static_cast<float>(kd::FlushDenormal(c * r[1] + r[0] - c * previous_output_));
    previous_output_ = y;
    return y;
  }
  void Write(float value) {
    buffer_[write_] = value;
    Advance();
  }
  void Advance() {
    if (++write_ == buffer_.size()) {
      buffer_[0] = buffer_.back();
      write_ = 1;
    }
  }

  float maximum_;  // seconds
  float delay_ms_;
  float feedback_ = 0.0f;
  float rate_ = 0.0f;
  float read_distance_ = 0.0f;  // frames + 1, or -1 at the maximum delay
  float previous_output_ = 0.0f;
  float effective_feedback_ = 0.0f;
  std::vector<float> buffer_;
  size_t write_ = 0;
};
