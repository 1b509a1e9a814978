// Files that fail under the real program: a damaged configuration file is kept aside and the user told once,
// a song saved onto a full disk is refused with the disk's own reason, the old file left whole, and a file
// dialog whose last folder cannot be reached opens at home.
#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/platform/full_disk.h"
#include "support/system/program_rig.h"

namespace fs = std::filesystem;

namespace {

using kd::test::DataFolder;
using kd::test::ReadFile;
using kd::test::WaitPatiently;

fs::path TestFolder(const char* name) {
  const fs::path folder = fs::temp_directory_path() / (name + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "vst");
  return folder;
}

std::string GeneralLog() { return ReadFile(DataFolder() / "error_log.xml"); }

// The files that the configuration folder holds besides the configuration file.
std::vector<fs::path> KeptBeside() {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(kd::test::ConfigurationFile().parent_path()))
    if (entry.path() != kd::test::ConfigurationFile()) kept.push_back(entry.path());
  return kept;
}

TEST(FileFailures, ADamagedConfigurationIsKeptAsideAndTheUserToldOnce) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = TestFolder("korvanda-damaged-config-");
  kd::test::EmptyUserFolder();
  kd::test::WriteConfiguration(
      "<GUI-DisplaySplash bool=\"0\"/><CORE-MRUF><Recent-file path=\"/shows/opening.kdl\"/></CORE-MRUF>");
  std::string damaged = ReadFile(kd::test::ConfigurationFile());
  damaged[damaged.find('=')] = ' ';  // one byte
  std::ofstream(kd::test::ConfigurationFile(), std::ios::binary | std::ios::trunc) << damaged;
  const std::vector<std::string> environment = {"VST_PATH=" + (folder / "vst").string()};

  {
    kd::test::Program program(server, {}, folder / "first.txt", kd::test::ProgramPath(), environment);
    ASSERT_GT(program.Pid(), 0);
    const auto ended = [&] { return program.Ended(); };
    const auto diagnosis = [&] { return program.Output() + GeneralLog(); };
    kd::test::WindowAnswerer windows(server);
    ASSERT_TRUE(windows.Answer("^Settings unreadable$", "Return", ended)) << diagnosis();
    // The file was kept before anything could write over it, and the log names where.
    const std::vector<fs::path> kept = KeptBeside();
    ASSERT_EQ(kept.size(), 1u) << diagnosis();
    EXPECT_THAT(kept[0].filename().string(), testing::StartsWith("KD_config.unreadable-"));
    EXPECT_EQ(ReadFile(kept[0]), damaged);
    EXPECT_THAT(GeneralLog(), testing::HasSubstr("KEPT AS " + kept[0].string()));

    // Then the first launch, as with no file: the wizard, left at once; the defaults are saved.
    ASSERT_TRUE(windows.Answer("^Korvanda - First Launch$", "Return", ended)) << diagnosis();
    ASSERT_TRUE(windows.Answer("^Korvanda - First Launch$", "Return", ended)) << diagnosis();
    ASSERT_TRUE(windows.Answer("^Step 1: audio devices$", "Escape", ended)) << diagnosis();
    ASSERT_TRUE(windows.Answer("^Confirmation$", "Return", ended)) << diagnosis();
    ASSERT_TRUE(kd::test::WaitReady(program)) << diagnosis();
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << diagnosis();
    EXPECT_TRUE(fs::exists(kd::test::ConfigurationFile()));
    EXPECT_EQ(KeptBeside(), kept);
    EXPECT_EQ(ReadFile(kept[0]), damaged) << "the saves at the first launch and at the exit left it alone";
  }

  // The next start reads the new file: no word of the old one.
  fs::remove(DataFolder() / "error_log.xml");
  kd::test::Program program(server, {}, folder / "second.txt", kd::test::ProgramPath(), environment);
  ASSERT_GT(program.Pid(), 0);
  ASSERT_TRUE(kd::test::WaitReady(program)) << program.Output() + GeneralLog();
  EXPECT_THAT(GeneralLog(), testing::HasSubstr("[OK] CONFIGURATION LOADED"));
  EXPECT_THAT(GeneralLog(), testing::Not(testing::HasSubstr("UNREADABLE")));
  EXPECT_TRUE(kd::test::NoWindowShown(server, 0, "^Settings unreadable$"));
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
  fs::remove_all(folder);
}

