// A show played from outside in the real program: MIDI gear on a private jackd, whose output is the
// program's first MIDI input, the sound on a private PulseAudio server, and keys typed on a private X server
// with the letter keys calibrated. The program's runs, the recordings of what it sounds, and the keys it is
// sent.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/midi/jack_midi_gear.h"
#include "support/system/program_rig.h"

namespace kd::test {

class GearShowOnJack : public testing::Test {
 protected:
  // The test's folder is named after `name` and the test program.
  explicit GearShowOnJack(const std::string& name) : name_(name) {}
  void SetUp() override;
  void TearDown() override;

  // Starts the program with these arguments; given the tone's frequency, waits until it sounds and the gear
  // is connected, after which the song's mappings listen.
  void Launch(const std::vector<std::string>& arguments, std::optional<double> hertz);
  // The program's logs and output, and its exit code once it has ended.
  std::string Log();
  bool Ended() { return program_->Ended(); }

  // A fresh recording hears the tone at this frequency; the step, if any, is taken before every recording.
  bool Hearing(double hertz, const std::function<void()>& step = {});
  // What the last recording heard, for a failure's message.
  std::string Heard() const { return heard_ ? std::to_string(heard_->first) + " Hz" : "nothing"; }

  std::string Window(const char* title) { return VisibleWindow(server_, program_->Pid(), title); }
  // Types keys into the program's window of that title that has the keyboard: a screen, in edit mode.
  bool Type(const char* keys, const char* title = "^Screens \\[");

  PulseServerRig sound_;
  JackServerRig jack_;
  JackMidiGear gear_;
  XServer server_{{.screen = {1280, 800}, .window_manager = true}};
  std::filesystem::path folder_;
  std::optional<Program> program_;
  std::optional<Tape> tape_;
  std::optional<std::pair<double, double>> heard_;
  int tapes_ = 0;
  int runs_ = 0;

 private:
  std::string name_;
};

}  // namespace kd::test
