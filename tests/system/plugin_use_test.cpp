// A plug-in taken into a song as a musician does it, in the real program on PulseAudio: its folder chosen in
// the settings, the scan run from there, the plug-in picked from the modules tree, its ports linked with
// the mouse between the tone and the master's outputs while the song plays: the tone is heard through it at
// once, and the song saved with the keyboard plays through it after a restart.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// The master and a tone heard on the right only: the left has nothing but what the plug-in will bring.
kd::test::SongBuilder Song() {
  return kd::test::SongBuilder("Through")
      .Outputs("11")
      .Module(10, kd::test::kToneModule, "Tone", 120, 60)
      .Link(0, 1, 10, 0);
}

class PluginUse : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    kd::test::CopyTestPlugin("chunks", folder / "vst");
    Song().Write(song);
    kd::test::EmptyUserFolder();
    // No plug-in folder yet, and no scan at start: the user scans from the settings.
    kd::test::WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisplaySplash bool=\"0\"/>");
  }
  void TearDown() override { fs::remove_all(folder); }

  std::unique_ptr<kd::test::Program> Start(const std::string& name) {
    return std::make_unique<kd::test::Program>(server, std::vector<std::string>{"-POWER", song.string()},
                                               folder / (name + ".txt"));
  }

  // The main window, active, then the keys.
  void Keys(const kd::test::Program& program, const std::string& keys) {
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "^Korvanda - Through"), {keys});
  }
  void Click(int x, int y, int times = 1) {
    server.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "--repeat",
                std::to_string(times), "--delay", "80", "1"});
  }
  // A link drawn with the mouse from one port to another, paced as a hand moves.
  void Drag(int x1, int y1, int x2, int y2) {
    std::vector<std::string> argv = {"xdotool"};
    auto move = [&](int x, int y, const char* action) {
      for (const std::string& word : {std::string("mousemove"), std::string("--sync"), std::to_string(x),
                                      std::to_string(y), std::string(action), std::string("1")})
        argv.push_back(word);
      argv.insert(argv.end(), {"sleep", "0.2"});
    };
    move(x1, y1, "mousedown");
    move((x1 + x2) / 2, (y1 + y2) / 2, "sleep");
    move(x2, y2, "mouseup");
    server.Run(argv);
  }

  // Config > KD... and its VST sheet; the settings window's id.
  std::string OpenVSTSheet(const std::unique_ptr<kd::test::Program>& program,
                           kd::test::WindowAnswerer& windows) {
    const auto ended = [&] { return program->Ended(); };
    if (windows.WaitForWindow("^Korvanda - Through - song\\.kdl$", ended).empty()) return {};
    // The keys go again only while the program has not begun to show the settings: sent while the window
    // is still coming, their Return would reach it and close it.
    kd::test::ProgramLog log(program->Pid());
    const auto taken = [&] { return log.Holds("[GUI] BEGIN CONFIG CINEMATIC") || ended(); };
    WaitPatiently([&] {
      if (taken()) return true;
      Keys(*program, "alt+c");
      server.Run({"xdotool", "sleep", "0.5", "key", "--clearmodifiers", "Return"});
      return kd::test::WaitFor(taken);
    });
    const std::string settings = windows.WaitForWindow("^Korvanda - Configuration$", ended);
    if (!settings.empty()) Click(641, 81);
    return settings;
  }

  // Config > KD..., the VST sheet, its folder chosen with the folder browser, the scan; then the plug-in
  // picked from the tree and linked with the mouse: the tone into both its inputs, its outputs to the
  // master's first two outputs.
  void ScanAddAndLink(const std::unique_ptr<kd::test::Program>& program) {
    const auto ended = [&] { return program->Ended(); };
    const auto diagnosis = [&] { return program->Output() + Logs(); };
    kd::test::WindowAnswerer windows(server, program->Pid());
    const std::string settings = OpenVSTSheet(program, windows);
    ASSERT_FALSE(settings.empty()) << diagnosis();
    ASSERT_TRUE(WaitPatiently([&] {
      Click(874, 155);
      return !kd::test::VisibleWindow(server, 0, "^Select the root VST").empty() || ended();
    }));
    ASSERT_TRUE(windows.Answer("^Select the root VST plug-ins directory\\.\\.\\.$", (folder / "vst").string(),
                               "Return", ended));
    Click(440, 243);
    ASSERT_TRUE(WaitPatiently([&] { return Logged("[GUI] MANUAL VST PLUGINS SCAN") || ended(); }))
        << diagnosis();
    // The folder was saved before the scan.
    EXPECT_THAT(ReadFile(kd::test::ConfigurationFile()),
                testing::HasSubstr("<VST-FXpath string=\"" + (folder / "vst").string() + "\""));
    ASSERT_TRUE(WaitPatiently([&] {
      Click(700, 783);
      return !windows.Shown(settings) || ended();
    })) << diagnosis();

    // The plug-in under "VST effects" in the tree, by its own name; a double click adds it.
    ASSERT_TRUE(WaitPatiently([&] {
      Click(90, 516, 2);
      return !kd::test::VisibleWindow(server, 0, "^GUI Wrapper Selection$").empty() || ended();
    })) << diagnosis();
    ASSERT_TRUE(windows.Answer("^GUI Wrapper Selection$", "Return", ended)) << diagnosis();

    // The tone into both inputs, both outputs to the master's first two outputs.
    const std::optional<Ports> ports = FindPorts();
    ASSERT_TRUE(ports) << diagnosis();
    Drag(ports->tone.x, ports->tone.y, ports->in[0].x, ports->in[0].y);
    Drag(ports->tone.x, ports->tone.y, ports->in[1].x, ports->in[1].y);
    // The master's outputs sit at the foot of the patch bay.
    Drag(ports->out[0].x, ports->out[0].y, 697, 681);
    Drag(ports->out[1].x, ports->out[1].y, 716, 681);
  }

  struct Point {
    int x = 0, y = 0;
  };
  struct Ports {
    Point tone, in[2], out[2];
  };
  // The ports in the patch bay as the screen shows them: a left port is orange, a right one blue. The tone
  // has one output; the effect's inputs are the upper pair, its outputs the lower.
  std::optional<Ports> FindPorts() const {
    const std::string ppm = server.Output({"import", "-window", "root", "-depth", "8", "ppm:-"});
    int width = 0, height = 0, max = 0, read = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &max, &read) != 3) return std::nullopt;
    const auto* pixels = reinterpret_cast<const unsigned char*>(ppm.data() + read + 1);
    if (ppm.size() < static_cast<size_t>(read + 1 + width * height * 3)) return std::nullopt;
    auto is = [&](int x, int y, int r, int g, int b) {
      const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
      return p[0] == r && p[1] == g && p[2] == b;
    };
    // Each port's first pixel in reading order, the ports at least a port's size apart.
    std::vector<Point> orange, blue;
    auto add = [](std::vector<Point>& found, int x, int y) {
      for (const Point& p : found)
        if (std::abs(p.x - x) < 12 && std::abs(p.y - y) < 12) return;
      found.push_back({x, y});
    };
    for (int y = 135; y < 665; ++y) {
      for (int x = 310; x < 1250; ++x) {
        if (is(x, y, 196, 106, 58)) add(orange, x, y);
        if (is(x, y, 58, 155, 185)) add(blue, x, y);
      }
    }
    if (orange.size() != 3 || blue.size() != 2) return std::nullopt;
    Ports ports;
    std::vector<Point> pairs;
    for (const Point& o : orange) {
      const bool paired = std::any_of(blue.begin(), blue.end(), [&](const Point& b) {
        return std::abs(b.y - o.y) <= 2 && b.x > o.x && b.x - o.x < 30;
      });
      if (paired) {
        pairs.push_back(o);
      } else {
        ports.tone = o;
      }
    }
    if (pairs.size() != 2) return std::nullopt;
    if (pairs[0].y > pairs[1].y) std::swap(pairs[0], pairs[1]);
    if (blue[0].y > blue[1].y) std::swap(blue[0], blue[1]);
    // Press inside the ports, not on their first corner.
    auto inside = [](Point p) { return Point{p.x + 3, p.y + 3}; };
    ports.tone = inside(ports.tone);
    ports.in[0] = inside(pairs[0]);
    ports.in[1] = inside(blue[0]);
    ports.out[0] = inside(pairs[1]);
    ports.out[1] = inside(blue[1]);
    return ports;
  }

  static std::string Logs() {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
  }
  static bool Logged(const std::string& text) { return Logs().find(text) != std::string::npos; }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-use-" + std::to_string(getpid()));
  const fs::path song = folder / "song.kdl";
};

