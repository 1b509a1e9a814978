/*
 * Keeps a position from 0 to 1 together with the end stop it rests at, converting to and from the
 * port's control values. Follow brings the port's position in; MoveTo followed by Post takes the
 * user's position out. JumpBetweenEnds does both steps at once.
 */
#include "gui/widgets/travel.h"

#include <algorithm>
#include <cmath>

#include "framework/control_port.h"
#include "gui/widgets/widget.h"

namespace kd::widgets {
namespace {

int EndOf(float position) {
  if (position >= 1.0f) return END_UPPER;
  if (position <= 0.0f) return END_LOWER;
  return END_BETWEEN;
}

}  // namespace

int RoundHalfUp(double value) { return static_cast<int>(std::floor(value + 0.5)); }

Travel::Travel(float initial) : position_(std::clamp(initial, 0.0f, 1.0f)), end_(EndOf(position_)) {
  // std::clamp returns a NaN unchanged, so it is replaced here; MoveTo guards against it in the
  // same way.
  if (std::isnan(initial)) position_ = 0.0f, end_ = END_LOWER;
}

void Travel::SetDetent(float position, float tolerance, uint32_t hold_count) {
  detent_on_ = true;
  detent_position_ = position;
  detent_tolerance_ = tolerance;
  detent_hold_ = std::max<uint32_t>(hold_count, 1);
  detent_counter_ = 0;
}

// The end stop is judged by the port's user bounds, which may lie inside 0 to 1.
bool Travel::Follow(const TMod_CPORT& port) {
  const float position = Normalise(port, CurveOf(port));
  if (position == position_) return false;
  position_ = position;
  if (position_ <= Normalise(port, port.UserLower()))
    end_ = END_LOWER;
  else if (position_ >= Normalise(port, port.UserUpper()))
    end_ = END_UPPER;
  else
    end_ = END_BETWEEN;
  return true;
}

float Travel::Detent(float old, float proposed) {
  if (!detent_on_) return proposed;
  // The reach grows with the position: at 0.5 a tolerance of 0.02 catches a detent between 0.49
  // and 0.51, at 0 only a detent at 0.
  const float reach = old * detent_tolerance_;
  if (!(old - reach <= detent_position_ && detent_position_ <= old + reach)) return proposed;
  // With a hold count of 3, two moves stay on the detent and the third goes through; a count of 1
  // never holds.
  if (++detent_counter_ >= detent_hold_) {
    detent_counter_ = 0;
    return proposed;
  }
  return detent_position_;
}

void Travel::MoveTo(float proposed, const TMod_CPORT* port) {
  position_ = std::isnan(proposed) ? 0.0f : std::clamp(proposed, 0.0f, 1.0f);
  end_ = EndOf(position_);
  if (!port) return;
  const float lower = Normalise(*port, port->UserLower());
  const float upper = Normalise(*port, port->UserUpper());
  if (position_ <= lower) {
    position_ = lower;
    end_ = END_LOWER;
  } else if (position_ >= upper) {
    position_ = upper;
    end_ = END_UPPER;
  }
}

std::string Travel::Post(TMod_CPORT* port) const {
  if (!port) return PositionText(position_);
  const ControlValue value = port->ValueFromPosition(position_);
  port->Post(kPostNow, value);
  return CurveText(*port, value);
}

std::string Travel::JumpBetweenEnds(TMod_CPORT* port) {
  const bool to_upper = end_ == END_LOWER;
  // The end stop is set from the direction of the jump, so the next jump goes the other way.
  end_ = to_upper ? END_UPPER : END_LOWER;
  if (!port) {
    position_ = to_upper ? 1.0f : 0.0f;
    return PositionText(position_);
  }
  const ControlValue target = to_upper ? port->UserUpper() : port->UserLower();
  position_ = Normalise(*port, target);
  port->Post(kPostNow, target);
  return CurveText(*port, target);
}

}  // namespace kd::widgets
