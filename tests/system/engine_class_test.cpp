// The engine that the real program picks for a document follows the sound-card channels that its links use,
// not the master's size: output-only documents get output-only engines, a document that uses no channel
// gets the no-audio engine, and powering a document leaves the channels its file names as they were.
#include <unistd.h>

#include <gmock/gmock.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/platform/server_rigs.h"
#include "support/system/program_rig.h"
#include "support/system/song_builder.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

// A live file as a user's program would write it: the master, a tone generator and the links that feed the
// master's sound-card outputs `outputs` (0-based) from the tone; `channels` are the outputs the master opens.
kd::test::SongBuilder ToneSong(const std::string& master, const std::vector<int>& outputs,
                               const std::string& channels = {}) {
  kd::test::SongBuilder song("Test tone");
  song.Master(master).Outputs(channels).Module(10, kd::test::kToneModule, "Tone", 120, 60);
  for (int output : outputs) song.Link(0, output, 10, 0);
  return song.Timecode(3, 3600000).Panel("MO", 0, 0, 0).Panel("MI", 0, 0, 3).Panel("10", 0, 0, 6);
}

void WriteToneDocument(const fs::path& file, const std::string& master, const std::vector<int>& outputs,
                       const std::string& channels = {}) {
  ToneSong(master, outputs, channels).Write(file);
}

// The program on a private JACK dummy server with one document powered from the command line.
struct EngineClassOnJack : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(jack.Start());
    ASSERT_TRUE(server.Running());
    fs::create_directories(folder);
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
  }
  void TearDown() override { fs::remove_all(folder); }

  void Configure(const std::string& extra = "") {
    kd::test::WriteConfiguration(
        "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
        "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>" +
        extra);
  }
  std::string Logs() const {
    return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
  }
  // The 444 Hz tone on the engine's ports `first` and `second` (1-based), as another client records them.
  bool Sounds(int first, int second) {
    const fs::path taped = folder / "taped.wav";
    fs::remove(taped);
    kd::test::RecordOnJack(server, taped, {first, second});
    const auto tone = kd::test::ToneOfWave(taped, 48000.0);
    return tone && std::abs(tone->first - 444.0) < 4.0 && std::abs(tone->second - 444.0) < 4.0;
  }
  std::string Ports() { return server.Output({"jack_lsp"}); }
  // Starts the program powering `document` and waits for the tone on the engine's ports `first` and
  // `second`; by then the engine has counted two outputs and no input.
  void PowerUntilSounding(const fs::path& document, int first, int second,
                          std::unique_ptr<kd::test::Program>& program) {
    program = std::make_unique<kd::test::Program>(
        server, std::vector<std::string>{"-POWER", document.string()}, folder / "program.txt");
    ASSERT_GT(program->Pid(), 0);
    const auto ended = [&] { return program->Ended(); };
    ASSERT_TRUE(WaitPatiently([&] { return Sounds(first, second) || ended(); }))
        << program->Output() << Logs();
    ASSERT_FALSE(ended()) << program->Output() << Logs();
    const std::string logged = Logs();
    EXPECT_THAT(logged, testing::HasSubstr("[ENGINE] PHYSICAL: 0 INPUT(S) + 2 OUTPUT(S)"));
    EXPECT_THAT(logged, testing::Not(testing::ContainsRegex("PHYSICAL: [1-9][0-9]* INPUT")));
  }

  kd::test::JackServerRig jack;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder = fs::temp_directory_path() / ("korvanda-class-" + std::to_string(getpid()));
};

// A stereo master fed on both outputs and nothing from its inputs: the engine counts two outputs and no
// input, opens no input port, and the saved file keeps its own channels.
TEST_F(EngineClassOnJack, AStereoOutputDocumentOpensOnlyOutputsAndSavesItsOwnChannels) {
  Configure();
  const fs::path document = folder / "stereo.kdl";
  WriteToneDocument(document, "MASTMUSE", {0, 1}, "11");
  std::unique_ptr<kd::test::Program> program;
  ASSERT_NO_FATAL_FAILURE(PowerUntilSounding(document, 1, 2, program));
  EXPECT_THAT(Ports(), testing::Not(testing::HasSubstr("Korvanda:in_")));

  const auto saved_before = fs::last_write_time(document);
  ASSERT_TRUE(WaitPatiently([&] {
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, program->Pid(), "Korvanda"), {"ctrl+s"});
    return fs::last_write_time(document) != saved_before || program->Ended();
  })) << Logs();
  EXPECT_THAT(ReadFile(document),
              testing::HasSubstr("<connections inputs=\"00000000000000000000000000000000\" in_offset=\"0\" "
                                 "outputs=\"11000000000000000000000000000000\" out_offset=\"0\" />"));
  kill(program->Pid(), SIGTERM);
  EXPECT_EQ(program->Wait(), 0) << program->Output();
}

