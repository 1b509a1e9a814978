/*
 * Drives MIDI mappings end to end: a test ties a port to a message through the engine, feeds raw
 * messages and compares the values the port was asked to post. The posts land in the rig's
 * recorder, and taking them empties it, so a later check sees just what came after. The first
 * tests fix the arithmetic of the curves and steps, whose state lives in the mapping between
 * messages. The later ones follow the chains and the mapping list through creation, change,
 * clearing, XML saving and loading, and module events.
 */
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <cmath>
#include <optional>

#include "base/xml_gate.h"
#include "framework/clock/clock.h"
#include "framework/module.h"
#include "framework/note_port.h"
#include "support/midi/midi_engine_rig.h"

namespace kd::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Expected values are compared as raw bits, so a float that is off by one rounding fails. That is
// why the expectations below are computed in double or long double and narrowed to float once, at
// the end.
uint32_t F(float v) { return ControlValue::FromFloat(v).Bits(); }
uint32_t U(uint32_t v) { return v; }
uint32_t I(int32_t v) { return ControlValue::FromInt(v).Bits(); }

// Keeps the order and the number of the posts and drops the rest of each record, so a post too
// many or too few fails an ElementsAre check as surely as a wrong value.
std::vector<uint32_t> Bits(const std::vector<RecordedPost>& posts) {
  std::vector<uint32_t> bits;
  for (const auto& p : posts) bits.push_back(p.bits);
  return bits;
}

