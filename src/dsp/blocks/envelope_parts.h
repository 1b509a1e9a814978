// The parts every envelope class is made of: how it takes its input (an event list read frame by frame, or
// one value a block), the law that moves its value (a ramp at a fixed speed, a ramp of a fixed length, an RC
// smoothing) and how an input word becomes a target (on/off levels, a real value, a gain curve). The envelope
// classes are these combinations; their Tick and rest queries are inline and make no virtual call.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

#include "base/sample_format.h"
#include "dsp/blocks/envelope.h"
#include "dsp/blocks/filters.h"

namespace kd::envelope {

// Reads a block's event list one frame at a time. An event fires on the first frame at or after its offset,
// at most one a frame, so equal and falling offsets fire on consecutive frames and none is dropped. The
// position is 64-bit and a parked cursor never fires.
class EventCursor {
 public:
  void Start(const CPORT_EVENT* list, uint64_t position = 0) {
    next_ = list;
    position_ = position;
  }
  void Park() { next_ = nullptr; }
  bool Parked() const { return next_ == nullptr; }
  uint64_t Position() const { return position_; }

  // Advances one frame: the event due at it, or null.
  const CPORT_EVENT* Step() {
    const uint64_t frame = position_++;
    if (next_ == nullptr || frame < next_->offset) return nullptr;
    const CPORT_EVENT* due = next_;
    next_ = due->next;
    return due;
  }

 private:
  const CPORT_EVENT* next_ = nullptr;
  uint64_t position_ = 0;
};

// A linear ramp at a fixed step a frame; it lands exactly on its target. The law keeps its settings; the
// running state is its owner's, handed to each step.
class SpeedRamp {
 public:
  struct State {
    float current = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
  };

  void Connect(float rate) { rate_ = rate; }

  // The step that crosses `span` in 100 / `speed` seconds; never 0 or below, so that a ramp cannot stall.
  void SetSpeed(float speed, float span) {
    const float step = static_cast<float>(0.01 * speed * span / rate_);
    step_ = step > 0.0f ? step : 1e-9f;
  }
  float Step() const { return step_; }

  static void Jump(State& s, float value) { s = {value, value, 0.0f}; }
  void Aim(State& s, float target) const {
    s.target = target;
    s.velocity = target <= s.current ? -step_ : step_;
  }
  static float Tick(State& s) {
    s.current += s.velocity;
    if ((s.velocity > 0.0f && s.current >= s.target) || (s.velocity < 0.0f && s.current <= s.target)) {
      s.velocity = 0.0f;
      s.current = s.target;
    }
    return s.current;
  }
  static bool AtRest(const State& s) { return s.velocity == 0.0f; }
  static float Current(const State& s) { return s.current; }
  static float Target(const State& s) { return s.target; }

 private:
  float step_ = 1.0f;
  float rate_ = 1.0f;
};

// A linear ramp that reaches its target in a fixed number of frames, whatever the distance. The running
// state is its owner's.
class LengthRamp {
 public:
  struct State {
    float current = 0.0f;
    float target = 0.0f;
    float increment = 0.0f;
    uint64_t remaining = 0;  // frames left in the ramp; it stops at 0
  };

  void Connect(float rate) { rate_ = rate; }
  float Rate() const { return rate_; }

  // A length below one frame is one frame: each change is then a jump.
  void SetLength(float frames) { length_ = frames >= 1.0f ? frames : 1.0f; }
  float Length() const { return length_; }

  static void Jump(State& s, float value) { s = {value, value, 0.0f, 0}; }
  void Aim(State& s, float target) const {
    s.target = target;
    s.increment = (target - s.current) / length_;
    s.remaining = length_ < 1.8e19f ? static_cast<uint64_t>(length_) : UINT64_MAX;
  }
  static float Tick(State& s) {
    s.current += s.increment;
    if (s.remaining > 0 && --s.remaining == 0) {
      s.increment = 0.0f;
      s.current = s.target;
    }
    return s.current;
  }
  static bool AtRest(const State& s) { return s.remaining == 0; }
  static float Current(const State& s) { return s.current; }
  static float Target(const State& s) { return s.target; }

