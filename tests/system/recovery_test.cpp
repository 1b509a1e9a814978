// The real program after an error that no command catches: the recovery console comes, the live file it
// saves under its crash name opens again as it was, Continue goes on playing, Terminate ends the program
// and says so in its exit code. The same on the screens of edit mode, where the error comes from the hover
// menu: each way out of the console leaves the song, the settings and the screens as it says. A crash copy
// that has nowhere to go is refused, and the console stays.
#include <gmock/gmock.h>

#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

  void Shot(const std::string& name) const {
    if (const char* shots = std::getenv("KORVANDA_SHOTS"))
      server.Run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
  }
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
  // A search cut short by a window that goes meanwhile (a menu closing) is made again.
  bool ConsoleShown() { return !kd::test::VisibleWindow(server, 0, kConsole).empty(); }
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
    ASSERT_TRUE(PressUntil([&] { ConsoleKey("alt+c"); },
                           [&] { return kd::test::NoWindowShown(server, 0, kConsole); }));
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

// Where the user was when the error came: the bay, the screens of edit mode with the hover menu, or the
// screens in performance mode, whose menus have no Help.
enum class Where { kBay, kScreens, kPerforming };

// The console's ways out, from each of those places.
class RecoveryEndings : public Recovery {
 protected:
  void SetUp() override {
    Recovery::SetUp();
    song = ReadFile(show);
  }
  // The settings each start begins with: nothing comes over the windows at the start, and the recorder's
  // window is up.
  void Configure() {
    kd::test::WriteConfiguration(
        "<SMME-woDeviceID id=\"0\"/><SMME-wiDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
        "<GUI-DisplaySplash bool=\"0\"/><GUI-AutoShowCommentsOnLoad bool=\"0\"/><GUI-FloatingWindows>"
        "<GUI-FloatingWindow fwid=\"6\" xpos=\"900\" ypos=\"300\" visible=\"1\"/></GUI-FloatingWindows>");
    settings = ReadFile(kd::test::ConfigurationFile());
  }

  // The program on the song there, playing; null when it never got there.
  std::unique_ptr<Program> StartThere(Where where, const std::string& name) {
    fs::remove(log);
    std::vector<std::string> arguments{"-POWER", show.string()};
    if (where != Where::kBay) arguments.insert(arguments.begin(), "-EDIT");
    if (where == Where::kPerforming) arguments.insert(arguments.begin(), "-PERF");
    auto program =
        std::make_unique<Program>(server, arguments, folder / (name + ".txt"), kd::test::ProgramPath(),
                                  kd::test::Preloading(KORVANDA_DESKTOP_FAILURE_LIBRARY));
    const bool ready = program->Pid() > 0 &&
                       kd::test::WaitReady(*program, [&] { return !Keyboard(where, *program).empty(); }) &&
                       Plays(*program, name + ".raw");
    if (!ready) {
      ADD_FAILURE() << program->Output() << ReadFile(log);
      return nullptr;
    }
    return program;
  }
  // The window that takes the user's keys there: the main window, or the screens.
  std::string Keyboard(Where where, const Program& program) {
    return kd::test::VisibleWindow(server, program.Pid(),
                                   where == Where::kBay ? "^Korvanda -.*\\.kdl" : "^Screen Container$");
  }
  // A command whose desktop opening fails, until the console is up: Help > User manual from the bay or from
  // the screens (where Alt+H brings the hover menu down with its Help menu open), or in performance mode
  // the recorder window's "Open recordings folder...", the last item of its options menu.
  bool BringTheConsole(Where where, Program& program) {
    PressUntil(
        [&] {
          if (where != Where::kPerforming) {
            kd::test::SendKeys(server, Keyboard(where, program), {"alt+h", "u", "Return"});
            return;
          }
          const std::string recorder =
              kd::test::VisibleWindow(server, program.Pid(), "^Audio Recorder : no source selected$");
          if (recorder.empty()) return;
          const std::string menu = kd::test::NewWindowAfter(
              server, program.Pid(), [&] { kd::test::ClickIn(server, recorder, 282, -13); },
              [&] { return ConsoleShown() || program.Ended(); });
          // The menu holds the keyboard while it is up.
          if (!menu.empty()) kd::test::Xdotool(server, {"key", "--delay", "150", "Up", "Return"});
        },
        [&] { return ConsoleShown() || program.Ended(); });
    return ConsoleShown();
  }
  // Whether the main window with the patch bay is shown: a window of the program with the song's title that
  // is taller than the hover menu's bar.
  bool BayShown(const Program& program) {
    for (const std::string& window : kd::test::VisibleWindows(server, program.Pid())) {
      const std::string title = kd::test::Xdotool(server, {"getwindowname", window});
      if (title.rfind("Korvanda - ", 0) == 0 && title.find("show.kdl") != std::string::npos &&
          kd::test::WindowSize(server, window).second > 100)
        return true;
    }
    return false;
  }