TEST(FileFailures, ASongSavedOntoAFullDiskIsRefusedAsSuch) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = TestFolder("korvanda-full-disk-");
  const fs::path disk = folder / "disk";
  fs::create_directories(disk);
  const fs::path song = disk / "song.kdl";
  fs::copy_file(kd::test::ExamplesFolder() / "demo.kdl", song);
  const std::string before = ReadFile(song);
  kd::test::EmptyUserFolder();
  // The song stays unsaved: the end asks nothing.
  kd::test::WriteConfiguration(
      "<CORE-AutoPowerOnLoad bool=\"0\"/><GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations "
      "bool=\"1\"/>");

  std::vector<std::string> environment = kd::test::Preloading(KORVANDA_FULL_DISK_LIBRARY);
  for (const std::string& entry : kd::test::FullDiskEnvironment(disk)) environment.push_back(entry);
  kd::test::Program program(server, {song.string()}, folder / "program.txt", kd::test::ProgramPath(),
                            environment);
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  const auto diagnosis = [&] { return program.Output() + GeneralLog(); };
  ASSERT_TRUE(WaitPatiently([&] {
    return GeneralLog().find("[OK] LOADED DOCUMENT") != std::string::npos || ended();
  })) << diagnosis();
  kd::test::WindowAnswerer windows(server);
  const std::string main = windows.WaitForWindow("song\\.kdl$", ended);
  ASSERT_FALSE(main.empty()) << diagnosis();

  // File > Save, by its shortcut.
  kd::test::SendKeys(server, main, {"ctrl+s"});
  ASSERT_TRUE(windows.Answer("^Disk full$", "Return", ended)) << diagnosis();
  EXPECT_THAT(GeneralLog(), testing::HasSubstr("[UX-ERROR] SAVING DOCUMENT: DISK FULL {$GUI055} (" +
                                               song.string() + ": writing"));
  EXPECT_THAT(GeneralLog(), testing::HasSubstr("No space left on device"));
  EXPECT_EQ(ReadFile(song), before);
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(disk)) beside.push_back(entry.path());
  EXPECT_THAT(beside, testing::ElementsAre(song));

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << diagnosis();
  fs::remove_all(folder);
}

// The folder that the last file came from, now out of reach (a loop of links, as a mount that has gone
// stale): File > Open starts from the user's home instead.
TEST(FileFailures, AnOpenFromALastFolderOutOfReachStartsAtHome) {
  kd::test::XServer server({.screen = {1280, 800}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const fs::path folder = TestFolder("korvanda-unreachable-folder-");
  fs::create_directory_symlink(folder / "loop", folder / "loop");
  kd::test::EmptyUserFolder();
  kd::test::WriteConfiguration("<GUI-DisplaySplash bool=\"0\"/><CORE-LastOpenFileFolder string=\"" +
                               (folder / "loop" / "").string() + "\"/>");
  kd::test::Program program(server, {}, folder / "program.txt");
  ASSERT_GT(program.Pid(), 0);
  const auto ended = [&] { return program.Ended(); };
  const auto diagnosis = [&] { return program.Output() + GeneralLog(); };
  ASSERT_TRUE(kd::test::WaitReady(program)) << diagnosis();

  const std::string title = "^Select Korvanda document to open\\.\\.\\.$";
  const auto shown = [&](const std::string& name) {
    return !kd::test::VisibleWindow(server, 0, name).empty();
  };
  ASSERT_TRUE(WaitPatiently([&] {
    kd::test::SendKeys(server, kd::test::VisibleWindow(server, program.Pid(), "^Korvanda"), {"ctrl+o"});
    return kd::test::WaitFor([&] { return shown(title) || shown("Unexpected error") || ended(); }, 30);
  })) << diagnosis();
  EXPECT_TRUE(kd::test::NoWindowShown(server, 0, "Unexpected error")) << diagnosis();
  kd::test::WindowAnswerer windows(server, program.Pid());
  ASSERT_TRUE(windows.Answer(title, "Escape", ended)) << diagnosis();
  EXPECT_THAT(GeneralLog(), testing::Not(testing::HasSubstr("UNEXPECTED ERROR")));

  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << diagnosis();
  fs::remove_all(folder);
}

}  // namespace
