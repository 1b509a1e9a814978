#include "platform/sound/pulse_backend.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "platform/sound/byte_fifo.h"
#include "platform/sound/server_line.h"

namespace kd::sound {

namespace {

constexpr pa_usec_t kConnectTimeoutUs = 3'000'000;
constexpr pa_usec_t kPumpPeriodUs = 4'000;
// How often a running stream asks the server for its timing, to learn whether the server still answers.
constexpr pa_usec_t kProbePeriodUs = 500'000;
// The most of one pause of the loop's own thread that counts as waiting for the server's answer.
constexpr pa_usec_t kProbeStepUs = 100'000;
constexpr int kLoopPriority = 55;

SoundError ErrorOfPulse(int code) {
  switch (code) {
    case PA_ERR_NOENTITY:
      return SoundError::kAbsentDevice;
    case PA_ERR_INVALID:
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_NOTIMPLEMENTED:
      return SoundError::kUnsupportedFormat;
    case PA_ERR_BUSY:
    case PA_ERR_ACCESS:
    case PA_ERR_EXIST:
    case PA_ERR_TOOLARGE:
      return SoundError::kBusy;
    default:
      return SoundError::kServerGone;
  }
}

pa_sample_format_t PulseFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::kUnsigned8:
      return PA_SAMPLE_U8;
    case SampleEncoding::kSigned16:
      return PA_SAMPLE_S16LE;
    case SampleEncoding::kSigned24Packed:
      return PA_SAMPLE_S24LE;
    case SampleEncoding::kSigned24In32:
      return PA_SAMPLE_S24_32LE;
    case SampleEncoding::kSigned32:
      return PA_SAMPLE_S32LE;
    case SampleEncoding::kFloat32:
    case SampleEncoding::kFloat64:
      return PA_SAMPLE_FLOAT32LE;
  }
  return PA_SAMPLE_INVALID;
}

}  // namespace

// The threaded main loop and its context. Every libpulse call is made with the loop locked, or on its thread.
class PulseConnection {
 public:
  PulseConnection() : loop_(pa_threaded_mainloop_new()) {}
  ~PulseConnection() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Connects without ever starting a server; false when none answers in time.
  bool Connect() {
    if (!loop_) return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    context_ = pa_context_new(api, "Korvanda");
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseConnection::OnState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    Lock lock(*this);
    pa_mainloop_api_once(api, &PulseConnection::OnLoopThread, nullptr);
    Deadline deadline{this};
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + kConnectTimeoutUs,
                                                 &PulseConnection::OnDeadline, &deadline);
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || deadline.passed) break;
      Wait();
    }
    api->time_free(timer);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  bool Alive() const { return alive_.load(std::memory_order_acquire); }
  pa_context* Context() const { return context_; }
  pa_mainloop_api* Api() const { return pa_threaded_mainloop_get_api(loop_); }

  class Lock {
   public:
    explicit Lock(PulseConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  void Wait() { pa_threaded_mainloop_wait(loop_); }
  void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

  // Waits, with the loop locked, until `settled` holds, the server has gone or a stopped server has left
  // it unanswered for the line's limit. Whether it settled.
  bool WaitFor(const std::function<bool()>& settled) {
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(ServerLine::Limit());
    Deadline deadline{this};
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + limit.count(),
                                                 &PulseConnection::OnDeadline, &deadline);
    while (!settled() && Alive() && !deadline.passed) Wait();
    if (timer) Api()->time_free(timer);
    return settled();
  }

  // Waits, with the loop locked, until `operation` is done, the server has gone or does not answer.
  bool Finish(pa_operation* operation) {
    if (!operation) return false;
    WaitFor([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
  }

 private:
  static void OnState(pa_context* context, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) connection->alive_.store(true, std::memory_order_release);
    if (!PA_CONTEXT_IS_GOOD(state)) connection->alive_.store(false, std::memory_order_release);
    connection->Signal();
  }
  // The loop's thread feeds the server from the FIFOs: it runs just below the pacers, where it may.
  static void OnLoopThread(pa_mainloop_api*, void*) {
    sched_param param{};
    param.sched_priority = kLoopPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  }
  // A bounded wait's end: it wakes the waiting thread, which nothing from a stopped server would.
  struct Deadline {
    PulseConnection* connection;
    bool passed = false;
  };
  static void OnDeadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* deadline) {
    auto* state = static_cast<Deadline*>(deadline);
    state->passed = true;
    state->connection->Signal();
  }

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  std::atomic<bool> alive_{false};
};