// Each case maps its port to controller 7 of device 0, channel 0, sends one value and expects
// exactly one post. The ports differ in arithmetic (float, unsigned, signed, on/off), so the same
// curve is checked in each form where its rounding or clamping differs.
TEST(MidiMappingConverters, CurvesFollowTheirFormulasOnEveryArithmetic) {
  MidiEngineRig rig;
  auto real = rig.RealPort(0.0f, 1.0f);
  auto wide = rig.RealPort(-10.0f, 30.0f);
  auto uint = rig.UIntPort(0, 100);
  auto sint = rig.IntPort(-50, 50);
  auto onoff = rig.SwitchPort();
  // Spans whose whole steps a divided-first share misses by one: 381 x 85 / 127 = 255, 635 x 23 / 127 = 115.
  auto steps381 = rig.UIntPort(0, 381);
  // The range starts below zero, so the step is counted from the lower bound: -318 + 115 = -203.
  auto steps635 = rig.IntPort(-318, 317);
  struct Case {
    const char* name;
    TMod_CPORT* port;
    uint32_t mode;
    uint32_t value;
    uint32_t expected;
  };
  // The exponential share runs from 0 at x = 0 to (10 - 1) / 9 = 1 at x = 1, so both ends of the
  // range are reached. For 100 of 127 it is about 0.570, which on the range -10 to 30 gives about
  // 12.8.
  const auto exp_share = [](double x) { return (std::pow(10.0, x) - 1.0) / 9.0; };
  // The logarithmic curve is log10(1 + 10x), which ends at log10(11), about 1.041, and so
  // overshoots the range near the top; hence the cases that hold 127 at the upper bound. Switches
  // and on/off ports change sides between 63 and 64.
  const Case cases[] = {
      {"linear at 0", real.get(), MCM_LINEAR, 0, F(0.0f)},
      {"linear at 127", real.get(), MCM_LINEAR, 127, F(1.0f)},
      {"linear at 64", real.get(), MCM_LINEAR, 64, F(static_cast<float>(64.0L / 127.0L))},
      {"inverted linear at 32", wide.get(), MCM_INVERTED_LINEAR, 32,
       F(static_cast<float>(30.0L - 40.0L * 32 / 127))},
      {"exponential at 100", wide.get(), MCM_EXPONENTIAL, 100,
       F(static_cast<float>(-10.0 + 40.0 * exp_share(100.0 / 127)))},
      {"logarithmic at 20", real.get(), MCM_LOGARITHMIC, 20,
       F(static_cast<float>(std::log10(1.0 + 200.0 / 127)))},
      {"logarithmic top is held at the upper bound", real.get(), MCM_LOGARITHMIC, 127, F(1.0f)},
      {"switch below the middle", wide.get(), MCM_SWITCH, 63, F(-10.0f)},
      {"switch at the middle", wide.get(), MCM_SWITCH, 64, F(30.0f)},
      {"inverted switch at the middle", wide.get(), MCM_INVERTED_SWITCH, 64, F(-10.0f)},
      {"unsigned linear truncates", uint.get(), MCM_LINEAR, 64, U(50)},  // 100 x 64 / 127 = 50.39
      {"unsigned logarithmic clamps", uint.get(), MCM_LOGARITHMIC, 127, U(100)},
      {"signed linear", sint.get(), MCM_LINEAR, 127, I(50)},
      {"unsigned linear meets a whole step", steps381.get(), MCM_LINEAR, 85, U(255)},
      {"unsigned inverted meets a whole step", steps381.get(), MCM_INVERTED_LINEAR, 85, U(381 - 255)},
      {"signed linear meets a whole step", steps635.get(), MCM_LINEAR, 23, I(-318 + 115)},
      {"signed inverted", sint.get(), MCM_INVERTED_LINEAR, 64, I(50 - 50)},  // 100 x 64 / 127 = 50.39 -> 50
      {"on/off linear above", onoff.get(), MCM_LINEAR, 64, U(1)},
      {"on/off linear below", onoff.get(), MCM_LINEAR, 63, U(0)},
      {"on/off inverted below", onoff.get(), MCM_INVERTED_LINEAR, 10, U(1)},
      {"on/off inverted above", onoff.get(), MCM_INVERTED_LINEAR, 100, U(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(rig.engine->CreateMapping(nullptr, c.port, 0, c.mode, MMK_CONTROL_CHANGE, 7), 0);
    rig.Feed(0xB0, 7, c.value);
    EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(c.expected));
    // The next case listens to the same controller. A mapping left behind would answer its message
    // too and add a second post.
    rig.engine->DeleteMapping(rig.engine->FindMappingForPort(*c.port));
  }
}

TEST(MidiMappingConverters, PitchBendCentreSitsJustAboveTheMiddle) {
  MidiEngineRig rig;
  auto port = rig.RealPort(0.0f, 2.0f);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, port.get(), 3, MCM_LINEAR, MMK_PITCH_BEND, 0), 0);
  rig.Feed(0xE3, 0x00, 0x40);  // 8192
  EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(F(static_cast<float>(2.0L * 8192 / 16383))));
}

TEST(MidiMappingConverters, StepsClimbToTheBoundAndTheJogWheelRearmsInTheMiddle) {
  MidiEngineRig rig;
  auto steps = rig.UIntPort(0, 3);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, steps.get(), 0, MCM_INCREMENT, MMK_CONTROL_CHANGE, 20), 0);
  // Four steps on a range of 0 to 3: the last one is held at 3 but still posted, so reaching the
  // bound does not silence the control.
  for (int i = 0; i < 4; ++i) rig.Feed(0xB0, 20, 0);  // any value steps
  EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(U(1), U(2), U(3), U(3)));

  // The port starts at its lower bound, where an unsigned subtraction without a check would wrap
  // to a huge number.
  auto down = rig.UIntPort(0, 3);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, down.get(), 0, MCM_DECREMENT, MMK_CONTROL_CHANGE, 21), 0);
  rig.Feed(0xB0, 21, 0);
  EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(U(0)));  // 0 stays 0

  // With a range of 127 one jog step, a 127th of the range, is exactly 1.
  auto jog = rig.RealPort(0.0f, 127.0f);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, jog.get(), 0, MCM_JOG_WHEEL, MMK_CONTROL_CHANGE, 22), 0);
  // Just the first value above the middle zone steps. 90 and 100 belong to the same turn and post
  // nothing until the wheel has been back in the middle.
  for (uint32_t v : {80u, 90u, 100u}) rig.Feed(0xB0, 22, v);
  EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(F(1.0f)));
  // 60 lies in the middle zone: it posts nothing itself but arms the wheel again, so the 20 that
  // follows counts as a new turn, this time downwards.
  rig.Feed(0xB0, 22, 60);
  EXPECT_THAT(rig.recorder.Take(), IsEmpty());
  rig.Feed(0xB0, 22, 20);
  EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(F(0.0f)));
}

