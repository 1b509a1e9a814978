#include "midi/midi_effect_chain.h"

#include <gmock/gmock.h>

#include <tinyxml.h>

#include "framework/note_port.h"
#include "support/midi/sequencer_rig.h"

namespace kd::test {
namespace {

using ::testing::ElementsAre;

// Adds to the note number, or drops every message.
class Shift final : public TMod_MIDIFX {
 public:
  Shift(uint32_t amount, bool drops) : amount_(amount), drops_(drops) { enabled = true; }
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
  EXPECT_EQ(dropper.calls, 1);
  EXPECT_EQ(after.calls, 0);
  port->midiEffects = nullptr;
}

}  // namespace
}  // namespace kd::test
