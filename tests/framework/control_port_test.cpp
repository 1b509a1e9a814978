/*
 * Checks control ports against a host rig that records register and unregister calls as strings.
 * The tests build ports through the static construct functions, then read their fields or pass
 * words through the port's text, display and curve functions. The curve and display functions
 * rewrite a ControlValue in place, so a test that still needs the starting value copies it first.
 * The port's type or flags decide how a word is read, which is why some tests change them by hand
 * on a finished port. A second fixture adds storage for event nodes, since a port only links
 * events that live outside it.
 */
#include "framework/control_port.h"

#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/note_port.h"
#include "support/framework/host_rig.h"

namespace {

using kd::ControlValue;
using kd::test::F;
using kd::test::HostRig;
using kd::test::I;
using kd::test::U;
using testing::ElementsAre;

class ControlPortTest : public testing::Test {
 protected:
  // The final true asks for registration with the host, so a port made here leaves a register
  // entry in host.calls and another entry when it is destroyed.
  std::unique_ptr<TMod_CPORT> Real(float value, float lower, float upper, uint32_t unit = UNIT_NONE,
                                   uint32_t type = CPT_REAL) {
    return TMod_CPORT::ConstructReal(host.callback, type, TIMING_SAMPLE, "Gain", "gain", value, lower, upper,
                                     unit, true);
  }
  // Lives in the fixture, so it is destroyed after the ports that are locals of a test body. Those
  // ports call the host as they go away.
  HostRig host;
};

TEST_F(ControlPortTest, ConstructorsSetKindBoundsAndSystemFlag) {
  // One lower and one upper are enough because a fresh port is expected to hold the same limits in
  // its own, user, curve and display ranges. The case owns its port, so it can be moved but not
  // copied.
  struct Case {
    std::unique_ptr<TMod_CPORT> port;
    uint32_t flags;
    ControlValue lower, upper, value;
  };
  std::vector<Case> cases;
  cases.push_back({Real(0.5f, -1.0f, 2.0f), 0x1, F(-1.0f), F(2.0f), F(0.5f)});
  // A system type has the flags of its plain twin plus 0x10: 0x1 becomes 0x11, 0x2 becomes 0x12
  // and 0x64 becomes 0x74.
  cases.push_back({Real(0.5f, -1.0f, 2.0f, UNIT_NONE, CPT_SYSTEM_REAL), 0x11, F(-1.0f), F(2.0f), F(0.5f)});
  cases.push_back({TMod_CPORT::ConstructUInt(host.callback, CPT_UNSIGNED, 0, "n", "", 3, 1, 9, 0, true), 0x2,
                   U(1), U(9), U(3)});
  cases.push_back(
      {TMod_CPORT::ConstructUInt(host.callback, CPT_SYSTEM_UNSIGNED, 0, "n", "", 3, 1, 9, 0, true), 0x12,
       U(1), U(9), U(3)});
  // A switch takes no limits. The 1 is its starting value and the 0 after it the unit, and the
  // range comes out as 0 to 1.
  cases.push_back({TMod_CPORT::ConstructSwitch(host.callback, CPT_SWITCH, 0, "s", "", 1, 0, true), 0x64, U(0),
                   U(1), U(1)});
  cases.push_back({TMod_CPORT::ConstructSwitch(host.callback, CPT_SYSTEM_SWITCH, 0, "s", "", 0, 0, true),
                   0x74, U(0), U(1), U(0)});
  // Both sequence ports share flags and the range 0 to 127, but presets start at the top value,
  // 127, while patterns start at 0.
  cases.push_back(
      {TMod_CPORT::ConstructSequencePort(host.callback, CPT_PRESETS), 0x22, U(0), U(127), U(127)});
  cases.push_back({TMod_CPORT::ConstructSequencePort(host.callback, CPT_PATTERNS), 0x22, U(0), U(127), U(0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port->type);
    const TMod_CPORT& p = *c.port;
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.Value(), c.value);
    // A constructor that filled only lower and upper would pass the flag and value checks and fail
    // here, because display and curve conversions have limits of their own.
    for (ControlValue low : {p.lower, p.UserLower(), p.curveLower, p.displayLower}) EXPECT_EQ(low, c.lower);
    for (ControlValue high : {p.upper, p.UserUpper(), p.curveUpper, p.displayUpper}) EXPECT_EQ(high, c.upper);
    EXPECT_FALSE(p.powered);
  }
  // Indexes 6 and 7 depend on the push order above. A case added before the sequence ports shifts
  // both.
  const TMod_CPORT& presets = *cases[6].port;
  EXPECT_EQ(presets.name, "Presets");
  EXPECT_EQ(presets.timing, TIMING_SAMPLE);
  EXPECT_EQ(UnitDescriptionText(presets.unit), "Preset number");
  EXPECT_EQ(UnitDescriptionText(cases[7].port->unit), "Pattern number");
}

TEST_F(ControlPortTest, RegistersWithTheHostForItsLifetime) {
  auto port = Real(0, 0, 1);
  // With registration off, neither building nor destroying the port may reach the host, so the
  // expected list names Gain alone.
  auto silent = TMod_CPORT::ConstructReal(host.callback, CPT_REAL, 0, "Quiet", "", 0, 0, 1, 0, false);
  port.reset();
  silent.reset();
  EXPECT_THAT(host.calls, ElementsAre("register Gain", "unregister Gain"));
}

TEST_F(ControlPortTest, NotePortUnregistersFromTheMidiEngineFirst) {
  auto notes = TMod_NPORT::Construct(host.callback, "Notes");
  auto midi = TMod_MPORT::Construct(host.callback, "MIDI input");
  EXPECT_EQ(notes->type, CPT_NOTES);
  EXPECT_EQ(midi->type, CPT_MIDI);
  EXPECT_EQ(notes->flags, 0x162u);
  EXPECT_EQ(midi->flags, 0x162u);
  EXPECT_EQ(notes->upper, U(UINT32_MAX));
  EXPECT_EQ(notes->description,
            "Note input port. Represent a channel on which the module is able to receive musical notes to "
            "playback.");
  EXPECT_EQ(midi->description,
            "MIDI input port. This is where the module is able to receive (up to 16 channels of) MIDI data.");
  // Only the note port is destroyed before the check, so the list ends without any unregister
  // entry for the MIDI port. The note registration, made last, must be undone first, while the
  // port itself is still registered.
  notes.reset();
  EXPECT_THAT(host.calls,
              ElementsAre("register Notes", "register-note Notes", "register MIDI input",
                          "register-note MIDI input", "unregister-note Notes", "unregister Notes"));
}

TEST(Units, SuffixesAndDescriptions) {
  // The row index is the unit code, so the order matters. The suffixes carry their own leading
  // space because they are appended straight to the number.
  const std::vector<std::pair<std::string, std::string>> expected = {{"", "Unit : none"},
                                                                     {" %", "Unit: percent"},
                                                                     {" dB", "Unit: decibel"},
                                                                     {" Hz", "Unit: Hertz"},
                                                                     {" samples", "Unit: sample"},
                                                                     {" ns", "Unit: nanosec"},
                                                                     {" \u00b5s", "Unit: microsec"},
                                                                     {" ms", "Unit: millisec"},
                                                                     {" sec", "Unit: second"},
                                                                     {" min", "Unit: minute"},
                                                                     {" h", "Unit: hour"},
                                                                     {" PPQN", "Unit: PPQN"},
                                                                     {" BPM", "Unit: BPM"},
                                                                     {" QNPM", "Unit: QNPM"},
                                                                     {"", "Preset number"},
                                                                     {"", "Pattern number"},
                                                                     {"", "Transport trigger"},
                                                                     {"", "Time signature"},
                                                                     {" module", "Target: module"},
                                                                     {" c-port", "Target: c-port"},
                                                                     {" n-port", "Target: n-port"},
                                                                     {"", "Unit : none"},
                                                                     {"", "Unit : none"}};
  for (uint32_t unit = 0; unit < expected.size(); ++unit) {
    // The last two rows test codes beyond the known units: index 21 gives 21 + 21000 = 21021 and
    // index 22 gives 22021. Both must fall back to an empty suffix and the "none" description.
    const uint32_t code = unit < 21 ? unit : 21 + unit * 1000;
    EXPECT_EQ(UnitSuffixText(code), expected[unit].first) << code;
    EXPECT_EQ(UnitDescriptionText(code), expected[unit].second) << code;
  }
}

TEST_F(ControlPortTest, StandardTexts) {
  auto decibel = Real(0, -150, 36, UNIT_DECIBEL);
  // Exactly -150 reads as minus infinity, while -149.99 is still printed as a number. Real values
  // are shown with two decimals.
  EXPECT_EQ(decibel->Text(F(-150.0f)), "-inf dB");
  EXPECT_EQ(decibel->Text(F(-149.99f)), "-149.99 dB");
  EXPECT_EQ(decibel->Text(F(3.14159f)), "3.14 dB");

  auto toggle = TMod_CPORT::ConstructSwitch(host.callback, CPT_SWITCH, 0, "On", "", 0, UNIT_NONE, false);
  EXPECT_EQ(toggle->Text(U(1)), "true");
  // Only 1 counts as on. Text does not treat every nonzero word as true, so 2 reads the same as 0.
  EXPECT_EQ(toggle->Text(U(2)), "false");
  EXPECT_EQ(toggle->Text(U(0)), "false");

  auto count =
      TMod_CPORT::ConstructUInt(host.callback, CPT_UNSIGNED, 0, "n", "", 0, 0, 9, UNIT_SAMPLE, false);
  EXPECT_EQ(count->Text(U(7)), "7 samples");
  // The same port is given other types, since the type selects the format. For notes only the low
  // 16 bits are shown: 0x12345 keeps 0x2345, which is 9029.
  count->type = CPT_NOTES;
  EXPECT_EQ(count->Text(U(0x12345)), "9029 samples");
  count->type = CPT_SIGNED;
  EXPECT_EQ(count->Text(I(-12)), "-12 samples");
  // A target port prints a fixed word, so the value 3 does not appear in its text.
  count->type = CPT_TARGET;
  count->unit = UNIT_NONE;
  EXPECT_EQ(count->Text(U(3)), "target");

  // The display closure runs before the text is made.
  auto percent = Real(0.5f, 0, 1, UNIT_PERCENT);
  // 0.25 becomes 25 here, and the two decimals and the percent suffix are then applied to that
  // scaled number.
  percent->valueToDisplay = [](const TMod_CPORT&, ControlValue& word) { word = F(word.AsFloat() * 100); };
  EXPECT_EQ(percent->Text(F(0.25f)), "25.00 %");
}

TEST_F(ControlPortTest, PanAndOtherInstallableTexts) {
  auto pan = Real(0.5f, 0, 1);
  // The distance from the centre 0.5 is doubled and shown as a percentage: 0.25 is 0.25 away,
  // giving 50% left, and 0.375 is 0.125 away, giving 25% left.
  pan->valueToText = PanValueToText;
  EXPECT_EQ(pan->Text(F(0.5f)), "Center");
  EXPECT_EQ(pan->Text(F(0.25f)), "50.00% left");
  EXPECT_EQ(pan->Text(F(0.375f)), "25.00% left");
  EXPECT_EQ(pan->Text(F(1.0f)), "100.00% right");
  ControlValue word = F(0.75f);
  // Percentages are signed, with the centre at 0: (0.75 - 0.5) * 200 = 50. The way back is 50 /
  // 200 + 0.5 = 0.75.
  PanToPercent(*pan, word);
  EXPECT_FLOAT_EQ(word.AsFloat(), 50.0f);
  PercentToPan(*pan, word);
  EXPECT_FLOAT_EQ(word.AsFloat(), 0.75f);

  // The installed functions below read the word as an unsigned number although the port is a real
  // one. An index is shown counting from one, so 4 reads as 5.
  pan->valueToText = IndexToNumberText;
  EXPECT_EQ(pan->Text(U(4)), "5");
  pan->valueToText = TransportValueToText;
  EXPECT_EQ(pan->Text(U(0)), "stop");
  EXPECT_EQ(pan->Text(U(3)), "play backward");
  std::string kept = "kept";
  // 4 has no transport name, and the function then leaves the string alone. A caller must
  // therefore not expect it to be cleared.
  TransportValueToText(*pan, kept, U(4));
  EXPECT_EQ(kept, "kept");
  pan->valueToText = TimeSignatureToText;
  // The low 16 bits hold the beats and the high 16 bits the note value, so 0x00080006 reads as
  // 6/8.
  EXPECT_EQ(pan->Text(U(0x00040004)), "4/4");
  EXPECT_EQ(pan->Text(U(0x00080006)), "6/8");
}

// The laws over a volume of -150..0 dB with control positions 0..1.
TEST_F(ControlPortTest, LogAndFaderLaws) {
  auto volume = Real(0, 0, 1);
  // The laws take their value range from the curve limits. The port's own limits stay 0 to 1, the
  // control positions.
  volume->curveLower = F(-150.0f);
  volume->curveUpper = F(0.0f);
  struct Case {
    float fraction;  // of the value range
    float fader;     // travel by the three segments
  };
  // The fader's slope changes at half and three quarters of the range: 0.5 up to a fraction of
  // 0.5, then 1, then 2. So 0.6 gives 0.25 + 0.1 = 0.35, and 0.875 gives 0.5 + 0.125 * 2 = 0.75.
  const Case cases[] = {{0.0f, 0.0f},  {0.25f, 0.125f}, {0.5f, 0.25f}, {0.6f, 0.35f},
                        {0.75f, 0.5f}, {0.875f, 0.75f}, {1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    const float value = -150.0f + 150.0f * c.fraction;
    ControlValue word = F(value);
    ValueToFaderCurve(*volume, word);
    EXPECT_NEAR(word.AsFloat(), c.fader, 1e-6);
    FaderCurveToValue(*volume, word);
    EXPECT_NEAR(word.AsFloat(), value, 1e-4);

    word = F(value);
    ValueToLogCurve(*volume, word);
    // The factor 9 and the added 1 pin the ends: fraction 0 gives log10(1) = 0 and fraction 1
    // gives log10(10) = 1. The middle, 0.5, lands at about 0.74.
    EXPECT_NEAR(word.AsFloat(), std::log10(9.0 * c.fraction + 1.0), 1e-6);
    LogCurveToValue(*volume, word);
    EXPECT_NEAR(word.AsFloat(), value, 1e-3);
  }
}

// Every position's value (a pan's from its percentage) goes to a position and back unchanged, so nothing
// moves on a second trip; a number typed in display units is what a file keeps for the position it gave.
TEST_F(ControlPortTest, ValuesOnCurvesComeBackAsTheyWere) {
  struct Case {
    const char* law;
    float lower, upper;
    bool pan;
    std::vector<float> typed;
  };
  const Case cases[] = {
      {"log", 1, 4000, false, {5, 120, 3000, 3999}},   {"log", 0, 100, false, {1, 0.5f, 50, 99.9f}},
      {"log", 50, 22000, false, {6000, 21000, 22000}}, {"fader", -90, 0, false, {-6, -12.5f, -0.5f, -80}},
      {"fader", -150, 12, false, {0, -6, 6}},          {"pan", 0, 1, true, {-33.3f, 70.7f, -90, 12.5f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.law) + " " + std::to_string(c.lower) + ".." + std::to_string(c.upper));
    auto port = Real(0, 0, 1);
    // Each branch installs two of the four conversion functions, but the loop below calls all
    // four. The ones a new port starts with must therefore be callable and leave the value
    // unchanged.
    if (c.pan) {
      port->lower = port->curveLower = F(c.lower);
      port->upper = port->curveUpper = F(c.upper);
      port->displayLower = F(-100);
      port->displayUpper = F(100);
      port->valueToDisplay = PanToPercent;
      port->displayToValue = PercentToPan;
    } else {
      // The law's range goes into the curve and display limits only, and lower and upper keep the
      // control positions 0 to 1.
      port->curveLower = port->displayLower = F(c.lower);
      port->curveUpper = port->displayUpper = F(c.upper);
      const bool log = std::string(c.law) == "log";
      port->valueToCurve = log ? ValueToLogCurve : ValueToFaderCurve;
      port->curveToValue = log ? LogCurveToValue : FaderCurveToValue;
    }
    int moved = 0;
    // Covers 20001 evenly spaced points with both ends included. For a pan that is -100 to 100
    // percent in steps of 0.01, with i = 10000 at the centre.
    for (int i = 0; i <= 20000; ++i) {
      // A pan's value is what its percentage, read from a file, gives.
      ControlValue value =
          F(c.pan ? -100.0f + static_cast<float>(i) / 100.0f : static_cast<float>(i) / 20000.0f);
      (c.pan ? port->displayToValue : port->curveToValue)(*port, value);
      ControlValue again = value;
      port->valueToCurve(*port, again);
      port->curveToValue(*port, again);
      ControlValue shown = value;
      port->valueToDisplay(*port, shown);
      port->displayToValue(*port, shown);
      // Both round trips start from the same value and are compared exactly, without a tolerance.
      // Counting the misses gives one failure per case instead of thousands.
      moved += again != value || shown != value;
    }
    EXPECT_EQ(moved, 0);
    // Follows a typed number to its control position and back to display units. The result must
    // equal the typed number exactly, so 120 on the 1 to 4000 log range may not return as
    // 119.99999.
    for (const float typed : c.typed) {
      ControlValue word = F(typed);
      port->displayToValue(*port, word);
      port->valueToCurve(*port, word);
      EXPECT_EQ(port->DisplayOfPosition(word), F(typed)) << typed;
    }
  }
}

TEST_F(ControlPortTest, PositionsOfEachKind) {
  auto notes = TMod_CPORT::ConstructUInt(host.callback, CPT_UNSIGNED, 0, "n", "", 0, 0, 127, 0, false);
  EXPECT_EQ(notes->ValueFromPosition(0.5f), U(64));  // 63.5 rounds up
  EXPECT_EQ(notes->ValueFromPosition(0.0f), U(0));
  EXPECT_EQ(notes->ValueFromPosition(1.0f), U(127));
  // User positions are measured inside the user limits: 10 + 0.25 * 10 = 12.5, which gives 13.
  notes->userLower = U(10);
  notes->userUpper = U(20);
  EXPECT_EQ(notes->ValueFromUserPosition(0.25f), U(13));  // 2.5 rounds up

  auto offset = TMod_CPORT::ConstructUInt(host.callback, CPT_SIGNED, 0, "o", "", 0, 0, 0, 0, false);
  // ConstructUInt builds an unsigned port, so the signed flag and limits are set by hand. Position
  // 0.325 gives -10 + 6.5 = -3.5, and the half goes up to -3, not away from zero to -4.
  offset->flags = CPF_SIGNED;
  offset->lower = I(-10);
  offset->upper = I(10);
  EXPECT_EQ(offset->ValueFromPosition(0.25f).AsInt(), -5);
  EXPECT_EQ(offset->ValueFromPosition(0.325f).AsInt(), -3);  // -3.5 rounds up

  auto gain = Real(0, -6, 6);
  EXPECT_FLOAT_EQ(gain->ValueFromPosition(0.75f).AsFloat(), 3.0f);
}

TEST_F(ControlPortTest, KindComparisonAndClamping) {
  auto real = Real(0, -150, 36);
  EXPECT_EQ(real->Clamp(F(-500), real->displayLower, real->displayUpper), F(-150));
  // Comparisons with NaN are false, so a clamp that only tests for below and above would let it
  // through. It must come out as the lower limit.
  EXPECT_EQ(real->Clamp(F(NAN), real->displayLower, real->displayUpper), F(-150));
  auto whole = TMod_CPORT::ConstructUInt(host.callback, CPT_SIGNED, 0, "o", "", 0, 0, 0, 0, false);
  whole->flags = CPF_SIGNED;
  EXPECT_EQ(whole->Clamp(I(-7), I(-5), I(5)).AsInt(), -5);
  // The type is still CPT_SIGNED, so the flag alone picks the comparison. Read as unsigned, -7 is
  // 4294967289 and clamps to the upper limit.
  whole->flags = CPF_UNSIGNED;
  EXPECT_EQ(whole->Clamp(I(-7), U(0), U(5)), U(5));  // a large unsigned number
}

TEST_F(ControlPortTest, DetentMarksThePort) {
  auto pan = Real(0.5f, 0, 1);
  pan->SetDetent(0.5f, 0.009f, 10);
  EXPECT_TRUE(pan->flags & CPF_DETENT);
  EXPECT_FLOAT_EQ(pan->detentPosition, 0.5f);
  EXPECT_FLOAT_EQ(pan->detentTolerance, 0.009f);
  EXPECT_EQ(pan->detentHoldCount, 10u);
}

class InsertEventTest : public ControlPortTest {
 protected:
  // Walks the port's chain from its head and copies offset and value pairs, so one matcher can
  // check both order and content.
  std::vector<std::pair<uint32_t, uint32_t>> List(const TMod_CPORT& port) {
    std::vector<std::pair<uint32_t, uint32_t>> list;
    for (const CPORT_EVENT* e = port.events; e; e = e->next) list.emplace_back(e->offset, e->value.AsUInt());
    return list;
  }
  CPORT_EVENT* Node(uint32_t offset, uint32_t value) {
    nodes.push_back(std::make_unique<CPORT_EVENT>(CPORT_EVENT{offset, U(value), nullptr}));
    return nodes.back().get();
  }
  // Owns the nodes, because a port keeps plain pointers to them. Each has its own allocation, so
  // growing the vector does not move a node that is already linked.
  std::vector<std::unique_ptr<CPORT_EVENT>> nodes;
};

TEST_F(InsertEventTest, OrdersByOffset) {
  auto port = Real(0, 0, 1);
  // The returned node serves as the hint for later inserts, a place to start searching. With a
  // null hint the search starts at the head.
  CPORT_EVENT* middle = port->InsertEvent(Node(10, 1), nullptr, false);
  port->InsertEvent(Node(20, 2), middle, false);
  port->InsertEvent(Node(3, 3), middle, false);  // before the hint: found from the head
  port->InsertEvent(Node(15, 4), middle, false);
  port->InsertEvent(Node(0, 5), nullptr, false);
  EXPECT_THAT(List(*port), ElementsAre(std::pair{0u, 5u}, std::pair{3u, 3u}, std::pair{10u, 1u},
                                       std::pair{15u, 4u}, std::pair{20u, 2u}));
}

TEST_F(InsertEventTest, SimultaneousEvents) {
  auto notes = TMod_NPORT::Construct(host.callback, "Notes");
  // A note port keeps events that share an offset. A newcomer goes right after the first of them,
  // so adding A, B, C leaves A, C, B.
  for (uint32_t value : {'A', 'B', 'C'}) notes->InsertEvent(Node(10, value), nullptr, false);
  EXPECT_THAT(List(*notes), ElementsAre(std::pair{10u, 'A'}, std::pair{10u, 'C'}, std::pair{10u, 'B'}));

  // A real port keeps one event per offset. Without replace the first value, A, stays; with
  // replace the linked node takes over each new value and ends with C.
  for (bool replace : {false, true}) {
    auto port = Real(0, 0, 1);
    CPORT_EVENT* first = Node(10, 'A');
    port->InsertEvent(first, nullptr, replace);
    for (uint32_t value : {'B', 'C'}) {
      CPORT_EVENT* node = Node(10, value);
      EXPECT_EQ(port->InsertEvent(node, nullptr, replace), first);  // not linked: the caller keeps it
    }
    EXPECT_THAT(List(*port), ElementsAre(std::pair{10u, replace ? 'C' : 'A'}));
  }
}

}  // namespace
