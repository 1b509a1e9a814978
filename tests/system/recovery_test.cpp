// The real program after an error that no command catches: the recovery console comes, the live file it
// saves under its crash name opens again as it was, Continue goes on playing, Terminate ends the program
// and says so in its exit code.
#include <gmock/gmock.h>

#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_launcher.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::Program;
using kd::test::ReadFile;
using kd::test::Tape;
using kd::test::WaitPatiently;

constexpr const char* kConsole = "Korvanda - Unexpected error";

class Recovery : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sound.Start());
    ASSERT_TRUE(server.Running());
    fs::create_directories(folder);
    fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", show);
    // The first devices the server lists; the exit asks nothing.
    kd::test::WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>");
  }
  void TearDown() override { fs::remove_all(folder); }

  // Whether a new recording of the server's output carries the demo's tone.
  bool Plays(Program& program, const std::string& name) {
    Tape tape(server, folder / name);
    std::optional<std::pair<double, double>> tone;
    if (!WaitPatiently([&] { return (tone = tape.Tone()).has_value() || program.Ended(); })) return false;
    return tone && std::abs(tone->first - 444.0) < 4.0;
  }
  // Sends keys to the program's main window once it is active.
  void Keys(const Program& program, const std::vector<std::string>& keys) {
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "^Korvanda -.*\\.kdl"), keys);
  }
  bool ConsoleShown() { return server.Run({"xdotool", "search", "--onlyvisible", "--name", kConsole}) == 0; }
  // Presses until `done`, pressing again only once the program has had its time to answer the last press:
  // keys queued behind keys that it has not yet taken would reach whatever window the first ones bring.
  static bool PressUntil(const std::function<void()>& press, const std::function<bool()>& done) {
    return WaitPatiently([&] {
      if (done()) return true;
      press();
      return kd::test::WaitFor(done, 30);
    });
  }
  // Help > User manual (its mnemonic is also that of the update check: it is chosen, then confirmed), whose
  // opening fails: the console comes.
  bool OpenTheManual(Program& program) {
    PressUntil(
        [&] {
          Keys(program, {"alt+h", "u", "Return"});
        },
        [&] { return ConsoleShown() || program.Ended(); });
    return ConsoleShown();
  }
  // A key to the console, which has the focus once activated.
  void ConsoleKey(const std::string& key) {
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, 0, kConsole), {key});
  }

  kd::test::PulseServerRig sound;
  kd::test::XServer server{{.screen = {1280, 800}, .window_manager = true}};
  const fs::path folder = fs::temp_directory_path() / ("korvanda-recovery-" + std::to_string(getpid()));
  const fs::path show = folder / "show.kdl";
  const fs::path crash = folder / "_crash_show.kdl";
  const fs::path log = DataFolder() / "error_log.xml";
};

TEST_F(Recovery, AnErrorInACommandBringsTheConsoleWhoseCopyOpensAgainAndContinueGoesOn) {
  std::string copy;
  {
    Program program(server, {"-POWER", show.string()}, folder / "program.txt", kd::test::ProgramPath(),
                    kd::test::Preloading(KORVANDA_DESKTOP_FAILURE_LIBRARY));
    ASSERT_GT(program.Pid(), 0);
    ASSERT_TRUE(Plays(program, "before.raw")) << program.Output() << ReadFile(log);

    ASSERT_TRUE(OpenTheManual(program)) << program.Output() << ReadFile(log);
    EXPECT_TRUE(WaitPatiently([&] {
      return ReadFile(log).find("UNEXPECTED ERROR IN THE EVENT LOOP: the desktop cannot open") !=
             std::string::npos;
    })) << ReadFile(log);
    // Save, then Continue, by their keys.
    ASSERT_TRUE(PressUntil([&] { ConsoleKey("alt+s"); }, [&] { return fs::exists(crash); })) << ReadFile(log);
    ASSERT_TRUE(PressUntil([&] { ConsoleKey("alt+c"); }, [&] { return !ConsoleShown(); }));
    EXPECT_TRUE(WaitPatiently(
        [&] { return ReadFile(log).find("[LAUNCHER] RECOVERY: CONTINUE") != std::string::npos; }));

    // The program goes on: it plays, and File > Save writes the live file, as the crash copy has it.
    EXPECT_TRUE(Plays(program, "after.raw")) << ReadFile(log);
    const auto saved_before = fs::last_write_time(show);
    ASSERT_TRUE(PressUntil([&] { Keys(program, {"ctrl+s"}); },
                           [&] { return fs::last_write_time(show) != saved_before; }))
        << ReadFile(log);
    copy = ReadFile(crash);
    EXPECT_THAT(copy, testing::HasSubstr("cname=\"SINTESTGEN1\""));
    EXPECT_EQ(copy, ReadFile(show));

    // Terminate: an ordered exit whose code tells that it did not end well.
    ASSERT_TRUE(OpenTheManual(program)) << ReadFile(log);
    ASSERT_TRUE(PressUntil([&] { ConsoleKey("alt+t"); }, [&] { return program.Ended(); }));
    EXPECT_EQ(program.Wait(), KorvandaApplication::kTerminatedExit) << program.Output() << ReadFile(log);
    EXPECT_THAT(ReadFile(log), testing::HasSubstr("[LAUNCHER] RECOVERY: TERMINATE"));
    EXPECT_THAT(ReadFile(log), testing::HasSubstr("[LAUNCHER] [OK] EXIT COMPLETE"));
  }

  // The crash copy opens and plays, and saved again it is the same file.
  Program again(server, {"-POWER", crash.string()}, folder / "again.txt");
  ASSERT_GT(again.Pid(), 0);
  EXPECT_TRUE(Plays(again, "again.raw")) << again.Output() << ReadFile(log);
  const auto saved_before = fs::last_write_time(crash);
  ASSERT_TRUE(PressUntil([&] { Keys(again, {"ctrl+s"}); },
                         [&] { return fs::last_write_time(crash) != saved_before; }))
      << ReadFile(log);
  EXPECT_EQ(ReadFile(crash), copy);
  kill(again.Pid(), SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.Output();
}

}  // namespace
