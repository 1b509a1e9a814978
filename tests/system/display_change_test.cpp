// A display change on the real program: a layout the screens cannot use ends the program, and the open
// song is offered for saving before it closes.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/base/log_reader.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::WaitPatiently;
using kd::test::WriteConfiguration;

TEST(ProgramDisplayChange, AnUnusableDisplayAsksToSaveTheSongBeforeTheProgramEnds) {
  struct Case {
    const char* answer;  // to the save question
    bool saved;
  };
  for (const Case& c : {Case{"Return", true}, Case{"n", false}}) {
    SCOPED_TRACE(c.answer);
    kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
    ASSERT_TRUE(server.Running());
    const fs::path folder = fs::temp_directory_path() / ("korvanda-display-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path song = folder / "song.kdl";
    fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", song, fs::copy_options::overwrite_existing);
    // An hour old: a save shows in its time.
    const fs::file_time_type before = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(song, before);
    const fs::path log = DataFolder() / "error_log.xml";
    auto logged = [&](const std::string& text) { return ReadFile(log).find(text); };
    fs::remove(log);  // the previous run's
    // No sound device is set up here: loading does not power on.
    WriteConfiguration("<CORE-AutoPowerOnLoad bool=\"0\"/>");

    Program program(server, {song.string()}, folder / "program.txt");
    ASSERT_GT(program.Pid(), 0);
    auto ended = [&] { return program.Ended(); };
    auto diagnosis = [&] { return program.Output() + ReadFile(log); };
    ASSERT_TRUE(WaitPatiently([&] { return logged("[GUI] READY") != std::string::npos || ended(); }))
        << diagnosis();
    ASSERT_FALSE(ended()) << diagnosis();

    // The only monitor shrinks below the narrowest that the screens accept.
    server.Output({"xrandr", "--setmonitor", "M1", "640/640x480/480+0+0", "screen"});
    kd::test::WindowAnswerer windows(server);
    ASSERT_TRUE(windows.Answer("^Invalid screen resolution$", "Return", ended)) << diagnosis();
    ASSERT_TRUE(windows.Answer("^Save confirmation$", c.answer, ended)) << diagnosis();
    EXPECT_EQ(program.Wait(), 0) << diagnosis();

    EXPECT_EQ(fs::last_write_time(song) != before, c.saved);
    if (c.saved) {
      EXPECT_LT(logged("[OK] SAVED DOCUMENT"), logged("[GUI] CLOSING DOCUMENT..."));
    }
    EXPECT_NE(logged("[OK] CLOSED DOCUMENT"), std::string::npos);
    const std::optional<kd::test::LogContents> contents = kd::test::ReadLogFile(log);
    ASSERT_TRUE(contents);
    for (const kd::test::LoggedItem& item : contents->items) EXPECT_NE(item.type, "ux-error") << item.text;
    ASSERT_FALSE(contents->items.empty());
    EXPECT_EQ(contents->items.back().text, "[LAUNCHER] [OK] EXIT COMPLETE");
    fs::remove_all(folder);
  }
}

}  // namespace
