// Delay lines: a fixed delay of whole frames for the patch's retard connectors, and a feedback delay line
// with an all-pass interpolator for fractional delays. The buffers are allocated where the owner sizes the
// line (its constructor or connect, never on the audio thread); Tick runs in the owner's sample loop.
#pragma once

#include <cstdint>
#include <vector>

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
// the interpolator always reads an element and its successor without wrapping.
class TMB_FracDelay {
 public:
  explicit TMB_FracDelay(float maximum_seconds)
      : maximum_(maximum_seconds), delay_ms_(maximum_seconds * 1000.0f) {}

  // Sizes the line for the rate: trunc(maximum x rate) + 1 elements, cleared. The same length again keeps the
  // line and what it holds (a reconnection at the same rate). May throw std::bad_alloc.
  void SetSampleRate(float rate);
  void SetDelayMs(float ms);
  // Clamped to [-0.999, 0.999]; below 1 ms of delay the feedback is reduced, down to none.
  void SetFeedback(float feedback);

  // The delayed sample; writes the input plus the fed-back output into the line. Silence until sized.
  float Tick(float input);

  uint32_t Length() const { return static_cast<uint32_t>(buffer_.size()); }
  float ReadDistance() const { return read_distance_; }
  float EffectiveFeedback() const { return effective_feedback_; }
  float Feedback() const { return feedback_; }
  float DelayMs() const { return delay_ms_; }
  float SampleRate() const { return rate_; }

 private:
  void Update();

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
