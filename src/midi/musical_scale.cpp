/*
 * Builds the default twelve-tone scale and converts scales to and from XML. LoadMusicalScaleXML
 * and SaveMusicalScaleXML mirror each other, so an element or attribute renamed in one must be
 * renamed in the other. The file states the sizes of the note list and the mode mask apart from
 * their contents; loading checks each size against the limit before allocating, then fills in what
 * the file provides. Building and loading answer null on failure, so a caller never receives a
 * half-read scale.
 */
#include "midi/musical_scale.h"

#include <tinyxml.h>

#include <array>
#include <cmath>
#include <exception>
#include <string_view>

#include "base/xml_gate.h"

namespace {

// The order starts at A because a scale's root is an index into it: C is 3.
constexpr std::array<std::string_view, 12> kNoteNames = {"A",  "A#", "B", "C",  "C#", "D",
                                                         "D#", "E",  "F", "F#", "G",  "G#"};
constexpr uint32_t kDefaultTotal = 128;

// Without the element the range keeps what the caller set, in a new scale 0..127 enforced for MIDI
// input and 0..0 not enforced for the instrument.
void LoadRange(const TiXmlElement* element, NOTE_RANGE& range) {
  if (!element) return;
  TXMLGate::GetUIntAttr(element, "lower", range.lower);
  TXMLGate::GetUIntAttr(element, "upper", range.upper);
  TXMLGate::GetBoolAttr(element, "enforced", range.enforced);
}

void SaveRange(TiXmlElement& parent, const char* name, const NOTE_RANGE& range) {
  TiXmlElement* element = TXMLGate::NewElement(&parent, name);
  TXMLGate::SetUIntAttr(element, "lower", range.lower);
  TXMLGate::SetUIntAttr(element, "upper", range.upper);
  TXMLGate::SetBoolAttr(element, "enforced", range.enforced);
}

}  // namespace

std::unique_ptr<MUSICAL_SCALE> CreateDefaultScale(double reference) {
  try {
    auto scale = std::make_unique<MUSICAL_SCALE>();
    scale->name = "Twelve-tone equal temperament (12TET)";
    scale->description =
        "Standard scale with 12 equal steps per octave, each interval is equal to one semitone.";
    scale->namingScheme = 0;
    // Index 3 is C in kNoteNames, and rootNote 60 is the same C in octave 4; the two must name the
    // same note.
    scale->root = 3;
    scale->reference = static_cast<float>(reference);
    scale->midiRange = {0, 127, true};
    scale->instrumentRange = {0, 0, false};
    scale->flatKeyboard = false;
    scale->notesPerOctave = 12;
    scale->rootNote = 60;
    // One entry for each of the twelve notes per octave, all belonging to the mode.
    scale->mode.mask.assign(12, 1);
    scale->mode.enforced = false;
    scale->notes.resize(kDefaultTotal);
    // Adding 3 turns a count from C into an index from A. Note 69 gives (69 + 3) % 12 = 0 and 69 /
    // 12 - 1 = 4, so A4; note 60 gives index 3 and octave 4, so C4. The octave is cast to int
    // before the subtraction because an unsigned 0 - 1 would wrap for the lowest twelve notes.
    for (uint32_t n = 0; n < kDefaultTotal; ++n) {
      MUSICAL_NOTE& note = scale->notes[n];
      // Note 0 is C in octave -1.
      note.name = std::string(kNoteNames[(n + 3) % 12]) + std::to_string(static_cast<int>(n / 12) - 1);
      // Every 12 notes double the frequency, counted from note 69, which gets the reference
      // itself. With 440 Hz, note 57 is 220 Hz and note 60 about 261.63 Hz. The conversion to
      // double comes first, as n - 69 would wrap below note 69.
      note.frequency = static_cast<float>(reference * std::exp2((static_cast<double>(n) - 69.0) / 12.0));
    }
    return scale;
  } catch (const std::exception&) {
    // Running out of memory ends here too, so callers must expect null even though nothing is read
    // from a file.
    return nullptr;
  }
}

