/*
 * Filters or rewrites packed MIDI messages one at a time, and saves and restores the settings that
 * decide how. Each event goes through ProcessEvent, which answers true to have it dropped and
 * false to let it go on, possibly changed in place through the reference. The setters store the
 * settings and derive enabled from them; ProcessEvent itself does not consult enabled.
 * CreateMidiEffect builds an effect from the same class id that SaveXML writes, and Configure
 * hands the effect to one editor shared by all of them.
 */
#include "midi/midi_effects.h"

#include <tinyxml.h>

#include <algorithm>
#include <utility>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/xml_gate.h"

namespace {

constexpr uint32_t kNoteOff = 0x8;
constexpr uint32_t kNoteOn = 0x9;

// A message holds the status in its lowest byte, then the note, then the velocity. For 0x643C90
// this gives 9 (note on), Note gives 0x3C = 60 and Velocity gives 0x64 = 100. The low four bits,
// the channel, are left out, so the effects treat all channels alike.
uint32_t HighNibble(uint32_t message) { return (message >> 4) & 0x0F; }
int32_t Note(uint32_t message) { return static_cast<int32_t>((message >> 8) & 0xFF); }
int32_t Velocity(uint32_t message) { return static_cast<int32_t>((message >> 16) & 0xFF); }
bool IsNote(uint32_t message) {
  const uint32_t kind = HighNibble(message);
  return kind == kNoteOff || kind == kNoteOn;
}

// The slot is built on first use, so an editor can be set even while other globals are still being
// initialised. It has no lock: set it on the thread that calls Configure.
MidiEffectEditor& Editor() {
  static MidiEffectEditor editor;
  return editor;
}

// Stops any exception of the editor here and logs it, so a failing dialog does not unwind into the
// caller of Configure. Changes the editor made before it threw stay in the effect.
void Edit(TMod_MIDIFX& effect, const char* failure) {
  try {
    if (Editor()) Editor()(effect);
  } catch (const std::exception& error) {
    TDELWIN::LogUXError(std::string(failure) + ": " + error.what());
  } catch (...) {
    TDELWIN::LogUXError(failure);
  }
}

std::unique_ptr<TiXmlElement> NewEffectElement(const TMod_MIDIFX& effect) {
  auto element = std::make_unique<TiXmlElement>("MIDI-effect");
  element->SetAttribute("class", effect.classId);
  return element;
}

// The class id goes into saved files and is what CreateMidiEffect compares with, so changing one
// here orphans the effects already saved under it.
template <typename Effect>
void Describe(Effect& effect, const char* class_id, const char* name) {
  effect.classId = class_id;
  effect.name = name;
}

}  // namespace

void SetMidiEffectEditor(MidiEffectEditor editor) { Editor() = std::move(editor); }

// ---- Message filter ----

TMod_MIDIFX_MSGFILTER::TMod_MIDIFX_MSGFILTER() {
  Describe(*this, "MSGFILTER", "Message filter");
  // Going through SetFilter fills the drop mask as well, and lets a new effect start enabled when
  // the default filter is active.
  SetFilter(kd::Config().MIDIFilter(kMIDIFilterDefaultModule));
}

// Packs the flags into one byte, so that ProcessEvent reads them in a single atomic load and never
// touches filter_. Bit i stands for status nibble 8 + i: dropping note-offs and note-ons sets bits
// 0 and 1, giving 0b11.
void TMod_MIDIFX_MSGFILTER::SetFilter(const MIDI_FILTER& filter) {
  filter_ = filter;
  uint8_t bits = 0;
  for (size_t i = 0; i < kMIDIMessageClassCount; ++i)
    if (filter.filters[i]) bits = static_cast<uint8_t>(bits | 1u << i);
  dropped_.store(bits, std::memory_order_relaxed);
  enabled.store(filter.active, std::memory_order_relaxed);
}