 private:
  float length_ = 1.0f;
  float rate_ = 1.0f;
};

// One-pole RC smoothing towards the target, in double precision. The running state is its owner's.
class RcSmoother {
 public:
  struct State {
    double current = 0.0;
    float target = 0.0f;
  };

  explicit RcSmoother(float time_constant) : time_constant_(time_constant) {}

  void Connect(float rate) {
    filter_.period = 1.0 / rate;
    SetTimeConstant(time_constant_);
  }
  void SetTimeConstant(float seconds) {
    filter_.SetTimeConstant(seconds);
    time_constant_ = seconds;
  }
  void InitTimeConstant(float seconds) { time_constant_ = seconds; }
  float TimeConstant() const { return time_constant_; }
  const TMB_RCFilter2_LP& Filter() const { return filter_; }

  static void Jump(State& s, float value) { s = {value, value}; }
  static void Aim(State& s, float target) { s.target = target; }

  // The smoothing lands on its target once within 1e-13, or once the frame's value already reads as the
  // target: no sample changes by it, every block split lands on the same frame, and the control comes to
  // rest however large its value.
  float Tick(State& s) const {
    double y = FlushDenormal(filter_.b * s.current + filter_.a * s.target);
    const double target = s.target;
    if (std::fabs(y - target) <= double{1e-13f} || static_cast<float>(y) == s.target) y = target;
    s.current = y;
    return static_cast<float>(y);
  }
  // The end-of-block rule: within 1e-13 of the target is the target.
  static void Snap(State& s) {
    const double target = s.target;
    if (target - double{1e-13f} <= s.current && s.current <= target + double{1e-13f}) s.current = target;
  }
  static bool AtRest(const State& s) { return s.current == static_cast<double>(s.target); }
  static float Current(const State& s) { return static_cast<float>(s.current); }
  static float Target(const State& s) { return s.target; }

 private:
  TMB_RCFilter2_LP filter_;
  float time_constant_;
};

// On/off inputs: a word that is not 0 selects the on-level. Changes are seen between successive words.
struct OnOffLevels {
  float on = 1.0f;
  float off = 0.0f;

  bool Connect() { return true; }
  void Disconnect() {}
  bool Ready() const { return true; }
  ControlValue Stored(ControlValue value) const { return value; }
  float Target(ControlValue value) const { return value.IsOn() ? on : off; }
  bool Differs(ControlValue value, ControlValue previous, float /*target*/) const {
    return value != previous;
  }
  float Span() const { return std::fabs(on - off); }
};

// Real inputs, taken as they come. The range is kept for the owner and sets the speed of fixed-speed ramps.
struct RealRange {
  float minimum = 0.0f;
  float maximum = 1.0f;

  bool Connect() { return true; }
  void Disconnect() {}
  bool Ready() const { return true; }
  ControlValue Stored(ControlValue value) const { return value; }
  float Target(ControlValue value) const { return value.AsFloat(); }
  bool Differs(ControlValue value, ControlValue /*previous*/, float target) const {
    return value.AsFloat() != target;
  }
  float Span() const { return maximum - minimum; }
  float Minimum() const { return minimum; }
  float Maximum() const { return maximum; }
};

// What every envelope class has: a law, a mapping from input words to targets, and the saved copy of the
// law's running state; Connect, the jump of SetValue, and the setters that the law and the mapping offer.
// The state of a derived form's blocks that the core keeps ahead of the mapping: none, or where a
// sample-accurate envelope's list stands and the state to come back to.
struct NoBlockState {};
struct SampleCursor {
  EventCursor cursor;
};
// What a sample-accurate envelope reads only while its list holds events.
struct NoListState {};
struct SampleList {
  kd::ControlValue last;
  uint64_t savedPosition = 0;
};

template <typename Law, typename Mapping, typename BlockState = NoBlockState,
          typename ListState = NoListState>
class EnvelopeCore : public TMB_Envelope {
 public:
  int Connect(const AUDIO_TOKEN& token) override {
    const float rate = SampleRateToFloat(token.sample_rate);
    if (!(rate > 0.0f) || !mapping_.Connect()) return 1;
    law_.Connect(rate);
    connected_ = true;
    if (pending_) {
      pending_ = false;
      SetValue(value_);
    }
    return 0;
  }
  int Disconnect() override {
    mapping_.Disconnect();
    connected_ = false;
    return 0;
  }
  void SetValue(kd::ControlValue value) override {
    value_ = mapping_.Stored(value);
    if (mapping_.Ready()) {
      Law::Jump(state_, mapping_.Target(value_));
    } else {
      pending_ = true;
    }
  }