namespace {

// One pulse stream behind a byte FIFO. The main loop's thread moves bytes between the FIFO and the server,
// from the stream's callbacks and from a short timer, so that the pacer never waits on the server.
class PulseEndpoint final : public SoundEndpoint {
 public:
  PulseEndpoint(std::shared_ptr<PulseConnection> connection, Direction direction, const StreamFormat& format,
                std::uint32_t step_frames, std::uint32_t minimum_latency_us)
      : connection_(std::move(connection)),
        minimum_latency_us_(minimum_latency_us),
        direction_(direction),
        format_(format),
        device_frame_bytes_(BytesPerSample(format.encoding == SampleEncoding::kFloat64
                                               ? SampleEncoding::kFloat32
                                               : format.encoding) *
                            format.channels),
        step_frames_(step_frames),
        fifo_(device_frame_bytes_ * std::max<std::size_t>(8 * std::size_t{step_frames}, format.rate / 2)) {}

  ~PulseEndpoint() override {
    PulseConnection::Lock lock(*connection_);
    if (timer_) connection_->Api()->time_free(timer_);
    EndProbe();
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }

  // Creates the stream corked on `device` (null: the default) with the given channel positions.
  SoundError Connect(const char* device, const std::vector<int>& device_positions) {
    pa_sample_spec sample_format{PulseFormat(format_.encoding), format_.rate,
                                 static_cast<std::uint8_t>(format_.channels)};
    if (!pa_sample_spec_valid(&sample_format)) return SoundError::kUnsupportedFormat;
    pa_channel_map map;
    bool exact = ChannelMap(device_positions, map);
    PulseConnection::Lock lock(*connection_);
    if (!connection_->Alive()) return SoundError::kServerGone;
    stream_ = pa_stream_new(connection_->Context(),
                            direction_ == Direction::kPlay ? "Korvanda output" : "Korvanda input",
                            &sample_format, &map);
    if (!stream_) return ErrorOfPulse(pa_context_errno(connection_->Context()));
    pa_stream_set_state_callback(stream_, &PulseEndpoint::OnState, this);

    const std::uint32_t step_bytes = static_cast<std::uint32_t>(step_frames_ * device_frame_bytes_);
    const std::uint32_t floor_bytes =
        static_cast<std::uint32_t>(pa_usec_to_bytes(minimum_latency_us_, &sample_format));
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = std::max(2 * step_bytes, floor_bytes);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = std::max(step_bytes, floor_bytes / 2);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                (exact ? PA_STREAM_NO_REMIX_CHANNELS : 0));
    int result;
    if (direction_ == Direction::kPlay) {
      pa_cvolume unity;
      pa_cvolume_set(&unity, sample_format.channels, PA_VOLUME_NORM);
      pa_stream_set_write_callback(stream_, &PulseEndpoint::OnWritable, this);
      pa_stream_set_underflow_callback(stream_, &PulseEndpoint::OnUnderflow, this);
      result = pa_stream_connect_playback(stream_, device, &attr, flags, &unity, nullptr);
    } else {
      pa_stream_set_read_callback(stream_, &PulseEndpoint::OnReadable, this);
      result = pa_stream_connect_record(stream_, device, &attr, flags);
    }
    if (result < 0) return ErrorOfPulse(pa_context_errno(connection_->Context()));
    // A stopped server leaves the stream unanswered: after the line's limit it is taken for gone.
    const bool settled = connection_->WaitFor([this] {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled && connection_->Alive()) return SoundError::kServerUnanswered;
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return ErrorOfPulse(pa_context_errno(connection_->Context()));
    }
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_)) {
      target_frames_ = static_cast<std::int64_t>(
          direction_ == Direction::kPlay ? granted->tlength / device_frame_bytes_
                                         : granted->fragsize / device_frame_bytes_ + step_frames_);
    }
    timer_ = pa_context_rttime_new(connection_->Context(), pa_rtclock_now() + kPumpPeriodUs,
                                   &PulseEndpoint::OnTimer, this);
    return SoundError::kOk;
  }

  SoundError Start() override {
    PulseConnection::Lock lock(*connection_);
    if (Status() != SoundError::kOk) return SoundError::kServerGone;
    if (direction_ == Direction::kCapture) {
      fifo_.Clear();
      if (pa_operation* operation = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(operation);
    }
    Prime();
    if (pa_operation* operation = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(operation);
    EndProbe();
    last_probe_us_ = last_tick_us_ = pa_rtclock_now();
    running_.store(true, std::memory_order_release);
    return SoundError::kOk;
  }

  void Stop(bool discard) override {
    PulseConnection::Lock lock(*connection_);
    running_.store(false, std::memory_order_release);
    if (Status() != SoundError::kOk) return;
    if (pa_operation* operation = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(operation);
    if (!discard) return;
    if (pa_operation* operation = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(operation);
    fifo_.Clear();
    device_queued_.store(0, std::memory_order_release);
  }

  std::size_t Play(const std::byte* bytes, std::size_t count) override {
    if (format_.encoding != SampleEncoding::kFloat64) return fifo_.Write(bytes, count);
    // Doubles become floats on the way; a whole sample is taken or none.
    std::size_t taken = 0;
    float chunk[256];
    while (taken + sizeof(double) <= count) {
      const std::size_t samples = std::min<std::size_t>({std::size(chunk), (count - taken) / sizeof(double),
                                                         (fifo_.Capacity() - fifo_.Fill()) / sizeof(float)});
      if (samples == 0) break;
      for (std::size_t i = 0; i < samples; ++i) {
        double value;
        std::memcpy(&value, bytes + taken + i * sizeof(double), sizeof value);
        chunk[i] = static_cast<float>(value);
      }
      fifo_.Write(reinterpret_cast<const std::byte*>(chunk), samples * sizeof(float));
      taken += samples * sizeof(double);
    }
    return taken;
  }

  std::size_t Capture(std::byte* bytes, std::size_t count) override {
    if (format_.encoding != SampleEncoding::kFloat64)
      return fifo_.Read(bytes, std::min(count, WholeFrames(fifo_.Fill())));
    std::size_t given = 0;
    float chunk[256];
    while (given + sizeof(double) <= count) {
      const std::size_t samples = std::min<std::size_t>(
          {std::size(chunk), (count - given) / sizeof(double), WholeFrames(fifo_.Fill()) / sizeof(float)});
      if (samples == 0) break;
      fifo_.Read(reinterpret_cast<std::byte*>(chunk), samples * sizeof(float));
      for (std::size_t i = 0; i < samples; ++i) {
        const double value = chunk[i];
        std::memcpy(bytes + given + i * sizeof(double), &value, sizeof value);
      }
      given += samples * sizeof(double);
    }
    return given;
  }

  std::size_t WholeFrames(std::size_t bytes) const { return bytes - bytes % device_frame_bytes_; }

  std::int64_t BacklogFrames() const override {
    return static_cast<std::int64_t>(fifo_.Fill() / device_frame_bytes_) +
           device_queued_.load(std::memory_order_acquire);
  }
  std::int64_t TargetBacklogFrames() const override { return target_frames_; }

  std::uint64_t Underflows() const override { return underflows_.load(std::memory_order_acquire); }

  SoundError Status() const override {
    if (failed_.load(std::memory_order_acquire) || !connection_->Alive()) return SoundError::kServerGone;
    return unanswered_.load(std::memory_order_acquire) ? SoundError::kServerUnanswered : SoundError::kOk;
  }

 private:
  // Positions for the frame's channels: the device's channels named by the mask, else the first ones. True
  // when those are the device's own positions, so that the server neither mixes nor spreads them.
  bool ChannelMap(const std::vector<int>& device, pa_channel_map& map) const {
    const std::uint32_t channels = format_.channels;
    std::vector<std::uint32_t> picked;
    for (std::uint32_t bit = 0; bit < 32; ++bit) {
      if (format_.channel_mask & (1u << bit)) picked.push_back(bit);
    }
    const bool mask_fits = picked.size() == channels && !picked.empty() && picked.back() < device.size();
    if (!mask_fits) {
      picked.clear();
      for (std::uint32_t k = 0; k < channels; ++k) picked.push_back(k);
    }
    if (picked.back() >= device.size()) {
      pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_DEFAULT);
      return false;
    }
    pa_channel_map_init(&map);
    map.channels = static_cast<std::uint8_t>(channels);
    for (std::uint32_t k = 0; k < channels; ++k)
      map.map[k] = static_cast<pa_channel_position_t>(device[picked[k]]);
    return true;
  }

  // Main loop thread: gives the server what the FIFO holds, as far as the server takes it.
  void Pump() {
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    if (direction_ != Direction::kPlay) return;
    std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) return;
    if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_)) {
      const std::int64_t queued =
          static_cast<std::int64_t>(attr->tlength) - static_cast<std::int64_t>(writable);
      device_queued_.store(std::max<std::int64_t>(queued, 0) / static_cast<std::int64_t>(device_frame_bytes_),
                           std::memory_order_release);
    }
    std::size_t count = std::min(writable, fifo_.Fill());
    count -= count % device_frame_bytes_;
    while (count > 0) {
      void* data = nullptr;
      std::size_t size = count;
      if (pa_stream_begin_write(stream_, &data, &size) < 0 || !data) return;
      size = std::min(size, count);
      size -= size % device_frame_bytes_;
      if (size == 0) {
        pa_stream_cancel_write(stream_);
        return;
      }
      fifo_.Read(static_cast<std::byte*>(data), size);
      if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      count -= size;
    }
  }

  static void OnState(pa_stream* stream, void* self) {
    auto* endpoint = static_cast<PulseEndpoint*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
      endpoint->failed_.store(true, std::memory_order_release);
    endpoint->connection_->Signal();
  }
  static void OnWritable(pa_stream*, std::size_t, void* self) { static_cast<PulseEndpoint*>(self)->Pump(); }
  // The server found the stream empty while it played: the FIFO was not fed in time (a pacer or a loop
  // thread held up by the machine's load). It plays silence until the stream has filled up again.
  static void OnUnderflow(pa_stream*, void* self) {
    auto* endpoint = static_cast<PulseEndpoint*>(self);
    if (endpoint->running_.load(std::memory_order_acquire))
      endpoint->underflows_.fetch_add(1, std::memory_order_acq_rel);
  }
  static void OnReadable(pa_stream* stream, std::size_t, void* self) {
    auto* endpoint = static_cast<PulseEndpoint*>(self);
    const void* data = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &size) < 0) return;
      if (size == 0) break;
      if (endpoint->running_.load(std::memory_order_acquire)) {
        if (data) {
          endpoint->fifo_.Write(static_cast<const std::byte*>(data), size);
        } else {
          endpoint->WriteSilence(size);  // a hole in the recording
        }
      }
      pa_stream_drop(stream);
    }
  }
  static void OnTimer(pa_mainloop_api*, pa_time_event* event, const timeval*, void* self) {
    auto* endpoint = static_cast<PulseEndpoint*>(self);
    endpoint->Pump();
    endpoint->Probe();
    pa_context_rttime_restart(endpoint->connection_->Context(), event, pa_rtclock_now() + kPumpPeriodUs);
  }

  // Main loop thread. A server that has stopped (a stopped process, a server that hangs) neither plays
  // nor records, nor closes the connection: the stream just stands, which a slow server under load may do
  // for a while too. What sets them apart is an answer: a server that runs answers a request for the
  // stream's timing at once, however slowly it plays. While the stream runs, one such request is kept
  // going; one left unanswered for the line's limit, the limit of every other request of the backend,
  // marks the stream unanswered for good. Only the time this thread was there to read the answer counts:
  // after a pause of its own (a machine that held it up, the program stopped), an answer that came
  // meanwhile waits behind this timer, and the server gets the rest of its time.
  void Probe() {
    const pa_usec_t now = pa_rtclock_now();
    const pa_usec_t step = std::min(now - last_tick_us_, kProbeStepUs);
    last_tick_us_ = now;
    if (!running_.load(std::memory_order_acquire) || unanswered_.load(std::memory_order_acquire)) return;
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    if (probe_) {
      if (pa_operation_get_state(probe_) == PA_OPERATION_RUNNING) {
        probe_waited_us_ += step;
        const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(ServerLine::Limit());
        if (probe_waited_us_ >= static_cast<pa_usec_t>(limit.count())) {
          unanswered_.store(true, std::memory_order_release);
          EndProbe();
        }
        return;
      }
      EndProbe();
    }
    if (now - last_probe_us_ < kProbePeriodUs) return;
    probe_ = pa_stream_update_timing_info(stream_, nullptr, nullptr);
    last_probe_us_ = now;
    probe_waited_us_ = 0;
  }
  // With the loop locked or on its thread.
  void EndProbe() {
    if (!probe_) return;
    if (pa_operation_get_state(probe_) == PA_OPERATION_RUNNING) pa_operation_cancel(probe_);
    pa_operation_unref(probe_);
    probe_ = nullptr;
  }

  // The clock lock keeps the target backlog between the pacer and the server. Starting with it in place,
  // silence that the pacer would otherwise have made up by drifting, keeps the pacer on the time line it
  // started on: the play and capture sides of a duplex device, started together, stay a block apart at
  // most by jitter instead of drifting apart by the difference of their targets. With the loop locked,
  // while the pacer is stopped.
  void Prime() {
    const std::int64_t ahead =
        direction_ == Direction::kPlay ? target_frames_ - step_frames_ : target_frames_;
    const std::int64_t missing = ahead - BacklogFrames();
    if (missing > 0) WriteSilence(static_cast<std::size_t>(missing) * device_frame_bytes_);
  }

  void WriteSilence(std::size_t size) {
    std::byte silence[512];
    FillSilence(silence, sizeof silence, format_.encoding);
    while (size > 0) {
      const std::size_t n = std::min(size, sizeof silence);
      if (fifo_.Write(silence, n) == 0) return;
      size -= n;
    }
  }

  std::shared_ptr<PulseConnection> connection_;
  const std::uint32_t minimum_latency_us_;
  const Direction direction_;
  const StreamFormat format_;
  const std::size_t device_frame_bytes_;
  const std::uint32_t step_frames_;
  ByteFifo fifo_;
  pa_stream* stream_ = nullptr;
  pa_time_event* timer_ = nullptr;
  pa_operation* probe_ = nullptr;  // the timing request under way, if any
  pa_usec_t last_probe_us_ = 0;    // when it was sent
  pa_usec_t probe_waited_us_ = 0;  // how long it has been waited for, while this thread ran
  pa_usec_t last_tick_us_ = 0;     // the timer's last run
  std::int64_t target_frames_ = 0;
  std::atomic<std::int64_t> device_queued_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> unanswered_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> underflows_{0};
};