std::unique_ptr<MUSICAL_SCALE> LoadMusicalScaleXML(const TiXmlElement* element) {
  if (!element) return nullptr;
  try {
    auto scale = std::make_unique<MUSICAL_SCALE>();
    TXMLGate::GetStringAttrDef(element, "name", scale->name, "undefined");
    TXMLGate::GetStringAttrDef(element, "desc", scale->description, "");
    TXMLGate::GetUIntAttr(element, "nscheme", scale->namingScheme);
    TXMLGate::GetUIntAttr(element, "root", scale->root);
    TXMLGate::GetRealAttr(element, "a4", scale->reference);
    TXMLGate::GetBoolAttr(element, "flatkbd", scale->flatKeyboard);
    TXMLGate::GetUIntAttr(element, "notes", scale->notesPerOctave);
    uint32_t total = 0;
    TXMLGate::GetUIntAttr(element, "total", total);
    TXMLGate::GetUIntAttr(element, "root4", scale->rootNote);
    // Checked before anything is sized by it, so a damaged count cannot cause a huge allocation:
    // 4096 entries pass, 4097 make the scale unreadable.
    if (total > kMaxScaleEntries) return nullptr;

    LoadRange(TXMLGate::FirstChild(element, "midi-range"), scale->midiRange);
    LoadRange(TXMLGate::FirstChild(element, "instrument-range"), scale->instrumentRange);

    if (const TiXmlElement* mode = TXMLGate::FirstChild(element, "musical-mode")) {
      TXMLGate::GetStringAttrDef(mode, "name", scale->mode.name, "");
      uint32_t size = 0;
      TXMLGate::GetUIntAttr(mode, "size", size);
      if (size > kMaxScaleEntries) return nullptr;
      const std::string_view mask = TXMLGate::RawAttr(mode, "mask");
      scale->mode.mask.resize(size);
      // The size attribute decides the length, not the text. Size 5 with mask "101" gives 1, 0, 1,
      // 0, 0; characters past the size are ignored, and anything but '1' counts as 0.
      for (uint32_t k = 0; k < size; ++k) scale->mode.mask[k] = k < mask.size() && mask[k] == '1' ? 1 : 0;
      TXMLGate::GetBoolAttr(mode, "enforced", scale->mode.enforced);
    }

    // Entries beyond the note elements in the file keep an empty name and frequency 0. With total
    // 3 and two elements, the third entry stays that way.
    scale->notes.resize(total);
    if (const TiXmlElement* notes = TXMLGate::FirstChild(element, "notes")) {
      uint32_t filled = 0;
      // Notes carry no number of their own: their order gives the MIDI note. Stopping at total
      // keeps surplus elements from writing past the end of the list.
      for (const TiXmlElement* note = TXMLGate::FirstChild(notes, "note"); note && filled < total;
           note = TXMLGate::NextSibling(note, "note"), ++filled) {
        TXMLGate::GetStringAttrDef(note, "name", scale->notes[filled].name, "");
        TXMLGate::GetRealAttr(note, "freq", scale->notes[filled].frequency);
      }
    }
    return scale;
  } catch (const std::exception&) {
    return nullptr;
  }
}

TiXmlElement& SaveMusicalScaleXML(const MUSICAL_SCALE& scale, TiXmlElement& section) {
  TiXmlElement& element = *TXMLGate::NewElement(&section, kMusicalScaleElement);
  TXMLGate::SetStringAttr(&element, "name", scale.name);
  TXMLGate::SetStringAttr(&element, "desc", scale.description);
  TXMLGate::SetUIntAttr(&element, "nscheme", scale.namingScheme);
  TXMLGate::SetUIntAttr(&element, "root", scale.root);
  TXMLGate::SetFloatAttr(&element, "a4", scale.reference);
  TXMLGate::SetBoolAttr(&element, "flatkbd", scale.flatKeyboard);
  TXMLGate::SetUIntAttr(&element, "notes", scale.notesPerOctave);
  // Taken from the list itself, so the count that sizes the list on loading matches the notes
  // written below.
  TXMLGate::SetUIntAttr(&element, "total", static_cast<uint32_t>(scale.notes.size()));
  TXMLGate::SetUIntAttr(&element, "root4", scale.rootNote);
  SaveRange(element, "midi-range", scale.midiRange);
  SaveRange(element, "instrument-range", scale.instrumentRange);

  TiXmlElement* mode = TXMLGate::NewElement(&element, "musical-mode");
  TXMLGate::SetStringAttr(mode, "name", scale.mode.name);
  TXMLGate::SetUIntAttr(mode, "size", static_cast<uint32_t>(scale.mode.mask.size()));
  // One character per entry, '1' for any non-zero value, in the form the loader reads back.
  std::string mask;
  for (uint8_t bit : scale.mode.mask) mask += bit ? '1' : '0';
  TXMLGate::SetStringAttr(mode, "mask", mask);
  TXMLGate::SetBoolAttr(mode, "enforced", scale.mode.enforced);

  TiXmlElement* notes = TXMLGate::NewElement(&element, "notes");
  // Must be written in list order, since the position is all that ties a note to its MIDI number.
  for (const MUSICAL_NOTE& note : scale.notes) {
    TiXmlElement* entry = TXMLGate::NewElement(notes, "note");
    TXMLGate::SetStringAttr(entry, "name", note.name);
    TXMLGate::SetFloatAttr(entry, "freq", note.frequency);
  }
  return element;
}
