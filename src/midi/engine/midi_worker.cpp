/*
 * Carries MIDI events from the caller that renders blocks to a send callback, on a thread that
 * times them against the stream position. Offer fills one sink's cell in the write frame, and
 * Publish closes that frame and adds a token to filledFrames_. The worker takes a token, steps its
 * read frame, merges the sinks by offset and waits before each message. Offer must come before
 * Publish for a block, and frames move only between Start and Stop, which steer the worker through
 * flags, signal_ and two condition variables.
 */
#include "midi/engine/midi_worker.h"

#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "base/master_requests.h"
#include "base/request_types.h"

using namespace kd;

namespace {

constexpr double kFarAheadMs = 5000.0;
// Each limit lies a little above the sleep it guards: Step3 sleeps 10 ms and needs at least 11 ms
// left, Step4 sleeps 15 ms and needs 15.8, so a coarse sleep does not use up the whole wait.
constexpr double kStep2LimitMs = 11.0;
constexpr double kStep3LimitMs = 15.8;

void WorkerLog(std::string_view text) {
  std::string line = "[MBRAIN] ";
  line += text;
  TDELWIN::LogInfo(line, LOG_MIDI);
}

}  // namespace

// Picks the next wait from d, the milliseconds left. The first pass for a message takes a short
// step even when it is far off; the coarse ones follow once waited is set. With a period of 1, not
// aggressive, 100 ms left gives Step2 first, then Step4 at about 99.
MidiPacing ChooseMidiPacing(double d, bool waited, const MidiPacingRules& r) {
  const double P = r.period, H = r.halfPeriod;
  if (!waited && d > P) return r.aggressive ? MidiPacing::Step1 : MidiPacing::Step2;
  if (!waited && d > H && d <= P && r.aggressive) return MidiPacing::Step1;
  if (d < H) {
    if (r.turbo) return MidiPacing::Spin;
    if (!r.aggressive) return MidiPacing::SendNow;
    // Sends early when now is at least as near as the half period's end: with H = 0.5, d = 0.2 is
    // sent and d = 0.3 sleeps once more.
    if (H - d >= d) return MidiPacing::SendNow;
    return MidiPacing::Step1;
  }
  if (d < P) {
    if (r.aggressive) return MidiPacing::Step1;
    if (r.turbo) return MidiPacing::Spin;
    if (P - d >= d) return MidiPacing::SendNow;
    return MidiPacing::Step2;
  }
  if (d < kStep2LimitMs) return MidiPacing::Step2;
  if (d < kStep3LimitMs) return MidiPacing::Step3;
  return MidiPacing::Step4;
}

// SendNow and Spin give 0, as Pace deals with both before it sleeps.
uint32_t MidiPacingMicroseconds(MidiPacing step) {
  switch (step) {
    case MidiPacing::Step1:
      return 488;
    case MidiPacing::Step2:
      return 977;
    case MidiPacing::Step3:
      return 10000;
    case MidiPacing::Step4:
      return 15000;
    default:
      return 0;
  }
}

TZN_MIDIWorker::TZN_MIDIWorker(const kd::MasterCallback& master, Environment environment)
    : master_(master), environment_(std::move(environment)) {
  // The thread exists from here on but stays parked in Body until Start.
  thread_ = std::thread([this] { Body(); });
}