TEST(MidiMappingConverters, AStepAfterAPauseStartsFromThePortAndRealPortsStepByTheirResolution) {
  MidiEngineRig rig;
  auto steps = rig.UIntPort(0, 10);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, steps.get(), 0, MCM_INCREMENT, MMK_CONTROL_CHANGE, 30), 0);
  for (int i = 0; i < 3; ++i) rig.Feed(0xB0, 30, 127);
  // The next message comes within a second of the last step, so it goes on from the 3 posted
  // before and gives 4, not 8.
  steps->SetValue(ControlValue::FromUInt(7));  // a fader moved the port meanwhile
  rig.Feed(0xB0, 30, 127);
  MIDI_MAPPING* mapping = rig.engine->FindMappingForPort(*steps);
  // Moving the time of the last step back stands in for a real wait. The recorded posts do not
  // change the port, which still holds 7, so the step after the pause gives 8.
  mapping->lastStep -= 1001;  // more than a second without a step
  rig.Feed(0xB0, 30, 127);
  EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(U(1), U(2), U(3), U(4), U(8)));

  // A real port steps by a 127th of its range for 7-bit kinds and a 16383rd for 14-bit ones; the jog
  // wheel steps by a 127th for both.
  auto seven = rig.RealPort(0.0f, 1.0f);
  auto fourteen = rig.RealPort(0.0f, 1.0f);
  auto jog = rig.RealPort(0.0f, 1.0f);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, seven.get(), 0, MCM_INCREMENT, MMK_CONTROL_CHANGE, 31), 0);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, fourteen.get(), 0, MCM_INCREMENT, MMK_PITCH_BEND, 0), 0);
  // Channel 1 keeps the two pitch bend mappings apart: 0xE0 reaches the incrementing port alone
  // and 0xE1 the jog wheel alone.
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, jog.get(), 1, MCM_JOG_WHEEL, MMK_PITCH_BEND, 0), 0);
  rig.Feed(0xB0, 31, 0);
  rig.Feed(0xE0, 0x00, 0x40);
  rig.Feed(0xE1, 0x00, 0x70);  // 14336: above the 14-bit middle zone
  EXPECT_THAT(Bits(rig.recorder.Take()),
              ElementsAre(F(static_cast<float>(1.0L / 127)), F(static_cast<float>(1.0L / 16383)),
                          F(static_cast<float>(1.0L / 127))));
}

// On an on/off port both step modes toggle. Within a second they toggle from the value they posted last;
// after a pause from the port, so that a switch moved meanwhile from elsewhere flips at the next message.
TEST(MidiMappingConverters, StepsOnASwitchToggleAndAfterAPauseStartFromThePort) {
  MidiEngineRig rig;
  auto up = rig.SwitchPort();
  auto down = rig.SwitchPort();
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, up.get(), 0, MCM_INCREMENT, MMK_CONTROL_CHANGE, 50), 0);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, down.get(), 0, MCM_DECREMENT, MMK_CONTROL_CHANGE, 51), 0);
  for (TMod_CPORT* port : {up.get(), down.get()}) {
    // Must agree with the controllers mapped above, 50 for the incrementing port and 51 for the
    // decrementing one.
    const uint8_t cc = port == up.get() ? 50 : 51;
    // Starting from off, three messages give 1, 0, 1, so the last posted value is on.
    for (int i = 0; i < 3; ++i) rig.Feed(0xB0, cc, 127);
    // The port now disagrees with the last post. Within the second the step toggles the posted 1
    // to 0; had it read the port, it would have posted 1.
    port->SetValue(ControlValue::FromUInt(0));  // a click on the panel switched it off
    rig.Feed(0xB0, cc, 127);
    port->SetValue(ControlValue::FromUInt(1));  // and on again, then a pause
    // Here the port holds 1 and the last post was 0. After the pause the port counts, so the
    // result is 0; toggling the last post would have given 1.
    rig.engine->FindMappingForPort(*port)->lastStep -= 1001;
    rig.Feed(0xB0, cc, 127);
    EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(U(1), U(0), U(1), U(0), U(0))) << int(cc);
  }
}