// An octo master with only its outputs 3 and 4 linked, and a file that names no channel: two outputs, the
// stereo engine, and the tone on the driver's outputs 3 and 4; with the fill flag on, the multichannel one.
TEST_F(EngineClassOnJack, AnOctoMasterOnTwoOutputsGetsTheEngineItsChannelsNeed) {
  const fs::path document = folder / "octo.kdl";
  WriteToneDocument(document, "OCTOMUSE", {2, 3});
  for (const bool fill : {false, true}) {
    SCOPED_TRACE(fill ? "fill" : "no fill");
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    Configure(fill ? "<ASIO-OpenFillChans bool=\"1\"/>" : "");
    std::unique_ptr<kd::test::Program> program;
    ASSERT_NO_FATAL_FAILURE(PowerUntilSounding(document, 3, 4, program));
    const std::string logged = Logs();
    EXPECT_THAT(logged, testing::HasSubstr(fill ? "[ASIO-TC] ENGINE STARTED" : "[ASIO-TL] ENGINE STARTED"));
    EXPECT_THAT(logged, testing::Not(testing::HasSubstr(fill ? "[ASIO-TL]" : "[ASIO-TC]")));
    EXPECT_THAT(logged, testing::Not(testing::HasSubstr("INCORRECT AUDIO CHANNEL MAPPING")));
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Wait(), 0) << program->Output();
  }
}

