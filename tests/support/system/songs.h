// Songs that more than one system test plays.
#pragma once

#include <cstdint>
#include <string>

#include "base/base64.h"
#include "support/system/song_builder.h"

namespace kd::test {

// The tone through the recorder test plug-in to the first output, the plug-in's panel on the first screen.
inline const std::string kToneThroughRecorderSong = SongBuilder("Rest")
                                                        .Outputs("1")
                                                        .Module(10, kToneModule, "Tone", 120, 60)
                                                        .Module(11, kRecorderPlugin, "Recorder", 320, 60)
                                                        .Link(11, 0, 10, 0)
                                                        .Link(0, 0, 11, 0)
                                                        .Panel("11", 0, 0, 0)
                                                        .Text();

// A text as a live file holds it in Base64.
inline std::string Base64Text(const std::string& text) {
  return Base64Encode({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// The test tone's state: this frequency at a level in decibels, -24 dB unless told.
inline std::string ToneState(double hertz, double db = -24.0) {
  return "<module-state usize=\"2\"><full-state><pdata value=\"" + std::to_string(db) +
         "\" /><pdata value=\"" + std::to_string(static_cast<int>(hertz)) +
         "\" /></full-state></module-state>";
}

// Two tones: uid 10 at `low` on the first output, its panel on the first screen, and uid 11 at `high` on
// the second.
inline SongBuilder TwoTonesSong(const std::string& title, double low, double high) {
  return SongBuilder(title)
      .Outputs("11")
      .Module(10, kToneModule, "Low", 120, 60)
      .Module(11, kToneModule, "High", 120, 160)
      .Link(0, 0, 10, 0)
      .Link(0, 1, 11, 0)
      .Panel("10", 0, 0, 0)
      .State(10, ToneState(low))
      .State(11, ToneState(high));
}

// The asymmetrical gain (uid 11) between the test tone (uid 10) and the left output, its two levels at
// `gain1` and -6 dB, on its own panel at the first cell of the first screen; the tone straight to the right
// output.
inline SongBuilder GainPanelSong(const std::string& title, double gain1 = -6.0) {
  return SongBuilder(title)
      .Outputs("11")
      .Module(10, kToneModule, "Tone", 120, 60)
      .Module(11, kGainModule, "Boost", 320, 60, "0")
      .Link(11, 0, 10, 0)
      .Link(0, 0, 11, 0)
      .Link(0, 1, 10, 0)
      .Panel("11", 0, 0, 0)
      .State(11, "<module-state usize=\"2\"><full-state><pdata value=\"" + std::to_string(gain1) +
                     "\" /><pdata value=\"-6\" /></full-state></module-state>");
}

// The keyboard mappings section: one main map holding these "key-mapping" elements.
inline std::string KeyMappings(const std::string& keys) {
  return "<keyboard-mappings kbd-type=\"1\" focus-lock=\"none\"><key-map id=\"0\" parent=\"0\" type=\"0\" "
         "name=\"Main\">" +
         keys + "</key-map></keyboard-mappings>";
}

// The sampler (uid 10) on both outputs at 0 dB, looping the sample at `path`, which the song's samples
// section names; its panel on the first screen.
// A sampler's state at 0 dB and looping, playing `path`; and that path as the song's samples section names
// it, shared and loaded in memory.
inline std::string SamplerState(const std::string& path) {
  return "<module-state usize=\"5\"><full-state><pdata value=\"0\" /><pdata value=\"0\" />"
         "<pdata value=\"0\" /><pdata value=\"1\" /><pdata value=\"" +
         Base64Text(path) + "\" /></full-state></module-state>";
}
inline std::string SharedSample(const std::string& path) {
  return "<sample src=\"" + Base64Text(path) + "\" rights=\"0\" mode=\"1\" />";
}

inline SongBuilder SamplerSong(const std::string& title, const std::string& path) {
  return SongBuilder(title)
      .Outputs("11")
      .Module(10, kSamplerModule, "Sampler", 120, 60)
      .Link(0, 0, 10, 0)
      .Link(0, 1, 10, 1)
      .Panel("10", 0, 0, 0)
      .State(10, SamplerState(path))
      .Section("<samples>" + SharedSample(path) + "</samples>");
}

}  // namespace kd::test
