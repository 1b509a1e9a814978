// What the driver tells the engines and asks of them: its messages, rate changes, error texts and sample
// types.
#include "engines/asio/asio_engine.h"

#include <cmath>

#include "base/log.h"
#include "base/master_requests.h"
#include "base/sample_format.h"

namespace {

using kd::sound::DriverMessage;

// Turns driver notices into engine actions and driver codes into texts or sample formats.
// OnMessage passes period and rate changes to the static handlers, which act on the engine in
// active_engine_ and ask the master for a reset instead of rebuilding anything themselves. X-runs
// and the server's shutdown only set atomic flags on the receiving engine, for other threads to
// pick up.
constexpr uint32_t Code(SAMPLE_FORMAT format) { return static_cast<uint32_t>(format); }

}  // namespace

// ---- The driver's messages -----------------------------------------------------------------------------

int32_t TWaveEngine_ASIO::AsioMessage(int32_t selector) {
  // Loaded once, so the null test and the use see the same pointer. With no active engine,
  // messages are still logged and answered.
  TWaveEngine_ASIO* engine = active_engine_.load(std::memory_order_acquire);
  switch (selector) {
    case kAsioSelectorSupported:
      return 1;
    case kAsioEngineVersion:
      return 2;
    case kAsioResetRequest:
      TDELWIN::LogInfo("[ASIO-WE] RESET REQUEST RECEIVED", LOG_DSP);
      if (engine) engine->master_(kd::MCB_NOTIFY_WE_RESET);
      return 1;
    case kAsioBufferSizeChange:
      TDELWIN::LogInfo("[ASIO-WE] ASIO BUFFER SIZE CHANGE DETECTED", LOG_DSP);
      TDELWIN::LogInfo("[ASIO-WE] CHANGE REJECTED, DRIVER SHOULD USE RESET INSTEAD", LOG_DSP);
      return 0;
    case kAsioResyncRequest:
    case kAsioOverload:
      // Due() is asked only for overloads and limits only the log line: each notice still reports
      // an x-run on both sides.
      if (selector == kAsioResyncRequest)
        TDELWIN::LogError("[ASIO-WE] RESYNC REQUEST RECEIVED", LOG_DSP);
      else if (overload_line_.Due())
        TDELWIN::LogError("[ASIO-WE] OVERLOAD NOTIFICATION RECEIVED", LOG_DSP);
      if (engine) {
        engine->ReportInputXRun();
        engine->ReportOutputXRun();
      }
      return 1;
    case kAsioLatenciesChanged:
      TDELWIN::LogError("[ASIO-WE] LATENCIES CHANGED", LOG_DSP);
      return 0;
    case kAsioSupportsTimeInfo:
      return 1;
    default:
      return 0;
  }
}

void TWaveEngine_ASIO::SampleRateDidChange(double rate) {
  TWaveEngine_ASIO* engine = active_engine_.load(std::memory_order_acquire);
  // Without an engine the current rate is 0, so any non-zero rate is logged as a change, but no
  // reset is requested.
  const double current = engine ? static_cast<double>(engine->output_sample_rate_) : 0.0;
  // Tested first, because a rate of 0 would otherwise exceed the 5% tolerance and request a reset.
  // At 48000 the tolerance is 2400: 44100 is 3900 away and resets, 47000 only logs the status
  // warning.
  if (rate == 0.0) {
    TDELWIN::LogWarning("CLOCK SIGNAL LOST", LOG_DSP);
  } else if (rate != current && std::fabs(rate - current) > 0.05 * current) {
    TDELWIN::LogInfo("[ASIO-WE] SAMPLING RATE CHANGE DETECTED", LOG_DSP);
    if (engine) engine->master_(kd::MCB_NOTIFY_WE_RESET);
  } else {
    TDELWIN::LogWarning("SAMPLING RATE STATUS LED", LOG_DSP);
  }
}

void TWaveEngine_ASIO::OnMessage(DriverMessage message, std::uint32_t value) {
  switch (message) {
    case DriverMessage::kXRun:
      // A flag, not a count: notices that arrive before it is cleared merge into one.
      server_xrun_.store(true, std::memory_order_release);
      break;
    case DriverMessage::kPeriodChanged:
      // The buffers no longer fit the server's blocks: the engine has to be set up again.
      AsioMessage(kAsioResetRequest);
      break;
    case DriverMessage::kRateChanged:
      SampleRateDidChange(value);
      break;
    case DriverMessage::kShutdown:
      TDELWIN::LogError("[ASIO-WE] THE JACK SERVER HAS GONE", LOG_DSP);
      // Set before Signal, so that a thread woken by the heartbeat can already see why.
      driver_gone_.store(true, std::memory_order_release);
      Signal();
      break;
  }
}

// The texts are string literals: they stay valid for the whole run and the caller must not free
// them.
const char* TWaveEngine_ASIO::GetASIOErrorText(int32_t result) {
  switch (result) {
    case ASE_NotPresent:
      return "Hardware I/O is not present or available";
    case ASE_HWMalfunction:
      return "Hardware internal error";
    case ASE_InvalidParameter:
      return "Invalid input parameter";
    case ASE_InvalidMode:
      return "Hardware bad mode";
    case ASE_SPNotAdvancing:
      return "Sample position : hardware is not running";
    case ASE_NoClock:
      return "Sample clock or rate error";
    case ASE_NoMemory:
      return "Not enough memory";
    case ASE_OK:
    case ASE_SUCCESS:
      return "Success";
    default:
      return "Unknown error !";
  }
}

// A result of 0 means that the type has no supported format, so callers have to check for it
// before converting.
uint32_t TWaveEngine_ASIO::ASIOSampleTypeToFormat(int32_t type) {
  switch (type) {
    case ASIO_ST_INT16_LSB:
      return Code(SAMPLE_FORMAT::INT16);
    case ASIO_ST_INT24_LSB:
      return Code(SAMPLE_FORMAT::INT24PACK);
    case ASIO_ST_INT32_LSB:
      return Code(SAMPLE_FORMAT::INT32);
    case ASIO_ST_FLOAT32_LSB:
      return Code(SAMPLE_FORMAT::FLOAT32);
    case ASIO_ST_FLOAT64_LSB:
      return Code(SAMPLE_FORMAT::FLOAT64);
    // 24 bits in a 32-bit word, hence a different format from the packed ASIO_ST_INT24_LSB.
    case ASIO_ST_INT32_LSB24:
      return Code(SAMPLE_FORMAT::INT24LSB);
    default:  // 16, 18 and 20 bits in 32 would be read as 24: unsupported, as are the big-endian types
      return 0;
  }
}
