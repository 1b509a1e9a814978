// The real program under a private X server and a private home: start, a second instance, a clean quit.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/app_launcher.h"
#include "base/base64.h"
#include "support/base/log_reader.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::Tape;
using kd::test::WaitPatiently;
using kd::test::WriteConfiguration;

TEST(Program, StartsAloneAndQuitsWithCleanLogs) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-system-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path log = DataFolder() / "error_log.xml";
  WriteConfiguration("");

  Program first(server, {}, folder / "first.txt");
  ASSERT_GT(first.Pid(), 0);
  ASSERT_TRUE(WaitReady(first)) << first.Output();

  // A second start in the same home says so and ends with 0, leaving the first alone.
  Program second(server, {}, folder / "second.txt");
  ASSERT_GT(second.Pid(), 0);
  // Its box is answered with Return, as a user would.
  kd::test::WindowAnswerer windows(server, second.Pid());
  ASSERT_TRUE(windows.Answer("^Korvanda$", "Return", [&] { return second.Ended(); })) << second.Output();
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_THAT(second.Output(), testing::HasSubstr("Already running"));

  // Asked to end from outside, the program goes through its ordered exit.
  kill(first.Pid(), SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  for (int index = 0; index < 4; ++index) {
    const std::optional<kd::test::LogContents> contents = kd::test::ReadLogFile(
        DataFolder() / (const char*[]){"error_log.xml", "dio_log.xml", "dsp_log.xml", "midi_log.xml"}[index]);
    ASSERT_TRUE(contents) << index;
    if (index != 0) continue;
    // Nothing the user would have been shown went wrong.
    for (const kd::test::LoggedItem& item : contents->items) EXPECT_NE(item.type, "ux-error") << item.text;
    ASSERT_FALSE(contents->items.empty());
    EXPECT_EQ(contents->items.back().text, "[LAUNCHER] [OK] EXIT COMPLETE");
  }
  EXPECT_TRUE(fs::exists(DataFolder().parent_path() / "config" / "KD_config.xml"));
  fs::remove_all(folder);
}

// A configuration written before the MIDI records had all their attributes is read without a word about
// them; a value that is there and cannot be read is the one warning.
TEST(Program, WarnsOnlyForConfigurationRecordsItCouldNotRead) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-records-" + std::to_string(getpid()));
  fs::create_directories(folder);
  kd::test::EmptyUserFolder();
  const fs::path log = DataFolder() / "error_log.xml";
  WriteConfiguration(
      "<MIDI-moDeviceMap><MIDI-device name=\"Synth\"/><MIDI-device name=\"Lights\" "
      "active_sense=\"maybe\"/></MIDI-moDeviceMap>"
      "<MIDI-miDeviceMap><MIDI-device name=\"Keys\" active_sense=\"1\"/></MIDI-miDeviceMap>"
      "<MIDI-InputFilters><MIDI-GlobalInputFilter active=\"1\" filters=\"00010001\"/>"
      "<MIDI-DeviceInputFilters><MIDI-DeviceInputFilter filters=\"1\"/></MIDI-DeviceInputFilters>"
      "</MIDI-InputFilters>");
  Program program(server, {}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  ASSERT_TRUE(WaitReady(program)) << program.Output();
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  const std::optional<kd::test::LogContents> contents = kd::test::ReadLogFile(log);
  ASSERT_TRUE(contents);
  std::vector<std::string> unreadable;
  for (const kd::test::LoggedItem& item : contents->items) {
    if (item.text.find("UNREADABLE") != std::string::npos) unreadable.push_back(item.text);
  }
  EXPECT_THAT(unreadable, testing::ElementsAre(testing::EndsWith(
                              "CONFIGURATION ENTRY UNREADABLE, DEFAULT KEPT: MIDI-moDeviceMap 1")));
  fs::remove_all(folder);
}