// A document whose links reach no sound-card channel: the no-audio engine is made and opens nothing on the
// server, and power stops at the patch with nothing to run, as the user is told.
TEST_F(EngineClassOnJack, ADocumentThatUsesNoChannelGetsTheNoAudioEngine) {
  Configure();
  const fs::path document = folder / "silent.kdl";
  WriteToneDocument(document, "OCTOMUSE", {});
  kd::test::Program program(server, {"-POWER", document.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  kd::test::WindowAnswerer windows(server, program.Pid());
  ASSERT_TRUE(windows.Answer("^No-audio patch$", "Return", ended)) << program.Output() << Logs();
  // The warning is logged once the message is answered.
  ASSERT_TRUE(WaitPatiently([&] { return Logs().find("NO-AUDIO PATCH") != std::string::npos || ended(); }))
      << Logs();
  const std::string logged = Logs();
  EXPECT_THAT(logged, testing::HasSubstr("[NOA] THREAD CREATED"));
  EXPECT_THAT(logged, testing::HasSubstr("NO-AUDIO PATCH"));
  EXPECT_THAT(logged, testing::Not(testing::HasSubstr("[ENGINE] PHYSICAL")));
  EXPECT_THAT(logged, testing::Not(testing::ContainsRegex("\\[ASIO-T[LC]\\]")));
  EXPECT_THAT(Ports(), testing::Not(testing::HasSubstr("Korvanda:")));
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
}

// The output-only device engines of both families on a private PulseAudio with null sinks, each preferred
// for the class that its document needs: a stereo document for the stereo engines, a four-output one for
// the multichannel engines, on one four-channel sink (single device) or on two stereo sinks (one device a
// pair). No input device is configured.
struct OutputEngine {
  const char* name;
  const char* tag;         // of its log lines
  const char* preference;  // the configuration key that prefers it
  int outputs;             // 2 or 4
  bool multi;              // one device a pair
};

constexpr OutputEngine kMMEOutputEngines[] = {
    {"Rudid-odavuv Ovirid OVI", "[MME-LWP]", "MME-PrefNISO", 2, false},
    {"Rudovura Zoraruviv IDU", "[MME-FP]", "MME-PrefNISO", 2, false},
    {"Rovi Reradi VAZ", "[MME-AP]", "MME-PrefNISO", 2, false},
    {"Vavadur Erezad AZO (single)", "[MME-CP]", "SMME-PrefNIMO", 4, false},
    {"Zevez Uzur EDU (single)", "[MME-RF]", "SMME-PrefNIMO", 4, false},
    {"Dade Deriv MME (multi)", "[MME-FA]", "MME-PrefNIMO", 4, true},
    {"Vovezozu Rodevud IRO (multi)", "[MME-FB]", "MME-PrefNIMO", 4, true},
};
constexpr OutputEngine kDXOutputEngines[] = {
    {"Rireza VA", "[DX-EDL]", "DX-PrefNISO", 2, false},
    {"Voraziz ER", "[DX-EXL]", "DX-PrefNISO", 2, false},
    {"Vuzud UZ", "[DX-HD]", "DX-PrefNISO", 2, false},
    {"Vodo VE (single)", "[DX-EDC]", "SDX-PrefNIMO", 4, false},
    {"Vavuvo RO (single)", "[DX-EXC]", "SDX-PrefNIMO", 4, false},
    {"Vodo VE (multi)", "[DX-EDM]", "DX-PrefNIMO", 4, true},
    {"Vavuvo RO (multi)", "[DX-EXM]", "DX-PrefNIMO", 4, true},
};

class EngineClassOnPulse : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The device lists put the server's default first, then the sinks by their descriptions: "Null Output"
  // (the stereo sink c), "Quad", "Second".
  void PlaysWhole(bool mme, const OutputEngine& engine) {
    SCOPED_TRACE(engine.name);
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    const fs::path document = folder / "outputs.kdl";
    if (engine.outputs == 2) {
      WriteToneDocument(document, "MASTMUSE", {0, 1});
    } else {
      WriteToneDocument(document, "QUADMUSE", {0, 1, 2, 3});
    }
    std::string devices;
    if (mme) {
      devices = "<CORE-PrefDriverType uint=\"0\"/><MME-PrefWEST uint=\"" + std::to_string(engine.multi) +
                "\"/><SMME-woDeviceID id=\"" + (engine.outputs == 2 ? "1" : "2") +
                "\"/><SMME-wiDeviceID id=\"none\"/><MME-woDeviceIDMap><MME-device id=\"1\"/>"
                "<MME-device id=\"3\"/></MME-woDeviceIDMap>";
    } else {
      devices = "<CORE-PrefDriverType uint=\"1\"/><DX-PrefWEST uint=\"" + std::to_string(engine.multi) +
                "\"/><SDX-woDeviceName string=\"" + (engine.outputs == 2 ? "Null Output" : "Quad") +
                "\"/><SDX-wiDeviceName string=\"none\"/><DX-woDeviceNameMap><DX-device string=\"Null "
                "Output\"/><DX-device string=\"Second\"/></DX-woDeviceNameMap>";
    }
    kd::test::WriteConfiguration(devices + "<" + engine.preference + " string=\"" + engine.name +
                                 "\"/><GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations "
                                 "bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>");
    const bool single_wide = engine.outputs == 4 && !engine.multi;
    kd::test::Tape tape(server, folder / "tape.raw", single_wide ? "q.monitor" : "c.monitor");
    std::optional<kd::test::Tape> second;
    if (engine.multi) second.emplace(server, folder / "second.raw", "d.monitor");
    kd::test::Program program(server, {"-POWER", document.string()}, folder / "program.txt");
    ASSERT_GT(program.Pid(), 0);
    const auto ended = [&] { return program.Ended(); };
    const auto logs = [&] {
      return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
    };
    // Twenty seconds of the tone without a break, on every device that the engine plays. A machine under
    // load may still make the engine count a late block (the rigs allow a dropped block, see ToneOf): what
    // is heard is what this checks.
    ASSERT_TRUE(WaitPatiently([&] {
      return (tape.LongestSoundSeconds() >= 20.0 && (!second || second->LongestSoundSeconds() >= 20.0)) ||
             ended();
    })) << program.Output()
        << logs() << tape.LongestSoundSeconds();
    ASSERT_FALSE(ended()) << program.Output() << logs();
    for (const kd::test::Tape* taped : {&tape, second ? &*second : nullptr}) {
      if (!taped) continue;
      const auto tone = taped->Tone();
      ASSERT_TRUE(tone);
      EXPECT_NEAR(tone->first, 444.0, 4.0);
      EXPECT_NEAR(tone->second, 444.0, 4.0);
    }
    const std::string logged = logs();
    EXPECT_THAT(logged, testing::HasSubstr("[ENGINE] PHYSICAL: 0 INPUT(S) + " +
                                           std::to_string(engine.outputs) + " OUTPUT(S)"));
    EXPECT_THAT(logged, testing::HasSubstr(std::string(engine.tag) + " ENGINE STARTED"));
    EXPECT_THAT(logged, testing::Not(testing::HasSubstr("INCORRECT AUDIO CHANNEL MAPPING")));
    EXPECT_THAT(logged, testing::Not(testing::HasSubstr("ux-error")));
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    const std::string stopped = logs();
    EXPECT_THAT(stopped, testing::HasSubstr(std::string(engine.tag) + " ENGINE THREAD EXIT"));
    EXPECT_THAT(stopped, testing::Not(testing::HasSubstr("ux-error")));
  }

  kd::test::PulseServerRig sound{{
      "module-null-sink sink_name=q channels=4 norewinds=1 sink_properties=device.description=Quad",
      "module-null-sink sink_name=d norewinds=1 sink_properties=device.description=Second",
  }};
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  fs::path folder = fs::temp_directory_path() / ("korvanda-outputs-" + std::to_string(getpid()));
};

// Each engine its own test, so that the engines play side by side: each needs twenty seconds of the tone.
struct FamilyEngine {
  bool mme;
  OutputEngine engine;
};
void PrintTo(const FamilyEngine& family, std::ostream* out) { *out << family.engine.name; }

std::vector<FamilyEngine> Family(bool mme) {
  std::vector<FamilyEngine> family;
  for (const OutputEngine& engine : mme ? std::span(kMMEOutputEngines) : std::span(kDXOutputEngines))
    family.push_back({mme, engine});
  return family;
}

// The engine's log tag as the test's name: "[MME-LWP]" is MME_LWP.
std::string TagName(const testing::TestParamInfo<FamilyEngine>& info) {
  std::string name;
  for (const char c : std::string_view(info.param.engine.tag))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') name += c == '-' ? '_' : c;
  return name;
}

class EveryOutputOnlyEngine : public EngineClassOnPulse, public testing::WithParamInterface<FamilyEngine> {};

TEST_P(EveryOutputOnlyEngine, PlaysAnOutputDocumentWhole) { PlaysWhole(GetParam().mme, GetParam().engine); }

INSTANTIATE_TEST_SUITE_P(MME, EveryOutputOnlyEngine, testing::ValuesIn(Family(true)), TagName);
INSTANTIATE_TEST_SUITE_P(DirectSound, EveryOutputOnlyEngine, testing::ValuesIn(Family(false)), TagName);

}  // namespace

