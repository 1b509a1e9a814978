// Other JACK clients patched to the real program's ports, as a patchbay or a session manager patches them:
// a peer that connects to the program's first output the moment it appears keeps that connection, the
// program's ports come once and stay, and a peer's connections outlive a song switch and a power cycle,
// the peer hearing the patch after each.
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/jack_clients.h"
#include "platform/sound/server_callback.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kd::test {
namespace {

constexpr const char* kFirstOutput = "Korvanda:out_1";
constexpr const char* kSecondOutput = "Korvanda:out_2";
constexpr double kRate = 48000.0;  // the rig's server
constexpr double kTone = 444.0;    // the demo's test tone

// A JACK client with two inputs that connects them to the program's first two outputs as soon as those
// appear, counts how often the program's first output is registered, and keeps the last second it heard.
class Peer {
 public:
  Peer() {
    jack_status_t status{};
    client_ = jack_client_open("peer", JackNoStartServer, &status);
    if (!client_) return;
    inputs_[0] = jack_port_register(client_, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    inputs_[1] = jack_port_register(client_, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &Peer::Process, this);
    jack_set_port_registration_callback(client_, &Peer::Registered, this);
    if (jack_activate(client_) != 0) {
      sound::CloseClient(client_);
      client_ = nullptr;
      return;
    }
    watcher_ = std::thread([this] { Watch(); });
  }
  ~Peer() {
    stop_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (client_) sound::CloseClient(client_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Open() const { return client_ != nullptr; }
  bool Connected() const {
    return client_ && jack_port_by_name(client_, kFirstOutput) && jack_port_by_name(client_, kSecondOutput) &&
           jack_port_connected_to(inputs_[0], kFirstOutput) &&
           jack_port_connected_to(inputs_[1], kSecondOutput);
  }
  int Registrations() const { return registrations_.load(); }
  // The tone of the last second heard on both inputs, fresh from now on.
  std::optional<std::pair<double, double>> Tone() {
    const uint64_t from = written_.load();
    if (!WaitPatiently([&] { return written_.load() >= from + kFrames; })) return std::nullopt;
    std::vector<int16_t> taped(2 * kFrames);
    const uint64_t end = written_.load();
    for (size_t f = 0; f < kFrames; ++f) {
      const size_t at = (end - kFrames + f) % kFrames;
      for (size_t c = 0; c < 2; ++c) {
        taped[2 * f + c] = static_cast<int16_t>(std::lround(std::clamp(heard_[c][at], -1.0f, 1.0f) * 32767));
      }
    }
    return ToneOf(taped, kRate);
  }
  bool Hears() {
    const auto tone = Tone();
    return tone && std::abs(tone->first - kTone) < 4.0 && std::abs(tone->second - kTone) < 4.0;
  }

 private:
  static constexpr size_t kFrames = 48000;

  // Run whole: the client library cancels the process thread where it stands when the client closes.
  static int Process(jack_nframes_t frames, void* self) {
    kd::sound::ServerCallback([&] {
      auto* peer = static_cast<Peer*>(self);
      const uint64_t at = peer->written_.load(std::memory_order_relaxed);
      for (size_t c = 0; c < 2; ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(peer->inputs_[c], frames));
        for (jack_nframes_t f = 0; f < frames; ++f) peer->heard_[c][(at + f) % kFrames] = in[f];
      }
      peer->written_.store(at + frames, std::memory_order_release);
    });
    return 0;
  }
  static void Registered(jack_port_id_t id, int registered, void* self) {
    kd::sound::ServerCallback([&] {
      auto* peer = static_cast<Peer*>(self);
      if (!registered) return;
      if (jack_port_t* port = jack_port_by_id(peer->client_, id);
          port && std::string(jack_port_name(port)) == kFirstOutput) {
        ++peer->registrations_;
      }
    });
  }
  // Connects the moment the ports are there (a connection cannot be made from the server's callbacks).
  // Once, the moment the ports are there, as a patchbay restores a saved patch: a connection lost later is
  // the program's to keep.
  void Watch() {
    while (!stop_) {
      if (jack_port_by_name(client_, kFirstOutput) && jack_port_by_name(client_, kSecondOutput)) {
        jack_connect(client_, kFirstOutput, jack_port_name(inputs_[0]));
        jack_connect(client_, kSecondOutput, jack_port_name(inputs_[1]));
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* inputs_[2] = {nullptr, nullptr};
  std::vector<float> heard_[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  std::atomic<uint64_t> written_{0};
  std::atomic<int> registrations_{0};
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

class JackPeersOnJack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(jack_.Start());
    ASSERT_TRUE(server_.Running());
    folder_ = fs::temp_directory_path() / ("korvanda-peers-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    WriteConfiguration(
        "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>");
  }
  void TearDown() override {
    if (program_ && program_->Pid() > 0 && !program_->Ended()) {
      kill(program_->Pid(), SIGTERM);
      program_->Wait();
    }
    program_.reset();
    fs::remove_all(folder_);
  }
  void Start(const std::vector<std::string>& arguments) {
    program_.emplace(server_, arguments, folder_ / "program.txt");
    ASSERT_GT(program_->Pid(), 0);
  }
  bool Ended() { return program_->Ended(); }
  // How often the program has opened the server's device: each song switch and power-on opens it again.
  size_t Opens() { return Logged("[OK] OPENED ASIO DEVICE"); }
  size_t Logged(const std::string& text) {
    const std::string log = ReadFile(DataFolder() / "error_log.xml");
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  // Keys typed before a load has installed the set's mappings again are not heard: the set's own load and
  // each switch install them once.
  bool Listening(size_t loads) {
    return WaitPatiently([&] {
             return Logged("[OK] UNIFIED LIVESET MAPPINGS INSTALLED SUCCESSFULLY") >= loads || Ended();
           }) &&
           !Ended();
  }
  std::string Diagnosis() {
    return server_.Output({"sh", "-c",
                           "xdotool search --all --pid " + std::to_string(program_->Pid()) +
                               " --name . 2>/dev/null | while read w; do xdotool getwindowname $w; done"}) +
           program_->Output() + ReadFile(DataFolder() / "error_log.xml") +
           ReadFile(DataFolder() / "dsp_log.xml");
  }
  // The main window, whose caption names the song; in edit mode it is hidden under the screens.
  std::string MainWindow(const std::string& song) {
    std::string id;
    WaitPatiently([&] {
      const std::string found =
          server_.Output({"sh", "-c",
                          "xdotool search --all --pid " + std::to_string(program_->Pid()) +
                              " --name . 2>/dev/null | while read w; do "
                              "xdotool getwindowname $w | grep -qF ' - " +
                              song + "' && echo $w; done"});
      id = found.substr(0, found.find('\n'));
      return !id.empty() || Ended();
    });
    return id;
  }
  // Types a key into the program's window that takes the keyboard (a screen, in edit mode).
  bool Type(const char* key) { return kd::test::TypeInto(server_, program_->Pid(), ".", {key}); }

  JackServerRig jack_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder_;
  std::optional<Program> program_;
};

TEST_F(JackPeersOnJack, APeerThatConnectsAtOnceKeepsItsConnection) {
  Peer peer;
  ASSERT_TRUE(peer.Open());
  const fs::path demo = folder_ / "demo.kdl";
  fs::copy_file(ExamplesFolder() / "demo.kdl", demo);
  ASSERT_NO_FATAL_FAILURE(Start({"-POWER", demo.string()}));
  ASSERT_TRUE(WaitPatiently([&] { return peer.Connected() || Ended(); })) << Diagnosis();
  ASSERT_FALSE(Ended()) << Diagnosis();
  // The ports appear when the first engine prepares its buffers, and play silence until the engine of the
  // loaded document has powered on: on a loaded machine that can be more than half of the first second.
  ASSERT_TRUE(WaitPatiently([&] { return peer.Hears() || Ended(); }) && !Ended()) << Diagnosis();
  // The ten seconds are the peer's: a patchbay connects once and expects the connection to last.
  std::this_thread::sleep_for(10s);
  EXPECT_TRUE(peer.Connected()) << Diagnosis();
  EXPECT_EQ(peer.Registrations(), 1) << Diagnosis();
  // A second of tape that a late cycle on a loaded machine cut is taped again.
  EXPECT_TRUE(WaitPatiently([&] { return peer.Hears() || Ended(); }) && !Ended()) << Diagnosis();
}

TEST_F(JackPeersOnJack, APeersConnectionsOutliveSongSwitchesAndAPowerCycle) {
  constexpr const char* kSongs[] = {"one.kdl", "two.kdl", "three.kdl"};
  std::string files;
  for (const char* song : kSongs) {
    fs::copy_file(ExamplesFolder() / "demo.kdl", folder_ / song);
    files += LiveFile(folder_ / song);
  }
  // Q steps to the next song: the key code of Q at column 3 of the first letter row, and the set's mapping
  // of that cell. Keys act in edit mode.
  fs::create_directories(DataFolder());
  std::ofstream keys(DataFolder() / "kbd_translation.map");
  for (int n = 0; n < 512; ++n) keys << (n % 256 == 'Q' ? (n < 256 ? 3 : 1) : 0) << ' ';
  keys.close();
  const fs::path set = folder_ / "show.kds";
  std::ofstream(set) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
                     << files << "</live-files><mappings mode=\"0\"><MIDI-mappings/><keyboard-mappings>"
                     << "<key-mapping x=\"3\" y=\"1\" type=\"9\" value=\"1\" cpid=\"22\"/>"
                     << "</keyboard-mappings></mappings></KDS-document>";
  ASSERT_NO_FATAL_FAILURE(Start({"-POWER", "-EDIT", set.string()}));
  ASSERT_FALSE(MainWindow("one.kdl").empty()) << Diagnosis();
  ASSERT_TRUE(WaitPatiently([&] {
    return ReadFile(DataFolder() / "dsp_log.xml").find("ENGINE STARTED") != std::string::npos || Ended();
  })) << Diagnosis();
  // The peer comes after the program, as a patchbay that is started later.
  Peer peer;
  ASSERT_TRUE(peer.Open());
  ASSERT_TRUE(WaitPatiently([&] { return peer.Connected() || Ended(); })) << Diagnosis();
  ASSERT_TRUE(WaitPatiently([&] { return peer.Hears() || Ended(); }) && !Ended()) << Diagnosis();
  const int registered = peer.Registrations();

  size_t loads = 1;
  for (const char* song : {"two.kdl", "three.kdl"}) {
    ASSERT_TRUE(Listening(loads++)) << Diagnosis();
    const size_t opens = Opens();
    ASSERT_TRUE(Type("q"));
    ASSERT_FALSE(MainWindow(song).empty()) << song << Diagnosis();
    EXPECT_TRUE(WaitPatiently([&] { return peer.Hears() || Ended(); }) && !Ended()) << song << Diagnosis();
    EXPECT_GT(Opens(), opens) << song;
    EXPECT_TRUE(peer.Connected()) << song << Diagnosis();
  }
  // Power off and on again with the power key.
  ASSERT_TRUE(Type("F12"));
  ASSERT_TRUE(WaitPatiently([&] { return !peer.Hears(); })) << Diagnosis();
  ASSERT_TRUE(Type("F12"));
  EXPECT_TRUE(WaitPatiently([&] { return peer.Hears() || Ended(); }) && !Ended()) << Diagnosis();
  EXPECT_TRUE(peer.Connected()) << Diagnosis();
  RecordProperty("registrations_after_the_peer", peer.Registrations() - registered);
}

}  // namespace
}  // namespace kd::test
