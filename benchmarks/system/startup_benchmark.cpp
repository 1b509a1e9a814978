// The program started with the demo, splash screen off, on a private jackd and X server in a home of its
// own, three times: the longest time from the start to the first block with sound at the program's output, as
// an outside JACK client hears it, and the memory the program then holds: resident, less the sound server's
// shared segments (RssShmem: JACK's locked memory, about 100 MB, is the server's, whoever maps it), and the
// anonymous part of it (heap and stacks). The sample workspace that it reserves at the start is counted only
// as far as it is resident: its blocks take pages once samples load into them, and the demo loads none.
#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/system/gain_series.h"
#include "support/system/program_rig.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program's output heard from outside: the first block in which a sample is not silent.
class Listener {
 public:
  Listener() {
    jack_status_t status;
    client_ = jack_client_open("listener", JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &Listener::Process, this);
    jack_activate(client_);
  }
  ~Listener() {
    if (client_) jack_client_close(client_);
  }
  bool Open() const { return client_ && port_; }
  bool HasPort(const char* name) const { return jack_port_by_name(client_, name) != nullptr; }
  // Connects to the program's first output as soon as it has one.
  void Follow(const char* output) {
    if (!connected_ && jack_connect(client_, output, jack_port_name(port_)) == 0) connected_ = true;
  }
  std::optional<Clock::time_point> Heard() const {
    const int64_t at = heard_.load(std::memory_order_acquire);
    if (at == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(at));
  }

 private:
  static int Process(jack_nframes_t frames, void* self) {
    auto& me = *static_cast<Listener*>(self);
    if (me.heard_.load(std::memory_order_relaxed) != 0) return 0;
    const auto* samples = static_cast<const float*>(jack_port_get_buffer(me.port_, frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
      if (std::fabs(samples[i]) > 1e-4f) {
        me.heard_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
        break;
      }
    }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  bool connected_ = false;
  std::atomic<int64_t> heard_{0};
};

long StatusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// A home, a jackd and an X server of the run's own, as the tests have them.
void PrivateHome() {
  static std::string home;
  if (!home.empty()) return;
  home = (fs::temp_directory_path() / "korvanda-start-XXXXXX").string();
  if (!mkdtemp(home.data())) return;
  for (const char* name : {"HOME", "XDG_RUNTIME_DIR"}) setenv(name, home.c_str(), 1);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER",
                           "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    unsetenv(name);
  }
  setenv("JACK_DEFAULT_SERVER", fs::path(home).filename().c_str(), 1);
}

// A jackd and an X server in the run's home, and the configuration that opens the program on JACK with the
// splash off. The plug-in folders are left unscanned, as after the first start.
struct Stage {
  Stage() : home((PrivateHome(), true)) {
    ready = jack.Start() && server.Running();
    if (ready) {
      kd::test::WriteConfiguration(
          "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/>"
          "<GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
    }
  }
  bool Ready() const { return ready; }

  bool home;
  bool ready = false;
  kd::test::JackServerRig jack;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
};

// One start of the program with these arguments, heard by a listener of its own; the program's output goes
// with the run.
struct Run {
  Run(const kd::test::XServer& server, const std::vector<std::string>& arguments)
      : output(fs::temp_directory_path() / ("korvanda-start-" + std::to_string(getpid()) + ".txt")) {
    if (listener.Open()) program.emplace(server, arguments, output);
  }
  ~Run() {
    if (program && !program->Ended()) {
      kill(program->Pid(), SIGTERM);
      program->Wait();
    }
    fs::remove(output);
  }

