// The block loop of the device engines: pre-roll, start, one block's transfer, the two pacers (queues and
// rings) and stop. Runs on the engine thread, apart from the listeners, which run on the devices' threads.
#include "engines/device/device_engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/guard.h"
#include "base/log.h"
#include "midi/engine_links.h"

namespace {

using kd::sound::Direction;
using kd::sound::SoundError;

// A wait for the device that lasts this many frame durations ends as if the device had signalled.
constexpr int64_t kWaitFrameDurations = 100;
constexpr std::chrono::nanoseconds kWaitSlice = std::chrono::milliseconds(5);

}  // namespace

// The frame duration is whole milliseconds, at least 1: a block shorter than that is waited for as long.
std::chrono::milliseconds TDeviceEngine::WaitLimit() const {
  return std::chrono::milliseconds(kWaitFrameDurations * std::max<uint32_t>(1, frame_duration_));
}

uint32_t TDeviceEngine::PreRollBuffers() {
  if (!prepared_ || !opened_) return WE_OK;
  return kd::GuardedStepOr(
      "WAVE ENGINE PRE-ROLL", [this] { return PreRoll(); }, WE_UNEXPECTED, LOG_DSP);
}

uint32_t TDeviceEngine::PreRoll() {
  LogTagged("PRE-ROLLING BUFFERS...");
  for (int side : {kOut, kIn}) {
    for (auto& port : ports_[side]) {
      port->returned.store(0, std::memory_order_relaxed);
      port->skipped.store(0, std::memory_order_relaxed);
      port->ahead = 0;
      port->underflows_seen = Underflows(*port);
      if (port->ring) {
        // The blocks written before the start lie where the cursor starts from.
        port->start_frames.store(port->ring->Frames(kDirections[side]), std::memory_order_release);
        port->collisions_seen = port->ring->Collisions(kDirections[side]);
      }
      const std::span<std::byte> bytes =
          port->queue ? std::span(port->memory) : port->ring->Ring(kDirections[side]);
      kd::sound::FillSilence(bytes.data(), bytes.size(), port->format.encoding);
    }
  }
  next_ = 0;
  position_base_.store(token_->sample_position, std::memory_order_release);
  waiting_for_.store(0, std::memory_order_relaxed);
  // Blocks 0 to N-2 are real blocks of the patch, written before the devices start.
  for (uint32_t b = 0; b + 1 < blocks_; ++b) {
    if (b > 0) token_->sample_position += block_frames_;
    if (sequencer_) sequencer_->NextBlock(*token_, false);
    if (const uint32_t code = ProcessBlock(); code != WE_OK) {
      TDELWIN::LogError("PRE-ROLLING BUFFERS", LOG_DSP);
      return code;
    }
    NotifyBlockDone();
  }
  if (row_.api == DRIVER_MME) {
    TDELWIN::LogInfo("[OK] BUFFERS PRE-ROLLED", LOG_DSP);
  } else {
    LogTagged("BUFFERS PRE-ROLLED");
  }
  return WE_OK;
}

uint32_t TDeviceEngine::StartDevices() {
  bool ok = true;
  if (row_.api == DRIVER_MME) {
    for (auto& port : ports_[kOut]) ok &= Accepted(port->queue->Pause());
    for (auto& port : ports_[kIn]) ok &= Accepted(port->queue->Start());
    for (auto& port : ports_[kOut]) ok &= Accepted(port->queue->Restart());
  } else {
    for (int side : {kIn, kOut}) {
      for (auto& port : ports_[side]) {
        port->start_frames.store(port->ring->Frames(kDirections[side]), std::memory_order_release);
        ok &= Accepted(port->ring->Start());
      }
    }
  }
  if (!ok && driver_loss_.load(std::memory_order_acquire)) LogDeviceFailure();
  return ok ? WE_OK : WE_UNEXPECTED;
}