  // Each way out of the console there. Continue leaves the place as it was, answering its keys and playing,
  // with the song as the copy has it; Terminate and the end signal leave the song on disk as it was, the copy
  // only when it was saved, and the settings saved only when they were kept.
  void EndTheConsoleEveryWay(Where where, const std::string& place) {
    const struct {
      const char* name;
      bool copy;       // the copy saved first
      bool keep;       // the settings kept
      bool signal;     // ended by the end signal instead of a button
      bool continues;  // Continue
      bool mail;       // a report asked for first, with no mail address set
    } endings[] = {{"copy, continue", true, true, false, true, false},
                   {"report, terminate, settings dropped", false, false, false, false, true},
                   {"copy, terminate, settings kept", true, true, false, false, false},
                   {"end signal", false, true, true, false, false}};
    for (const auto& ending : endings) {
      SCOPED_TRACE(ending.name);
      const std::string shot = place + ", " + ending.name;
      fs::remove(crash);
      fs::remove(crash_settings);
      Configure();
      std::unique_ptr<Program> program = StartThere(where, ending.name);
      ASSERT_TRUE(program);
      Shot(shot + ", before the error");
      ASSERT_TRUE(BringTheConsole(where, *program)) << program->Output() << ReadFile(log);
      Shot(shot + ", console");
      if (ending.copy) {
        ASSERT_TRUE(PressUntil([&] { ConsoleKey("alt+s"); }, [&] { return fs::exists(crash); }))
            << ReadFile(log);
        EXPECT_THAT(ReadFile(crash), testing::HasSubstr("cname=\"SINTESTGEN1\""));
      }
      if (ending.mail) {
        // The configuration's crash copy is written for the report, which is not sent.
        ASSERT_TRUE(PressUntil([&] { ConsoleKey("alt+m"); }, [&] { return fs::exists(crash_settings); }))
            << ReadFile(log);
        EXPECT_TRUE(WaitPatiently(
            [&] { return ReadFile(log).find("NO SUPPORT MAIL ADDRESS IS SET") != std::string::npos; }));
        EXPECT_THAT(ReadFile(crash_settings), testing::HasSubstr("GUI-EditorWndPosX"));
      }
      if (!ending.keep) ConsoleKey("alt+k");
      Shot(shot + ", console answered");
      if (ending.signal) {
        kill(program->Pid(), SIGTERM);
      } else {
        ASSERT_TRUE(
            PressUntil([&] { ConsoleKey(ending.continues ? "alt+c" : "alt+t"); },
                       [&] { return kd::test::NoWindowShown(server, 0, kConsole) || program->Ended(); }));
      }

      if (ending.continues) {
        EXPECT_TRUE(WaitPatiently(
            [&] { return ReadFile(log).find("[LAUNCHER] RECOVERY: CONTINUE") != std::string::npos; }));
        // The place again, the bay over the screens in neither mode; it plays, and its keys reach the
        // program.
        ASSERT_TRUE(WaitPatiently([&] { return !Keyboard(where, *program).empty() || program->Ended(); }));
        EXPECT_EQ(BayShown(*program), where == Where::kBay);
        EXPECT_TRUE(Plays(*program, "after.raw")) << ReadFile(log);
        const auto saved_before = fs::last_write_time(show);
        ASSERT_TRUE(PressUntil([&] { kd::test::SendKeys(server, Keyboard(where, *program), {"ctrl+s"}); },
                               [&] { return fs::last_write_time(show) != saved_before || program->Ended(); }))
            << ReadFile(log);
        Shot(shot + ", after the console");
        EXPECT_FALSE(program->Ended()) << program->Output() << ReadFile(log);
        if (ending.copy) {
          EXPECT_EQ(ReadFile(crash), ReadFile(show));
        }
        EXPECT_EQ(ReadFile(log).find("PERFORM MODE: OFF"), std::string::npos) << "performance mode ended";
        // The same command brings the console again.
        ASSERT_TRUE(BringTheConsole(where, *program)) << program->Output() << ReadFile(log);
        ASSERT_TRUE(PressUntil([&] { ConsoleKey("alt+t"); }, [&] { return program->Ended(); }));
        EXPECT_EQ(program->Wait(), KorvandaApplication::kTerminatedExit)
            << program->Output() << ReadFile(log);
        std::ofstream(show, std::ios::binary | std::ios::trunc) << song;
        continue;
      }

      // The end signal ends the program as Terminate with the console's choices does.
      EXPECT_EQ(program->Wait(), KorvandaApplication::kTerminatedExit) << program->Output() << ReadFile(log);
      const std::string logged = ReadFile(log);
      EXPECT_THAT(logged, testing::HasSubstr("[LAUNCHER] RECOVERY: TERMINATE"));
      EXPECT_THAT(logged, testing::HasSubstr("[LAUNCHER] [OK] EXIT COMPLETE"));
      EXPECT_EQ(ReadFile(show), song) << "the song on disk changed";
      EXPECT_EQ(fs::exists(crash), ending.copy);
      const std::string left = ReadFile(kd::test::ConfigurationFile());
      if (ending.keep) {
        // Saved at the exit: every key of the program, the window's place among them.
        EXPECT_THAT(left, testing::HasSubstr("GUI-EditorWndPosX"));
        EXPECT_THAT(logged, testing::HasSubstr("[OK] CONFIGURATION SAVED"));
      } else {
        EXPECT_EQ(left, settings) << "the settings were saved although dropped";
      }
    }
  }