struct ServerDevice {
  std::string server_name;
  std::string description;
  std::uint32_t channels;
  std::uint32_t rate;
  std::vector<int> positions;
};

struct ServerListing {
  std::string default_sink;
  std::string default_source;
  std::vector<ServerDevice> devices;
};

// What a listing's callbacks fill, and whom they wake.
struct Query {
  ServerListing* listing;
  PulseConnection* connection;
};

void OnServer(pa_context*, const pa_server_info* info, void* self) {
  auto* query = static_cast<Query*>(self);
  if (info && info->default_sink_name) query->listing->default_sink = info->default_sink_name;
  if (info && info->default_source_name) query->listing->default_source = info->default_source_name;
  query->connection->Signal();
}

template <typename Info>
void OnDevice(pa_context*, const Info* info, int last, void* self) {
  auto* query = static_cast<Query*>(self);
  if (last != 0) {
    query->connection->Signal();
    return;
  }
  if (!info) return;
  ServerDevice device{info->name ? info->name : "",
                      info->description ? info->description : "",
                      std::min<std::uint32_t>(info->channel_map.channels, kMaxChannels),
                      info->sample_spec.rate,
                      {}};
  for (int k = 0; k < info->channel_map.channels; ++k) device.positions.push_back(info->channel_map.map[k]);
  query->listing->devices.push_back(std::move(device));
}

}  // namespace