// On a screen narrower than the program can use, the start says why in a box of its own and ends there.
TEST(Program, ATooSmallScreenIsToldAndEndsTheStart) {
  kd::test::XServer server({.screen = {640, 480}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-narrow-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path log = DataFolder() / "error_log.xml";
  fs::remove(log);
  WriteConfiguration("");

  Program program(server, {}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  kd::test::WindowAnswerer windows(server);
  ASSERT_TRUE(windows.Answer("^Screen Resolution Problem$", "Return", [&] { return program.Ended(); }))
      << program.Output() << ReadFile(log);
  EXPECT_EQ(program.Wait(), 1) << program.Output();
  const std::string logged = ReadFile(log);
  EXPECT_THAT(logged, testing::HasSubstr("SCREENS..."));
  EXPECT_THAT(logged, testing::Not(testing::HasSubstr("[OK] VALID SCREEN RESOLUTION(S)")));
  EXPECT_THAT(logged, testing::Not(testing::HasSubstr("[OK] MAIN WINDOW DISPLAYED")));
  fs::remove_all(folder);
}

// The demo is opened and powered from the command line, its tone reaches the sound server, it is saved
// with the keyboard shortcut and the program quits cleanly.
TEST(Program, PlaysTheDemoSavesItAndQuits) {
  kd::test::PulseServerRig sound;
  ASSERT_TRUE(sound.Start());
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-demo-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path demo = folder / "demo.kdl";
  fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", demo);
  const fs::path log = DataFolder() / "error_log.xml";
  // The first devices the server lists, as the automatic configuration would choose them.
  WriteConfiguration("<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/>");

  Tape tape(server, folder / "tape.raw");
  Program program(server, {"-POWER", demo.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitPatiently([&] { return (tone = tape.Tone()).has_value() || program.Ended(); }))
      << program.Output() << ReadFile(log);
  ASSERT_TRUE(tone) << program.Output() << ReadFile(log);
  // 444 Hz on both sides (the server's resampling may smear a crossing or two).
  EXPECT_NEAR(tone->first, 444.0, 4.0);
  EXPECT_NEAR(tone->second, 444.0, 4.0);

  const auto saved_before = fs::last_write_time(demo);
  ASSERT_TRUE(WaitPatiently([&] {
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "Korvanda"), {"ctrl+s"});
    return fs::last_write_time(demo) != saved_before;
  })) << ReadFile(log);
  const std::string saved = ReadFile(demo);
  EXPECT_THAT(saved, testing::HasSubstr("cname=\"SINTESTGEN1\""));
  EXPECT_THAT(saved,
              testing::HasSubstr("<patch-link src_uid=\"0\" spin=\"1\" dest_uid=\"10\" dpin=\"0\" />"));

  // Asked to end from outside with a document open, the program ends without asking: the demo stays as it
  // was saved.
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  EXPECT_EQ(ReadFile(demo), saved);
  const std::optional<kd::test::LogContents> contents = kd::test::ReadLogFile(log);
  ASSERT_TRUE(contents);
  for (const kd::test::LoggedItem& item : contents->items) EXPECT_NE(item.type, "ux-error") << item.text;
  // While it played, every request found its server and no log lost an entry.
  for (const char* name : {"error_log.xml", "dsp_log.xml"}) {
    const std::string text = ReadFile(DataFolder() / name);
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("NOT SERVED"))) << name;
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("LOG QUEUE FULL"))) << name;
  }
  fs::remove_all(folder);
}

// A live-set of three songs opens from the command line: its first song plays, the caption names the set,
// and the set (not its song) enters the recent files.
TEST(Program, OpensALiveSetAndPlaysItsFirstSong) {
  kd::test::PulseServerRig sound;
  ASSERT_TRUE(sound.Start());
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-liveset-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path demo = kd::test::ExamplesFolder() / "demo.kdl";
  std::string files;
  for (const char* song : {"one.kdl", "two.kdl", "three.kdl"}) {
    fs::copy_file(demo, folder / song);
    std::string encoded;
    ASSERT_EQ(Base64EncodeText((folder / song).string(), encoded), 0);
    files += "<live-file base64=\"" + encoded + "\"/>";
  }
  const fs::path set = folder / "show.kds";
  std::ofstream(set) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDS-document version=\"1\"><live-files>"
                     << files << "</live-files><mappings mode=\"0\"/></KDS-document>";
  const fs::path log = DataFolder() / "error_log.xml";
  // Asked to end, the program then quits without a question, saving nothing.
  WriteConfiguration(
      "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");

  Tape tape(server, folder / "tape.raw");
  Program program(server, {"-POWER", set.string()}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  std::optional<std::pair<double, double>> tone;
  ASSERT_TRUE(WaitPatiently([&] { return (tone = tape.Tone()).has_value() || program.Ended(); }))
      << program.Output() << ReadFile(log);
  ASSERT_TRUE(tone) << program.Output() << ReadFile(log);
  EXPECT_TRUE(WaitPatiently([&] {
    return !kd::test::VisibleWindow(server, program.Pid(), "one.kdl \\(show.kds\\)").empty();
  })) << ReadFile(log);
  // The log is written behind the program's work: its line may come after the song is heard.
  EXPECT_TRUE(WaitPatiently([&] {
    return ReadFile(log).find("[OK] LOADED DOCUMENT SET") != std::string::npos;
  })) << ReadFile(log);

  // Live > Live-set manager opens on the set; Escape cancels it and the song plays on.
  EXPECT_TRUE(WaitPatiently([&] {
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "show.kds\\)"), {"ctrl+l"});
    return !kd::test::VisibleWindow(server, 0, "Live-set Manager - show.kds").empty();
  })) << ReadFile(log);
  EXPECT_TRUE(WaitPatiently([&] {
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, 0, "Live-set Manager - show.kds"), {"Escape"});
    return kd::test::NoWindowShown(server, 0, "Live-set Manager");
  })) << ReadFile(log);
  EXPECT_TRUE(WaitPatiently([&] { return tape.Tone().has_value(); }));

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  const std::string configuration = ReadFile(DataFolder().parent_path() / "config" / "KD_config.xml");
  EXPECT_THAT(configuration, testing::HasSubstr("show.kds"));
  EXPECT_THAT(configuration, testing::Not(testing::HasSubstr("one.kdl")));
  fs::remove_all(folder);
}

TEST(Program, CommandLine) {
  const CommandLine line = TZN_AppLauncher::ParseCommandLine(
      {"-POWER", "/shows/Tour.KDL", "-PERF", "-START", "-EDIT", "-PROMPT", "x"});
  EXPECT_EQ(line.file, "/shows/Tour.KDL");
  EXPECT_TRUE(line.power && line.perform && line.start && line.edit && line.prompt);
  EXPECT_THAT(line.ignored, testing::ElementsAre("x"));
  for (const char* file : {"a.kds", "b.znl", "c.ZNS"})
    EXPECT_EQ(TZN_AppLauncher::ParseCommandLine({file}).file, file);
  EXPECT_FALSE(TZN_AppLauncher::ParseCommandLine({"-power"}).power);  // switches are written in capitals
}

}  // namespace
