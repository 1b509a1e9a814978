// The callback driver against a private jackd on the dummy driver, heard by an outside client.
#include <signal.h>

#include <gmock/gmock.h>
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "platform/sound/jack_clients.h"
#include "platform/sound/jack_driver.h"
#include "platform/sound/port_buffers.h"
#include "platform/sound/server_callback.h"
#include "support/platform/server_rigs.h"

namespace kd::sound {
namespace {

using test::JackServerRig;
using test::WaitFor;
using ::testing::Contains;

// Frame n of channel c: exact in a float, and telling where in the signal it comes from.
float Sample(std::uint64_t n, int c) {
  const float value = static_cast<float>(n % 4096 + 1) / 8192.0f;
  return c == 0 ? value : -value;
}

// Writes the signal into every output half that is due, and notes what the driver tells.
class Source : public JackDriverListener {
 public:
  explicit Source(JackDriver& driver) : driver_(driver) {}
  void OnBlock(int half, std::uint64_t position, std::uint64_t) override {
    if (blocks.load() == 0) first_position = position;
    for (int c = 0; c < 2; ++c) {
      float* out = driver_.Buffer(false, c, half);
      for (std::uint32_t i = 0; i < driver_.Period(); ++i) out[i] = Sample(position + i, c);
    }
    ++blocks;
  }
  void OnMessage(DriverMessage message, std::uint32_t) override {
    if (message == DriverMessage::kShutdown) ++shutdowns;
  }
  std::atomic<int> blocks{0};
  std::atomic<std::uint64_t> first_position{~0ull};
  std::atomic<int> shutdowns{0};