  float Current() const { return Law::Current(state_); }
  float Target() const { return Law::Target(state_); }

  // Ramps at a fixed speed: percent of the span (the distance between the levels, or maximum - minimum) a
  // second, set after Connect, which gives the rate; until then a ramp steps by 1.0 a frame.
  void SetSpeed(float speed) requires std::same_as<Law, SpeedRamp> { law_.SetSpeed(speed, mapping_.Span()); }
  float StepSize() const requires std::same_as<Law, SpeedRamp> { return law_.Step(); }

  // Ramps of a fixed length, in frames; 0 counts as 1.
  void SetLength(uint32_t frames) requires std::same_as<Law, LengthRamp> {
    law_.SetLength(static_cast<float>(frames));
  }
  float Length() const requires std::same_as<Law, LengthRamp> { return law_.Length(); }

  // RC smoothing: SetTimeConstant applies at once, InitTimeConstant at the next Connect.
  void SetTimeConstant(float seconds) requires std::same_as<Law, RcSmoother> {
    law_.SetTimeConstant(seconds);
  }
  void InitTimeConstant(float seconds) requires std::same_as<Law, RcSmoother> {
    law_.InitTimeConstant(seconds);
  }
  float TimeConstant() const requires std::same_as<Law, RcSmoother> { return law_.TimeConstant(); }
  const TMB_RCFilter2_LP& Filter() const requires std::same_as<Law, RcSmoother> { return law_.Filter(); }
  // After the block's last frame: a value within 1e-13 of its target becomes the target.
  void SnapToTarget() requires std::same_as<Law, RcSmoother> { Law::Snap(state_); }

  // The input range of real and curve envelopes, kept for the owner.
  float Minimum() const requires requires(const Mapping& m) { m.Minimum(); }
  { return mapping_.Minimum(); }
  float Maximum() const requires requires(const Mapping& m) { m.Maximum(); }
  { return mapping_.Maximum(); }

 protected:
  template <typename... LawArguments>
  EnvelopeCore(Mapping mapping, LawArguments... law_arguments) : law_(law_arguments...), mapping_(mapping) {}

  // What a resting block reads (the law's running state, its saved copy and where the block's list stands)
  // lies at the object's start, in its first cache line for the smoothers; the law's settings, read when the
  // value moves, the list's state, read while it holds events, and the mapping, read when a value arrives,
  // after them.
  typename Law::State state_;
  typename Law::State saved_;
  [[no_unique_address]] BlockState block_;
  Law law_;
  [[no_unique_address]] ListState list_;
  Mapping mapping_;
};

// Takes a port's input as one event list a block, read frame by frame.
template <typename Law, typename Mapping>
class SampleAccurate : public EnvelopeCore<Law, Mapping, SampleCursor, SampleList> {
  using Core = EnvelopeCore<Law, Mapping, SampleCursor, SampleList>;

 public:
  kd::ControlValue ProcessEvents(const CPORT_EVENT* events) final {
    TakeLeftOver();
    this->changed_ = false;
    if (events == nullptr) return this->value_;
    for (const CPORT_EVENT* event = events; event != nullptr; event = event->next) {
      if (this->mapping_.Differs(event->value, this->value_, Law::Target(this->state_)))
        this->changed_ = true;
      this->value_ = event->value;
    }
    this->list_.last = this->value_;
    this->block_.cursor.Start(events);
    return this->value_;
  }