PulseBackend::PulseBackend(std::uint32_t minimum_latency_us) : minimum_latency_us_(minimum_latency_us) {}
PulseBackend::~PulseBackend() = default;

std::shared_ptr<PulseConnection> PulseBackend::Connect() {
  if (connection_ && connection_->Alive()) return connection_;
  connection_.reset();
  auto connection = std::make_shared<PulseConnection>();
  if (!connection->Connect()) return nullptr;
  connection_ = connection;
  return connection_;
}

PulseBackend::Listing PulseBackend::List(Direction direction) {
  Listing result;
  std::shared_ptr<PulseConnection> connection = Connect();
  ServerListing server;
  if (connection) {
    PulseConnection::Lock lock(*connection);
    Query query{&server, connection.get()};
    pa_context* context = connection->Context();
    bool ok = connection->Finish(pa_context_get_server_info(context, &OnServer, &query));
    if (ok) {
      ok = connection->Finish(
          direction == Direction::kPlay
              ? pa_context_get_sink_info_list(context, &OnDevice<pa_sink_info>, &query)
              : pa_context_get_source_info_list(context, &OnDevice<pa_source_info>, &query));
    }
    if (!ok) server.devices.clear();
    result.silent = !ok;
  }
  if (result.silent) {
    DeviceInfo silent;
    silent.name = kSilentDeviceName;
    silent.guid = GuidOfName(silent.name);
    result.devices.push_back(silent);
    result.positions.push_back({PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT});
    return result;
  }

  const std::string& default_name =
      direction == Direction::kPlay ? server.default_sink : server.default_source;
  // Descriptions need not be unique; a repeated one gets its rank, in the order of the server's names.
  std::sort(server.devices.begin(), server.devices.end(),
            [](const ServerDevice& a, const ServerDevice& b) { return a.server_name < b.server_name; });
  std::map<std::string, int> seen;
  std::vector<std::pair<std::string, const ServerDevice*>> named;
  for (const ServerDevice& device : server.devices) {
    const int rank = ++seen[device.description];
    named.emplace_back(
        rank == 1 ? device.description : device.description + " (" + std::to_string(rank) + ")", &device);
  }
  for (auto& [name, device] : named) {
    if (seen[device->description] > 1 && name == device->description) name += " (1)";
  }
  std::sort(named.begin(), named.end());

  const ServerDevice* fallback = nullptr;
  for (const ServerDevice& device : server.devices) {
    if (device.server_name == default_name) fallback = &device;
  }
  if (!fallback && !server.devices.empty()) fallback = &server.devices.front();
  DeviceInfo preferred;
  preferred.name = direction == Direction::kPlay ? "Default output device" : "Default input device";
  if (fallback) {
    preferred.channels = fallback->channels;
    preferred.rate = fallback->rate;
    result.positions.push_back(fallback->positions);
  } else {
    result.positions.push_back({PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT});
  }
  result.devices.push_back(preferred);
  for (const auto& [name, device] : named) {
    DeviceInfo info;
    info.id = static_cast<std::uint32_t>(result.devices.size());
    info.name = name;
    info.guid = GuidOfName(name);
    info.channels = device->channels;
    info.rate = device->rate;
    info.server_name = device->server_name;
    result.devices.push_back(std::move(info));
    result.positions.push_back(device->positions);
  }
  return result;
}