TEST_F(PluginUse, ScannedFromTheSettingsPickedFromTheTreeLinkedWithTheMouseSavedAndHeardAfterARestart) {
  {
    const std::unique_ptr<kd::test::Program> program = Start("first");
    ASSERT_GT(program->Pid(), 0);
    ScanAddAndLink(program);
    if (HasFatalFailure()) return;
    const auto ended = [&] { return program->Ended(); };
    const auto diagnosis = [&] { return program->Output() + Logs(); };
    const std::string before = ReadFile(song);
    ASSERT_TRUE(WaitPatiently([&] {
      Keys(*program, "ctrl+s");
      return ReadFile(song) != before || ended();
    })) << diagnosis();
    const std::string saved = ReadFile(song);
    EXPECT_THAT(saved, testing::ContainsRegex("<module uid=\"11\" type=\"VST\" cname=\"CHUNKS\" "
                                              "uname=\"Test Effect\" cuid=\"1262747651\""));
    for (const char* link : {"src_uid=\"11\" spin=\"0\" dest_uid=\"10\" dpin=\"0\"",
                             "src_uid=\"11\" spin=\"1\" dest_uid=\"10\" dpin=\"0\"",
                             "src_uid=\"0\" spin=\"0\" dest_uid=\"11\" dpin=\"0\"",
                             "src_uid=\"0\" spin=\"1\" dest_uid=\"11\" dpin=\"1\""})
      EXPECT_THAT(saved, testing::HasSubstr(link));
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << program->Output();
  }

  // Started again on the song: the plug-in is found without another scan and the tone passes through it.
  {
    const std::unique_ptr<kd::test::Program> program = Start("again");
    ASSERT_GT(program->Pid(), 0);
    kd::test::Tape tape(server, folder / "again.raw");
    std::optional<std::pair<double, double>> tone;
    ASSERT_TRUE(WaitPatiently([&] { return (tone = tape.Tone()).has_value() || program->Ended(); }))
        << program->Output() << Logs();
    ASSERT_TRUE(tone) << program->Output() << Logs();
    EXPECT_NEAR(tone->first, 444.0, 4.0);
    EXPECT_NEAR(tone->second, 444.0, 4.0);
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << program->Output();
  }
}