uint32_t TDeviceEngine::ProcessBlock() {
  const uint64_t block = next_;
  const uint32_t frames = block_frames_;
  if (input_converter_) {
    for (auto& port : ports_[kIn]) {
      // A buffer still with the device after a wait that timed out keeps its last block.
      if (port->queue && port->buffers[block % blocks_].queued.load(std::memory_order_acquire)) continue;
      // A ring block the cursor is recording into already is lost: the inputs keep their last block.
      if (port->ring && !port->ring->Claim(kDirections[kIn], RingFrames(*port, block))) continue;
      const std::byte* source = BlockOf(*port, kIn, block);
      for (const DeviceChannel& channel : port->plan.used) {
        input_converter_(frames, source + channel.slot * port->sample_bytes, port->plan.channels,
                         InputChannel(static_cast<int>(channel.engine_channel)), 1, nullptr);
      }
      if (port->ring) port->ring->Release(kDirections[kIn]);
    }
  }
  if (const uint32_t code = RunPatch(); code != WE_OK) return code;
  if (!output_converter_) return WE_INVALID_FORMAT;
  bool queued = true;
  for (auto& port : ports_[kOut]) {
    kd::sound::SoundBuffer& buffer = port->buffers[block % blocks_];
    if (port->queue && buffer.queued.load(std::memory_order_acquire)) {
      port->skipped.fetch_add(1, std::memory_order_acq_rel);
      continue;
    }
    // A ring block the cursor has reached is lost; the wait counts the lap.
    if (port->ring && !port->ring->Claim(kDirections[kOut], RingFrames(*port, block))) continue;
    std::byte* target = BlockOf(*port, kOut, block);
    for (const DeviceChannel& channel : port->plan.used) {
      output_converter_(frames, OutputChannel(static_cast<int>(channel.engine_channel)), 1,
                        target + channel.slot * port->sample_bytes, port->plan.channels,
                        &dither_[channel.grid_channel]);
    }
    if (port->queue) {
      queued &= Accepted(port->queue->Queue(buffer));
    } else {
      port->ring->Release(kDirections[kOut]);
    }
  }
  for (auto& port : ports_[kIn]) {
    if (!port->queue) continue;
    kd::sound::SoundBuffer& buffer = port->buffers[block % blocks_];
    if (buffer.queued.load(std::memory_order_acquire)) {
      port->skipped.fetch_add(1, std::memory_order_acq_rel);
    } else {
      queued &= Accepted(port->queue->Queue(buffer));
    }
  }
  next_ = block + 1;
  // A block that a lost server refused is told by the wait that follows, as the device's own step tells it.
  if (!queued && device_failed_.load(std::memory_order_acquire)) return WE_OK;
  return queued ? WE_OK : WE_UNEXPECTED;
}

// Whether a device took a request. A device refuses every request once its server has gone or stopped
// answering, and the engine may ask before the device's own step has found it out: the refusal is then
// the device's failure, the server's loss and not a fault of the program's.
bool TDeviceEngine::Accepted(SoundError error) {
  if (error == SoundError::kOk) return true;
  if (error == SoundError::kServerGone || error == SoundError::kServerUnanswered) OnFailure(error);
  return false;
}

// Takes the pending wake-ups and then lets the next one through: a device that moves after this is either
// seen by the check that follows or wakes the sleep after it, never lost.
void TDeviceEngine::Rearm() {
  while (wake_.try_acquire()) {
  }
  signalled_.exchange(false, std::memory_order_acq_rel);
}

void TDeviceEngine::Wake() {
  if (!signalled_.exchange(true, std::memory_order_acq_rel)) wake_.release();
}

void TDeviceEngine::OnBufferDone(kd::sound::SoundBuffer& buffer) {
  reinterpret_cast<Port*>(buffer.user)->returned.fetch_add(1, std::memory_order_acq_rel);
  Wake();
}

void TDeviceEngine::OnPosition(Direction, std::size_t) { Wake(); }

void TDeviceEngine::OnFailure(SoundError error) {
  // A server that went away or stopped answering is no fault of the program's: the main window says so.
  if (error == SoundError::kServerGone)
    driver_loss_.store("The sound server has gone.", std::memory_order_release);
  if (error == SoundError::kServerUnanswered) driver_loss_.store(kUnanswered, std::memory_order_release);
  device_failed_.store(true, std::memory_order_release);
  Wake();
}

bool TDeviceEngine::StepDevices() {
  // After a failure the engine thread stops the devices at once: none is stepped any more.
  for (int side : {kIn, kOut}) {
    for (auto& port : ports_[side]) {
      if (!(port->queue ? port->queue->Step() : port->ring->Step())) return false;
    }
  }
  return true;
}

TWaveEngine::Wait TDeviceEngine::WaitForDevice() {
  const uint64_t block = next_ - 1;
  const Wait wait = row_.api == DRIVER_MME ? WaitQueues(block) : WaitRings(block);
  waiting_for_.store(0, std::memory_order_release);
  ReportUnderflows();
  if (device_failed_.load(std::memory_order_acquire)) {
    LogDeviceFailure();
    ReportFailure(WE_UNEXPECTED);
    return Wait::Failed;
  }
  return wait;
}

void TDeviceEngine::LogDeviceFailure() const {
  TDELWIN::LogErrorF(LOG_DSP, "%s DEVICE FAILURE", log_tag_.c_str());
  if (driver_loss_.load(std::memory_order_acquire) == kUnanswered)
    TDELWIN::LogErrorF(LOG_DSP, "%s THE SOUND SERVER DOES NOT ANSWER", log_tag_.c_str());
}