  const fs::path crash_settings = DataFolder() / "crash_config.xml";
  std::string settings;  // as written before each start
  std::string song;      // the song on disk before each start
};

TEST_F(RecoveryEndings, FromTheBay) { EndTheConsoleEveryWay(Where::kBay, "bay"); }
TEST_F(RecoveryEndings, FromTheHoverMenuOfTheScreens) { EndTheConsoleEveryWay(Where::kScreens, "screens"); }
TEST_F(RecoveryEndings, FromTheRecorderWindowInPerformanceMode) {
  EndTheConsoleEveryWay(Where::kPerforming, "performing");
}

// A program started from a folder that has gone since: the console's Save has no folder to write a new live
// file to. It says so, and the console still answers: Continue goes on.
TEST_F(Recovery, ACrashCopyWithNoFolderToGoToIsRefusedAndTheConsoleGoesOn) {
  // The program's working folder, removed once it runs.
  const fs::path gone = folder / "gone";
  fs::create_directories(gone);
  const fs::path here = fs::current_path();
  fs::current_path(gone);
  Program program(server, {}, folder / "program.txt", kd::test::ProgramPath(),
                  kd::test::Preloading(KORVANDA_DESKTOP_FAILURE_LIBRARY));
  fs::current_path(here);
  ASSERT_GT(program.Pid(), 0);
  ASSERT_TRUE(kd::test::WaitReady(program)) << program.Output() << ReadFile(log);
  fs::remove_all(gone);
  // File > New: a live file that has no folder of its own yet.
  ASSERT_TRUE(WaitPatiently([&] {
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "^Korvanda"), {"ctrl+n"});
    return ReadFile(log).find("[OK] CREATED BLANK DOCUMENT") != std::string::npos || program.Ended();
  })) << program.Output()
      << ReadFile(log);

  ASSERT_TRUE(OpenTheManual(program)) << program.Output() << ReadFile(log);
  ConsoleKey("alt+s");
  EXPECT_TRUE(WaitPatiently([&] {
    return ReadFile(log).find("COULD NOT SAVE CRASH COPY") != std::string::npos || program.Ended();
  })) << program.Output()
      << ReadFile(log);
  ASSERT_FALSE(program.Ended()) << program.Output() << ReadFile(log);
  EXPECT_TRUE(ConsoleShown());
  if (const char* shots = std::getenv("KORVANDA_SHOTS"))
    server.Run({"import", "-window", "root", std::string(shots) + "/recovery-console-no-folder.png"});

  // Continue: the program goes on and takes the next command (the same failing one brings the console again).
  ASSERT_TRUE(PressUntil([&] { ConsoleKey("alt+c"); },
                         [&] { return kd::test::NoWindowShown(server, 0, kConsole) || program.Ended(); }));
  EXPECT_TRUE(WaitPatiently([&] {
    return ReadFile(log).find("[LAUNCHER] RECOVERY: CONTINUE") != std::string::npos;
  })) << ReadFile(log);
  ASSERT_TRUE(OpenTheManual(program)) << program.Output() << ReadFile(log);
  ASSERT_TRUE(PressUntil([&] { ConsoleKey("alt+t"); }, [&] { return program.Ended(); }));
  EXPECT_EQ(program.Wait(), KorvandaApplication::kTerminatedExit) << program.Output() << ReadFile(log);
}

}  // namespace
