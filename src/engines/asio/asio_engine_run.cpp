// The ASIO engines' thread and their block, which the driver's callback computes: heartbeat, pre-roll,
// start and stop of the driver, and the watch over a driver that stops calling.
#include "engines/asio/asio_engine.h"

#include <thread>

#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "midi/engine_links.h"

namespace {

using kd::sound::SoundError;
using namespace std::chrono_literals;

// How far apart the server's notice of an x-run and the block that finds it late may be.
constexpr uint32_t kXRunPairingMs = 1000;

// System milliseconds; never 0, which stands for "no block yet".
uint32_t NowMs() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The cast keeps the low 32 bits, so the value wraps after about 49.7 days. The code below only
  // subtracts readings in unsigned arithmetic, which stays right across the wrap: 5 - 4294967290
  // gives 11.
  const auto value = static_cast<uint32_t>(ms.count());
  return value ? value : 1;
}

}  // namespace

// ---- The heartbeat -------------------------------------------------------------------------------------

void TWaveEngine_ASIO::Signal() {
  // Only the call that turns the flag from false to true releases the semaphore, so repeated
  // signals ahead of a wait count as one.
  if (!heartbeat_signalled_.exchange(true, std::memory_order_acq_rel)) heartbeat_.release();
}

// Takes back a release left over from an earlier run. A stale one would make the first wait of the
// new run return at once and end that run.
void TWaveEngine_ASIO::ResetHeartbeat() {
  while (heartbeat_.try_acquire()) {
  }
  heartbeat_signalled_.store(false, std::memory_order_release);
}

bool TWaveEngine_ASIO::WaitHeartbeat(std::chrono::milliseconds limit) {
  if (!heartbeat_.try_acquire_for(limit)) return false;
  heartbeat_signalled_.store(false, std::memory_order_release);
  return true;
}

// ---- The engine thread ---------------------------------------------------------------------------------

uint32_t TWaveEngine_ASIO::StopDriver(int retries) {
  // The retries come on top of the first attempt: StopDriver(2) makes up to three Stop calls, with
  // two pauses of 250 ms between them. Having no driver counts as stopped.
  for (int attempt = 0;; ++attempt) {
    const SoundError error = driver_ ? driver_->Stop() : SoundError::kOk;
    // A server that has gone has nothing left to stop.
    if (error == SoundError::kOk || error == SoundError::kServerGone) return WE_OK;
    if (attempt == retries) return WE_CANNOT_CLOSE;
    TDELWIN::LogUXError("COULD NOT STOP ASIO DEVICE - DELAYING BEFORE RETRY", LOG_DSP);
    std::this_thread::sleep_for(250ms);
  }
}

// A full pass of the outer loop is one run: wait for the order, pre-roll, start the driver, watch
// it, stop it. The audio is computed in BufferSwitch meanwhile; this thread sleeps on the
// heartbeat, which BufferSwitch signals when the run is to end, not once per block.
void TWaveEngine_ASIO::Execute() {
  SetAlive(true);
  Log("THREAD CREATED");
  while (IsOk() && !TerminationRequested()) {
    SetRunning(false);
    if (!WaitForRun()) break;
    SetRunning(true);
    if (sequencer_) sequencer_->Start();
    if (const uint32_t code = token_ ? PreRollBuffers() : WE_NOT_PREPARED; code != WE_OK) {
      ReportFailure(code);
      break;
    }
    // The stop request stays as Start left it: a Stop made meanwhile ends this run.
    last_callback_time_.store(0, std::memory_order_release);
    // Reset before the driver starts, because BufferSwitch uses these fields from its first call
    // on. While first_callback_done_ is false a block cannot count as late, which matters for the
    // first one: its gap is measured from 0.
    first_callback_done_ = false;
    late_mark_ = told_mark_ = 0;
    ResetHeartbeat();
    if (sequencer_) sequencer_->TakeTimeStamps();
    if (driver_gone_.load(std::memory_order_acquire) || driver_->Start() != SoundError::kOk) {
      if (driver_->Unanswered()) driver_loss_.store(kUnanswered, std::memory_order_release);
      ReportFailure(WE_DEVICE_BUSY);
      break;
    }
    if (sequencer_) {
      sequencer_->RefineTimeStamps();
      sequencer_->RebaseTimeStamps();
    }
    // Unlike the failures above, this one does not leave the loop: the driver already runs, and
    // control goes on to the ordinary stop sequence.
    if (midi_ && midi_->EngineStart() != 0) {
      TDELWIN::LogError("COULD NOT START MIDI ENGINE", LOG_DSP);
      ReportFailure(WE_MIDI_START);
    }

    const auto start = std::chrono::steady_clock::now();
    // Polls in steps of 10 ms until BufferSwitch has stamped its first block, the limit has
    // passed, a stop is requested or the driver has gone. A requested stop is not reported as a
    // failed start.
    while (last_callback_time_.load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() - start < watch_.first_block && !StopRequested() &&
           !driver_gone_.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(10ms);
    }
    if (last_callback_time_.load(std::memory_order_acquire) != 0 && IsRunning()) {
      Log("ENGINE STARTED");
    } else if (!StopRequested()) {
      TDELWIN::LogError("ENGINE FAILED TO START", LOG_DSP);
      ReportFailure(WE_TIME_OUT);
      RequestStop();
    }

    while (IsOk()) {
      // A heartbeat ends the run in the normal way. When the wait times out, the age of the last
      // block is checked instead, so a driver that falls silent is noticed although it signals
      // nothing.
      if (WaitHeartbeat(watch_.slice) && !driver_gone_.load(std::memory_order_acquire)) break;
      const uint32_t since = NowMs() - last_callback_time_.load(std::memory_order_acquire);
      if (driver_gone_.load(std::memory_order_acquire) || since > watch_.dead_driver.count()) {
        TDELWIN::LogError("CALLBACK NOT CALLED ANYMORE, DRIVER PROBABLY DEAD", LOG_DSP);
        driver_loss_.store(driver_gone_.load(std::memory_order_acquire)
                               ? "The JACK server has gone."
                               : "The JACK server has stopped calling the program.",
                           std::memory_order_release);
        RequestStop();
        ReportFailure(WE_UNEXPECTED);
        break;
      }
    }

    // The driver is stopped first, since its callback uses the sequencer and the token that the
    // next lines change.
    StopDriver(10);
    RefreshIfBound();
    if (sequencer_) sequencer_->Stop();
    token_->sample_position += output_buffer_size_;
    if (midi_ && midi_->EngineStop() != 0) TDELWIN::LogError("COULD NOT STOP MIDI ENGINE", LOG_DSP);
    Log("ENGINE PAUSED");
    SetRunning(false);
    EndRun();
  }
  Log("ENGINE THREAD EXIT");
  // A failed pre-roll or driver start leaves the loop with the running state still set, so the
  // driver is stopped here. After a completed run the state is already cleared.
  if (IsRunning()) StopDriver(2);
  if (sequencer_ && sequencer_->IsRunning()) sequencer_->Stop();
  if (midi_) midi_->EngineStop();
  SetRunning(false);
  EndRun();
  SetAlive(false);
}

