// -PROMPT on the real program: the open dialog asks for the file at start, the file typed there is loaded,
// and the other switches act on it as on a file named on the command line.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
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

TEST(ProgramPrompt, LoadsTheFileTypedInTheOpenDialogInTheModesAsked) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = fs::temp_directory_path() / ("korvanda-prompt-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path song = folder / "song.kdl";
  fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", song, fs::copy_options::overwrite_existing);
  const fs::path log = DataFolder() / "error_log.xml";
  auto logged = [&](const std::string& text) { return ReadFile(log).find(text); };
  // No sound device is set up here: loading does not power on, and quitting asks nothing.
  WriteConfiguration("<CORE-AutoPowerOnLoad bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");

  Program program(server, {"-EDIT", "-PROMPT", "-PERF"}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  auto ended = [&] { return program.Ended(); };
  auto diagnosis = [&] { return program.Output() + ReadFile(log); };
  kd::test::WindowAnswerer windows(server);
  const std::string dialog = windows.WaitForWindow("^Select Korvanda document to open\\.\\.\\.$", ended);
  ASSERT_FALSE(dialog.empty()) << diagnosis();
  EXPECT_EQ(logged("LOADING DOCUMENT"), std::string::npos) << "nothing loads while the dialog asks";
  ASSERT_TRUE(windows.Answer("^Select Korvanda document to open\\.\\.\\.$", song.string(), "Return", ended))
      << diagnosis();

  // The song loads, then the switches take effect: performance mode, and the screens in place of the main
  // window.
  ASSERT_TRUE(WaitPatiently([&] { return logged("[CORE] PERFORM MODE: ON") != std::string::npos || ended(); }))
      << diagnosis();
  EXPECT_LT(logged("[LAUNCHER] OPENING " + song.string()), logged("[CORE] PERFORM MODE: ON"));
  EXPECT_EQ(server.Run({"xdotool", "search", "--name", "^Korvanda - Test tone - song\\.kdl$"}), 0)
      << "the main window's caption names the song";
  EXPECT_TRUE(WaitPatiently([&] {
    return server.Run({"xdotool", "search", "--onlyvisible", "--name", "^Screen Container$"}) == 0 &&
           server.Run({"xdotool", "search", "--onlyvisible", "--name", "song\\.kdl"}) != 0;
  })) << "edit mode shows the screens and hides the main window";

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << diagnosis();
  const std::optional<kd::test::LogContents> contents = kd::test::ReadLogFile(log);
  ASSERT_TRUE(contents);
  for (const kd::test::LoggedItem& item : contents->items) EXPECT_NE(item.type, "ux-error") << item.text;
  ASSERT_FALSE(contents->items.empty());
  EXPECT_EQ(contents->items.back().text, "[LAUNCHER] [OK] EXIT COMPLETE");
  fs::remove_all(folder);
}

}  // namespace