// The same plug-in added to the song while it plays and linked there is heard at once on the left, where
// only the plug-in brings the tone.
TEST_F(PluginUse, AddedAndLinkedWhileTheSongPlaysItIsHeardAtOnce) {
  const std::unique_ptr<kd::test::Program> program = Start("live");
  ASSERT_GT(program->Pid(), 0);
  ScanAddAndLink(program);
  if (HasFatalFailure()) return;
  kd::test::Tape tape(server, folder / "live.raw");
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitPatiently([&] { return (tone = tape.Tone()).has_value() || program->Ended(); }))
      << program->Output() << Logs();
  ASSERT_TRUE(tone);
  EXPECT_NEAR(tone->first, 444.0, 4.0);
  EXPECT_NEAR(tone->second, 444.0, 4.0);
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// With no folder chosen, a scan from the settings finds nothing, not even the system's own plug-ins: the
// folders are the user's to choose.
TEST_F(PluginUse, AScanWithNoFolderChosenFindsNoPlugIn) {
  const std::unique_ptr<kd::test::Program> program = Start("nofolder");
  ASSERT_GT(program->Pid(), 0);
  kd::test::WindowAnswerer windows(server, program->Pid());
  const std::string settings = OpenVSTSheet(program, windows);
  ASSERT_FALSE(settings.empty()) << program->Output() << Logs();
  Click(440, 243);
  ASSERT_TRUE(WaitPatiently([&] { return Logged("[OK] VST SCAN: ") || program->Ended(); }))
      << program->Output() << Logs();
  EXPECT_TRUE(Logged("[OK] VST SCAN: 0 PLUGINS")) << Logs();
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

}  // namespace