uint64_t TDeviceEngine::Underflows(const Port& port) {
  return port.queue ? port.queue->Underflows() : port.ring->Underflows();
}

// The server under an output that ran dry played silence of its own while the engine was in time: the
// listener heard a dropout that no late block explains, and the engine counts it as an output x-run, one a
// wait however many devices it met. The wake-ups were on time, so the wait's verdict stands.
void TDeviceEngine::ReportUnderflows() {
  bool dry = false;
  for (auto& port : ports_[kOut]) {
    const uint64_t underflows = Underflows(*port);
    if (underflows == port->underflows_seen) continue;
    port->underflows_seen = underflows;
    dry = true;
  }
  if (dry) ReportOutputXRun();
}

// Blocks until a device wakes the thread or a poll step has passed. Ends early on a stop request or a device
// failure, and after `limit` (none when zero) since `since`.
bool TDeviceEngine::Pause(std::chrono::nanoseconds limit, std::chrono::steady_clock::time_point since) {
  if (StopRequested() || device_failed_.load(std::memory_order_acquire) || !IsOk()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (limit.count() > 0 && now - since >= limit) return false;
  if (row_.polling) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(row_.poll_step_ns));
    return true;
  }
  // Slices, so that a stop request ends the wait at once.
  const std::chrono::nanoseconds left = limit.count() > 0 ? limit - (now - since) : kWaitSlice;
  (void)wake_.try_acquire_for(std::min(left, kWaitSlice));
  return true;
}

TWaveEngine::Wait TDeviceEngine::WaitQueues(uint64_t block) {
  // Blocks each device must be done with: its buffers back, or never handed to it.
  const int64_t need = static_cast<int64_t>(block) - blocks_ + 2;
  const auto least = [&](int side) {
    uint64_t count = UINT64_MAX;
    for (const auto& port : ports_[side]) count = std::min(count, Handled(*port));
    return static_cast<int64_t>(count);
  };
  // A buffer back before the engine looks means the block came late, and the sequencer does not
  // re-calibrate its clock on it; at N-2 of them (any, for two buffers or a poll) it is an x-run. A poll
  // judges the block by its outputs alone: an input x-run alone leaves it in time.
  bool late = false;
  for (const auto& side : ports_) {
    for (const auto& port : side) port->handled_at_look = Handled(*port);
  }
  const int64_t late_at = row_.polling ? 1 : std::max<int64_t>(1, static_cast<int64_t>(blocks_) - 2);
  for (int side : {kIn, kOut}) {
    if (ports_[side].empty()) continue;
    const int64_t back = least(side) - (need - 1);
    if (back >= 1 && !(row_.polling && side == kIn)) late = true;
    if (back >= late_at) side == kOut ? ReportOutputXRun() : ReportInputXRun();
  }
  const auto since = std::chrono::steady_clock::now();
  const auto limit = row_.polling ? std::chrono::nanoseconds(0) : WaitLimit();
  bool ready = false;
  for (;;) {
    Rearm();
    ready = least(kOut) >= need && (ports_[kIn].empty() || least(kIn) >= need);
    if (ready) break;
    waiting_for_.store(block + 1, std::memory_order_release);
    if (!Pause(limit, since)) break;
  }
  if (ready) KeepQueuesInStep();
  return late ? Wait::Missed : Wait::OnTime;
}

// Devices that started together give their buffers back together. After an x-run that only some of them
// met (an output that ran dry while its input still had a buffer, say) the others would stay a block
// ahead for good: an input x-run reported at every block and an engine that queues just as the device
// needs the buffer. A device found ahead of the slowest at two wake-ups in a row (one is a device clock
// that was held up and catches up) lets one block of its clock pass without a buffer, and all are in step
// again. Ahead means ahead when the engine looked, before it waited: by the time the slowest is back, a
// device one block ahead has nothing more to give back, and would look in step for ever.
void TDeviceEngine::KeepQueuesInStep() {
  if (ports_[kOut].size() + ports_[kIn].size() < 2) return;
  uint64_t slowest = UINT64_MAX;
  for (const auto& side : ports_) {
    for (const auto& port : side) {
      if (port->queue->Skipping()) return;
      slowest = std::min(slowest, port->handled_at_look);
    }
  }
  for (const auto& side : ports_) {
    for (const auto& port : side) {
      const bool ahead = port->handled_at_look > slowest;
      port->ahead = ahead ? port->ahead + 1 : 0;
      if (port->ahead >= 2) {
        port->ahead = 0;
        port->queue->Skip();
      }
    }
  }
}