std::vector<DeviceInfo> PulseBackend::Devices(Direction direction) {
  std::lock_guard lock(mutex_);
  const int side = static_cast<int>(direction);
  listings_[side] = List(direction);
  listed_[side] = true;
  return listings_[side].devices;
}

SoundError PulseBackend::Open(Direction direction, std::uint32_t id, const StreamFormat& format,
                              std::uint32_t step_frames, std::unique_ptr<SoundEndpoint>& endpoint) {
  endpoint.reset();
  if (format.rate < kMinRate || format.rate > kMaxRate) return SoundError::kUnsupportedRate;
  if (format.channels == 0 || format.channels > kMaxChannels || step_frames == 0) {
    return SoundError::kUnsupportedFormat;
  }
  std::lock_guard lock(mutex_);
  const int side = static_cast<int>(direction);
  // After the server has gone the numbers of the last listing may name other devices: list again.
  if (!listed_[side] || !connection_ || !connection_->Alive()) {
    listings_[side] = List(direction);
    listed_[side] = true;
  }
  const Listing& listing = listings_[side];
  if (id >= listing.devices.size()) return SoundError::kAbsentDevice;
  if (listing.silent) {
    endpoint = MakeSilentEndpoint(format);
    return SoundError::kOk;
  }
  std::shared_ptr<PulseConnection> connection = Connect();
  if (!connection) return SoundError::kServerGone;
  auto stream =
      std::make_unique<PulseEndpoint>(connection, direction, format, step_frames, minimum_latency_us_);
  const DeviceInfo& device = listing.devices[id];
  const SoundError error = stream->Connect(device.server_name.empty() ? nullptr : device.server_name.c_str(),
                                           listing.positions[id]);
  if (error != SoundError::kOk) return error;
  endpoint = std::move(stream);
  return SoundError::kOk;
}

SoundBackend& SystemSoundBackend() {
  static PulseBackend backend;
  return backend;
}

}  // namespace kd::sound
