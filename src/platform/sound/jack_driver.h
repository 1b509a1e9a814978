// The callback driver: a client of a running JACK server (PipeWire answers through it too) that owns two
// 32-bit float halves per activated channel and calls its listener once a block on the server's thread,
// with the half that is due. It never starts a server.
//
// Threads: everything but the listener's calls runs on the owner's thread, and what asks the server waits
// for its answer a bounded time (server_line.h): a server that does not answer in time is taken for gone.
// OnBlock runs on the server's process thread; OnMessage on the server's process or notification thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/jack_clients.h"
#include "platform/sound/server_line.h"
#include "platform/sound/sound_format.h"

using jack_client_t = struct _jack_client;
using jack_port_t = struct _jack_port;

namespace kd::sound {

enum class DriverMessage : std::uint8_t {
  kXRun,           // the server missed a deadline
  kPeriodChanged,  // the server's block size changed; the buffers no longer fit
  kRateChanged,    // the server's rate changed
  kShutdown,       // the server has gone; nothing more will be called
};

class JackDriverListener {
 public:
  virtual ~JackDriverListener() = default;
  // One block: `half` (0 or 1) of every input holds what was recorded and of every output what is to be
  // played. `position` counts frames from 0 at Start; `time_us` is the server's clock at the block.
  virtual void OnBlock(int half, std::uint64_t position, std::uint64_t time_us) = 0;
  virtual void OnMessage(DriverMessage message, std::uint32_t value) = 0;
};

class JackDriver {
 public:
  static constexpr const char* kDriverName = "JACK";
  static constexpr const char* kClientName = "Korvanda";

  JackDriver() = default;
  ~JackDriver();
  JackDriver(const JackDriver&) = delete;
  JackDriver& operator=(const JackDriver&) = delete;

  // Connects to the server. kAbsentDevice when none runs, kBusy when it refuses the client.
  SoundError Open(JackDriverListener* listener);
  void Close();
  bool IsOpen() const { return open_; }

  // The server's fixed rate and block size, and its physical channels (at most kMaxChannels a side).
  std::uint32_t Rate() const { return rate_; }
  std::uint32_t Period() const { return period_.load(std::memory_order_acquire); }
  std::uint32_t InputCount() const { return static_cast<std::uint32_t>(physical_inputs_.size()); }
  std::uint32_t OutputCount() const { return static_cast<std::uint32_t>(physical_outputs_.size()); }
  const std::string& InputName(std::uint32_t channel) const { return physical_inputs_[channel]; }
  const std::string& OutputName(std::uint32_t channel) const { return physical_outputs_[channel]; }
  // Frames between the physical ports and the buffers, as the server reports them for its ports.
  std::uint32_t InputLatency() const;
  std::uint32_t OutputLatency() const;
  // The server's rate is the only one there is: any other gives kUnsupportedRate.
  SoundError CheckRate(std::uint32_t rate) const;

  // Activates driver channels (their numbers, ascending), with ports in_<n+1> and out_<n+1>; the client is
  // active from then on, and the ports get the connections that peers had made to ports of their names.
  SoundError CreateBuffers(std::span<const std::uint32_t> inputs, std::span<const std::uint32_t> outputs);
  void DisposeBuffers();
  // Half `half` of entry `entry` (the entry's index among the activated channels of its direction).
  float* Buffer(bool input, std::size_t entry, int half);

  // Starts the blocks, the ports connected to the physical ports of the same number. Stop ends them; once it
  // has returned, no block is called until the next Start.
  SoundError Start();
  SoundError Stop();
  bool Gone() const { return gone_.load(std::memory_order_acquire); }
  // Gone because the server stopped answering, not because it ended.
  bool Unanswered() const { return unanswered_.load(std::memory_order_acquire); }

  // Between two engines the client stays, silent, with its ports and their connections: Park stops the
  // blocks and lets the listener go; Adopt gives the parked client its next listener, unless its server has
  // gone (kServerGone: Close it and Open again). A parked client whose server goes is closed at once: the
  // JACK library frees every client of a gone server that is still open when the process opens its next.
  void Park();
  SoundError Adopt(JackDriverListener* listener);

 private:
  struct Channel {
    std::uint32_t number;
    jack_port_t* port;
    std::unique_ptr<float[]> halves;  // two periods back to back
  };

  // What the server's callbacks reach: the driver, until its client is let go.
  struct Callbacks {
    std::atomic<JackDriver*> driver{nullptr};
    std::atomic<int> inside{0};
    ServerEnd end;  // the threads that told of the server's end
  };
  template <typename Body>
  static void Reach(void* callbacks, Body&& body);
  template <typename Result>
  std::optional<Result> Ask(std::function<Result()> request, std::function<void(Result&)> late = {});
  void LetGo(jack_client_t* client);
  void Unregister(const std::vector<Channel>& channels);
  void ReleaseGoneClient();
  jack_client_t* TakeClient();
  void MarkGone(const ServerEnd& end);
  void JoinCloser();
  void KeepPeerConnections();
  void Tell(DriverMessage message, std::uint32_t value);
  void Listen(JackDriverListener* listener);
  void WaitOutOfProcess() const;
  static int OnProcess(std::uint32_t frames, void* callbacks);
  static void OnShutdown(JackDriver& driver, const ServerEnd& end);
  static int OnXRun(void* callbacks);
  static int OnBufferSize(std::uint32_t frames, void* callbacks);
  static int OnRate(std::uint32_t rate, void* callbacks);
  void Process(std::uint32_t frames);
  std::uint32_t PhysicalLatency(bool input) const;

  jack_client_t* client_ = nullptr;   // null once a gone server's client has been let go
  std::unique_ptr<ServerLine> line_;  // the client's requests
  std::shared_ptr<Callbacks> callbacks_;
  bool open_ = false;
  std::atomic<JackDriverListener*> listener_{nullptr};
  std::atomic<int> in_notice_{0};
  std::uint32_t rate_ = 0;
  // Read again as a parked client is adopted: the server's period may have changed between two engines. The
  // process callback reads it too.
  std::atomic<std::uint32_t> period_{0};
  std::vector<std::string> physical_inputs_;
  std::vector<std::string> physical_outputs_;
  std::vector<Channel> inputs_;
  std::vector<Channel> outputs_;
  std::atomic<bool> running_{false};
  std::atomic<bool> ports_published_{false};  // the channels may be touched by the process callback
  std::atomic<bool> in_process_{false};
  std::atomic<bool> gone_{false};
  std::atomic<bool> unanswered_{false};
  std::uint64_t position_ = 0;
  std::uint64_t blocks_ = 0;
  bool active_ = false;
  // The parked flag and the client of a parked driver, between its owner and the server's notice thread,
  // which hands a gone server's parked client to a thread of its own to close (a client cannot be closed
  // from its own threads).
  std::mutex park_mutex_;
  bool parked_ = false;
  std::thread closer_;
};

}  // namespace kd::sound