namespace {

// "Ruredov IR (single)" on the four-channel sink, with a stereo tone at the master and the master's inputs
// read, with the dedicated monitor on the first pair and without it: twenty seconds of the tone without a
// gap.
TEST_F(EngineClassOnPulse, TheTwoBlockDuplexEngineRunsWholeWithAndWithoutTheDedicatedMonitor) {
  for (const bool monitor : {true, false}) {
    SCOPED_TRACE(monitor ? "dedicated monitor" : "no monitor");
    fs::remove(DataFolder() / "error_log.xml");
    fs::remove(DataFolder() / "dsp_log.xml");
    const fs::path document = folder / "duplex.kdl";
    {
      // The tone on outputs 1 and 2; four pans read inputs 1 to 4, so that the document is a multichannel
      // duplex one.
      kd::test::SongBuilder song = ToneSong("QUADMUSE", {0, 1});
      for (int pan = 0; pan < 4; ++pan)
        song.Module(11 + pan, kd::test::kPanModule, "Pan", 260, 40 + 100 * pan);
      for (int pan = 0; pan < 4; ++pan) song.Link(11 + pan, 0, 0, pan);
      song.Write(document);
    }
    kd::test::WriteConfiguration(
        std::string("<CORE-PrefDriverType uint=\"1\"/><DX-PrefWEST uint=\"0\"/>"
                    "<SDX-woDeviceName string=\"Quad\"/><SDX-wiDeviceName string=\"Monitor of Quad\"/>"
                    "<SDX-PrefMIMO string=\"Ruredov IR (single)\"/>") +
        (monitor ? "<MON-MonitorMode uint=\"0\"/><MON-DedicatedBaseChan uint=\"0\"/>"
                   "<MON-DedicatedChanCount uint=\"2\"/>"
                 : "<MON-MonitorMode uint=\"1\"/>") +
        "<GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<GUI-DisableLoadConfirmations bool=\"1\"/>");
    kd::test::Tape tape(server, folder / "tape.raw", "q.monitor");
    kd::test::Program program(server, {"-POWER", document.string()}, folder / "program.txt");
    ASSERT_GT(program.Pid(), 0);
    const auto logs = [&] {
      return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml");
    };
    ASSERT_TRUE(WaitPatiently([&] { return tape.LongestSoundSeconds() >= 20.0 || program.Ended(); }))
        << program.Output() << logs() << tape.LongestSoundSeconds();
    ASSERT_FALSE(program.Ended()) << program.Output() << logs();
    const std::string logged = logs();
    EXPECT_THAT(logged, testing::HasSubstr("[DX-HO] ENGINE STARTED"));
    EXPECT_THAT(logged, testing::Not(testing::HasSubstr("ux-error")));
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
  }
}

}  // namespace
