/*
 * Runs the program against private servers and judges it by the tone it sounds. SetUp brings up
 * sound, JACK, the gear and the configuration, Launch starts the program on them, and Hearing
 * records until the right tone comes. The waits also stop when the program ends, so that a crash
 * fails at once rather than after the full patience, and their results are checked against that.
 */
#include "support/system/gear_show.h"

#include <unistd.h>

#include <cmath>

namespace fs = std::filesystem;

namespace kd::test {

void GearShowOnJack::SetUp() {
  ASSERT_TRUE(sound_.Start());
  ASSERT_TRUE(jack_.Start());
  // Open before the program starts, so that its device scan finds the gear.
  ASSERT_TRUE(gear_.Open());
  ASSERT_TRUE(server_.Running());
  folder_ = fs::temp_directory_path() / ("korvanda-" + name_ + "-" + std::to_string(getpid()));
  fs::create_directories(folder_);
  EmptyUserFolder();
  CalibrateLetterKeys();
  WriteConfiguration(
      "<SMME-woDeviceID id=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
      "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
      "feedback=\"none\"/></MIDI-miDeviceMap>");
}

void GearShowOnJack::TearDown() {
  EndProgram(program_);
  fs::remove_all(folder_);
}

void GearShowOnJack::Launch(const std::vector<std::string>& arguments, std::optional<double> hertz) {
  // The run's number gives every launch an output file of its own.
  program_.emplace(server_, arguments, folder_ / ("program" + std::to_string(++runs_) + ".txt"));
  ASSERT_GT(program_->Pid(), 0);
  // Without a frequency the caller gets the program just started and has to do its own waiting.
  if (!hertz) return;
  ASSERT_TRUE(Hearing(*hertz)) << Heard() << Log();
  ASSERT_TRUE(WaitPatiently([&] { return gear_.OutConnected() || Ended(); }) && !Ended()) << Log();
}

// Call this only after Launch, since it reads from the program. An exit without a code is shown as
// -1.
std::string GearShowOnJack::Log() {
  return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "midi_log.xml") +
         program_->Output() +
         (program_->Ended() ? "\nended with " + std::to_string(program_->Wait().value_or(-1))
                            : std::string());
}

bool GearShowOnJack::Hearing(double hertz, const std::function<void()>& step) {
  return WaitPatiently([&] {
           if (step) step();
           // The old recording is closed before the next one opens, and the new one gets a new
           // file, so no earlier sound can satisfy this try.
           tape_.reset();
           tape_.emplace(server_, folder_ / ("tape" + std::to_string(++tapes_) + ".raw"));
           heard_.reset();
           WaitFor([&] { return (heard_ = tape_->Tone()).has_value() || Ended(); });
           // The tone must lie less than 4 Hz away: for 444 Hz, 441 passes and 448 does not. The
           // same test is repeated after the wait, which a program that ended also satisfies.
           return (heard_ && std::abs(heard_->first - hertz) < 4.0) || Ended();
         }) &&
         heard_ && std::abs(heard_->first - hertz) < 4.0;
}

bool GearShowOnJack::Type(const char* keys, const char* title) {
  const std::string window = Window(title);
  return !window.empty() && SendKeys(server_, window, {keys});
}

}  // namespace kd::test
