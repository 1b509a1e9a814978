/*
 * Checks how MIDI effects link into a port's chain, how a message walks that chain, and how the
 * end of a note is matched to its start. Shift serves where only order and call counts matter,
 * while the HeldNotes fixture runs four real effects through RunMidiEffects. There, notes carries
 * over from call to call what a sounding note was sent as, so its end leaves under the same number
 * even if settings changed. Effects are linked by raw pointer, so the tests unhook them before
 * they are destroyed.
 */
#include "midi/midi_effect_chain.h"

#include <gmock/gmock.h>

#include <tinyxml.h>

#include <optional>

#include "framework/note_port.h"
#include "midi/midi_effects.h"
#include "support/midi/sequencer_rig.h"

namespace kd::test {
namespace {

using ::testing::ElementsAre;

// Adds to the note number, or drops every message.
class Shift final : public TMod_MIDIFX {
 public:
  Shift(uint32_t amount, bool drops) : amount_(amount), drops_(drops) { enabled = true; }
  // Returning true means drop, and the message is changed even then. The sum is not clamped, so
  // amounts must keep the note below 128.
  bool ProcessEvent(uint32_t& message, StreamPosition&) override {
    ++calls;
    message += amount_ << 8;
    return drops_;
  }
  void Configure() override {}
  int LoadXML(const TiXmlElement&) override { return 0; }
  std::unique_ptr<TiXmlElement> SaveXML() override { return nullptr; }
  int calls = 0;

 private:
  uint32_t amount_;
  bool drops_;
};

// Walks from the head by next and checks that each successor points back, so a broken link shows
// even when the forward order is right.
std::vector<TMod_MIDIFX*> Chain(const TMod_NPORT& port) {
  std::vector<TMod_MIDIFX*> effects;
  for (TMod_MIDIFX* effect = port.midiEffects; effect; effect = effect->next) {
    if (effect->next) {
      EXPECT_EQ(effect->next->previous, effect);
    }
    effects.push_back(effect);
  }
  return effects;
}

TEST(MidiEffectChain, InsertsAtThePositionAndAppendsPastTheEnd) {
  SequencerRig rig;
  auto port = TMod_MPORT::Construct(rig.core, "MIDI In");
  Shift a(0, false), b(0, false), c(0, false), d(0, false);
  TMod_MIDIFX::InsertIntoChain(a, *port, 0);
  TMod_MIDIFX::InsertIntoChain(b, *port, ZN_NONE);
  TMod_MIDIFX::InsertIntoChain(c, *port, 0);
  TMod_MIDIFX::InsertIntoChain(d, *port, 2);
  EXPECT_THAT(Chain(*port), ElementsAre(&c, &a, &d, &b));
  EXPECT_EQ(c.previous, nullptr);
  EXPECT_EQ(b.owner, port.get());
  // The effects are declared after port and die before it, so the port must not keep a pointer to
  // them.
  port->midiEffects = nullptr;
}

TEST(MidiEffectChain, PostsRunEnabledEffectsInOrderAndTheFirstDropEndsTheWalk) {
  SequencerRig rig(64, 2, 0);
  auto port = TMod_MPORT::Construct(rig.core, "MIDI In");
  port->powered.store(true);
  Shift up(1, false), disabled(50, true), dropper(0, true), after(1, false);
  disabled.enabled = false;
  for (TMod_MIDIFX* effect : {static_cast<TMod_MIDIFX*>(&up), static_cast<TMod_MIDIFX*>(&disabled)}) {
    TMod_MIDIFX::InsertIntoChain(*effect, *port, ZN_NONE);
  }
  rig.Run();
  const uint32_t note_on = 0x90 | 60 << 8 | 100 << 16;
  port->Post(10, ControlValue::FromUInt(note_on));
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre(Delivered{10, note_on + (1 << 8)}));
  EXPECT_EQ(disabled.calls, 0);

  TMod_MIDIFX::InsertIntoChain(dropper, *port, ZN_NONE);
  TMod_MIDIFX::InsertIntoChain(after, *port, ZN_NONE);
  port->Post(70, ControlValue::FromUInt(note_on));
  EXPECT_THAT(rig.Block({port.get()})[0], ElementsAre());
  // Shows that the message did reach the chain, so the empty delivery is the drop's doing.
  EXPECT_EQ(dropper.calls, 1);
  EXPECT_EQ(after.calls, 0);
  port->midiEffects = nullptr;
}

// The four effects of a registered port, in their order, and what the chain makes of each message played.
class HeldNotes : public ::testing::Test {
 protected:
  HeldNotes() {
    // Order matters: range judges the note as played, before transpose moves it, and velocity
    // comes last.
    for (TMod_MIDIFX* effect : std::initializer_list<TMod_MIDIFX*>{&filter, &range, &transpose, &velocity})
      TMod_MIDIFX::InsertIntoChain(*effect, *port, ZN_NONE);
  }
  ~HeldNotes() override { port->midiEffects = nullptr; }