TZN_MIDIWorker::~TZN_MIDIWorker() {
  {
    // Setting the flags under the mutex keeps the worker from testing its wait condition just
    // before the change and then missing the notification.
    std::lock_guard lock(mutex_);
    quit_.store(true, std::memory_order_release);
    pauseRequest_.store(true, std::memory_order_release);
  }
  signal_.fetch_add(1, std::memory_order_release);
  signal_.notify_all();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// False means that the sink's cell still holds unsent events, and the new list is dropped. A list
// longer than kMidiFrameEvents is cut but still returns true; both cases count as an xrun. A bad
// sink or a null list is ignored.
bool TZN_MIDIWorker::Offer(uint32_t sink, const CPORT_EVENT* list) {
  if (sink >= kMidiSinkCount || !list) return true;
  SinkFrame& cell = ring_[writeFrame_.load(std::memory_order_relaxed)].sinks[sink];
  if (cell.full.load(std::memory_order_acquire)) {
    xruns_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  uint32_t count = 0;
  const CPORT_EVENT* e = list;
  for (; e && count < kMidiFrameEvents; e = e->next) cell.events[count++] = {e->offset, e->value.AsUInt()};
  if (e) xruns_.fetch_add(1, std::memory_order_relaxed);
  cell.count = count;
  // Set last, with release order, so that a worker that sees full also sees the events and count.
  cell.full.store(true, std::memory_order_release);
  writeFilled_ = true;
  return true;
}

void TZN_MIDIWorker::Publish(StreamPosition block_position) {
  // A block without events uses no frame and no token; the next block fills the same frame.
  if (!writeFilled_) return;
  writeFilled_ = false;
  const uint32_t frame = writeFrame_.load(std::memory_order_relaxed);
  ring_[frame].block.exchange(block_position, std::memory_order_acq_rel);
  uint32_t filled = filledFrames_.load(std::memory_order_relaxed);
  // The worker lowers this count at the same time, hence the compare-and-swap; it never rises
  // above the number of frames.
  while (filled < kMidiWorkerFrames &&
         !filledFrames_.compare_exchange_weak(filled, filled + 1, std::memory_order_acq_rel)) {
  }
  writeFrame_.store((frame + 1) % kMidiWorkerFrames, std::memory_order_relaxed);
  signal_.fetch_add(1, std::memory_order_release);
  signal_.notify_one();
}

int TZN_MIDIWorker::Start() {
  std::lock_guard lock(mutex_);
  pauseRequest_.store(false, std::memory_order_release);
  runRequest_ = true;
  wake_.notify_all();
  return 0;
}

int TZN_MIDIWorker::Stop(uint32_t timeout_ms) {
  // Also cancels a Start that the worker has not picked up yet. Returns 0 once running_ is false,
  // 1 on timeout.
  std::unique_lock lock(mutex_);
  runRequest_ = false;
  pauseRequest_.store(true, std::memory_order_release);
  signal_.fetch_add(1, std::memory_order_release);
  signal_.notify_all();
  const bool paused = paused_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                       [this] { return !running_.load(std::memory_order_acquire); });
  return paused ? 0 : 1;
}

// Resets readFrame_ and takenCount_, which the worker uses without a lock during a run, so outside
// calls belong between runs.
void TZN_MIDIWorker::ResetQueues() { DrainRing(); }

void TZN_MIDIWorker::DrainRing() {
  for (Frame& frame : ring_) {
    for (SinkFrame& cell : frame.sinks) cell.full.store(false, std::memory_order_release);
    frame.block.store(0, std::memory_order_relaxed);
  }
  // The count goes with the frames, so that a later run never takes a token for a frame that was emptied.
  filledFrames_.store(0, std::memory_order_release);
  // One frame behind the write frame, because RunOutput steps before it sends. Adding
  // kMidiWorkerFrames first keeps the unsigned value from wrapping when writeFrame_ is 0.
  readFrame_ = (writeFrame_.load(std::memory_order_relaxed) + kMidiWorkerFrames - 1) % kMidiWorkerFrames;
  takenCount_.fill(0);
}

void TZN_MIDIWorker::Body() {
  alive_.store(true, std::memory_order_release);
  WorkerLog("WORKER THREAD CREATED");
  try {
    while (!quit_.load(std::memory_order_acquire)) {
      {
        std::unique_lock lock(mutex_);
        running_.store(false, std::memory_order_release);
        paused_.notify_all();
        WorkerLog("WORKER THREAD PAUSED");
        wake_.wait(lock, [this] { return runRequest_ || quit_.load(std::memory_order_acquire); });
        if (quit_.load(std::memory_order_acquire)) break;
        // Consumed here, so one Start gives one run.
        runRequest_ = false;
      }
      RunOutput();
    }
  } catch (...) {
    WorkerLog("WORKER THREAD CRASH");
    // Lets a Stop that is waiting return instead of running into its timeout. The thread ends
    // after this.
    running_.store(false, std::memory_order_release);
    paused_.notify_all();
    master_(MCB_NOTIFY_MIDI_FAIL, 0u);
  }
  WorkerLog("WORKER THREAD EXIT");
  running_.store(false, std::memory_order_release);
  alive_.store(false, std::memory_order_release);
}

void TZN_MIDIWorker::RunOutput() {
  const bool tuned = master_.Served(MCB_SET_THREAD_PRIORITIES);
  if (tuned) master_(MCB_SET_THREAD_PRIORITIES, TunedThread::MidiOutput);
  // Rules, rate and latency are read once per run, so a change takes effect at the next Start.
  // Missing callbacks fall back to default rules, 48000 and 0.
  rules_ = environment_.rules ? environment_.rules() : MidiPacingRules{};
  const double rate = environment_.sampleRate ? environment_.sampleRate() : 0.0;
  sampleRate_.store(rate > 0.0 ? rate : 48000.0, std::memory_order_release);
  latency_.store(environment_.latency ? environment_.latency() : 0, std::memory_order_release);
  const bool granular = rules_.aggressive && master_.Served(MCB_SET_SCHED_GRANULARITY);
  if (granular) master_(MCB_SET_SCHED_GRANULARITY, true);
  running_.store(true, std::memory_order_release);
  WorkerLog("WORKER THREAD STARTED");

  while (!PauseRequested() && !quit_.load(std::memory_order_acquire)) {
    if (!WaitForFrame()) break;
    readFrame_ = (readFrame_ + 1) % kMidiWorkerFrames;
    SendFrame(readFrame_);
    const uint64_t xruns = xruns_.load(std::memory_order_relaxed);
    // Reported from the worker, at most once per frame, however many xruns were counted meanwhile.
    if (xruns != xrunsReported_) {
      xrunsReported_ = xruns;
      master_(MCB_NOTIFY_MIDI_XRUN);
    }
  }

  // Frames still queued when the run ends are discarded, not sent in the next one.
  DrainRing();
  if (granular) master_(MCB_RESTORE_SCHED_GRANULARITY, true);
  if (tuned) master_(MCB_RESTORE_THREAD_PRIORITIES, TunedThread::MidiOutput);
}

bool TZN_MIDIWorker::WaitForFrame() {
  for (;;) {
    // Read before the checks: a signal that arrives after them changes the value, and the wait
    // below returns at once.
    const uint32_t seen = signal_.load(std::memory_order_acquire);
    if (PauseRequested() || quit_.load(std::memory_order_acquire)) return false;
    uint32_t filled = filledFrames_.load(std::memory_order_acquire);
    while (filled > 0) {
      if (filledFrames_.compare_exchange_weak(filled, filled - 1, std::memory_order_acq_rel)) return true;
    }
    signal_.wait(seen, std::memory_order_acquire);
  }
}

void TZN_MIDIWorker::SendFrame(uint32_t frame_index) {
  Frame& frame = ring_[frame_index];
  const StreamPosition block = frame.block.load(std::memory_order_acquire);
  const uint32_t latency = latency_.load(std::memory_order_relaxed);
  for (uint32_t s = 0; s < kMidiSinkCount; ++s) {
    SinkFrame& cell = frame.sinks[s];
    takenCount_[s] = 0;
    if (!cell.full.load(std::memory_order_acquire)) continue;
    // Copying first frees the cell before the timed sending starts, so Offer can refill it
    // meanwhile.
    std::copy_n(cell.events.begin(), cell.count, taken_[s].begin());
    takenCount_[s] = cell.count;
    cell.full.store(false, std::memory_order_release);
  }
  std::array<uint32_t, kMidiSinkCount> cursor{};
  // Only the head of each sink is compared, so each list must already be in offset order. Sink 0
  // with offset 10 and sink 1 with 5 and 10 go out as 1, 0, 1.
  for (;;) {
    // The earliest message of all sinks; on equal offsets the lower sink goes first.
    uint32_t best = kMidiSinkCount;
    for (uint32_t s = 0; s < kMidiSinkCount; ++s) {
      if (cursor[s] >= takenCount_[s]) continue;
      if (best == kMidiSinkCount || taken_[s][cursor[s]].offset < taken_[best][cursor[best]].offset) best = s;
    }
    if (best == kMidiSinkCount) break;
    const OutEvent& event = taken_[best][cursor[best]++];
    // Once a pause is requested Pace returns at once, and the rest of this frame goes out without
    // waiting.
    Pace(block + event.offset + latency);
    if (environment_.send && environment_.send(best, event.message))
      sent_.fetch_add(1, std::memory_order_relaxed);
  }
}

void TZN_MIDIWorker::Pace(StreamPosition due) {
  if (!environment_.now) return;
  const double rate = sampleRate_.load(std::memory_order_relaxed);
  bool waited = false;
  for (;;) {
    const StreamPosition now = environment_.now();
    // Late messages go out immediately, and the subtraction below cannot go under zero.
    if (due < now || PauseRequested()) return;
    const double d = static_cast<double>(due - now) / rate * 1000.0;
    // A due position more than five seconds ahead is not waited for, so it cannot hold up the
    // thread.
    if (d > kFarAheadMs) return;
    const MidiPacing step = ChooseMidiPacing(d, waited, rules_);
    if (step == MidiPacing::SendNow) return;
    if (step == MidiPacing::Spin) {
      while (environment_.now() < due && !PauseRequested()) std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(MidiPacingMicroseconds(step)));
    waited = true;
  }
}