TWaveEngine::Wait TDeviceEngine::WaitRings(uint64_t block) {
  const int64_t frames = block_frames_;
  const int64_t n = blocks_;
  const auto cursor = [&](int side) -> int64_t {
    return ports_[side].empty() ? INT64_MAX : static_cast<int64_t>(Played(*ports_[side].back(), side));
  };
  const auto since = std::chrono::steady_clock::now();
  // Polls give up after 100 frame durations' worth of steps; event waits end as if signalled after 100
  // frame durations.
  const auto limit = row_.polling
                         ? std::chrono::nanoseconds(int64_t{100} * frame_duration_ * row_.poll_step_ns)
                         : WaitLimit();
  bool timed_out = false;
  const auto wait_until = [&](int side, int64_t target) {
    for (;;) {
      Rearm();
      if (cursor(side) >= target) return;
      waiting_for_.store(block + 1, std::memory_order_release);
      if (!Pause(limit, since)) {
        timed_out = limit.count() > 0 && std::chrono::steady_clock::now() - since >= limit;
        return;
      }
    }
  };

  const int64_t b = static_cast<int64_t>(block);
  // The play cursor inside the block just written, or past it, is a lap: the ring went round under the
  // engine. With two blocks any lateness is one.
  const bool lapped = cursor(kOut) >= b * frames;
  bool late = lapped;
  if (lapped) {
    ReportOutputXRun();
    if (row_.duplex) ReportInputXRun();
    const int64_t at = cursor(kOut) / frames;
    int64_t resume = at + 1;
    // A two-block output ring that missed one boundary goes on from the next. Other two-block rings wait
    // for the cursor's next pass over the ring's start and write block 1; longer rings wait for block 1
    // and write block 0 again.
    if (!(row_.half_lap_resume && cursor(kOut) < (b + 1) * frames)) {
      const int64_t phase = row_.MultiBuffered() ? 1 % n : 0;
      while (resume % n != phase) ++resume;
    }
    wait_until(kOut, resume * frames);
    const int64_t next = resume - 1 + n;
    // The token goes on by one block; the block it is written to now lies elsewhere on the ring.
    position_base_.fetch_sub((next - b - 1) * frames, std::memory_order_acq_rel);
    next_ = static_cast<uint64_t>(next);
  } else {
    const int64_t target = (b - n + 2) * frames;
    // The cursor that paces the loop there already: the block came late without a lap. The engine goes on
    // at once, and the sequencer does not re-calibrate on it. A poll reads the play cursor alone.
    late = cursor(ports_[kIn].empty() || row_.polling ? kOut : kIn) >= target;
    if (!ports_[kIn].empty()) wait_until(kIn, target);
    wait_until(kOut, target);
  }
  // A cursor that found a block still held by the engine left it alone; that is a lost block too.
  bool collided = false;
  for (int side : {kOut, kIn}) {
    for (auto& port : ports_[side]) {
      const uint64_t collisions = port->ring->Collisions(kDirections[side]);
      if (collisions == port->collisions_seen) continue;
      port->collisions_seen = collisions;
      if (lapped || collided) continue;
      collided = true;
      ReportOutputXRun();
      if (row_.duplex) ReportInputXRun();
    }
  }
  if (timed_out && row_.polling) {
    TDELWIN::LogErrorF(LOG_DSP, "%s CURSOR POLL TIME OUT", log_tag_.c_str());
    ReportFailure(WE_INVALID_FORMAT);
    return Wait::Failed;
  }
  return late || collided ? Wait::Missed : Wait::OnTime;
}

void TDeviceEngine::StopDevices() {
  if (row_.api == DRIVER_MME) {
    for (auto& port : ports_[kIn]) {
      port->queue->Stop();
      port->queue->Reset();
    }
    // What is queued plays out, unless the run failed; a device that its caller paces plays nothing alone.
    if (IsOk() && backend_.ClockPaced()) {
      const auto limit = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(int64_t{frame_duration_} * (blocks_ + 2));
      const auto drained = [&] {
        for (auto& port : ports_[kOut]) {
          for (uint32_t b = 0; b < blocks_; ++b) {
            if (port->buffers[b].queued.load(std::memory_order_acquire)) return false;
          }
        }
        return true;
      };
      while (!drained() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    for (auto& port : ports_[kOut]) {
      port->queue->Reset();
      port->queue->Pause();
    }
  } else {
    for (int side : {kIn, kOut}) {
      for (auto& port : ports_[side]) {
        port->ring->Stop();
        port->ring->Rewind(kDirections[side]);
      }
    }
  }
  RefreshIfBound();
}
