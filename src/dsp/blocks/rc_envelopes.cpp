/*
 * Takes the shared gain table and its interpolator from the core and evaluates them together as a
 * cubic curve. Connect obtains both grants and keeps flat pointers to four coefficient arrays, Map
 * reads one cell of each, and Disconnect gives both grants back together. Outside that span Map
 * answers 0.
 */
#include "dsp/blocks/rc_envelopes.h"

#include "base/core_requests.h"

namespace kd::envelope {

bool GainCurve::Connect() {
  if (table_ != nullptr) return true;
  const ACU_TABLE* table = (*host_)(CCB_GRANT_WAVETABLE, request_);
  if (table == nullptr) return false;
  const ACU_INTERPOLATOR* interpolator =
      (*host_)(CCB_GRANT_INTERPOLATOR, acu::kInterpolationLagrange4, table);
  const uint32_t size = table->size();
  // Map reads the four arrays at one shared index up to size - 1, so each must hold at least as
  // many values as the table.
  const bool usable = interpolator != nullptr && size > 0 && interpolator->table_count() >= 3 &&
                      interpolator->tables[0]->size() >= size && interpolator->tables[1]->size() >= size &&
                      interpolator->tables[2]->size() >= size;
  if (!usable) {
    (*host_)(CCB_RELEASE_WAVETABLE, table, interpolator);
    return false;
  }
  table_ = table;
  interpolator_ = interpolator;
  size_ = size;
  c0_ = table->data.data();
  c1_ = interpolator->tables[0]->data.data();
  c2_ = interpolator->tables[1]->data.data();
  c3_ = interpolator->tables[2]->data.data();
  return true;
}

void GainCurve::Disconnect() {
  if (table_ == nullptr) return;
  (*host_)(CCB_RELEASE_WAVETABLE, table_, interpolator_);
  table_ = nullptr;
  interpolator_ = nullptr;
  c0_ = c1_ = c2_ = c3_ = nullptr;
  size_ = 0;
}

float GainCurve::Map(float value) const {
  if (table_ == nullptr) return 0.0f;
  const double last = size_ - 1;
  float position =
      static_cast<float>((double{Clamp(value)} - minimum_) / (double{maximum_} - minimum_) * last);
  // A range given upside down or empty must still read inside the table.
  if (!(position >= 0.0f)) position = 0.0f;
  if (position > static_cast<float>(last)) position = static_cast<float>(last);
  const uint32_t i = static_cast<uint32_t>(position);
  const float f = position - static_cast<float>(i);
  // A cubic in Horner form: position 2.25 reads cell 2 with f = 0.25. At the last cell f is 0 and
  // the result is c0_ alone.
  return ((c3_[i] * f + c2_[i]) * f + c1_[i]) * f + c0_[i];
}

}  // namespace kd::envelope
