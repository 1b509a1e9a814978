#include "midi/midi_effect_chain.h"

#include "framework/note_port.h"

void TMod_MIDIFX::InsertIntoChain(TMod_MIDIFX& effect, TMod_NPORT& port, uint32_t position) {
  TMod_MIDIFX* before = nullptr;
  TMod_MIDIFX* after = port.midiEffects;
  for (uint32_t passed = 0; after && passed < position; ++passed) {
    before = after;
    after = after->next;
  }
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

bool RunMidiEffects(TMod_MIDIFX* head, uint32_t& message, StreamPosition& position) {
  for (TMod_MIDIFX* effect = head; effect; effect = effect->next) {
    if (effect->IsEnabled() && effect->ProcessEvent(message, position)) return true;
  }
  return false;
}