bool TMod_MIDIFX_MSGFILTER::ProcessEvent(uint32_t& message, StreamPosition&) {
  // Status 0x90 gives 9 - 8 = 1 and so tests bit 1. A byte such as 0x3C gives 3 - 8 = -5 and must
  // leave before the shift, which is undefined for a negative count.
  const int32_t message_class = static_cast<int32_t>(HighNibble(message)) - 8;
  if (message_class < 0) return false;  // a data byte is no status
  return (dropped_.load(std::memory_order_relaxed) >> message_class) & 1u;
}

bool TMod_MIDIFX_MSGFILTER::DropsNoteOffsOnly() const {
  // Looks at bits 0 and 1 alone: note-offs dropped, note-ons let through. What happens to the
  // other classes does not matter.
  return (dropped_.load(std::memory_order_relaxed) & 0b11u) == 0b01u;
}

void TMod_MIDIFX_MSGFILTER::Configure() { Edit(*this, "MIDIFX MSGFILTER CONFIG"); }

int TMod_MIDIFX_MSGFILTER::LoadXML(const TiXmlElement& element) {
  // Starts from the current filter, so what a failed read did not reach keeps its present value.
  MIDI_FILTER read = filter_;
  if (LoadMIDIFilterXML(&element, read) != 0) {
    // The flags as read are kept; the effect stays on or off as it was.
    const bool was = IsEnabled();
    // SetFilter overwrites enabled with the record's active flag, which is why the old state is
    // taken before it and put back after it.
    SetFilter(read);
    enabled.store(was, std::memory_order_relaxed);
    return 1;
  }
  SetFilter(read);
  return 0;
}

std::unique_ptr<TiXmlElement> TMod_MIDIFX_MSGFILTER::SaveXML() {
  // Uses the same element name as NewEffectElement, so all four effects are saved alike and told
  // apart by their class attribute.
  auto element = SaveMIDIFilterXML("MIDI-effect", filter_);
  element->SetAttribute("class", classId);
  return element;
}

// ---- Notes range ----

TMod_MIDIFX_NOTESRANGE::TMod_MIDIFX_NOTESRANGE() { Describe(*this, "NOTESRANGE", "Notes range"); }

void TMod_MIDIFX_NOTESRANGE::Set(int32_t lower_note, int32_t upper_note) {
  lower.store(lower_note, std::memory_order_relaxed);
  upper.store(upper_note, std::memory_order_relaxed);
  // The full range 0..127 would drop nothing, so it turns the effect off; 0..126 turns it on.
  enabled.store(lower_note != 0 || upper_note != 127, std::memory_order_relaxed);
}

bool TMod_MIDIFX_NOTESRANGE::ProcessEvent(uint32_t& message, StreamPosition&) {
  if (!IsNote(message)) return false;
  const int32_t note = Note(message);
  // Both bounds belong to the range: with 48..72, notes 48 and 72 pass while 47 and 73 are
  // dropped. Note-offs get the same test, so a dropped note leaves no stray note-off behind while
  // the range stays the same.
  return note < lower.load(std::memory_order_relaxed) || note > upper.load(std::memory_order_relaxed);
}

void TMod_MIDIFX_NOTESRANGE::Configure() { Edit(*this, "MIDIFX NOTESRANGE CONFIG"); }

int TMod_MIDIFX_NOTESRANGE::LoadXML(const TiXmlElement& element) {
  return kd::GuardedStepOr(
      "MIDIFX NOTESRANGE LOAD XML",
      [&] {
        // Reads everything into locals before Set, so a failure while reading leaves the effect as
        // it was. The starting values are neutral: an element without attributes yields an effect
        // that is off.
        int32_t l = 0, u = 127;
        TXMLGate::GetIntAttrDef(&element, "lower", l, 0);
        TXMLGate::GetIntAttrDef(&element, "upper", u, 127);
        Set(l, u);
        return 0;
      },
      1);
}

// The enabled state is not written, because loading derives it again from the bounds.
std::unique_ptr<TiXmlElement> TMod_MIDIFX_NOTESRANGE::SaveXML() {
  auto element = NewEffectElement(*this);
  TXMLGate::SetIntAttr(element.get(), "lower", lower.load());
  TXMLGate::SetIntAttr(element.get(), "upper", upper.load());
  return element;
}