 private:
  JackDriver& driver_;
};

// Another program on the server: two input ports whose samples it keeps.
class Listener {
 public:
  Listener() : samples_{std::vector<float>(kCapacity), std::vector<float>(kCapacity)} {
    jack_status_t status;
    client_ = jack_client_open("listener", JackNoStartServer, &status);
    if (!client_) {
      ADD_FAILURE() << "the listener cannot join the server";
      return;
    }
    for (int c = 0; c < 2; ++c) {
      ports_[c] = jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(),
                                     JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback(
        client_,
        [](jack_nframes_t frames, void* self) {
          // Run whole: the client library cancels the process thread where it stands when it closes.
          ServerCallback([&] {
            auto* listener = static_cast<Listener*>(self);
            const std::size_t at = listener->count_.load(std::memory_order_relaxed);
            const std::size_t n = std::min<std::size_t>(frames, kCapacity - at);
            for (int c = 0; c < 2; ++c) {
              const auto* in = static_cast<const float*>(jack_port_get_buffer(listener->ports_[c], frames));
              TakePortBuffer(in);
              std::copy_n(in, n, listener->samples_[c].begin() + static_cast<std::ptrdiff_t>(at));
              HandOverPortBuffer(in);
            }
            listener->count_.store(at + n, std::memory_order_release);
          });
          return 0;
        },
        this);
    jack_activate(client_);
  }
  ~Listener() {
    if (client_) sound::CloseClient(client_);
  }
  void Hear(const char* port, int c) { jack_connect(client_, port, jack_port_name(ports_[c])); }

  // True once `frames` consecutive frames of the signal have arrived on both ports. A loaded machine may make
  // the server skip a cycle now and then, so any unbroken run counts.
  bool Heard(std::size_t frames) const {
    const std::size_t count = count_.load(std::memory_order_acquire);
    std::size_t start = 0;
    while (start + frames <= count) {
      if (samples_[0][start] == 0.0f) {
        ++start;
        continue;
      }
      const auto n0 = static_cast<std::uint64_t>(std::lround(samples_[0][start] * 8192.0f) - 1);
      std::size_t run = 0;
      while (start + run < count && samples_[0][start + run] == Sample(n0 + run, 0) &&
             samples_[1][start + run] == Sample(n0 + run, 1)) {
        ++run;
      }
      if (run >= frames) return true;
      start += std::max<std::size_t>(run, 1);
    }
    return false;
  }

 private:
  static constexpr std::size_t kCapacity = 1 << 16;
  jack_client_t* client_ = nullptr;
  jack_port_t* ports_[2] = {};
  std::vector<float> samples_[2];
  std::atomic<std::size_t> count_{0};
};

std::vector<std::string> Connections(const char* port) {
  std::vector<std::string> names;
  jack_status_t status;
  jack_client_t* client = jack_client_open("inspector", JackNoStartServer, &status);
  if (!client) return names;
  if (const char** connected = jack_port_get_all_connections(client, jack_port_by_name(client, port))) {
    for (const char** name = connected; *name; ++name) names.emplace_back(*name);
    jack_free(connected);
  }
  sound::CloseClient(client);
  return names;
}

TEST(JackDriver, WithoutAServerThereIsNoDriver) {
  JackDriver driver;
  Source source(driver);
  EXPECT_EQ(driver.Open(&source), SoundError::kAbsentDevice);
}

TEST(JackDriver, PlaysIntoTheServerOnItsOwnRateAndPeriod) {
  JackServerRig server;
  ASSERT_TRUE(server.Start());
  JackDriver driver;
  Source source(driver);
  ASSERT_EQ(driver.Open(&source), SoundError::kOk);
  EXPECT_EQ(driver.Rate(), 48000u);
  EXPECT_EQ(driver.Period(), 128u);
  EXPECT_EQ(driver.InputCount(), 8u);
  EXPECT_EQ(driver.OutputCount(), 8u);
  EXPECT_EQ(driver.OutputName(0), "system:playback_1");
  EXPECT_EQ(driver.CheckRate(48000), SoundError::kOk);
  EXPECT_EQ(driver.CheckRate(44100), SoundError::kUnsupportedRate);

  const std::uint32_t inputs[] = {2}, outputs[] = {0, 1};
  ASSERT_EQ(driver.CreateBuffers(inputs, outputs), SoundError::kOk);
  ASSERT_EQ(driver.Start(), SoundError::kOk);
  EXPECT_THAT(Connections("Korvanda:out_2"), Contains("system:playback_2"));
  EXPECT_THAT(Connections("Korvanda:in_3"), Contains("system:capture_3"));

  Listener listener;
  listener.Hear("Korvanda:out_1", 0);
  listener.Hear("Korvanda:out_2", 1);
  EXPECT_TRUE(WaitFor([&] { return listener.Heard(4800); }));
  EXPECT_EQ(source.first_position, 0u);

  // Each start counts from 0 again.
  ASSERT_EQ(driver.Stop(), SoundError::kOk);
  source.blocks = 0;
  ASSERT_EQ(driver.Start(), SoundError::kOk);
  EXPECT_TRUE(WaitFor([&] { return source.blocks > 2; }));
  EXPECT_EQ(source.first_position, 0u);
}

TEST(JackDriver, ServerGoneIsToldAndTheDriverOpensAgainOnceItIsBack) {
  JackServerRig server;
  ASSERT_TRUE(server.Start());
  {
    JackDriver driver;
    Source source(driver);
    ASSERT_EQ(driver.Open(&source), SoundError::kOk);
    const std::uint32_t outputs[] = {0, 1};
    ASSERT_EQ(driver.CreateBuffers({}, outputs), SoundError::kOk);
    ASSERT_EQ(driver.Start(), SoundError::kOk);
    ASSERT_TRUE(WaitFor([&] { return source.blocks > 10; }));
    server.Kill();
    EXPECT_TRUE(WaitFor([&] { return source.shutdowns == 1; }));
    EXPECT_TRUE(driver.Gone());
    EXPECT_EQ(driver.Start(), SoundError::kServerGone);
  }  // closing after the server has gone returns

  ASSERT_TRUE(server.Start());
  JackDriver driver;
  Source source(driver);
  ASSERT_EQ(driver.Open(&source), SoundError::kOk);
  const std::uint32_t outputs[] = {0, 1};
  ASSERT_EQ(driver.CreateBuffers({}, outputs), SoundError::kOk);
  ASSERT_EQ(driver.Start(), SoundError::kOk);
  EXPECT_TRUE(WaitFor([&] { return source.blocks > 10; }));
}

// A new driver's two outputs reach another program.
void ExpectANewClientPlays() {
  JackDriver next;
  Source source(next);
  ASSERT_EQ(next.Open(&source), SoundError::kOk);
  const std::uint32_t outputs[] = {0, 1};
  ASSERT_EQ(next.CreateBuffers({}, outputs), SoundError::kOk);
  ASSERT_EQ(next.Start(), SoundError::kOk);
  Listener listener;
  listener.Hear("Korvanda:out_1", 0);
  listener.Hear("Korvanda:out_2", 1);
  EXPECT_TRUE(WaitFor([&] { return listener.Heard(4800); }));
}

// The client kept between two engines: taken again while its server runs. Once its server has gone, a scan
// for a server opens a client of its own (the JACK library then frees a gone server's clients that are
// still open), the kept client is refused and closed, and a new one plays on the next server.
TEST(JackDriver, AKeptClientIsTakenAgainUntilItsServerGoesAndIsThenLetGo) {
  JackServerRig server;
  ASSERT_TRUE(server.Start());
  JackDriver kept;
  Source first(kept);
  ASSERT_EQ(kept.Open(&first), SoundError::kOk);
  const std::uint32_t outputs[] = {0, 1};
  ASSERT_EQ(kept.CreateBuffers({}, outputs), SoundError::kOk);
  ASSERT_EQ(kept.Start(), SoundError::kOk);
  ASSERT_TRUE(WaitFor([&] { return first.blocks > 2; }));
  kept.Park();
  Source second(kept);
  ASSERT_EQ(kept.Adopt(&second), SoundError::kOk);
  ASSERT_EQ(kept.Start(), SoundError::kOk);
  ASSERT_TRUE(WaitFor([&] { return second.blocks > 2; }));
  kept.Park();

  server.Kill();
  ASSERT_TRUE(WaitFor([&] { return kept.Gone(); }));
  {
    JackDriver scan;
    Source nobody(scan);
    EXPECT_EQ(scan.Open(&nobody), SoundError::kAbsentDevice);
  }
  ASSERT_TRUE(server.Start());
  Source third(kept);
  EXPECT_EQ(kept.Adopt(&third), SoundError::kServerGone);
  kept.Close();

  ExpectANewClientPlays();
  EXPECT_EQ(third.blocks, 0);
}

// A server that is stopped, not dead, answers nothing: a new client and the ports of an open one are given
// up after the bounded wait, the driver takes the server for gone and closes without waiting for it, and
// once the server goes on a new client plays on it.
TEST(JackDriver, AStoppedServerIsTakenForGoneWithoutWaitingForItAndPlaysOnceItGoesOn) {
  JackServerRig server;
  ASSERT_TRUE(server.Start());
  JackDriver frozen;
  Source first(frozen);
  ASSERT_EQ(frozen.Open(&first), SoundError::kOk);
  ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
  const std::uint32_t outputs[] = {0, 1};
  EXPECT_EQ(frozen.CreateBuffers({}, outputs), SoundError::kServerGone);
  EXPECT_TRUE(frozen.Gone());
  EXPECT_TRUE(frozen.Unanswered());
  frozen.Close();
  EXPECT_FALSE(frozen.IsOpen());
  {
    JackDriver scan;
    Source nobody(scan);
    EXPECT_EQ(scan.Open(&nobody), SoundError::kServerGone);
    EXPECT_TRUE(scan.Unanswered());
  }
  ASSERT_EQ(kill(server.Pid(), SIGCONT), 0);

  ExpectANewClientPlays();
  EXPECT_EQ(first.blocks, 0);
}

}  // namespace
}  // namespace kd::sound