  // The message sent on, none when dropped.
  std::optional<uint32_t> Play(uint32_t status, uint32_t note, uint32_t velocity_byte) {
    uint32_t message = status | note << 8 | velocity_byte << 16;
    StreamPosition position = 0;
    if (RunMidiEffects(port->midiEffects, &notes, message, position)) return std::nullopt;
    return message;
  }
  static uint32_t M(uint32_t status, uint32_t note, uint32_t velocity_byte) {
    return status | note << 8 | velocity_byte << 16;
  }
  void Filter(std::initializer_list<int> classes) {
    MIDI_FILTER record;
    record.active = true;
    for (const int c : classes) record.filters[c] = true;
    filter.SetFilter(record);
  }

  SequencerRig rig;
  std::unique_ptr<TMod_MPORT> port = TMod_MPORT::Construct(rig.core, "MIDI In");
  TMod_MIDIFX_MSGFILTER filter;
  TMod_MIDIFX_NOTESRANGE range;
  TMod_MIDIFX_NOTESTRANSPOSE transpose;
  TMod_MIDIFX_NOTESVELOCITY velocity;
  MidiChainNotes notes;
};

TEST_F(HeldNotes, ANoteEndsAsItWasSentWhateverTheTransposeBecameMeanwhile) {
  EXPECT_EQ(Play(0x91, 60, 100), M(0x91, 60, 100));
  transpose.Set(0, 127, 12);
  EXPECT_EQ(Play(0x81, 60, 64), M(0x81, 60, 64));
  EXPECT_EQ(Play(0x91, 62, 100), M(0x91, 74, 100));
  transpose.Set(0, 127, -5);
  // A note-on of velocity 0 ends the note too: 62 went out as 74 and ends as 74, not as 62 - 5 =
  // 57.
  EXPECT_EQ(Play(0x91, 62, 0), M(0x91, 74, 0));
  // Ended once: a second note-off is the effects' again, as is one of a note never struck.
  EXPECT_EQ(Play(0x81, 62, 64), M(0x81, 57, 64));
  EXPECT_EQ(Play(0x81, 30, 64), M(0x81, 25, 64));
  // Channels are apart: the same note on another channel was not started.
  EXPECT_EQ(Play(0x92, 70, 100), M(0x92, 65, 100));
  transpose.Set(0, 127, 3);
  // The low four status bits are the channel. Nothing is held on 3, so this note-off takes the
  // current shift, 70 + 3, while the note on 2 still ends as 65.
  EXPECT_EQ(Play(0x83, 70, 64), M(0x83, 73, 64));
  EXPECT_EQ(Play(0x82, 70, 64), M(0x82, 65, 64));
}

TEST_F(HeldNotes, ARangeOrAFilterSetMeanwhileLetsTheEndOfAHeldNoteThrough) {
  EXPECT_EQ(Play(0x90, 40, 100), M(0x90, 40, 100));
  EXPECT_EQ(Play(0x90, 65, 100), M(0x90, 65, 100));
  range.Set(48, 72);
  EXPECT_EQ(Play(0x80, 40, 64), M(0x80, 40, 64));
  EXPECT_EQ(Play(0x80, 41, 64), std::nullopt);
  // With both classes flagged, note 50 never starts and its end is dropped, while 65 was sounding
  // before the filter came and may still end.
  Filter({MIDI_CLASS_NOTE_OFF, MIDI_CLASS_NOTE_ON});
  EXPECT_EQ(Play(0x90, 50, 100), std::nullopt);
  EXPECT_EQ(Play(0x80, 50, 64), std::nullopt);
  EXPECT_EQ(Play(0x80, 65, 64), M(0x80, 65, 64));
}

TEST_F(HeldNotes, ANoteStruckAgainAndDroppedStillEndsAsItFirstSounded) {
  transpose.Set(0, 127, 12);
  EXPECT_EQ(Play(0x90, 60, 100), M(0x90, 72, 100));
  velocity.Set(50, 127, 0, 127, false);
  // Velocity 20 is below 50, so this strike is dropped, but the record of 60 sounding as 72 stays
  // for the note-off.
  EXPECT_EQ(Play(0x90, 60, 20), std::nullopt);
  EXPECT_EQ(Play(0x80, 60, 64), M(0x80, 72, 64));
}

// What the effects make silent starts nothing, and a filter that drops only note-offs (possible from a file
// alone) keeps them away as it asks.
TEST_F(HeldNotes, WhatDoesNotSoundStartsNothingAndAFilterOfNoteOffsAloneKeepsThemAway) {
  velocity.Set(0, 127, 0, 127, true);
  // The remap truncates 1 to 0, which makes the message an end. Nothing is held, so the note-off
  // below takes the new shift and leaves as 72.
  EXPECT_EQ(Play(0x90, 60, 1), M(0x90, 60, 0));
  transpose.Set(0, 127, 12);
  EXPECT_EQ(Play(0x80, 60, 64), M(0x80, 72, 64));
  transpose.Set(0, 127, 0);
  velocity.Set(0, 127, 0, 127, false);
  Filter({MIDI_CLASS_NOTE_OFF});
  EXPECT_EQ(Play(0x90, 61, 100), M(0x90, 61, 100));
  EXPECT_EQ(Play(0x80, 61, 64), std::nullopt);
  // Its status is that of a note-on, so the note-off flag does not catch it.
  EXPECT_EQ(Play(0x90, 61, 0), M(0x90, 61, 0));
}

}  // namespace
}  // namespace kd::test
