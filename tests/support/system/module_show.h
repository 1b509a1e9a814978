// A song of modules played in the real program on a private sound server, as on stage: the program started
// on the song, its outputs for the test to tape, and pictures of the screen taken for a look when
// KORVANDA_SHOTS names a folder. On jackd a controller's port of the test's own is there to map; on
// PulseAudio, which takes no machine-wide lock, the outputs are the sink "c" and its monitor.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/gui/x_server.h"
#include "support/midi/jack_midi_gear.h"
#include "support/platform/server_rigs.h"
#include "support/system/output_listener.h"
#include "support/system/program_rig.h"

namespace kd::test {

class ModuleShow : public testing::Test {
 protected:
  void TearDown() override;

  // The program started with its engine on and its screens editable, on this song or live-set.
  void Start(const std::filesystem::path& song);
  // Ended as the user's window manager ends it; it must end cleanly.
  void Stop();
  bool Ended() { return !program_ || program_->Ended(); }
  // The song saved from the main window with ctrl+s, its menu shown first, until the file has changed.
  bool Save(const std::filesystem::path& song);
  // Saved so, and the program's log tells the document was saved.
  bool SaveLogged(const std::filesystem::path& song);
  // An item of the screens' popup chosen by its underlined letter, the popup opened with a right click on an
  // empty place of the shown screen; false when it never opened or never closed.
  bool ChooseOnScreens(const std::string& letter);
  // A new visible window of the program whose title matches (a regular expression); empty when none came.
  std::string AwaitWindow(const std::string& title);
  // The settings opened from the screens' menu, on the sheet whose tab lies at (x, y): the settings' window,
  // empty when the screens or the settings never came.
  std::string SettingsOnSheet(int tab_x, int tab_y);
  // Whether the window has gone, the program still running.
  bool Gone(const std::string& window);
  // The program's logs and what it printed.
  std::string Log();
  void Shot(const std::string& name) const;

  // The test's folder made empty, the user's folder too, and the program's settings written: the engine's
  // entries of the server's fixture and those that keep the program from asking anything at start.
  void Prepare(const std::string& engine);

  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  std::filesystem::path folder_;
  std::optional<Program> program_;
  int runs_ = 0;
};

class ModuleShowOnJack : public ModuleShow {
 protected:
  // With `gear_listens`, the gear's input is the program's first MIDI output as well.
  explicit ModuleShowOnJack(bool gear_listens = false) : gearListens_(gear_listens) {}
  void SetUp() override;

  // A quarter of a second of the program's first outputs, heard from now on by the test's own client joined
  // to its ports, as a 16-bit tape holds it: each one's peak in dB full scale, silence as -100 dB; none while
  // the program is not playing.
  std::optional<std::vector<double>> TapeOutputs(int outputs);

  JackServerRig jack_;
  JackMidiGear gear_;

 private:
  bool gearListens_;
  // One client for the fixture's life, rather than a recorder's for every tape: a client that comes and goes
  // every second asks the server to rebuild its graph and to tell every other client, which on a loaded
  // machine held up the program's own requests past the time it gives the server to answer.
  std::optional<OutputListener> tap_;
  int tapped_ = 0;
};

// On jackd with the test's own client hearing the program's first outputs.
class ModuleShowHeardOnJack : public ModuleShowOnJack {
 protected:
  // The outputs are named so in the messages; "output" and its number where no name is given.
  explicit ModuleShowHeardOnJack(int outputs, std::vector<std::string> names = {})
      : outputs_(outputs), names_(std::move(names)) {}
  void SetUp() override;
  void TearDown() override;

  // Started on the song with its DSP log emptied too, once the test's client is joined to its outputs.
  void Start(const std::filesystem::path& song);

  // Whether each of the first outputs is heard within 0.3 dB of its level (silence as under -100 dB); what
  // was heard is kept for the message.
  bool HearsLevels(const std::vector<double>& expected);
  // Listens again until the levels are heard, the step, if any, taken before each listen; what was heard
  // last and the logs when they never were.
  testing::AssertionResult Hears(const std::vector<double>& expected, const std::function<void()>& step = {});

  const int outputs_;
  const std::vector<std::string> names_;
  std::optional<OutputListener> listener_;  // once the server runs
  std::string heard_ = "heard nothing\n";
};

// The stereo output-only engine on the null sink "c", with no input: the settings for `Prepare`.
inline constexpr const char* kNullOutputEngine =
    "<CORE-PrefDriverType uint=\"1\"/><DX-PrefWEST uint=\"0\"/><SDX-woDeviceName string=\"Null "
    "Output\"/><SDX-wiDeviceName string=\"none\"/><DX-PrefNISO string=\"Rireza VA\"/>";

class ModuleShowOnPulse : public ModuleShow {
 protected:
  void SetUp() override;

  // The sink's monitor taped from now on, in interleaved stereo, until it holds that many samples or the
  // program has ended; shorter when it has ended or the tape did not grow.
  std::vector<int16_t> TapeSink(size_t samples);

  PulseServerRig sound_;
};

// A module's state as a live file holds it: its control ports' values in order.
std::string ModuleState(const std::vector<double>& values);
// The same with each value written as it stands.
std::string ModuleStateTexts(const std::vector<std::string>& values);
// The values of a module's state in a saved song, in order; none where the song holds no state for it.
std::vector<double> SavedValues(const std::string& song, int uid);
// A song's mappings section with one mapping: a controller on the first channel to a module's control port.
std::string ControllerMapping(int uid, int port, int controller);

}  // namespace kd::test