// The sequencer places a post one output latency ahead; until the engine reaches it the port still holds its
// value of before. A step that reloads its start (the jog wheel once re-armed, any step after a pause) starts
// from the value on its way, so that two quick flicks give two steps.
TEST(MidiMappingConverters, AStepStartsFromAValueStillOnItsWay) {
  MidiEngineRig rig;
  auto jog = rig.UIntPort(0, 10);
  auto steps = rig.UIntPort(0, 10);
  std::vector<uint32_t> posted;
  std::optional<ControlValue> coming;  // the port's own value stays 0 throughout
  for (TMod_CPORT* port : {jog.get(), steps.get()}) {
    // Replaces the recorder for these ports: a posted value is noted and kept as the one on its
    // way, but never written to the port, as if the engine had not reached it yet.
    port->postValue = [&](TMod_CPORT&, PostTime, ControlValue value) {
      posted.push_back(value.Bits());
      coming = value;
    };
    // Lets the engine ask for the value still on its way. Both ports share one variable, so a post
    // to either is pending for both.
    port->pendingPost = [&coming](const TMod_CPORT&) { return coming; };
  }
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, jog.get(), 0, MCM_JOG_WHEEL, MMK_CONTROL_CHANGE, 40), 0);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, steps.get(), 0, MCM_INCREMENT, MMK_CONTROL_CHANGE, 41), 0);
  // Each 100 is a flick and each 64 arms the wheel again. The second flick starts from the pending
  // 1 and the third from the pending 2; starting from the port's own 0, all three would post 1.
  for (uint32_t v : {100u, 64u, 100u, 64u, 100u}) rig.Feed(0xB0, 40, v);
  EXPECT_THAT(posted, ElementsAre(U(1), U(2), U(3)));

  posted.clear();
  // This mapping has not stepped yet, so it has no recent value of its own and must load a start:
  // the pending 5 gives 6, where the port's 0 would give 1.
  coming = ControlValue::FromUInt(5);  // posted by another control, not reached yet
  rig.Feed(0xB0, 41, 127);
  EXPECT_THAT(posted, ElementsAre(U(6)));
}

