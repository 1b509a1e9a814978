// What the real program asks around a song: the file to open at start (-PROMPT), whether to save the song
// when a display change ends the program, and nothing when a request from outside ends it.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/base/log_reader.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;
using kd::test::WriteConfiguration;

const std::string kOpenDialog = "^Select Korvanda document to open\\.\\.\\.$";

// A folder of the test's own with a copy of the demo as "song.kdl"; the previous run's logs are gone.
fs::path SongFolder(const char* name) {
  const fs::path folder = fs::temp_directory_path() / (name + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", folder / "song.kdl",
                fs::copy_options::overwrite_existing);
  fs::remove(DataFolder() / "error_log.xml");
  return folder;
}

// Where a text first stands in the general log.
size_t Logged(const std::string& text) { return ReadFile(DataFolder() / "error_log.xml").find(text); }

// What the program printed and logged, to tell why a step failed.
std::string Diagnosis(Program& program) {
  return program.Output() + ReadFile(DataFolder() / "error_log.xml");
}

// The general log of a program that has ended: nothing the user was shown went wrong but the error expected
// (a part of its text, if any), and the exit was whole.
void ExpectCleanLog(const std::string& expected_error = {}) {
  const std::optional<kd::test::LogContents> contents = kd::test::ReadLogFile(DataFolder() / "error_log.xml");
  ASSERT_TRUE(contents);
  for (const kd::test::LoggedItem& item : contents->items) {
    if (item.type == "ux-error" &&
        (expected_error.empty() || item.text.find(expected_error) == std::string::npos))
      ADD_FAILURE() << item.text;
  }
  ASSERT_FALSE(contents->items.empty());
  EXPECT_EQ(contents->items.back().text, "[LAUNCHER] [OK] EXIT COMPLETE");
}

TEST(ProgramQuestions, PromptLoadsTheFileTypedInTheOpenDialogInTheModesAsked) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = SongFolder("korvanda-prompt-");
  const fs::path song = folder / "song.kdl";
  // No sound device is set up here: loading does not power on, and quitting asks nothing.
  WriteConfiguration("<CORE-AutoPowerOnLoad bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");

  Program program(server, {"-EDIT", "-PROMPT", "-PERF"}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  auto ended = [&] { return program.Ended(); };
  kd::test::WindowAnswerer windows(server);
  ASSERT_FALSE(windows.WaitForWindow(kOpenDialog, ended).empty()) << Diagnosis(program);
  EXPECT_EQ(Logged("LOADING DOCUMENT"), std::string::npos) << "nothing loads while the dialog asks";
  ASSERT_TRUE(windows.Answer(kOpenDialog, song.string(), "Return", ended)) << Diagnosis(program);

  // The song loads, then the switches take effect: performance mode, and the screens in place of the main
  // window.
  ASSERT_TRUE(WaitPatiently([&] {
    return Logged("[CORE] PERFORM MODE: ON") != std::string::npos || ended();
  })) << Diagnosis(program);
  EXPECT_LT(Logged("[LAUNCHER] OPENING " + song.string()), Logged("[CORE] PERFORM MODE: ON"));
  // The window system gets the caption once the program has gone back to its loop.
  EXPECT_TRUE(WaitPatiently([&] {
    return !server.Output({"xdotool", "search", "--name", "^Korvanda - Test tone - song\\.kdl$"}).empty();
  })) << "the main window's caption names the song";
  EXPECT_TRUE(WaitPatiently([&] {
    return !kd::test::VisibleWindow(server, 0, "^Screen Container$").empty() &&
           kd::test::NoWindowShown(server, 0, "song\\.kdl");
  })) << "edit mode shows the screens and hides the main window";

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << Diagnosis(program);
  ExpectCleanLog();
  fs::remove_all(folder);
}

