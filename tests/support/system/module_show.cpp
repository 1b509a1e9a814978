/*
 * Drives the real program through a song and measures what it plays. Each fixture's SetUp starts
 * its sound server first and then calls Prepare; a test calls Start, works on the windows or the
 * outputs, and TearDown stops the program before its folder goes. The waits give up early once the
 * program has ended, which is why many of them are followed by another look at Ended. Levels come
 * from an OutputListener on JACK, raw samples from a recorder on PulseAudio.
 */
#include "support/system/module_show.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/platform/pulse_recorder.h"

namespace fs = std::filesystem;

namespace kd::test {

void ModuleShow::Prepare(const std::string& engine) {
  ASSERT_TRUE(server_.Running());
  folder_ = fs::temp_directory_path() / ("korvanda-modules-" + std::to_string(getpid()));
  // The process number keeps test programs running side by side apart, but numbers are used again,
  // so a folder left by an earlier run is cleared first.
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  EmptyUserFolder();
  WriteConfiguration(engine +
                     "<GUI-DisplaySplash bool=\"0\"/><GUI-DisableSaveConfirmations bool=\"1\"/>"
                     "<GUI-DisableLoadConfirmations bool=\"1\"/><GUI-AutoShowCommentsOnLoad bool=\"0\"/>");
}

void ModuleShowOnJack::SetUp() {
  ASSERT_TRUE(jack_.Start());
  ASSERT_TRUE(gear_.Open());
  Prepare(std::string("<CORE-PrefDriverType uint=\"2\"/><ASIO-wxDeviceName string=\"JACK\"/>"
                      "<MIDI-miDeviceMap><MIDI-device name=\"gear:out\" active_sense=\"0\" routing=\"none\" "
                      "feedback=\"none\"/></MIDI-miDeviceMap>") +
          (gearListens_ ? "<MIDI-moDeviceMap><MIDI-device name=\"gear:in\"/></MIDI-moDeviceMap>" : ""));
}

void ModuleShowOnPulse::SetUp() {
  ASSERT_TRUE(sound_.Start());
  Prepare("<SMME-woDeviceID id=\"0\"/>");
}

void ModuleShowHeardOnJack::SetUp() {
  ModuleShowOnJack::SetUp();
  // A failed ASSERT in the base's SetUp leaves only that function, so the failure has to be looked
  // for here before going on.
  if (HasFatalFailure()) return;
  listener_.emplace(outputs_);
  ASSERT_TRUE(listener_->Open());
}

void ModuleShowHeardOnJack::TearDown() {
  // The program is stopped first and the listener closed after it, both while the JACK server is
  // still up, since that goes with the fixture.
  ModuleShowOnJack::TearDown();
  listener_.reset();
}

void ModuleShowHeardOnJack::Start(const fs::path& song) {
  // ModuleShow::Start removes only the error log, so without this Log would show DSP lines of an
  // earlier run.
  fs::remove(DataFolder() / "dsp_log.xml");
  ModuleShow::Start(song);
  if (HasFatalFailure()) return;
  // The program registers its ports some time after its start, so joining is tried again until
  // every output is there.
  ASSERT_TRUE(WaitPatiently([&] { return listener_->Join() || Ended(); }) && !Ended()) << Log();
}

// `expected` may be no longer than the number of outputs the fixture was made with, as the levels
// are indexed by it unchecked.
bool ModuleShowHeardOnJack::HearsLevels(const std::vector<double>& expected) {
  const auto levels = listener_->Levels();
  if (!levels) return false;
  bool all = true;
  // Cleared only once there are new levels, so when a later listen fails the message still tells
  // the last one heard.
  heard_.clear();
  for (size_t c = 0; c < expected.size(); ++c) {
    // Silence is a range, not a value: expecting -200 dB accepts -130 dB too, although they lie 70
    // dB apart. An expected -24 dB accepts -23.8 dB but not -23.6 dB.
    const bool near =
        expected[c] < -100.0 ? (*levels)[c] < -100.0 : std::abs((*levels)[c] - expected[c]) < 0.3;
    all = all && near;
    heard_ += (c < names_.size() ? names_[c] : "output " + std::to_string(c + 1)) + ": heard " +
              std::to_string((*levels)[c]) + " dB, expected " + std::to_string(expected[c]) + "\n";
  }
  return all;
}

testing::AssertionResult ModuleShowHeardOnJack::Hears(const std::vector<double>& expected,
                                                      const std::function<void()>& step) {
  // A program that has ended makes this a failure even if its last levels were right.
  if (WaitPatiently([&] {
        if (step) step();
        return HearsLevels(expected) || Ended();
      }) &&
      !Ended())
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << heard_ << Log();
}

std::optional<std::vector<double>> ModuleShowOnJack::TapeOutputs(int outputs) {
  // The client is made anew only when another number of outputs is asked for.
  if (!tap_ || tapped_ != outputs) {
    tap_.reset();
    tap_.emplace(outputs);
    tapped_ = outputs;
  }
  if (!tap_->Open() || !tap_->Join()) return std::nullopt;
  const auto taken = tap_->Take();
  if (!taken) return std::nullopt;
  std::vector<double> levels;
  for (const std::vector<double>& samples : *taken) {
    // Rounded to 16 bits as a recorder writes them: what is under half a step is silence.
    long peak = 0;
    // Samples beyond full scale are clamped, so an overdriven output reads as about 0 dB.
    for (const double x : samples)
      peak = std::max(peak, std::labs(std::lrint(std::clamp(x, -1.0, 1.0) * 32767.0)));
    // A peak of 16384 gives about -6 dB and the smallest, 1, about -90.3 dB, so -100 dB stands for
    // silence alone.
    levels.push_back(peak > 0 ? std::max(20.0 * std::log10(static_cast<double>(peak) / 32768.0), -100.0)
                              : -100.0);
  }
  return levels;
}

std::vector<int16_t> ModuleShowOnPulse::TapeSink(size_t samples) {
  // The recorder's room is counted in whole seconds of its two channels; one more than asked for.
  const auto seconds = static_cast<std::uint32_t>(samples / (std::size_t{PulseRecorder::kRate} * 2) + 1);
  PulseRecorder recorder("c.monitor", seconds, 2);
  WaitPatiently([&] { return recorder.Taped().size() >= samples || Ended(); });
  // The recording is finished before the tape is read for good, so the result can be longer than
  // what the wait saw.
  recorder.Finish();
  return recorder.Taped();
}

void ModuleShow::TearDown() {
  // The program's output file lies in this folder, so the program has to be gone before the folder
  // is.
  Stop();
  fs::remove_all(folder_);
}

void ModuleShow::Start(const fs::path& song) {
  fs::remove(DataFolder() / "error_log.xml");
  // A program still held is destroyed here without the exit check in Stop, so call Stop before
  // starting another song.
  program_.emplace(server_, std::vector<std::string>{"-POWER", "-EDIT", song.string()},
                   folder_ / ("program" + std::to_string(++runs_) + ".txt"));
  ASSERT_GT(program_->Pid(), 0);
}

void ModuleShow::Stop() {
  // Only a program still running is signalled and has its exit code checked.
  if (program_ && program_->Pid() > 0 && !program_->Ended()) {
    kill(program_->Pid(), SIGTERM);
    // EXPECT rather than ASSERT, so that the program is let go below even after a bad exit.
    EXPECT_EQ(program_->Wait(), 0) << Log();
  }
  program_.reset();
}

bool ModuleShow::Save(const fs::path& song) {
  // The song must already exist, since reading the time of a missing file throws. Each try shows
  // the menu and sends ctrl+s again until the time differs from this one.
  const auto before = fs::last_write_time(song);
  return WaitPatiently([&] {
           server_.Run(
               {"xdotool", "mousemove", "--sync", "640", "1", "sleep", "0.3", "mousemove", "640", "3"});
           SendKeys(server_, VisibleWindow(server_, program_->Pid(), "^Korvanda - "), {"ctrl+s"});
           return fs::last_write_time(song) != before || Ended();
         }) &&
         !Ended();
}

bool ModuleShow::ChooseOnScreens(const std::string& letter) {
  const std::string container = VisibleWindow(server_, program_->Pid(), "^Screen Container$");
  if (container.empty()) return false;
  // The click runs inside NewWindowAfter, so that the popup can be told from the windows that were
  // there before it.
  const std::string popup = NewWindowAfter(
      server_, program_->Pid(), [&] { ClickIn(server_, container, -200, -200, 3); }, [&] { return Ended(); });
  if (popup.empty()) return false;
  Xdotool(server_, {"key", "--clearmodifiers", letter});
  // The program's end counts as the popup's closing here, so a caller that needs it running asks
  // Ended as well.
  return WaitPatiently([&] { return !WindowShown(server_, popup) || Ended(); });
}

bool ModuleShow::SaveLogged(const fs::path& song) {
  // Start removes the error log, so this line cannot come from an earlier run.
  return Save(song) && WaitPatiently([&] {
           return ReadFile(DataFolder() / "error_log.xml").find("[OK] SAVED DOCUMENT") != std::string::npos ||
                  Ended();
         }) &&
         !Ended();
}

std::string ModuleShow::AwaitWindow(const std::string& title) {
  WindowAnswerer windows(server_, program_->Pid());
  return windows.WaitForWindow(title, [&] { return Ended(); });
}

std::string ModuleShow::SettingsOnSheet(int tab_x, int tab_y) {
  const std::string screens = AwaitWindow("^Screens \\[");
  // An empty result at either window ends the way early, and the tab is clicked only once the
  // settings are there.
  if (screens.empty() || !SendKeys(server_, screens, {"alt+c", "Return"})) return {};
  const std::string settings = AwaitWindow("^Korvanda - Configuration$");
  if (!settings.empty()) ClickIn(server_, settings, tab_x, tab_y);
  return settings;
}

bool ModuleShow::Gone(const std::string& window) {
  WindowAnswerer windows(server_, program_->Pid());
  return WaitPatiently([&] { return !windows.Shown(window) || Ended(); }) && !Ended();
}

std::string ModuleShow::Log() {
  // This works without a program too, as after Stop, and then gives the log files alone.
  return ReadFile(DataFolder() / "error_log.xml") + ReadFile(DataFolder() / "dsp_log.xml") +
         (program_ ? program_->Output() : std::string());
}

void ModuleShow::Shot(const std::string& name) const {
  // Without the variable no picture is taken and the call does nothing.
  if (const char* shots = std::getenv("KORVANDA_SHOTS"))
    server_.Run({"import", "-window", "root", std::string(shots) + "/" + name + ".png"});
}

std::string ModuleStateTexts(const std::vector<std::string>& values) {
  // The values go in unescaped, so they must not hold quotes or other characters special to XML.
  std::string state = "<module-state usize=\"" + std::to_string(values.size()) + "\"><full-state>";
  for (const std::string& value : values) state += "<pdata value=\"" + value + "\" />";
  return state + "</full-state></module-state>";
}

std::string ModuleState(const std::vector<double>& values) {
  std::vector<std::string> texts;
  for (const double value : values) {
    char text[32];
    // The largest such word, 4294967295, has ten digits and so is written in full, without an
    // exponent.
    std::snprintf(text, sizeof text, "%.10g", value);  // every 32-bit word exactly
    texts.emplace_back(text);
  }
  return ModuleStateTexts(texts);
}

std::vector<double> SavedValues(const std::string& song, int uid) {
  std::vector<double> values;
  // The closing quote belongs to the search, so that module 1 is not found in the entry of module
  // 12.
  const size_t config = song.find("<module-config uid=\"" + std::to_string(uid) + "\">");
  if (config == std::string::npos) return values;
  const size_t end = song.find("</module-config>", config);
  const std::string key = "<pdata value=\"";
  // Values of later modules lie past `end` and are left out. When no further value is found, `at`
  // becomes npos, which is never below `end`, so the loop stops.
  for (size_t at = song.find(key, config); at < end; at = song.find(key, at + 1))
    values.push_back(std::atof(song.c_str() + at + key.size()));
  return values;
}

std::string ControllerMapping(int uid, int port, int controller) {
  return "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"" + std::to_string(uid) + "\" cpid=\"" +
         std::to_string(port) + "\" chan=\"0\" type=\"0\" source=\"1\" index=\"" +
         std::to_string(controller) + "\"/></MIDI-mappings>";
}

}  // namespace kd::test
