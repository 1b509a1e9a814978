#include "support/system/module_show.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace kd::test {

void ModuleShowOnJack::SetUp() {
  ASSERT_TRUE(jack_.Start());
  ASSERT_TRUE(gear_.Open());
  ASSERT_TRUE(server_.Running());
  folder_ = fs::temp_directory_path() / ("korvanda-modules-" + std::to_string(getpid()));
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  EmptyUserFolder();
  WriteConfiguration(
      "<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/><GUI-DisplaySplash bool=\"0\"/>"
      "<GUI-DisableSaveConfirmations bool=\"1\"/><GUI-DisableLoadConfirmations bool=\"1\"/>"
      "<GUI-AutoShowCommentsOnLoad bool=\"0\"/>"
      "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
      "feedback=\"none\"/></MIDI-miDeviceMap>");
}

void ModuleShowOnJack::TearDown() {
  Stop();
  fs::remove_all(folder_);
}

void ModuleShowOnJack::Start(const fs::path& song) {
  program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", song.string()},
                   folder_ / ("program" + std::to_string(++runs_) + ".txt"));
  ASSERT_GT(program_->Pid(), 0);
}

void ModuleShowOnJack::Stop() {
  if (program_ && program_->Pid() > 0 && !program_->Ended()) {
    kill(program_->Pid(), SIGTERM);
    EXPECT_EQ(program_->Wait(), 0) << Log();
  }
  program_.reset();
}

std::string ModuleShowOnJack::Log() {
  return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml") +
         (program_ ? program_->Output() : std::string());
}

void ModuleShowOnJack::Shot(const std::string& name) const {
  if (const char* shots = std::getenv("KORVANDA_SHOTS"))
    server_.Run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
}

std::string ModuleState(const std::vector<double>& values) {
  std::string state = "<module-state usize=\"" + std::to_string(values.size()) + "\"><full-state>";
  for (const double value : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    state += "<pdata value=\"" + std::string(text) + "\" />";
  }
  return state + "</full-state></module-state>";
}

}  // namespace kd::test
