/*
 * Works out where a rewind or fast-forward press should take the clock and requests that locate.
 * TransportStep is a plain calculation from a clock state and the input to a location, relative
 * while the clock runs and absolute while it is stopped. ServeTransportSteps registers a handler
 * per direction, which gathers the input, runs the calculation on the clock's block start and
 * passes on the result.
 */
#include "gui/console/transport_step.h"

#include <QGuiApplication>
#include <cmath>

#include "base/core_requests.h"
#include "base/master_requests.h"
#include "framework/clock/clock.h"

namespace kd::transport {

namespace {

constexpr uint32_t kKeepAll =
    CLOCK_LOCATION::kKeepTransport | CLOCK_LOCATION::kKeepTempo | CLOCK_LOCATION::kKeepTimeSignature;
constexpr double kMinute = 60000.0;
constexpr double kTenMinutes = 600000.0;
constexpr double kFineSamples = 32.0;

}  // namespace

std::optional<CLOCK_LOCATION> TransportStep(const CLOCK_STATE& clock, const STEP_INPUT& input) {
  const double s = input.forward ? 1.0 : -1.0;
  const bool running = clock.Running();
  CLOCK_LOCATION step;
  step.mode = input.mode;
  step.parameter = input.timecodeFormat;
  step.flags = kKeepAll | (running ? CLOCK_LOCATION::kRelative : 0);
  switch (input.mode) {
    case LOCATION_MUSICAL:
    case LOCATION_PPQN: {
      // Quarter notes step musically too.
      if (clock.tempo < 0.01) return std::nullopt;
      step.mode = LOCATION_MUSICAL;
      const uint32_t bar = clock.positions[LOCATION_MUSICAL].bar;
      const float beat = clock.positions[LOCATION_MUSICAL].beat;
      // Bars are unsigned: a relative bar of -1 wraps back onto the clock's bar when it is added.
      const uint32_t back_one = static_cast<uint32_t>(-1);
      if (running && input.key) {
        step.bar = 0;
        step.beat = input.forward ? 1.0f : -1.0f;
      } else if (running) {
        // In bar 0 there is no bar to go back to, so the step becomes one beat back.
        step.bar = input.forward ? 1 : (bar != 0 ? back_one : 0);
        step.beat = input.forward || bar != 0 ? 0.0f : -1.0f;
      } else if (input.key) {
        step.bar = bar;
        // Flooring lands on a whole beat: from 2.5, forward gives 3 and back gives 1.
        step.beat = std::floor(beat + (input.forward ? 1.0f : -1.0f));
      } else if (input.forward) {
        step.bar = bar + 10;
        step.beat = 0.0f;
      } else {
        // Bar 12 goes to bar 2. Bar 10 or lower would reach 0 or wrap, so it becomes bar 0 with
        // beat -1.
        step.bar = bar > 10 ? bar - 10 : 0;
        step.beat = bar > 10 ? 0.0f : -1.0f;
      }
      return step;
    }
    case LOCATION_LINEAR:
    case LOCATION_TIMECODE: {
      // Replaces the format taken from the input with the one in the clock's own timecode
      // position.
      step.parameter = clock.positions[LOCATION_TIMECODE].parameter;
      if (running) {
        step.value = s * (input.key ? kMinute : kTenMinutes);
        return step;
      }
      const double p = clock.positions[input.mode].value;
      // From 1290000, the key gives 1320000 or 1200000. Without it, forward keeps the whole minute
      // and gives 1860000, while back rounds to ten minutes first and gives 600000.
      if (input.key) {
        step.value = std::floor(p / kMinute) * kMinute + s * kMinute;
      } else if (input.forward) {
        step.value = std::floor(p / kMinute) * kMinute + kTenMinutes;
      } else {
        step.value = std::floor(p / kTenMinutes) * kTenMinutes - kTenMinutes;
      }
      return step;
    }
    case LOCATION_SAMPLES: {
      const double amount = s * (input.key ? kFineSamples : static_cast<double>(input.outputLatency));
      // The fraction is dropped only for an absolute target: 1000.7 with the key goes forward to
      // 1032.
      step.value = running ? amount : std::floor(clock.positions[LOCATION_SAMPLES].value) + amount;
      return step;
    }
    default:
      return std::nullopt;
  }
}

void ServeTransportSteps(kd::MasterCallback& master, std::function<uint32_t()> bar_mode) {
  // bar_mode is copied into the handlers, but master is held by reference and must outlive them.
  const auto serve = [&master, bar_mode](bool forward) {
    return [&master, bar_mode, forward](TMod_CLOCK& clock, std::optional<uint32_t> mode) -> int {
      STEP_INPUT input;
      // bar_mode is asked at the press, so a changed display unit applies to the next step.
      input.mode = mode ? *mode : bar_mode();
      input.forward = forward;
      input.key = QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
      input.timecodeFormat = master(kd::CCB_GET_TIMECODE_FORMAT).format;
      input.outputLatency = master(kd::CCB_GET_OUTPUT_LATENCY).value_or(0);
      const std::optional<CLOCK_LOCATION> step = TransportStep(clock.BlockStart(), input);
      // StepPressed in the transport bar takes a nonzero answer as no step made and drops the
      // press.
      if (!step) return 1;
      clock.RequestLocate(*step);
      return 0;
    };
  };
  master.Serve(kd::MCB_TRANSPORT_STEP_BACK, serve(false));
  master.Serve(kd::MCB_TRANSPORT_STEP_FORWARD, serve(true));
}

}  // namespace kd::transport