// Computes one block on the engine thread before the driver starts. It goes into half 0 and is
// copied to half 1, so both halves hold sound whichever one the driver plays first.
uint32_t TWaveEngine_ASIO::PreRollBuffers() {
  if (!prepared_) return WE_OK;
  return kd::GuardedStepOr(
      "WAVE ENGINE PRE-ROLL",
      [this]() -> uint32_t {
        Log("PRE-ROLLING BUFFERS...");
        token_->xrun_count = token_->xrun_snapshot = OutputXRuns();
        if (sequencer_) sequencer_->NextBlock(*token_, false);
        if (const uint32_t code = ProcessHalf(0); code != WE_OK) {
          TDELWIN::LogError("PRE-ROLLING BUFFERS", LOG_DSP);
          return code;
        }
        NotifyBlockDone();
        for (size_t e = 0; e < output_entries_.size(); ++e) {
          std::copy_n(driver_->Buffer(false, e, 0), output_buffer_size_, driver_->Buffer(false, e, 1));
        }
        TDELWIN::LogInfo("[OK] BUFFERS PRE-ROLLED", LOG_DSP);
        return WE_OK;
      },
      WE_UNEXPECTED, LOG_DSP);
}

// ---- The block, in the driver's callback ---------------------------------------------------------------

uint32_t TWaveEngine_ASIO::ProcessBlock() { return ProcessHalf(static_cast<int>(last_half_)); }

// Converts the driver's input half into the engine's channels, runs the patch, then converts the
// engine's outputs into the same half. When the patch fails, the method returns before any output
// is written, so the caller has to act on the code.
uint32_t TWaveEngine_ASIO::ProcessHalf(int half) {
  const CONNECTION_GRID& g = *grid_;
  const uint32_t in_frames = input_buffer_size_;
  const uint32_t out_frames = output_buffer_size_;
  const auto convert_in = [&](uint32_t channel) {
    if (const float* source = Entry(true, channel, half); source && input_converter_) {
      input_converter_(in_frames, source, 1, InputChannel(static_cast<int>(g.input_map[channel])), 1,
                       nullptr);
    }
  };
  const auto convert_out = [&](uint32_t channel) {
    if (float* target = Entry(false, channel, half); target && output_converter_) {
      output_converter_(out_frames, OutputChannel(static_cast<int>(g.output_map[channel])), 1, target, 1,
                        &dither_[channel]);
    }
  };
  if (row_.stereo) {
    if (input_channel_count_ != 0 && input_left_ != ZN_NONE) convert_in(input_left_);
    if (input_right_ != ZN_NONE) convert_in(input_right_);
  } else {
    for (uint32_t c = 0; c < static_cast<uint32_t>(kGridChannels); ++c) {
      if (g.input_flags[c] == kGridUsed) convert_in(c);
    }
  }
  if (const uint32_t code = RunPatch(); code != WE_OK) return code;
  if (row_.stereo) {
    if (output_left_ != ZN_NONE) convert_out(output_left_);
    if (output_right_ != ZN_NONE) convert_out(output_right_);
  } else {
    for (uint32_t c = 0; c < static_cast<uint32_t>(kGridChannels); ++c) {
      if (UsedOutput(g.output_flags[c])) convert_out(c);
    }
  }
  return WE_OK;
}