  void SetValue(kd::ControlValue value) override {
    this->block_.cursor.Park();
    Core::SetValue(value);
  }
  int Disconnect() override {
    this->block_.cursor.Park();
    return Core::Disconnect();
  }

  // A parked cursor's position counts for nothing (RestoreState takes the same list, which is then empty),
  // so a block whose list brought nothing leaves the list's state unread.
  void SaveState() final {
    this->saved_ = this->state_;
    if (!this->block_.cursor.Parked()) this->list_.savedPosition = this->block_.cursor.Position();
  }
  kd::ControlValue TakeBlockEvents(const CPORT_EVENT* events) final {
    // Most blocks bring nothing and find nothing left over: then only the change flag and the state to
    // come back to are set, in a few instructions that call nothing and save no registers.
    if (events != nullptr || !this->block_.cursor.Parked()) return TakeEventsAndSave(events);
    this->changed_ = false;
    SaveState();
    return this->value_;
  }
  void RestoreState(const CPORT_EVENT* events) override {
    this->state_ = this->saved_;
    this->block_.cursor.Start(events, events ? this->list_.savedPosition : 0);
  }

  // The value of the next frame.
  float Tick() {
    if (const CPORT_EVENT* due = this->block_.cursor.Step())
      this->law_.Aim(this->state_, this->mapping_.Target(due->value));
    return this->law_.Tick(this->state_);
  }
  // No event is left in the block and the value does not move: each Tick would answer Current().
  bool IsSettled() const { return this->block_.cursor.Parked() && Law::AtRest(this->state_); }

 protected:
  template <typename... LawArguments>
  SampleAccurate(Mapping mapping, kd::ControlValue initial, LawArguments... law_arguments)
      : Core(mapping, law_arguments...) {
    SampleAccurate::SetValue(initial);
    SampleAccurate::SaveState();
  }

 private:
  [[gnu::noinline]] kd::ControlValue TakeEventsAndSave(const CPORT_EVENT* events) {
    const kd::ControlValue value = ProcessEvents(events);
    SaveState();
    return value;
  }
  // Events that were not ticked in their block (no pass ran, or their offsets lay past its end) still count:
  // the last one becomes the target. The list itself is gone by now and is not read.
  void TakeLeftOver() {
    if (this->block_.cursor.Parked()) return;
    this->block_.cursor.Park();
    this->law_.Aim(this->state_, this->mapping_.Target(this->list_.last));
  }
};

// Takes a port's input as one value a block, applied from the block's first frame.
template <typename Law, typename Mapping>
class FrameAccurate : public EnvelopeCore<Law, Mapping> {
  using Core = EnvelopeCore<Law, Mapping>;

 public:
  kd::ControlValue ProcessEvents(const CPORT_EVENT* events) final {
    this->changed_ = false;
    if (events == nullptr) return this->value_;
    const CPORT_EVENT* last = events;
    while (last->next != nullptr) last = last->next;
    if (this->mapping_.Differs(last->value, this->value_, Law::Target(this->state_))) {
      this->changed_ = true;
      this->law_.Aim(this->state_, this->mapping_.Target(last->value));
    }
    this->value_ = last->value;
    return this->value_;
  }

  void SaveState() final { this->saved_ = this->state_; }
  kd::ControlValue TakeBlockEvents(const CPORT_EVENT* events) final {
    const kd::ControlValue value = ProcessEvents(events);
    SaveState();
    return value;
  }
  void RestoreState(const CPORT_EVENT* /*events*/) override { this->state_ = this->saved_; }

  float Tick() { return this->law_.Tick(this->state_); }
  bool IsSettled() const { return Law::AtRest(this->state_); }

 protected:
  template <typename... LawArguments>
  FrameAccurate(Mapping mapping, kd::ControlValue initial, LawArguments... law_arguments)
      : Core(mapping, law_arguments...) {
    FrameAccurate::SetValue(initial);
    FrameAccurate::SaveState();
  }
};

}  // namespace kd::envelope