TEST(MidiMappings, CreateChangeAndDeleteKeepTheChainsAndTheList) {
  MidiEngineRig rig;
  auto port = rig.RealPort(0.0f, 1.0f);
  auto& engine = *rig.engine;
  // The kind for no message is accepted with 0 and maps nothing, unlike the refusals below, which
  // return 1.
  EXPECT_EQ(engine.CreateMapping(nullptr, port.get(), 0, MCM_LINEAR, MMK_NONE, 0), 0);
  EXPECT_TRUE(engine.Mappings().empty());
  struct Refusal {
    const char* name;
    uint32_t code, kind, index;
  };
  // A code is device x 16 + channel, so 8 x 16 is the first one past device 7. Most cases sit one
  // past their limit: 14-bit controllers pair numbers 0 to 31 with 32 to 63, and NRPN numbers have
  // 14 bits, ending at 16383.
  for (const Refusal& r : {Refusal{"kind above 10", 0, 11, 0}, Refusal{"device above 7", 8 * 16, 1, 0},
                           Refusal{"14-bit index 32", 0, 2, 32}, Refusal{"NRPN 16384", 0, 8, 16384},
                           Refusal{"whole messages to a control port", 0, 9, 0}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(engine.CreateMapping(nullptr, port.get(), r.code, MCM_LINEAR, r.kind, r.index), 1);
  }
  // A refused request must leave no trace on the port.
  EXPECT_EQ(engine.GetMappingDeviceChannel(*port), kMidiNoDeviceChannel);

  ASSERT_EQ(engine.CreateMapping(nullptr, port.get(), 0x12, MCM_LINEAR, MMK_CONTROL_CHANGE, 7), 0);
  MIDI_MAPPING* first = engine.FindMappingForPort(*port);
  // A change to the settings it already has succeeds and keeps the same mapping object, as the
  // next line checks.
  EXPECT_EQ(engine.ChangeMapping(first, 0x12, MCM_LINEAR, MMK_CONTROL_CHANGE, 7), 0);
  EXPECT_EQ(engine.FindMappingForPort(*port), first);
  EXPECT_EQ(engine.GetMessageName(*first), "CC#7");

  ASSERT_EQ(engine.ChangeMapping(first, 0x12, MCM_LINEAR, MMK_NRPN, 130), 0);
  // After a real change the mapping is looked up again by its port, and the pointer from before is
  // not used any more.
  MIDI_MAPPING* changed = engine.FindMappingForPort(*port);
  EXPECT_EQ(changed->kind, MMK_NRPN);
  EXPECT_EQ(engine.GetMessageName(*changed), "NRPN#130");
  // Code 0x12 is device 1, channel 2, hence status 0xB2 on device 1. The mapping must have left
  // its old chain, not merely joined the new one.
  rig.Feed(0xB2, 7, 100, 1);  // the old controller reaches nothing now
  EXPECT_THAT(rig.recorder.Take(), IsEmpty());

  // Changing to the kind for no message amounts to deleting the mapping.
  EXPECT_EQ(engine.ChangeMapping(changed, 0x12, MCM_LINEAR, MMK_NONE, 0), 0);
  EXPECT_TRUE(engine.Mappings().empty());
  EXPECT_EQ(engine.DeleteMapping(nullptr), 1);
}

TEST(MidiMappings, ClearingEmptiesEveryChannelsChainsAndThoseMappedAfterIt) {
  MidiEngineRig rig;
  auto port = rig.RealPort(0.0f, 1.0f);
  auto& engine = *rig.engine;
  // Device 1 channel 2, device 7 channel 15, and device 1 channel 2 again after a clearing.
  for (const uint32_t code : {0x12u, 0x7Fu}) {
    ASSERT_EQ(engine.CreateMapping(nullptr, port.get(), code, MCM_LINEAR, MMK_CONTROL_CHANGE, 7), 0);
  }
  rig.Feed(0xBF, 7, 100, 7);
  EXPECT_THAT(rig.recorder.Take(), Not(IsEmpty()));
  engine.ClearMappings();
  // Reads the head of a chain directly. Silence alone would not prove that clearing emptied it, so
  // the heads are checked as well as the posts.
  auto head = [&](uint32_t code) { return engine.GetMappingSlot(MMK_CONTROL_CHANGE, code, 7)->load(); };
  EXPECT_EQ(head(0x12), nullptr);
  EXPECT_EQ(head(0x7F), nullptr);
  rig.Feed(0xB2, 7, 100, 1);
  rig.Feed(0xBF, 7, 90, 7);
  EXPECT_THAT(rig.recorder.Take(), IsEmpty());

  // A second round on a channel that was already cleared once: the new mapping has to work, and
  // the next clearing has to reach it again.
  ASSERT_EQ(engine.CreateMapping(nullptr, port.get(), 0x12, MCM_LINEAR, MMK_CONTROL_CHANGE, 7), 0);
  rig.Feed(0xB2, 7, 80, 1);
  EXPECT_THAT(rig.recorder.Take(), Not(IsEmpty()));
  engine.ClearMappings();
  EXPECT_EQ(head(0x12), nullptr);
  rig.Feed(0xB2, 7, 70, 1);
  EXPECT_THAT(rig.recorder.Take(), IsEmpty());
}

// A bare module: the tests add the ports or the clock they need. Its id must match its key in the
// rig's module table, since a saved mapping names its module by that number.
class FakeModule : public TModule {
 public:
  FakeModule(const CoreCallback& host, uint32_t uid) : TModule(host) { identity.uniqueId = uid; }
};

// Of four mappings two are saved: one of a kept module and one of a global port. The module the
// filter turns down and the mapping made with the final argument true are left out.
TEST(MidiMappings, SurviveSaveAndLoadButNotForModulesKeptForUndoOrOfTheLiveSet) {
  MidiEngineRig rig;
  FakeModule kept(rig.core, 7), removed(rig.core, 9);
  kept.controlPorts.push_back(rig.RealPort(0.0f, 1.0f));
  kept.controlPorts.push_back(rig.UIntPort(0, 10));
  removed.controlPorts.push_back(rig.RealPort(0.0f, 1.0f));
  rig.modules = {{7, &kept}, {9, &removed}};
  auto global = rig.RealPort(0.0f, 1.0f);
  // Global ports have no module, so they are saved by index. The two callbacks are each other's
  // inverse here: saving turns the port into 5 and loading turns 5 back into the port.
  rig.core.Serve(CCB_GET_GLOBAL_PORT, [&](uint32_t i) { return i == 5 ? global.get() : nullptr; });
  rig.core.Serve(CCB_GET_GLOBAL_PORT_INDEX, [&](const TMod_CPORT& p) {
    return &p == global.get() ? std::optional<uint32_t>(5) : std::nullopt;
  });

  auto& engine = *rig.engine;
  ASSERT_EQ(
      engine.CreateMapping(&kept, kept.controlPorts[1].get(), 0x21, MCM_INCREMENT, MMK_CONTROL_CHANGE, 64),
      0);
  ASSERT_EQ(
      engine.CreateMapping(&removed, removed.controlPorts[0].get(), 0, MCM_LINEAR, MMK_CONTROL_CHANGE, 1), 0);
  ASSERT_EQ(engine.CreateMapping(nullptr, global.get(), 0x05, MCM_SWITCH, MMK_NOTE, 60), 0);
  ASSERT_EQ(engine.CreateMapping(&kept, kept.controlPorts[0].get(), 0, MCM_LINEAR, MMK_PITCH_BEND, 0, true),
            0);

  auto section = engine.SaveMappingsXML([&](const TModule& m) { return &m != &removed; });
  TiXmlPrinter printer;
  section->Accept(&printer);
  // The text is compared whole, so attribute names, their order and the indentation count too.
  // chan is the code in decimal, 0x21 = 33, and a global port has the uid "none".
  EXPECT_EQ(std::string(printer.CStr()),
            "<MIDI-mappings kbd-lock=\"none\">\n"
            "    <MIDI-mapping uid=\"7\" cpid=\"1\" chan=\"33\" type=\"6\" source=\"1\" index=\"64\" />\n"
            "    <MIDI-mapping uid=\"none\" cpid=\"5\" chan=\"5\" type=\"4\" source=\"3\" index=\"60\" />\n"
            "</MIDI-mappings>\n");

  // Emptied first, so that whatever is found afterwards can only have come from the loading.
  engine.ClearMappings();
  EXPECT_EQ(engine.LoadMappingsXML(section.get()), 0);
  ASSERT_EQ(engine.Mappings().size(), 2u);
  const MIDI_MAPPING* m = engine.FindMappingForPort(*kept.controlPorts[1]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->module, &kept);
  EXPECT_EQ(std::tuple(m->code, m->mode, m->kind, m->index), std::tuple(0x21u, 6u, 1u, 64u));
  EXPECT_EQ(engine.GetMappingDeviceChannel(*global), 5u);

  // Two elements that cannot be loaded: one names a module the rig does not know, the other a
  // known module and port but no chan, type, source or index. The result counts the failures,
  // hence 2.
  TiXmlElement bad("MIDI-mappings");
  auto* missing_module = TXMLGate::NewElement(&bad, "MIDI-mapping");
  missing_module->SetAttribute("uid", "55");
  missing_module->SetAttribute("cpid", "0");
  for (const char* a : {"chan", "type", "source", "index"}) missing_module->SetAttribute(a, "0");
  auto* no_index = TXMLGate::NewElement(&bad, "MIDI-mapping");
  no_index->SetAttribute("uid", "7");
  no_index->SetAttribute("cpid", "0");
  EXPECT_EQ(engine.LoadMappingsXML(&bad), 2);
}

// A mapping of the presets of a module that has none, as the stand-in for a missing module: nothing is
// mapped, and the file's mapping is written back as it was while the module is in the document.
TEST(MidiMappings, AMappingOfPresetsThatTheModuleLacksIsWrittenBackWhileItIsThere) {
  MidiEngineRig rig;
  FakeModule stand_in(rig.core, 12);
  rig.modules = {{12, &stand_in}};
  TiXmlDocument file;
  file.Parse(
      "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"12\" chan=\"3\" type=\"0\" source=\"1\" "
      "index=\"20\" /></MIDI-mappings>");
  auto& engine = *rig.engine;
  // An element without a port number is no failure, even though the module has nothing to map it
  // to.
  ASSERT_EQ(engine.LoadMappingsXML(file.RootElement()), 0);
  EXPECT_THAT(engine.Mappings(), IsEmpty());
  const auto saved = [&](bool in_document) {
    auto section = engine.SaveMappingsXML([&](const TModule&) { return in_document; });
    TiXmlPrinter printer;
    // Prints without line breaks and indentation, so that the result can be compared with the text
    // that was parsed.
    printer.SetStreamPrinting();
    section->Accept(&printer);
    return std::string(printer.CStr());
  };
  EXPECT_EQ(saved(true),
            "<MIDI-mappings kbd-lock=\"none\"><MIDI-mapping uid=\"12\" chan=\"3\" type=\"0\" source=\"1\" "
            "index=\"20\" /></MIDI-mappings>");
  // The filter's refusal is enough to leave the kept element out.
  EXPECT_EQ(saved(false), "<MIDI-mappings kbd-lock=\"none\" />");
  // With the module gone from the table the element is dropped even though the filter would accept
  // it.
  rig.modules.clear();
  EXPECT_EQ(saved(true), "<MIDI-mappings kbd-lock=\"none\" />");
}

TEST(MidiMappings, APortOfAModulesOwnClockIsSavedAndFoundByItsPlaceInTheClock) {
  MidiEngineRig rig;
  // The host's answers about clocks are in place before the clock is constructed below.
  rig.core.Serve(CCB_GET_TIMECODE_FORMAT, [] { return TIMECODE_FORMAT{3, 0.0}; });
  rig.core.Serve(CCB_REGISTER_CLOCK, [](TMod_CLOCK&) {});
  rig.core.Serve(CCB_UNREGISTER_CLOCK, [](TMod_CLOCK&) {});
  FakeModule clocked(rig.core, 4);
  clocked.controlPorts.push_back(rig.RealPort(0.0f, 1.0f));
  clocked.clock = std::make_unique<TMod_CLOCK>(rig.core);
  auto& clock = static_cast<TMod_CLOCK&>(*clocked.clock);
  rig.modules = {{4, &clocked}};
  auto& engine = *rig.engine;
  ASSERT_EQ(engine.CreateMapping(&clocked, &clock.Port(CLOCK_TRANSPORT), 0x03, MCM_SWITCH, MMK_NOTE, 36), 0);

  auto section = engine.SaveMappingsXML([](const TModule&) { return true; });
  const TiXmlElement* saved = section->FirstChildElement("MIDI-mapping");
  ASSERT_NE(saved, nullptr);
  // The clock's port is in none of the module's own port lists, so neither cpid nor npid may
  // appear; its place in the clock is written as clkcpid instead.
  EXPECT_EQ(saved->Attribute("cpid"), nullptr);
  EXPECT_EQ(saved->Attribute("npid"), nullptr);
  ASSERT_NE(saved->Attribute("clkcpid"), nullptr);
  EXPECT_EQ(std::string(saved->Attribute("clkcpid")), std::to_string(CLOCK_TRANSPORT));

  engine.ClearMappings();
  EXPECT_EQ(engine.LoadMappingsXML(section.get()), 0);
  const MIDI_MAPPING* m = engine.FindMappingForPort(clock.Port(CLOCK_TRANSPORT));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->module, &clocked);

  // A place the clock lacks loads nothing, and neither does a module without a clock.
  TiXmlElement bad("MIDI-mappings");
  // Place 5 is beyond the clock's ports and place 0 exists, so one of the two elements fails while
  // the module has its clock, and both fail once it has none.
  for (const char* place : {"5", "0"}) {
    auto* element = TXMLGate::NewElement(&bad, "MIDI-mapping");
    element->SetAttribute("uid", "4");
    element->SetAttribute("clkcpid", place);
    for (const char* a : {"chan", "type", "source", "index"}) element->SetAttribute(a, "0");
  }
  engine.ClearMappings();
  EXPECT_EQ(engine.LoadMappingsXML(&bad), 1);
  // Destroys the clock, so the reference to it taken above must not be used from here on.
  clocked.clock.reset();
  engine.ClearMappings();
  EXPECT_EQ(engine.LoadMappingsXML(&bad), 2);
}