void TWaveEngine_ASIO::OnBlock(int half, std::uint64_t position, std::uint64_t) {
  if (TWaveEngine_ASIO* engine = active_engine_.load(std::memory_order_acquire)) {
    engine->BufferSwitch(half, position, true);
  }
}

void TWaveEngine_ASIO::BufferSwitch(int half, uint64_t position, bool position_valid) {
  if (!token_ || !prepared_) return;
  const uint32_t frames = output_buffer_size_;
  try {
    AUDIO_TOKEN& token = *token_;
    const uint32_t now = NowMs();
    const uint32_t elapsed = now - last_callback_time_.exchange(now, std::memory_order_acq_rel);
    const uint32_t driver_position = position_valid ? static_cast<uint32_t>(position) : 0;
    // A block is late when the same half comes twice, the gap exceeds four block durations, or the
    // driver's position jumped by more than one block. With 256 frames and a last position of
    // 1024, 1280 is on time and 1536 is late. A position of 0 can never meet the last test.
    const bool late = first_callback_done_ &&
                      (static_cast<uint32_t>(half) == last_half_ || elapsed > 4 * FrameDuration() ||
                       last_driver_position_.load(std::memory_order_relaxed) + frames < driver_position);
    // The server tells of every x-run on its notification thread, some blocks before or after the block
    // that finds it late: a notice and a late block less than a second apart are one x-run, counted once.
    // A notice with the late block itself reports it in the server's words.
    const bool notice = server_xrun_.exchange(false, std::memory_order_acq_rel);
    // Uses a mark up once it has paired, so that one mark absorbs one event. A late block at 5000
    // without a notice is counted and sets late_mark_; a notice at 5400 is 400 ms away, clears the
    // mark and is not reported again.
    const auto paired = [now](uint32_t& mark) {
      const bool near = mark != 0 && now - mark <= kXRunPairingMs;
      if (near) mark = 0;
      return near;
    };
    const bool told = notice && (late || !paired(late_mark_));
    const bool counted_late = late && !notice && !paired(told_mark_);
    if (told) {
      AsioMessage(kAsioOverload);
      if (!late) told_mark_ = now;
    }
    if (counted_late) late_mark_ = now;
    // Taken before the x-run reports below, so the snapshot holds the count as it stood ahead of
    // this block.
    token.xrun_snapshot = token.xrun_count;
    if (!first_callback_done_) {
      // Ties the driver's position to the engine's. With sample_position at 1024 and blocks of 256
      // the offset is 768; if the driver reports position 0, the fetch_add below makes it 1024 and
      // goes on adding a block each time.
      position_offset_.store(static_cast<uint32_t>(token.sample_position - frames),
                             std::memory_order_relaxed);
      first_callback_done_ = true;
      master_(kd::MCB_SET_THREAD_PRIORITIES, TunedThread::Engine);
    } else if (counted_late) {
      ReportInputXRun();
      ReportOutputXRun();
    }
    if (driver_position == 0) position_offset_.fetch_add(frames, std::memory_order_relaxed);
    last_driver_position_.store(driver_position, std::memory_order_relaxed);
    last_half_ = static_cast<uint32_t>(half);
    if (driver_->Rate() != output_sample_rate_) SampleRateDidChange(driver_->Rate());

    if (IsOk() && !TerminationRequested()) {
      token.sample_position += frames;
      if (sequencer_) sequencer_->NextBlock(token, true);
      if (const uint32_t code = ProcessHalf(half); code != WE_OK) {
        master_(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine);
        ReportFailure(code);
        Signal();
      }
      RefreshIfBound();
      if (StopRequested()) {
        master_(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine);
        Signal();
      }
    } else {
      // Nothing is computed any more, so the half is cleared; otherwise its old contents would be
      // played again.
      SilenceHalf(half);
      master_(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine);
      Signal();
    }
    NotifyBlockDone();
  } catch (...) {
    TDELWIN::LogUXError("CALLBACK CRASHED, EXITING", LOG_DSP);
    ReportFailure(WE_DSP_PROCESSING);
    // Silencing can throw too, and no exception may leave the driver's callback, so it has a try
    // block of its own.
    try {
      SilenceHalf(half);
    } catch (...) {
    }
    master_(kd::MCB_RESTORE_THREAD_PRIORITIES, TunedThread::Engine);
    Signal();
  }
}