  Listener listener;
  fs::path output;
  Clock::time_point start = Clock::now();
  std::optional<kd::test::Program> program;
};

void BM_StartUpToTheDemoSounding(benchmark::State& state) {
  Stage stage;
  if (!stage.Ready()) {
    state.SkipWithError("no jackd or X server");
    return;
  }
  kd::test::XServer& server = stage.server;
  double seconds = 0, resident = 0, shared = 0, anonymous = 0;
  for (auto _ : state) {
    Run run(server, {"-POWER", (kd::test::ExamplesFolder() / "demo.kdl").string()});
    if (!run.program) {
      state.SkipWithError("no JACK client");
      return;
    }
    std::optional<Clock::time_point> heard;
    const bool sounded = kd::test::WaitPatiently([&] {
      run.listener.Follow("Korvanda:out_1");
      return (heard = run.listener.Heard()).has_value() || run.program->Ended();
    });
    if (!sounded || !heard) {
      state.SkipWithError(("the demo never sounded:\n" + run.program->Output()).c_str());
      return;
    }
    seconds = std::max(seconds, std::chrono::duration<double>(*heard - run.start).count());
    // The memory once the start is over and the demo plays.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    resident = static_cast<double>(StatusKiB(run.program->Pid(), "VmRSS"));
    shared = static_cast<double>(StatusKiB(run.program->Pid(), "RssShmem"));
    anonymous = static_cast<double>(StatusKiB(run.program->Pid(), "RssAnon"));
    kill(run.program->Pid(), SIGTERM);
    run.program->Wait();
  }
  state.counters["seconds_to_sound"] = seconds;
  state.counters["resident_mib"] = resident / 1024;
  state.counters["resident_own_mib"] = (resident - shared) / 1024;
  state.counters["anonymous_mib"] = anonymous / 1024;
}
BENCHMARK(BM_StartUpToTheDemoSounding)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// The entries that the general log of the last run reports lost to a full queue.
long LostLogEntries() {
  const std::string log = kd::test::ReadFile(kd::test::DataFolder() / "error_log.xml");
  long lost = 0;
  const std::string marker = "LOG QUEUE FULL: ";
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    lost += std::strtol(log.c_str() + at + marker.size(), nullptr, 10);
  }
  return lost;
}

// A patch of gains in series opened at the start: the longest time from the start until the program's JACK
// ports are there for a peer to connect to, and the log entries lost until the patch sounds.
void BM_StartUpOfAGainSeries(benchmark::State& state) {
  Stage stage;
  if (!stage.Ready()) {
    state.SkipWithError("no jackd or X server");
    return;
  }
  kd::test::XServer& server = stage.server;
  const fs::path document =
      fs::temp_directory_path() / ("korvanda-gains-" + std::to_string(getpid()) + ".kdl");
  std::ofstream(document) << kd::test::GainSeries(static_cast<int>(state.range(0)));
  double seconds = 0;
  long lost = 0;
  for (auto _ : state) {
    Run run(server, {"-POWER", document.string()});
    if (!run.program) {
      state.SkipWithError("no JACK client");
      return;
    }
    const bool appeared = kd::test::WaitPatiently(
        [&] { return run.listener.HasPort("Korvanda:out_1") || run.program->Ended(); });
    const Clock::time_point seen = Clock::now();
    if (!appeared || run.program->Ended()) {
      state.SkipWithError(("the ports never appeared:\n" + run.program->Output()).c_str());
      return;
    }
    seconds = std::max(seconds, std::chrono::duration<double>(seen - run.start).count());
    // The start is over once the patch sounds: what the log lost by then.
    kd::test::WaitPatiently([&] {
      run.listener.Follow("Korvanda:out_1");
      return run.listener.Heard().has_value() || run.program->Ended();
    });
    kill(run.program->Pid(), SIGTERM);
    run.program->Wait();
    lost = std::max(lost, LostLogEntries());
  }
  fs::remove(document);
  state.counters["seconds_to_ports"] = seconds;
  state.counters["log_entries_lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_StartUpOfAGainSeries)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

namespace {

// Nanoseconds on a processor of each of the process's threads, by thread id.
std::map<pid_t, uint64_t> TimesOf(pid_t pid) {
  std::map<pid_t, uint64_t> times;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    uint64_t on_cpu = 0;
    if (schedstat >> on_cpu)
      times[static_cast<pid_t>(std::strtol(task.path().filename().c_str(), nullptr, 10))] = on_cpu;
  }
  return times;
}

// The running program's audio thread on the dummy server (48000 Hz, 128 frames a block) with a series of
// gains sounding: its processor time a block, measured from outside over five seconds once the tone is heard,
// and the whole process's in cores. The audio thread is the one of the process that took the most time
// meanwhile.
void BM_AudioThreadOfAGainSeries(benchmark::State& state) {
  Stage stage;
  if (!stage.Ready()) {
    state.SkipWithError("no jackd or X server");
    return;
  }
  kd::test::WriteConfiguration(
      "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
      "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>");
  const fs::path document =
      fs::temp_directory_path() / ("korvanda-thread-" + std::to_string(getpid()) + ".kdl");
  std::ofstream(document) << kd::test::GainSeries(static_cast<int>(state.range(0)));
  double per_block = 0;
  double process_share = 0;
  for (auto _ : state) {
    Run run(stage.server, {"-POWER", document.string()});
    if (!run.program) {
      state.SkipWithError("no JACK client");
      return;
    }
    const bool sounded = kd::test::WaitPatiently([&] {
      run.listener.Follow("Korvanda:out_1");
      return run.listener.Heard().has_value() || run.program->Ended();
    });
    if (!sounded || run.program->Ended()) {
      state.SkipWithError(("the series never sounded:\n" + run.program->Output()).c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the start's own work done
    const std::map<pid_t, uint64_t> before = TimesOf(run.program->Pid());
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::map<pid_t, uint64_t> after = TimesOf(run.program->Pid());
    const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
    uint64_t busiest = 0;
    uint64_t all = 0;
    for (const auto& [tid, on_cpu] : after) {
      const auto earlier = before.find(tid);
      if (earlier == before.end()) continue;
      const uint64_t took = on_cpu - earlier->second;
      busiest = std::max(busiest, took);
      all += took;
    }
    process_share = static_cast<double>(all) * 1e-9 / elapsed;
    per_block = static_cast<double>(busiest) * 1e-9 / (elapsed * 48000.0 / 128.0);
    kill(run.program->Pid(), SIGTERM);
    run.program->Wait();
  }
  fs::remove(document);
  state.counters["audio_thread_us_a_block"] = per_block * 1e6;
  state.counters["process_cores"] = process_share;
}
BENCHMARK(BM_AudioThreadOfAGainSeries)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
