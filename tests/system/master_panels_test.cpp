// The master's panels and the small windows they open, as a user meets them in the real program: a click
// or a drag right after power-on is taken, and the "Parameter info..." window of a control names its
// module, closes on Return from its value field and leaves the panel answering clicks.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

std::string Log() { return ReadFile(DataFolder() / "error_log.xml"); }
bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
int Count(const std::string& text) {
  const std::string log = Log();
  int count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// The master's saved state: its "module-config" element (uid 0), or null.
const TiXmlElement* MasterConfig(const TiXmlDocument& file) {
  const TiXmlElement* data =
      file.RootElement() ? file.RootElement()->FirstChildElement("KD-data-section") : nullptr;
  const TiXmlElement* configs = data ? data->FirstChildElement("module-configs") : nullptr;
  for (const TiXmlElement* config = configs ? configs->FirstChildElement("module-config") : nullptr; config;
       config = config->NextSiblingElement("module-config")) {
    if (config->Attribute("uid") && std::string(config->Attribute("uid")) == "0") return config;
  }
  return nullptr;
}

// The master's saved tempo and output volume (its first port), empty when missing.
std::pair<std::string, std::string> SavedTempoAndVolume(const fs::path& song) {
  TiXmlDocument file;
  if (!file.LoadFile(song.string().c_str())) return {};
  const TiXmlElement* config = MasterConfig(file);
  const TiXmlElement* clock = config ? config->FirstChildElement("clock-state") : nullptr;
  const TiXmlElement* state = config ? config->FirstChildElement("module-state") : nullptr;
  const TiXmlElement* full = state ? state->FirstChildElement("full-state") : nullptr;
  const TiXmlElement* volume = full ? full->FirstChildElement("pdata") : nullptr;
  return {clock && clock->Attribute("tempo") ? clock->Attribute("tempo") : "",
          volume && volume->Attribute("value") ? volume->Attribute("value") : ""};
}

// Whether the song's saved screens hold the master's input panel ("MI").
bool SavedWithInputPanel(const fs::path& song) {
  TiXmlDocument file;
  if (!file.LoadFile(song.string().c_str())) return false;
  const TiXmlElement* data =
      file.RootElement() ? file.RootElement()->FirstChildElement("KD-data-section") : nullptr;
  const TiXmlElement* monitors = data ? data->FirstChildElement("monitors") : nullptr;
  for (const TiXmlElement* monitor = monitors ? monitors->FirstChildElement("monitor") : nullptr; monitor;
       monitor = monitor->NextSiblingElement("monitor")) {
    for (const TiXmlElement* gui = monitor->FirstChildElement("module-gui"); gui;
         gui = gui->NextSiblingElement("module-gui")) {
      if (gui->Attribute("uid") && std::string(gui->Attribute("uid")) == "MI") return true;
    }
  }
  return false;
}

class MasterPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(server_.Running());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", song_);
    kd::test::WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
    fs::remove(DataFolder() / "error_log.xml");
  }
  void TearDown() override {
    if (program_) {
      kill(program_->Pid(), SIGTERM);
      program_->Wait();
    }
    fs::remove_all(folder_);
  }

  // Starts the program powered on the song (the demo's copy unless a test wrote its own), the screens shown;
  // true once the master is powered.
  bool Start() {
    program_ = std::make_unique<Program>(server_, std::vector<std::string>{"-POWER", "-EDIT", song_.string()},
                                         folder_ / "output.txt");
    if (program_->Pid() <= 0) return false;
    // Polled briskly: what is tried here is what comes right after.
    const auto deadline = std::chrono::steady_clock::now() + kd::test::kPatience;
    while (!Logged("MASTER POWERED")) {
      if (program_->Ended() || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // On the root window's pixels: the screens cover the display, the master's panel at their top left.
  bool Mouse(std::vector<std::string> actions) {
    actions.insert(actions.begin(), "xdotool");
    return server_.Run(actions) == 0;
  }

  // Ctrl+S on the screens until the file is written again.
  bool Save() {
    const auto before = fs::last_write_time(song_);
    return WaitPatiently([&] {
             kd::test::SendKeys(server_,
                                kd::test::VisibleWindow(server_, program_->Pid(), "^Screen Container$"),
                                {"ctrl+s"});
             return fs::last_write_time(song_) != before || program_->Ended();
           }) &&
           !program_->Ended();
  }

  // Saved until the file holds `tempo` or one past it, seen from the clock's 120, and what it holds then: a
  // key's step is posted for the moment the outputs play it, one output latency ahead, and a save before
  // then writes the tempo still in force.
  std::string SavedTempoReaching(int tempo) {
    std::string saved;
    WaitPatiently([&] {
      if (!Save()) return true;
      saved = SavedTempoAndVolume(song_).first;
      if (saved.empty()) return false;
      const int at = std::stoi(saved);
      return tempo >= 120 ? at >= tempo : at <= tempo;
    });
    return saved;
  }

  kd::test::PulseServerRig sound_;
  kd::test::XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder_ = fs::temp_directory_path() / ("korvanda-master-panels-" + std::to_string(getpid()));
  const fs::path song_ = folder_ / "song.kdl";
  std::unique_ptr<Program> program_;
};

// The tempo's plus key at (476, 60), its minus key at (383, 60), the output volume's knob at (196, 42).
constexpr const char* kPlusKey[] = {"476", "60"};
constexpr const char* kMinusKey[] = {"383", "60"};

TEST_F(MasterPanels, AClickAndADragRightAfterPowerOnAreTaken) {
  ASSERT_TRUE(Start()) << Log();
  ASSERT_TRUE(Mouse({"mousemove", kPlusKey[0], kPlusKey[1], "click", "1"}));
  ASSERT_TRUE(Mouse({"mousemove", "196", "42", "mousedown", "1", "mousemove", "196", "50", "mousemove", "196",
                     "70", "mousemove", "196", "90", "mouseup", "1"}));
  ASSERT_TRUE(WaitReady(*program_)) << Log();
  EXPECT_EQ(SavedTempoReaching(121), "121") << Log();  // one beat a minute a press, from the clock's 120
  const std::string volume = SavedTempoAndVolume(song_).second;
  ASSERT_FALSE(volume.empty());
  EXPECT_LT(std::stod(volume), 0.0);  // turned down from the top of its sweep, 0 dB
}

// A click once the program is ready, then off and on again with the panel's own power switch, at (777, 44):
// a click right after is taken too.
TEST_F(MasterPanels, AClickRightAfterThePanelsOwnPowerSwitchIsTaken) {
  ASSERT_TRUE(Start()) << Log();
  ASSERT_TRUE(WaitReady(*program_)) << Log();
  ASSERT_TRUE(Mouse({"mousemove", kPlusKey[0], kPlusKey[1], "click", "1"}));
  ASSERT_EQ(SavedTempoReaching(121), "121") << Log();
  ASSERT_TRUE(Mouse({"mousemove", "777", "44", "click", "1"}));
  ASSERT_TRUE(WaitPatiently([] { return Logged("AUDIO PATCH DISCONNECTED"); })) << Log();
  ASSERT_TRUE(Mouse({"mousemove", "777", "44", "click", "1"}));
  ASSERT_TRUE(WaitPatiently([] { return Count("MASTER POWERED") == 2; })) << Log();
  ASSERT_TRUE(Mouse({"mousemove", kPlusKey[0], kPlusKey[1], "click", "1"}));
  EXPECT_EQ(SavedTempoReaching(122), "122") << Log();
}

// Presses on the tempo keys faster than the output latency: each steps on from the one before, which the
// clock has not taken yet.
TEST_F(MasterPanels, QuickPressesOnTheTempoKeysEachCount) {
  struct Case {
    const char* name;
    std::vector<std::string> presses;
    int tempo;
  };
  const Case cases[] = {
      {"plus twice",
       {"mousemove", kPlusKey[0], kPlusKey[1], "click", "--repeat", "2", "--delay", "60", "1"},
       122},
      {"minus three times",
       {"mousemove", kMinusKey[0], kMinusKey[1], "click", "--repeat", "3", "--delay", "60", "1"},
       117},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(song_);
    fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", song_);
    fs::remove(DataFolder() / "error_log.xml");
    ASSERT_TRUE(Start()) << Log();
    ASSERT_TRUE(WaitReady(*program_)) << Log();
    ASSERT_TRUE(Mouse(c.presses));
    EXPECT_EQ(SavedTempoReaching(c.tempo), std::to_string(c.tempo)) << Log();
    kill(program_->Pid(), SIGTERM);
    program_->Wait();
    program_.reset();
  }
}

TEST_F(MasterPanels, ParamInfoNamesItsModuleAndReturnInItsValueFieldClosesIt) {
  ASSERT_TRUE(Start()) << Log();
  ASSERT_TRUE(WaitReady(*program_)) << Log();
  const pid_t pid = program_->Pid();
  // A right click on a control opens its popup, whose first item is "Parameter info...".
  const auto open_info = [&](const char* x, const char* y) {
    const std::string popup = kd::test::NewWindowAfter(server_, pid, [&] {
      Mouse({"mousemove", x, y, "click", "3"});
    });
    if (popup.empty()) return popup;
    // The menu holds the keyboard while it is up: the keys go to it as they are.
    return kd::test::NewWindowAfter(server_, pid, [&] {
      kd::test::Xdotool(server_, {"key", "--delay", "150", "Down", "Return"});
    });
  };
  const kd::test::WindowAnswerer windows(server_, pid);
  // Titled by the module: the output volume's knob is one of the master's own ports, the tempo display
  // one of its clock's.
  const std::string volume = open_info("196", "42");
  ASSERT_FALSE(volume.empty());
  EXPECT_EQ(kd::test::Xdotool(server_, {"getwindowname", volume}), "Stereo Multipurpose Master Module\n");
  kd::test::SendKeys(server_, volume, {"Escape"});
  ASSERT_TRUE(WaitPatiently([&] { return !windows.Shown(volume); }));
  const std::string info = open_info("437", "60");
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(kd::test::Xdotool(server_, {"getwindowname", info}), "Stereo Multipurpose Master Module\n");
  // The tempo's value field, above the button row: a new tempo typed there and Return apply it and close.
  const int height = kd::test::WindowSize(server_, info).second;
  kd::test::Xdotool(server_,
                    {"mousemove", "--window", info, "90", std::to_string(height - 57), "click", "1"});
  kd::test::SendKeys(server_, info, {"ctrl+a"});
  kd::test::Xdotool(server_, {"type", "--window", info, "130"});
  const int modal_ends = Count("LEAVING APP-MODAL MODE");
  kd::test::SendKeys(server_, info, {"Return"});
  EXPECT_TRUE(WaitPatiently([&] { return !windows.Shown(info); }));
  // Once the window's cinematic is over the panel answers clicks again: the plus key adds a beat a minute.
  ASSERT_TRUE(WaitPatiently([&] { return Count("LEAVING APP-MODAL MODE") > modal_ends; })) << Log();
  ASSERT_TRUE(Mouse({"mousemove", kPlusKey[0], kPlusKey[1], "click", "1"}));
  EXPECT_EQ(SavedTempoReaching(131), "131") << Log();
}

// The tone on both outputs and a pan that reads nothing, or the first input where a link says so; a grid
// that marks no input, and no screens.
kd::test::SongBuilder InputSong(bool pan_reads_input) {
  kd::test::SongBuilder song;
  song.Outputs("11")
      .Module(10, kd::test::kToneModule, "Tone", 120, 60)
      .Module(11, kd::test::kPanModule, "Pan", 260, 60)
      .Link(0, 0, 10, 0)
      .Link(0, 1, 10, 0)
      .Timecode(3, 3600000);
  if (pan_reads_input) song.Link(11, 0, 0, 0);
  return song;
}

// A song whose file places no panel shows the master's input panel when the patch uses a sound-card
// input, whether or not its grid says so: here its grid marks no input, and a pan may read the first.
TEST_F(MasterPanels, AtLoadTheInputPanelFollowsTheInputsTheLinksUse) {
  for (const bool pan_reads_input : {true, false}) {
    SCOPED_TRACE(pan_reads_input ? "a pan reads input 1" : "nothing reads an input");
    fs::remove(DataFolder() / "error_log.xml");
    InputSong(pan_reads_input).Write(song_);
    ASSERT_TRUE(Start()) << Log();
    ASSERT_TRUE(WaitReady(*program_)) << Log();
    ASSERT_TRUE(Save()) << Log();
    EXPECT_EQ(SavedWithInputPanel(song_), pan_reads_input) << ReadFile(song_);
    kill(program_->Pid(), SIGTERM);
    EXPECT_EQ(program_->Wait(), 0) << Log();
    program_.reset();
  }
}

}  // namespace
