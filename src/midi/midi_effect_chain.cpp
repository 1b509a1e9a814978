/*
 * Links effects into a port's chain, runs messages through it, and remembers which note each
 * played note was sent as. `RunMidiEffects` records a note through `Start` once the chain has let
 * it sound, and looks it up through `Take` when its end arrives, before any effect could rewrite
 * it differently.
 */
#include "midi/midi_effect_chain.h"

#include "framework/note_port.h"

void TMod_MIDIFX::InsertIntoChain(TMod_MIDIFX& effect, TMod_NPORT& port, uint32_t position) {
  TMod_MIDIFX* before = nullptr;
  TMod_MIDIFX* after = port.midiEffects;
  for (uint32_t passed = 0; after && passed < position; ++passed) {
    before = after;
    after = after->next;
  }
  // `before` stays null when the effect goes to the front, and then the port's head pointer must
  // change instead of a neighbour's link.
  effect.previous = before;
  effect.next = after;
  if (after) after->previous = &effect;
  if (before) {
    before->next = &effect;
  } else {
    port.midiEffects = &effect;
  }
  effect.owner = &port;
}

std::optional<uint32_t> MidiChainNotes::Take(uint32_t channel, uint32_t note) {
  // The exchange reads and clears in one step, so two posting threads cannot both take the same
  // entry.
  const uint8_t sent = sentAs_[(channel & 0xF) * 128 + (note & 0x7F)].exchange(0, std::memory_order_relaxed);
  if (sent == 0) return std::nullopt;
  return sent - 1u;
}

void MidiChainNotes::Start(uint32_t channel, uint32_t note, uint32_t sent_as) {
  // The added 1 keeps note 0 apart from an empty entry.
  sentAs_[(channel & 0xF) * 128 + (note & 0x7F)].store(static_cast<uint8_t>((sent_as & 0x7F) + 1),
                                                       std::memory_order_relaxed);
}

namespace {

constexpr uint32_t kNoteOff = 0x80;
constexpr uint32_t kNoteOn = 0x90;
uint32_t Kind(uint32_t message) { return message & 0xF0; }
uint32_t Channel(uint32_t message) { return message & 0x0F; }
uint32_t NoteOf(uint32_t message) { return (message >> 8) & 0x7F; }
uint32_t VelocityOf(uint32_t message) { return (message >> 16) & 0x7F; }
bool Sounds(uint32_t message) { return Kind(message) == kNoteOn && VelocityOf(message) > 0; }
bool Ends(uint32_t message) {
  return Kind(message) == kNoteOff || (Kind(message) == kNoteOn && !Sounds(message));
}

}  // namespace

bool RunMidiEffects(TMod_MIDIFX* head, MidiChainNotes* notes, uint32_t& message, StreamPosition& position) {
  // Effects may rewrite `message`, but notes are stored under the channel and note as played.
  const uint32_t played = message;
  if (notes && Ends(played)) {
    if (const std::optional<uint32_t> sent = notes->Take(Channel(played), NoteOf(played))) {
      for (TMod_MIDIFX* effect = head; effect; effect = effect->next) {
        // The entry is already taken, so a note-off dropped here forgets its note as well.
        if (effect->IsEnabled() && effect->DropsNoteOffsOnly()) return true;
      }
      // Only the note number changes. If 60 was sent as 72, its note-off leaves as 72 even if the
      // transposition has since moved.
      message = (played & ~0x7F00u) | *sent << 8;
      return false;
    }
  }
  for (TMod_MIDIFX* effect = head; effect; effect = effect->next) {
    if (effect->IsEnabled() && effect->ProcessEvent(message, position)) return true;
  }
  // What the chain lets sound is noted; a note struck again and dropped keeps the note it sounds as.
  if (notes && Sounds(played) && Sounds(message))
    notes->Start(Channel(played), NoteOf(played), NoteOf(message));
  return false;
}