TEST(ProgramQuestions, AnUnusableDisplayAsksToSaveTheSongBeforeTheProgramEnds) {
  struct Answer {
    const char* title;
    const char* keys;
  };
  const Answer invalid{"^Invalid screen resolution$", "Return"};
  const Answer yes{"^Save confirmation$", "Return"}, no{"^Save confirmation$", "n"};
  struct Case {
    const char* name;
    bool unwritable;  // the song's folder is gone when it is saved
    std::vector<Answer> answers;
    bool saved;
  };
  // A save that fails leaves the song unsaved, so the question comes again (it has no Cancel: the program
  // ends either way).
  const Case cases[] = {{"yes", false, {invalid, yes}, true},
                        {"no", false, {invalid, no}, false},
                        {"failed save", true, {invalid, yes, {"^Unexpected error$", "Return"}, no}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
    ASSERT_TRUE(server.Running());
    const fs::path folder = SongFolder("korvanda-display-");
    const fs::path song = folder / "songs" / "song.kdl";
    fs::create_directories(song.parent_path());
    fs::rename(folder / "song.kdl", song);
    // An hour old: a save shows in its time.
    const fs::file_time_type before = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(song, before);
    // No sound device is set up here: loading does not power on.
    WriteConfiguration("<CORE-AutoPowerOnLoad bool=\"0\"/>");

    Program program(server, {song.string()}, folder / "program.txt");
    ASSERT_GT(program.Pid(), 0);
    auto ended = [&] { return program.Ended(); };
    ASSERT_TRUE(WaitReady(program)) << Diagnosis(program);
    if (c.unwritable) fs::remove_all(song.parent_path());

    // The only monitor shrinks below the narrowest that the screens accept.
    server.Output({"xrandr", "--setmonitor", "M1", "640/640x480/480+0+0", "screen"});
    kd::test::WindowAnswerer windows(server);
    for (const Answer& answer : c.answers)
      ASSERT_TRUE(windows.Answer(answer.title, answer.keys, ended)) << answer.title << Diagnosis(program);
    EXPECT_EQ(program.Wait(), 0) << Diagnosis(program);

    EXPECT_EQ(fs::exists(song) && fs::last_write_time(song) != before, c.saved);
    if (c.saved) {
      EXPECT_LT(Logged("[OK] SAVED DOCUMENT"), Logged("[GUI] CLOSING DOCUMENT..."));
    }
    EXPECT_NE(Logged("[OK] CLOSED DOCUMENT"), std::string::npos);
    if (c.unwritable) {
      EXPECT_NE(Logged("SAVING DOCUMENT {$GUI055}"), std::string::npos);
    }
    ExpectCleanLog(c.unwritable ? "SAVING DOCUMENT {$GUI055}" : "");
    fs::remove_all(folder);
  }
}

// Asked to end from outside, the program ends whatever it shows, asking nothing: the box that is up goes,
// the song on disk stays as it is, and the configuration is saved.
TEST(ProgramQuestions, TheEndSignalEndsTheProgramWhateverIsUpWithoutAQuestion) {
  enum class Up { NOTHING, SAVE_QUESTION, WELCOME };
  struct Case {
    const char* name;
    Up up;
  };
  const Case cases[] = {
      {"nothing", Up::NOTHING}, {"the save question", Up::SAVE_QUESTION}, {"the first launch", Up::WELCOME}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
    ASSERT_TRUE(server.Running());
    const fs::path folder = SongFolder("korvanda-ended-");
    const fs::path song = folder / "song.kdl";
    const std::string content = ReadFile(song);
    if (c.up == Up::WELCOME) {
      kd::test::EmptyUserFolder();
    } else {
      // No sound device is set up here: loading does not power on. Saving is asked for.
      WriteConfiguration("<CORE-AutoPowerOnLoad bool=\"0\"/>");
    }

    Program program(server, {song.string()}, folder / "program.txt", kd::test::ProgramPath(),
                    {"VST_PATH=" + folder.string()});
    ASSERT_GT(program.Pid(), 0);
    auto ended = [&] { return program.Ended(); };
    kd::test::WindowAnswerer windows(server, program.Pid());
    if (c.up == Up::WELCOME) {
      ASSERT_FALSE(windows.WaitForWindow("^Korvanda - First Launch$", ended).empty()) << Diagnosis(program);
    } else {
      ASSERT_TRUE(WaitReady(program)) << Diagnosis(program);
    }
    if (c.up == Up::SAVE_QUESTION) {
      // File > Open first asks whether to save the song.
      ASSERT_TRUE(WaitPatiently([&] {
        if (!kd::test::VisibleWindow(server, 0, "^Save confirmation$").empty()) return true;
        kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "^Korvanda"), {"ctrl+o"});
        return ended();
      })) << Diagnosis(program);
      ASSERT_FALSE(ended()) << Diagnosis(program);
    }

    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << Diagnosis(program);
    EXPECT_EQ(ReadFile(song), content);
    EXPECT_NE(Logged("[LAUNCHER] [OK] CONFIGURATION SAVED"), std::string::npos) << Diagnosis(program);
    EXPECT_TRUE(fs::exists(kd::test::ConfigurationFile()));
    if (c.up != Up::WELCOME) {
      EXPECT_NE(Logged("[OK] CLOSED DOCUMENT"), std::string::npos);
    }
    ExpectCleanLog();
    fs::remove_all(folder);
  }
}

}  // namespace