// Removal suspends a module's mappings without forgetting them, adding the module again brings
// them back, and destruction deletes them for good.
TEST(MidiMappings, ModuleEventsSuspendRestoreAndDeleteTheModulesMappings) {
  MidiEngineRig rig;
  FakeModule module(rig.core, 3);
  for (int i = 0; i < 3; ++i) module.controlPorts.push_back(rig.RealPort(0.0f, 1.0f));
  auto other = rig.RealPort(0.0f, 1.0f);
  auto& engine = *rig.engine;
  for (uint32_t i = 0; i < 3; ++i)
    engine.CreateMapping(&module, module.controlPorts[i].get(), 0, MCM_LINEAR, MMK_CONTROL_CHANGE, 10 + i);
  // Shares controller 10 with the module's first port, so the two sit on one chain and suspending
  // one must leave the other working.
  engine.CreateMapping(nullptr, other.get(), 0, MCM_LINEAR, MMK_CONTROL_CHANGE, 10);
  EXPECT_EQ(engine.CountModuleMappings(module), 3u);

  engine.OnModuleEvent(kd::MODULE_REMOVED, module);
  rig.Feed(0xB0, 10, 127);
  rig.Feed(0xB0, 11, 127);
  EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(F(1.0f)));  // only the other module's port
  engine.OnModuleEvent(kd::MODULE_ADDED, module);
  // Controller 11 was silent while the module was removed. It posts again with no new mapping
  // made, and the 0 sets this post apart from the earlier 127.
  rig.Feed(0xB0, 11, 0);
  EXPECT_THAT(Bits(rig.recorder.Take()), ElementsAre(F(0.0f)));
  engine.OnModuleEvent(kd::MODULE_DESTROYING, module);
  EXPECT_EQ(engine.CountModuleMappings(module), 0u);
  // What is left is the mapping that belongs to no module.
  EXPECT_EQ(engine.Mappings().size(), 1u);
}

}  // namespace
}  // namespace kd::test