// ---- Notes transpose ----

TMod_MIDIFX_NOTESTRANSPOSE::TMod_MIDIFX_NOTESTRANSPOSE() {
  Describe(*this, "NOTESTRANSPOSE", "Notes transpose");
}

void TMod_MIDIFX_NOTESTRANSPOSE::Set(int32_t lower_note, int32_t upper_note, int32_t amount) {
  lower.store(lower_note, std::memory_order_relaxed);
  upper.store(upper_note, std::memory_order_relaxed);
  transpose.store(amount, std::memory_order_relaxed);
  // Only the amount counts here: with 0 nothing moves, whatever the bounds are.
  enabled.store(amount != 0, std::memory_order_relaxed);
}

bool TMod_MIDIFX_NOTESTRANSPOSE::ProcessEvent(uint32_t& message, StreamPosition&) {
  if (!IsNote(message)) return false;
  const int32_t note = Note(message);
  if (note < lower.load(std::memory_order_relaxed) || note > upper.load(std::memory_order_relaxed))
    return false;
  // Note-offs move with their note-ons; the ends of the keyboard hold what would fall off.
  const int32_t moved = std::clamp(note + transpose.load(std::memory_order_relaxed), 0, 127);
  // Replaces the note byte alone, keeping status, channel and velocity. Note 60 moved by 7 becomes
  // 67; note 120 moved by 12 would be 132 and becomes 127.
  message = (message & ~0xFF00u) | static_cast<uint32_t>(moved) << 8;
  return false;
}

void TMod_MIDIFX_NOTESTRANSPOSE::Configure() { Edit(*this, "MIDIFX NOTESTRANSPOSE CONFIG"); }

int TMod_MIDIFX_NOTESTRANSPOSE::LoadXML(const TiXmlElement& element) {
  return kd::GuardedStepOr(
      "MIDIFX NOTESTRANSPOSE LOAD XML",
      [&] {
        int32_t l = 0, u = 127, t = 0;
        TXMLGate::GetIntAttrDef(&element, "lower", l, 0);
        TXMLGate::GetIntAttrDef(&element, "upper", u, 127);
        TXMLGate::GetIntAttrDef(&element, "transpose", t, 0);
        Set(l, u, t);
        return 0;
      },
      1);
}

std::unique_ptr<TiXmlElement> TMod_MIDIFX_NOTESTRANSPOSE::SaveXML() {
  auto element = NewEffectElement(*this);
  TXMLGate::SetIntAttr(element.get(), "lower", lower.load());
  TXMLGate::SetIntAttr(element.get(), "upper", upper.load());
  TXMLGate::SetIntAttr(element.get(), "transpose", transpose.load());
  return element;
}

// ---- Notes velocity ----

TMod_MIDIFX_NOTESVELOCITY::TMod_MIDIFX_NOTESVELOCITY() { Describe(*this, "NOTESVELOCITY", "Notes velocity"); }

// Reads the fields back, so it must run after they are stored. The remap bounds play no part,
// since remap alone turns the effect on, even with 0..127.
void TMod_MIDIFX_NOTESVELOCITY::ApplyEnabledRule() {
  enabled.store(lower.load() != 0 || upper.load() != 127 || remap.load(), std::memory_order_relaxed);
}

void TMod_MIDIFX_NOTESVELOCITY::Set(int32_t lower_velocity, int32_t upper_velocity, int32_t remap_lower,
                                    int32_t remap_upper, bool remap_on) {
  // Sorting the pair keeps l <= u for ProcessEvent, where a reversed pair would put every velocity
  // outside the range.
  if (upper_velocity < lower_velocity) std::swap(lower_velocity, upper_velocity);
  if (remap_upper < remap_lower) std::swap(remap_lower, remap_upper);
  lower.store(lower_velocity, std::memory_order_relaxed);
  upper.store(upper_velocity, std::memory_order_relaxed);
  rlower.store(remap_lower, std::memory_order_relaxed);
  rupper.store(remap_upper, std::memory_order_relaxed);
  remap.store(remap_on, std::memory_order_relaxed);
  ApplyEnabledRule();
}

