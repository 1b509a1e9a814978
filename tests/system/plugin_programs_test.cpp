// A plug-in's programs in the real program, through its panel's popup and the file dialogs as a user goes:
// a bank or program file imported while the plug-in plays on another program. Afterwards the plug-in (read
// back through an exported program file), its panel's program display and the saved song agree.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/platform/full_disk.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// The test plug-in that records its calls: four programs of three parameters, its id 'KD' and 1, version 2.
constexpr uint32_t kPluginId = 0x4B440001;
constexpr uint32_t kPluginVersion = 2;
constexpr int kPrograms = 4;

// The recorder between the master's first input and its first output, its panel on the first screen.
kd::test::SongBuilder Plug() {
  return kd::test::SongBuilder("Plug")
      .Inputs("11")
      .Outputs("11")
      .Module(10, kd::test::kRecorderPlugin, "Recorder", 0, 0)
      .Link(10, 0, 0, 0)
      .Link(0, 0, 10, 0)
      .Panel("10", 0, 0, 0);
}

// The published layouts, every number big-endian.
void Put(std::string& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}
void PutFloat(std::string& bytes, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  Put(bytes, bits);
}
uint32_t Get(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

struct ProgramValues {
  std::string name;
  std::vector<float> values;
};

// A program record ("FxCk"): a program file's whole content, or one program of a bank.
std::string ProgramRecord(uint32_t version, const ProgramValues& program) {
  std::string bytes = "CcnK";
  Put(bytes, static_cast<uint32_t>(48 + 4 * program.values.size()));
  bytes += "FxCk";
  Put(bytes, version);
  Put(bytes, kPluginId);
  Put(bytes, kPluginVersion);
  Put(bytes, static_cast<uint32_t>(program.values.size()));
  std::string name = program.name;
  name.resize(28, '\0');
  bytes += name;
  for (float value : program.values) PutFloat(bytes, value);
  return bytes;
}

std::string Bank(uint32_t version, uint32_t current, const std::vector<ProgramValues>& programs) {
  std::string records;
  for (const ProgramValues& program : programs) records += ProgramRecord(2, program);
  std::string bytes = "CcnK";
  Put(bytes, static_cast<uint32_t>(148 + records.size()));
  bytes += "FxBk";
  Put(bytes, version);
  Put(bytes, kPluginId);
  Put(bytes, kPluginVersion);
  Put(bytes, static_cast<uint32_t>(programs.size()));
  Put(bytes, current);
  bytes += std::string(124, '\0');
  return bytes + records;
}

// The programs of a bank, each value apart from every other and from the plug-in's 0.5.
std::vector<ProgramValues> Programs(size_t values) {
  const char* const names[kPrograms] = {"Alpha", "Beta", "Gamma", "Delta"};
  std::vector<ProgramValues> programs;
  for (int p = 0; p < kPrograms; ++p) {
    ProgramValues program{names[p], {}};
    for (size_t i = 0; i < values; ++i)
      program.values.push_back(0.1f * static_cast<float>(p + 1) + 0.01f * i);
    programs.push_back(program);
  }
  return programs;
}

class PluginPrograms : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound_.Start());
    ASSERT_TRUE(server_.Running());
    kd::test::CopyTestPlugin("recorder", folder_ / "vst");
  }
  void TearDown() override {
    Stop();
    fs::remove_all(folder_);
  }

  fs::path Song() const { return folder_ / "plug.kdl"; }
  fs::path Disk() const { return folder_ / "disk"; }
  std::string Diagnosis() const {
    return (program_ ? program_->Output() : std::string()) + ReadFile(DataFolder() / "error_log.xml");
  }
  std::string Xdotool(const std::vector<std::string>& arguments) const {
    return kd::test::Xdotool(server_, arguments);
  }
  bool Ended() const { return program_->Ended(); }
  // The screen saved under KORVANDA_SHOTS, when that is set.
  void Shot(const std::string& name) const {
    if (const char* shots = std::getenv("KORVANDA_SHOTS"))
      server_.Run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
  }

  // The program powered on a fresh copy of the song, its panels' screen shown (edit mode); the screen's id.
  std::string Start() {
    kd::test::EmptyUserFolder();
    // The engine's devices are the first the server lists.
    kd::test::WritePluginConfiguration(folder_ / "vst",
                                       "<GUI-DisableSaveConfirmations bool=\"1\"/><SMME-woDeviceID id=\"0\"/>"
                                       "<SMME-wiDeviceID id=\"0\"/>");
    Plug().Write(Song());
    // A full disk under Disk(): what the program writes there finds no room.
    fs::create_directories(Disk());
    std::vector<std::string> environment = kd::test::Preloading(KORVANDA_FULL_DISK_LIBRARY);
    for (const std::string& entry : kd::test::FullDiskEnvironment(Disk())) environment.push_back(entry);
    environment.push_back(kd::test::PluginSearch(folder_ / "vst"));
    program_ =
        std::make_unique<kd::test::Program>(server_, std::vector<std::string>{"-POWER", Song().string()},
                                            folder_ / "program.txt", kd::test::ProgramPath(), environment);
    windows_ = std::make_unique<kd::test::WindowAnswerer>(server_, program_->Pid());
    main_ = windows_->WaitForWindow("^Korvanda - Plug - plug\\.kdl$", [&] { return Ended(); });
    if (main_.empty()) return {};
    if (!kd::test::WaitReady(*program_)) return {};
    // Edit mode: the screens come over the main window.
    const std::string patch_view = ProgramDisplay();
    kd::test::SendKeys(server_, main_, {"Tab"});
    const std::string screen = windows_->WaitForWindow("^Screens \\[", [&] { return Ended(); });
    if (screen.empty() || !WaitPatiently([&] { return ProgramDisplay() != patch_view || Ended(); }))
      return {};
    return Ended() ? std::string() : screen;
  }
  void Stop() {
    if (!program_) return;
    kill(program_->Pid(), SIGTERM);
    program_->Wait();
    program_.reset();
  }

  // The panel's popup, its "VST programs" entry and the entry `steps` below the submenu's first: the
  // programs come first, then, past a separator, Import..., Export program..., Export bank....
  bool ChooseInPrograms(int steps) {
    // The panel lies at the top left of the first screen; a click on its plate.
    const std::string popup = kd::test::NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool({"mousemove", "--sync", "240", "70", "click", "3"});
        },
        [&] { return Ended(); });
    if (popup.empty()) return false;
    // "VST programs", the third entry under the module's name: the pointer on it opens the submenu, which
    // then takes the keys with none of its entries chosen yet. A key sent before it opened would go to the
    // popup instead and choose in a submenu opened by the key, one entry further down.
    const std::string programs = kd::test::NewWindowAfter(
        server_, program_->Pid(),
        [&] {
          Xdotool({"mousemove", "--window", popup, "60", "76"});
        },
        [&] { return Ended(); });
    if (programs.empty()) return false;
    for (int i = 0; i <= steps; ++i) Xdotool({"key", "Down"});
    Xdotool({"key", "Return"});
    return WaitPatiently([&] { return (!windows_->Shown(programs) && !windows_->Shown(popup)) || Ended(); });
  }
  // A file dialog of this title, answered with the path.
  bool AnswerFile(const std::string& title, const fs::path& path) {
    return windows_->Answer("^" + title + "$", path.string(), "Return", [&] { return Ended(); });
  }

  // The captions and values of the panel's knobs (the program's number and name, then the parameters), as
  // pixels.
  std::string ProgramDisplay() {
    const fs::path file = folder_ / "display.rgb";
    server_.Run({"import", "-window", "root", "-crop", "300x22+80+62", "rgb:" + file.string()});
    return ReadFile(file);
  }

  // The program the plug-in plays, as it exports it: its name and values.
  ProgramValues PluginsProgram() {
    const fs::path file = folder_ / "current.fxp";
    fs::remove(file);
    if (!ChooseInPrograms(5)) {
      ADD_FAILURE() << "the programs menu did not close\n" << Diagnosis();
      return {};
    }
    if (!AnswerFile("Select or name patch file to export to\\.\\.\\.", file)) {
      Shot("programs-export-dialog");
      ADD_FAILURE() << "the export's file dialog was not answered\n" << Diagnosis();
      return {};
    }
    if (!WaitPatiently([&] { return fs::exists(file) || Ended(); })) {
      Shot("programs-export-missing");
      ADD_FAILURE() << "nothing was exported to " << file << "\n" << Diagnosis();
    }
    const std::string bytes = ReadFile(file);
    if (bytes.size() < 56) return {};
    ProgramValues program{std::string(bytes.c_str() + 28), {}};
    for (uint32_t i = 0; i < Get(bytes, 24) && 56 + 4 * i + 4 <= bytes.size(); ++i) {
      const uint32_t bits = Get(bytes, 56 + 4 * i);
      float value = 0;
      std::memcpy(&value, &bits, 4);
      program.values.push_back(value);
    }
    return program;
  }

  // The plug-in's ports in the saved song, as their displays show them: the program from 1, then each
  // parameter in percent.
  std::vector<double> SavedPorts(const std::string& screen) {
    const std::string before = ReadFile(Song());
    kd::test::SendKeys(server_, screen, {"ctrl+s"});
    WaitPatiently([&] { return ReadFile(Song()) != before || Ended(); });
    const std::string song = ReadFile(Song());
    const size_t config = song.find("<module-config uid=\"10\">");
    const size_t state = song.find("<full-state>", config);
    const size_t end = song.find("</full-state>", state);
    std::vector<double> values;
    if (config == std::string::npos || state == std::string::npos || end == std::string::npos) return values;
    static const std::regex pdata(R"re(<pdata value="([^"]*)")re");
    const std::string full = song.substr(state, end - state);
    for (std::sregex_iterator at(full.begin(), full.end(), pdata), last; at != last; ++at) {
      values.push_back(std::stod((*at)[1]));
    }
    return values;
  }

  kd::test::PulseServerRig sound_;
  kd::test::XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  std::unique_ptr<kd::test::WindowAnswerer> windows_;
  const fs::path folder_ = fs::temp_directory_path() / ("korvanda-programs-" + std::to_string(getpid()));
  std::unique_ptr<kd::test::Program> program_;
  std::string main_;
};

// On program 1 ("2 - Bright" in the menu), a file is imported. A version-2 bank leaves the plug-in on its
// current program, 2; a program file fills the plug-in's current program; a bank whose programs carry more
// values than the plug-in's three gives each program its first three.
TEST_F(PluginPrograms, AfterAnImportThePlugInItsPanelAndTheSavedSongAgree) {
  struct Case {
    const char* what;
    const char* file;
    std::string content;
    int program;  // that the plug-in plays afterwards, from 0
    ProgramValues plays;
  };
  const std::vector<ProgramValues> three = Programs(3), five = Programs(5);
  const ProgramValues single{"Single", {0.25f, 0.75f, 0.125f}};
  const Case cases[] = {
      {"a version-2 bank", "bank.fxb", Bank(2, 2, three), 2, three[2]},
      {"a program file", "single.fxp", ProgramRecord(1, single), 1, single},
      {"a bank of five values a program",
       "wide.fxb",
       Bank(2, 2, five),
       2,
       {five[2].name, {five[2].values[0], five[2].values[1], five[2].values[2]}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string screen = Start();
    ASSERT_FALSE(screen.empty()) << Diagnosis();
    // The menu's choice of a program is shown at the panel's next refresh.
    const auto choose = [&](int program) {
      const std::string before = ProgramDisplay();
      return ChooseInPrograms(program) &&
             WaitPatiently([&] { return ProgramDisplay() != before || Ended(); });
    };
    ASSERT_TRUE(choose(1)) << Diagnosis();

    const fs::path file = folder_ / c.file;
    std::ofstream(file, std::ios::binary) << c.content;
    const std::string before = ProgramDisplay();
    ASSERT_TRUE(ChooseInPrograms(4)) << Diagnosis();
    ASSERT_TRUE(AnswerFile("Select a patch or bank to import\\.\\.\\.", file)) << Diagnosis();
    ASSERT_TRUE(WaitPatiently([&] { return ProgramDisplay() != before || Ended(); })) << Diagnosis();
    ASSERT_FALSE(Ended()) << Diagnosis();

    // Seconds of blocks later.
    const ProgramValues plays = PluginsProgram();
    EXPECT_EQ(plays.name, c.plays.name);
    EXPECT_THAT(plays.values, testing::ElementsAreArray(c.plays.values));
    const std::string shown = ProgramDisplay();
    const std::vector<double> saved = SavedPorts(screen);
    ASSERT_EQ(saved.size(), 5u) << "the program, three parameters and the bypass";
    EXPECT_EQ(saved[0], c.program + 1);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(saved[1 + i], 100.0 * c.plays.values[i], 1e-4) << i;
    // The panel shows what the menu's choice of that program shows, once it has shown another.
    ASSERT_TRUE(choose(0)) << Diagnosis();
    ASSERT_TRUE(choose(c.program)) << Diagnosis();
    // The menu closes over the display, which is drawn again only after it has gone.
    EXPECT_TRUE(WaitPatiently([&] { return ProgramDisplay() == shown || Ended(); }) && !Ended())
        << "the panel showed another program";
    Stop();
  }
}

// A transfer that fails is told, never taken for done: a program or a bank exported onto a full disk, where
// nothing is left behind, and files that are no program of this plug-in, imported.
TEST_F(PluginPrograms, ATransferThatFailsTellsTheUserSo) {
  struct Case {
    const char* what;
    int steps;  // below the first program of the menu
    const char* dialog;
    fs::path file;
    const char* box;
  };
  const fs::path foreign = folder_ / "foreign.fxb", short_program = folder_ / "short.fxp";
  std::ofstream(foreign, std::ios::binary)
      << "not a bank at all, but long enough to be read as one" + std::string(200, 'x');
  std::ofstream(short_program, std::ios::binary)
      << ProgramRecord(1, {"Short", {0.5f, 0.5f, 0.5f}}).substr(0, 60);
  const Case cases[] = {
      {"a program onto a full disk", 5, "Select or name patch file to export to\\.\\.\\.",
       Disk() / "full.fxp", "Program export error"},
      {"a bank onto a full disk", 6, "Select or name bank file to export to\\.\\.\\.", Disk() / "full.fxb",
       "Program export error"},
      {"a file that is no bank", 4, "Select a patch or bank to import\\.\\.\\.", foreign,
       "Program import error"},
      {"a program file cut short", 4, "Select a patch or bank to import\\.\\.\\.", short_program,
       "Program import error"},
  };
  const std::string screen = Start();
  ASSERT_FALSE(screen.empty()) << Diagnosis();
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++shot;
    ASSERT_TRUE(ChooseInPrograms(c.steps)) << Diagnosis();
    ASSERT_TRUE(AnswerFile(c.dialog, c.file)) << Diagnosis();
    const std::string box = windows_->WaitForWindow("^" + std::string(c.box) + "$", [&] { return Ended(); });
    ASSERT_FALSE(box.empty()) << Diagnosis();
    Shot("transfer-" + std::to_string(shot));
    ASSERT_TRUE(windows_->Answer("^" + std::string(c.box) + "$", "Return", [&] { return Ended(); }))
        << Diagnosis();
  }
  EXPECT_TRUE(fs::is_empty(Disk())) << "a file was left on the full disk";
  ASSERT_FALSE(Ended()) << Diagnosis();
}

}  // namespace
