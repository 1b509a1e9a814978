/*
 * Tests each MIDI effect alone, without a port or chain: the factory that makes them by id, what
 * they drop or rewrite, and their XML form. Offer passes one packed message straight to
 * ProcessEvent and returns the verdict with the resulting message; Printed turns saved XML into
 * one line to compare. Set and SetFilter both store the settings and decide whether the effect
 * counts as enabled, which the tests check beside the results.
 */
#include "midi/midi_effects.h"

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <string>

#include "base/xml_gate.h"

namespace kd::test {
namespace {

uint32_t Message(uint32_t status, uint32_t d1, uint32_t d2) { return status | d1 << 8 | d2 << 16; }

struct Outcome {
  bool dropped;
  uint32_t message;
};

// Takes the message by value, so the caller's copy stays as it was and can be offered to another
// effect. The enabled switch is not consulted here.
Outcome Offer(TMod_MIDIFX& effect, uint32_t message) {
  StreamPosition position{};
  const bool dropped = effect.ProcessEvent(message, position);
  return {dropped, message};
}

// Stream printing leaves out indentation and line breaks, so the result can be compared with a
// single literal.
std::string Printed(const TiXmlElement& element) {
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  element.Accept(&printer);
  return printer.CStr();
}

TEST(MidiEffects, TheFactoryMakesTheFourKindsOffAndNothingElse) {
  for (const char* id : {"NOTESRANGE", "NOTESTRANSPOSE", "NOTESVELOCITY"}) {
    auto effect = CreateMidiEffect(id);
    ASSERT_NE(effect, nullptr) << id;
    EXPECT_EQ(effect->classId, id);
    EXPECT_FALSE(effect->IsEnabled()) << id;
  }
  EXPECT_EQ(CreateMidiEffect("MSGFILTER")->name, "Message filter");
  // An unknown id gives null, not some default effect.
  EXPECT_EQ(CreateMidiEffect("ECHO"), nullptr);
}

TEST(MidiEffects, MessageFilterDropsTheFlaggedClassesOnly) {
  TMod_MIDIFX_MSGFILTER filter;
  MIDI_FILTER record;
  record.active = true;
  record.filters[MIDI_CLASS_NOTE_OFF] = record.filters[MIDI_CLASS_NOTE_ON] = true;
  filter.SetFilter(record);
  EXPECT_TRUE(filter.IsEnabled());
  // The low four bits are the channel, which the class ignores: 0x83 is a note-off, 0x9F a
  // note-on.
  EXPECT_TRUE(Offer(filter, Message(0x83, 60, 0)).dropped);
  EXPECT_TRUE(Offer(filter, Message(0x9F, 60, 100)).dropped);
  EXPECT_FALSE(Offer(filter, Message(0xB0, 7, 100)).dropped);
  EXPECT_FALSE(Offer(filter, Message(0x40, 0, 0)).dropped);  // a data byte is no status
}

TEST(MidiEffects, RangeAndTransposeActOnNoteOnsAndOffsAlike) {
  TMod_MIDIFX_NOTESRANGE range;
  range.Set(36, 84);
  EXPECT_TRUE(range.IsEnabled());
  TMod_MIDIFX_NOTESTRANSPOSE transpose;
  transpose.Set(0, 127, 12);
  EXPECT_TRUE(transpose.IsEnabled());
  struct Case {
    uint32_t message;
    bool range_drops;
    uint32_t transposed;
  };
  const Case cases[] = {
      {Message(0x90, 60, 100), false, Message(0x90, 72, 100)},
      {Message(0x80, 60, 0), false, Message(0x80, 72, 0)},
      {Message(0x90, 120, 100), true, Message(0x90, 127, 100)},  // held at the top
      {Message(0x81, 35, 0), true, Message(0x81, 47, 0)},
      {Message(0xB0, 20, 5), false, Message(0xB0, 20, 5)},  // not a note
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Offer(range, c.message).dropped, c.range_drops);
    // Transpose gets the original message, not what range made of it, so a case that range drops
    // still has a transposed result: 35 becomes 47.
    const Outcome moved = Offer(transpose, c.message);
    EXPECT_FALSE(moved.dropped);
    EXPECT_EQ(moved.message, c.transposed);
  }
  // A shift of 0 changes nothing, so the effect counts as off even over the full range.
  transpose.Set(0, 127, 0);
  EXPECT_FALSE(transpose.IsEnabled());
}

TEST(MidiEffects, VelocityDropsOutsideItsRangeAndRemapsInside) {
  TMod_MIDIFX_NOTESVELOCITY velocity;
  velocity.Set(0, 127, 0, 127, true);
  EXPECT_TRUE(velocity.IsEnabled());
  // The ratio is a 32-bit float and the result truncates: (v / 127) x 127.
  const std::pair<uint32_t, uint32_t> identity[] = {{127, 127}, {100, 99}, {1, 0}};
  for (const auto& [in, out] : identity)
    EXPECT_EQ(Offer(velocity, Message(0x90, 60, in)).message, Message(0x90, 60, out));

  velocity.Set(120, 20, 80, 40, true);  // both pairs given upside down
  EXPECT_EQ(std::tuple(velocity.lower.load(), velocity.upper.load(), velocity.rlower.load(),
                       velocity.rupper.load()),
            std::tuple(20, 120, 40, 80));
  EXPECT_EQ(Offer(velocity, Message(0x90, 60, 70)).message, Message(0x90, 60, 60));   // 40 + 40 x 0.5
  EXPECT_EQ(Offer(velocity, Message(0x90, 60, 100)).message, Message(0x90, 60, 72));  // 40 + 40 x 0.8
  EXPECT_TRUE(Offer(velocity, Message(0x90, 60, 10)).dropped);
  EXPECT_TRUE(Offer(velocity, Message(0x90, 60, 121)).dropped);
  // A note-on of velocity 0 and a note-off pass whatever the range.
  EXPECT_FALSE(Offer(velocity, Message(0x90, 60, 0)).dropped);
  // Dropping either would leave a started note without its end.
  EXPECT_FALSE(Offer(velocity, Message(0x80, 60, 10)).dropped);
}

TEST(MidiEffects, XmlRoundTripsAndAFilterWithoutFlagsFailsLeavingItsSwitch) {
  TMod_MIDIFX_NOTESVELOCITY velocity;
  velocity.Set(10, 100, 30, 90, true);
  auto saved = velocity.SaveXML();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(Printed(*saved),
            "<MIDI-effect class=\"NOTESVELOCITY\" lower=\"10\" upper=\"100\" remap=\"1\" rlower=\"30\" "
            "rupper=\"90\" />");
  TMod_MIDIFX_NOTESVELOCITY loaded;
  EXPECT_EQ(loaded.LoadXML(*saved), 0);
  EXPECT_EQ(std::tuple(loaded.lower.load(), loaded.upper.load(), loaded.remap.load(), loaded.rupper.load()),
            std::tuple(10, 100, true, 90));
  EXPECT_TRUE(loaded.IsEnabled());

  TMod_MIDIFX_NOTESTRANSPOSE transpose;
  transpose.Set(20, 90, -5);
  EXPECT_EQ(Printed(*transpose.SaveXML()),
            "<MIDI-effect class=\"NOTESTRANSPOSE\" lower=\"20\" upper=\"90\" transpose=\"-5\" />");
  TiXmlElement bare("MIDI-effect");
  // The default shift replaces the -5 set above, and the effect ends up off.
  EXPECT_EQ(transpose.LoadXML(bare), 0);  // every attribute takes its default
  EXPECT_FALSE(transpose.IsEnabled());

  TMod_MIDIFX_MSGFILTER filter;
  MIDI_FILTER record;
  record.active = true;
  record.filters[MIDI_CLASS_CONTROL_CHANGE] = true;
  filter.SetFilter(record);
  // The filters text has one digit per class: control change is index 3 counted from 0, hence the
  // fourth digit.
  EXPECT_EQ(Printed(*filter.SaveXML()),
            "<MIDI-effect active=\"1\" filters=\"00010000\" class=\"MSGFILTER\" />");
  TiXmlElement no_flags("MIDI-effect");
  no_flags.SetAttribute("active", "0");
  // Fails for want of the filters attribute. The active value of 0 is not applied either, so the
  // effect stays on, but with no class flagged it lets the control change through.
  EXPECT_EQ(filter.LoadXML(no_flags), 1);
  EXPECT_TRUE(filter.IsEnabled());
  EXPECT_FALSE(Offer(filter, Message(0xB0, 7, 1)).dropped);  // the flags are cleared
}

}  // namespace
}  // namespace kd::test
