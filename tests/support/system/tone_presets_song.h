// The demo's tone with presets and a scene snapshot, which the show tests recall by key and by MIDI.
#pragma once

#include <string>

#include "support/system/song_builder.h"

namespace kd::test {

// The tone with two presets of its own (amplitude and frequency, 444 and 660 Hz; the mute keeps its place),
// a scene snapshot of the tone in the first slot (550 Hz), and keys that recall the two presets (the first
// letter row's columns 3 and 4); then the song's MIDI mappings, when there are any, and further key
// mappings of its main key map.
inline std::string TonePresetsSong(const std::string& midi_mappings, const std::string& more_keys) {
  SongBuilder song;
  song.Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Link(0, 0, 10, 0)
      .Link(0, 1, 10, 0)
      .Timecode(3, 3600000)
      .Panel("MO", 0, 0, 0)
      .Panel("MI", 0, 0, 3)
      .Panel("10", 0, 0, 6)
      .State(10,
             "<module-presets usize=\"3\" pattern=\"AAA\" apid=\"0\" upper=\"127\">"
             "<preset pid=\"0\" name=\"Low\"><pdata value=\"-24\" /><pdata value=\"444\" /></preset>"
             "<preset pid=\"1\" name=\"High\"><pdata value=\"-24\" /><pdata value=\"660\" /></preset>"
             "</module-presets>")
      .Section(
          "<scene-snapshots asid=\"127\"><scene-snapshot name=\"Middle\" sid=\"0\" count=\"1\">"
          "<preset uid=\"10\"><pdata value=\"-24\" /><pdata value=\"550\" /></preset></scene-snapshot>"
          "</scene-snapshots>");
  if (!midi_mappings.empty())
    song.Section("<MIDI-mappings kbd-lock=\"none\">" + midi_mappings + "</MIDI-mappings>");
  song.Section(
      "<keyboard-mappings kbd-type=\"1\" focus-lock=\"none\"><key-map id=\"0\" parent=\"0\" type=\"0\" "
      "name=\"Main\"><key-mapping x=\"3\" y=\"1\" type=\"4\" value=\"0\" uid=\"10\" />"
      "<key-mapping x=\"4\" y=\"1\" type=\"4\" value=\"1\" uid=\"10\" />" +
      more_keys + "</key-map></keyboard-mappings>");
  return song.Text();
}

}  // namespace kd::test