bool TMod_MIDIFX_NOTESVELOCITY::ProcessEvent(uint32_t& message, StreamPosition&) {
  if (HighNibble(message) != kNoteOn) return false;
  const int32_t velocity = Velocity(message);
  if (velocity == 0) return false;  // a note-off in note-on's clothes
  const int32_t l = lower.load(std::memory_order_relaxed), u = upper.load(std::memory_order_relaxed);
  if (velocity < l || velocity > u) return true;
  if (!remap.load(std::memory_order_relaxed)) return false;
  const int32_t rl = rlower.load(std::memory_order_relaxed), ru = rupper.load(std::memory_order_relaxed);
  // A one-value range has no ratio: it lands on the lower end of the new range.
  const float ratio = u == l ? 0.0f : static_cast<float>(velocity - l) / static_cast<float>(u - l);
  // Velocity 60 in 20..100 has ratio 40 / 80 = 0.5; onto 0..127 that is 63.5, and the cast cuts it
  // to 63.
  const auto remapped = static_cast<int32_t>(rl + static_cast<double>(ru - rl) * static_cast<double>(ratio));
  // The remap bounds are stored unchecked, so the clamp keeps the result from spilling into the
  // bits above the velocity byte.
  message = (message & ~0xFF0000u) | static_cast<uint32_t>(std::clamp(remapped, 0, 127)) << 16;
  return false;
}

void TMod_MIDIFX_NOTESVELOCITY::Configure() { Edit(*this, "MIDIFX NOTESVELOCITY CONFIG"); }

int TMod_MIDIFX_NOTESVELOCITY::LoadXML(const TiXmlElement& element) {
  return kd::GuardedStepOr(
      "MIDIFX NOTESVELOCITY LOAD XML",
      [&] {
        int32_t l = 0, u = 127, rl = 0, ru = 127;
        bool r = false;
        TXMLGate::GetIntAttrDef(&element, "lower", l, 0);
        TXMLGate::GetIntAttrDef(&element, "upper", u, 127);
        TXMLGate::GetBoolAttrDef(&element, "remap", r, false);
        TXMLGate::GetIntAttrDef(&element, "rlower", rl, 0);
        TXMLGate::GetIntAttrDef(&element, "rupper", ru, 127);
        // Stored as they are: a file's pair upside down stays so.
        lower.store(l), upper.store(u), rlower.store(rl), rupper.store(ru), remap.store(r);
        ApplyEnabledRule();
        return 0;
      },
      1);
}

std::unique_ptr<TiXmlElement> TMod_MIDIFX_NOTESVELOCITY::SaveXML() {
  auto element = NewEffectElement(*this);
  TXMLGate::SetIntAttr(element.get(), "lower", lower.load());
  TXMLGate::SetIntAttr(element.get(), "upper", upper.load());
  TXMLGate::SetBoolAttr(element.get(), "remap", remap.load());
  // The remap bounds are written even with remap off, so they are still there when it is turned on
  // again.
  TXMLGate::SetIntAttr(element.get(), "rlower", rlower.load());
  TXMLGate::SetIntAttr(element.get(), "rupper", rupper.load());
  return element;
}

// The match is exact, case included. Apart from the message filter, a new effect is off until Set
// or LoadXML gives it settings.
std::unique_ptr<TMod_MIDIFX> CreateMidiEffect(std::string_view class_id) {
  if (class_id == "MSGFILTER") return std::make_unique<TMod_MIDIFX_MSGFILTER>();
  if (class_id == "NOTESRANGE") return std::make_unique<TMod_MIDIFX_NOTESRANGE>();
  if (class_id == "NOTESTRANSPOSE") return std::make_unique<TMod_MIDIFX_NOTESTRANSPOSE>();
  if (class_id == "NOTESVELOCITY") return std::make_unique<TMod_MIDIFX_NOTESVELOCITY>();
  return nullptr;
}
