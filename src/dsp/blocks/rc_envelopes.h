// The RC envelopes: one-pole smoothing of real values towards each new value, and of gains read from a shared
// decibel-to-gain table, so that a level control smooths its gain rather than its decibels. Threads as for
// every envelope; the curve classes call the core only from Connect and Disconnect.
#pragma once

#include <cstdint>

#include "base/requests.h"
#include "dsp/acu/acu_tables.h"
#include "dsp/blocks/envelope_parts.h"

namespace kd::envelope {

// Maps a value in [minimum, maximum] through a granted table with its 4-point Lagrange interpolator; values
// outside the range (and NaN) take the nearer end. Until Connect grants the table, nothing is mapped.
class GainCurve {
 public:
  GainCurve(const CoreCallback& host, float minimum, float maximum)
      : host_(&host), minimum_(minimum), maximum_(maximum) {}

  bool Connect();
  void Disconnect();
  bool Ready() const { return table_ != nullptr; }

  ControlValue Stored(ControlValue value) const { return ControlValue::FromFloat(Clamp(value.AsFloat())); }
  float Target(ControlValue value) const { return Map(value.AsFloat()); }
  bool Differs(ControlValue value, ControlValue /*previous*/, float target) const {
    return Map(value.AsFloat()) != target;
  }

  float Clamp(float value) const {
    if (!(value >= minimum_)) return minimum_;
    return value > maximum_ ? maximum_ : value;
  }
  float Map(float value) const;

  void SetTableRequest(int32_t type, int32_t quality_code) {
    request_.type = type;
    request_.quality_code = quality_code;
  }
  float Minimum() const { return minimum_; }
  float Maximum() const { return maximum_; }

 private:
  const CoreCallback* host_;
  WAVETABLE_REQUEST request_;
  const ACU_TABLE* table_ = nullptr;
  const ACU_INTERPOLATOR* interpolator_ = nullptr;
  const float* c0_ = nullptr;
  const float* c1_ = nullptr;
  const float* c2_ = nullptr;
  const float* c3_ = nullptr;
  uint32_t size_ = 0;
  float minimum_;
  float maximum_;
};

}  // namespace kd::envelope

// A real value smoothed towards each new value by a one-pole RC filter, event by event.
class TMB_EnvelopeSA_RCFilter final
    : public kd::envelope::SampleAccurate<kd::envelope::RcSmoother, kd::envelope::RealRange> {
 public:
  TMB_EnvelopeSA_RCFilter(float initial, float minimum, float maximum)
      : SampleAccurate({minimum, maximum}, kd::ControlValue::FromFloat(initial), 0.005f) {}
};

// A real value, one a block, smoothed by a one-pole RC filter from the block's first frame.
class TMB_EnvelopeFA_RCFilter final
    : public kd::envelope::FrameAccurate<kd::envelope::RcSmoother, kd::envelope::RealRange> {
 public:
  TMB_EnvelopeFA_RCFilter(float initial, float minimum, float maximum)
      : FrameAccurate({minimum, maximum}, kd::ControlValue::FromFloat(initial), 0.005f) {}
};

namespace kd::envelope {

// A level in decibels turned into a gain through a shared table and smoothed on the gain. The owner names a
// served table type with SetTableRequest before Connect: the default type is refused.
template <typename Input>
class DecibelEnvelope : public Input {
 public:
  void SetTableRequest(int32_t type, int32_t quality_code) {
    this->mapping_.SetTableRequest(type, quality_code);
  }
  // The table's gain for a level (clamped to the range); only while connected.
  float Map(float level) const { return this->mapping_.Map(level); }

 protected:
  DecibelEnvelope(const CoreCallback& host, float initial, float minimum, float maximum)
      : Input({host, minimum, maximum}, ControlValue::FromFloat(initial), 0.01f) {}
};

}  // namespace kd::envelope

// A level in decibels, event by event.
class TMB_EnvelopeSA_RCFilterFVEC2 final
    : public kd::envelope::DecibelEnvelope<
          kd::envelope::SampleAccurate<kd::envelope::RcSmoother, kd::envelope::GainCurve>> {
 public:
  TMB_EnvelopeSA_RCFilterFVEC2(const kd::CoreCallback& host, float initial, float minimum, float maximum)
      : DecibelEnvelope(host, initial, minimum, maximum) {}

  // The end of a block, as SnapToTarget.
  void Settle() { SnapToTarget(); }
};

// A level in decibels, one a block.
class TMB_EnvelopeFA_RCFilterFVEC2 final
    : public kd::envelope::DecibelEnvelope<
          kd::envelope::FrameAccurate<kd::envelope::RcSmoother, kd::envelope::GainCurve>> {
 public:
  TMB_EnvelopeFA_RCFilterFVEC2(const kd::CoreCallback& host, float initial, float minimum, float maximum)
      : DecibelEnvelope(host, initial, minimum, maximum) {}
};
