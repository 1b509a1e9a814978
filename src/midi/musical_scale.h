// A musical scale: how the 128 MIDI notes are named and tuned, the note ranges that the MIDI input and the
// instrument accept, and one musical mode. Each document owns one; the meta sequencer keeps the default
// twelve-tone scale for parts without a document. Plain values; built and read on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;

struct MUSICAL_NOTE {
  std::string name;
  float frequency = 0.0f;  // Hz
};

// The notes of an octave that belong to the mode: mask[k] is 1 when note k does.
struct MUSICAL_MODE {
  std::string name;
  std::vector<uint8_t> mask;  // its size is the mode's size
  bool enforced = false;
};

struct NOTE_RANGE {
  uint32_t lower = 0;
  uint32_t upper = 0;
  bool enforced = false;
};

struct MUSICAL_SCALE {
  std::string name;
  std::string description;
  uint32_t namingScheme = 0;
  uint32_t root = 0;       // index of the root's name in the twelve names, A = 0 .. G# = 11
  float reference = 0.0f;  // A4 in Hz
  NOTE_RANGE midiRange{0, 127, true};
  NOTE_RANGE instrumentRange;
  MUSICAL_MODE mode;
  bool flatKeyboard = false;
  uint32_t notesPerOctave = 0;
  uint32_t rootNote = 0;            // MIDI note of the root in octave 4
  std::vector<MUSICAL_NOTE> notes;  // entry i describes MIDI note i; its size is the scale's total
};

// Twelve-tone equal temperament with A4 at `reference` Hz: C-1 .. G9.
std::unique_ptr<MUSICAL_SCALE> CreateDefaultScale(double reference);

// The element of a scale in a live file's data section.
inline constexpr const char* kMusicalScaleElement = "musical-scale";

// Reads a "musical-scale" element; null without one, or when it cannot be read. Sizes beyond
// `kMaxScaleEntries` make a scale unreadable.
std::unique_ptr<MUSICAL_SCALE> LoadMusicalScaleXML(const TiXmlElement* element);
// Appends the scale's "musical-scale" element to the data section, and answers it.
TiXmlElement& SaveMusicalScaleXML(const MUSICAL_SCALE& scale, TiXmlElement& section);

inline constexpr uint32_t kMaxScaleEntries = 4096;
