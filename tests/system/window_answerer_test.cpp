// A window that a test answers and that never comes, takes no focus or stays after the keys fails the test
// far from where it stood: the answerer tells which step failed and what was on the screen then.
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "support/system/program_rig.h"

namespace {

TEST(WindowAnswerer, TellsWhichStepFailedAndTheWindowsOnTheScreen) {
  kd::test::EmptyUserFolder();
  const kd::test::XServer server({.screen = {800, 600}, .window_manager = true});
  ASSERT_TRUE(server.Running());
  const std::filesystem::path output =
      std::filesystem::temp_directory_path() / ("answerer-" + std::to_string(getpid()) + ".txt");
  kd::test::Program updater(server, {}, output, kd::test::UpdaterPath());
  ASSERT_GT(updater.Pid(), 0);
  kd::test::WindowAnswerer windows(server);
  const std::string shown = windows.WaitForWindow("^Ostrel Updater v1.3$", [&] { return updater.Ended(); });
  ASSERT_FALSE(shown.empty()) << updater.Output();
  ASSERT_TRUE(kd::test::WaitPatiently(
      [&] { return kd::test::Xdotool(server, {"getactivewindow"}) == shown + "\n"; }));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(windows.Answer("^No such window$", "Return", [] { return true; }));
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_THAT(told, testing::HasSubstr(
                        "Answering \"^No such window$\" with Return: gave up before the window came."));
  EXPECT_THAT(told, testing::HasSubstr(shown + " \"Ostrel Updater v1.3\" of process " +
                                       std::to_string(updater.Pid()) + ", active"));
  EXPECT_THAT(told, testing::HasSubstr("The active window: " + shown));
  std::filesystem::remove(output);
}

}  // namespace
