/*
 * Feeds made-up key events to a keyboard mapper and checks the cells they land on, the values they
 * post and the maps that are saved and loaded. A key code is first turned into a cell by the
 * calibration, then the current map's mapping for that cell acts on its own target or on the
 * module or port in focus. Most action tests therefore calibrate first, put mappings on cells and
 * tap them, while the tests of maps and their XML work without calibration. Ports record their
 * posts, and the fixture answers the mapper's host and master requests from its own fields. The
 * configuration is shared between tests, so a test that changes a switch puts it back.
 */
#include "midi/keyboard/kbd_mapper.h"

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/config.h"
#include "base/master_requests.h"
#include "framework/control_port.h"
#include "framework/note_port.h"
#include "midi/keyboard/key_layouts.h"
#include "midi/keyboard/virtual_keys.h"
#include "support/framework/host_rig.h"
#include "support/framework/test_gain.h"

namespace kd::test {
namespace {

using keys::KeyPosition;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 47 codes that calibration accepts, in the order the US layout asks for its keys.
std::vector<uint32_t> CalibrationCodes() {
  // 10 digits, 26 letters, 7 and 4 punctuation codes make the 47. The order matters: the n-th code
  // here is the one that lands on UsCell(n).
  std::vector<uint32_t> codes;
  for (uint32_t c = 0x30; c <= 0x39; ++c) codes.push_back(c);
  for (uint32_t c = 0x41; c <= 0x5A; ++c) codes.push_back(c);
  for (uint32_t c = 0xBA; c <= 0xC0; ++c) codes.push_back(c);
  for (uint32_t c = 0xDB; c <= 0xDE; ++c) codes.push_back(c);
  return codes;
}

// The cell the n-th code of a US calibration lands on, from the layout's rows 2-14, 3-15, 3-13, 4-13.
KeyPosition UsCell(uint32_t n) {
  // A position is column first, then row. The rows hold 13, 13, 11 and 10 keys, so they begin at n
  // = 0, 13, 26 and 37; n = 37 gives column 4 of row 3.
  if (n < 13) return {2 + n, 0};
  if (n < 26) return {3 + n - 13, 1};
  if (n < 37) return {3 + n - 26, 2};
  return {4 + n - 37, 3};
}

KEY_EVENT Press(uint32_t code) { return {.VirtualKey = code}; }
KEY_EVENT Repeat(uint32_t code) { return {.Repeat = true, .VirtualKey = code}; }
KEY_EVENT Release(uint32_t code) { return {.Released = true, .VirtualKey = code}; }

// A port that records what is posted to it.
struct Recorded {
  // Null once a test has handed the port over to a module; the recording goes on, as the handler
  // sits in the port.
  std::unique_ptr<TMod_CPORT> port;
  std::vector<uint32_t> posted;
};

// Sets up a mapper with a translation file of its own, a host that answers its requests, and
// helpers that speak in cells instead of key codes. Tests reach into modules, box_answer and
// snapshots to change what the host answers.
class KeyboardMapper : public ::testing::Test {
 protected:
  KeyboardMapper() {
    // The test's name is part of the file name, so tests that run side by side do not share a
    // calibration. A file left by an earlier run is removed, or the mapper would not start
    // uncalibrated.
    file = std::filesystem::path(::testing::TempDir()) /
           ("kbd_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".map");
    std::filesystem::remove(file);
    // UsCell holds for this keyboard type; with another one the mapper would ask for its keys in a
    // different layout.
    Config().Set(config::KBDM_KeyboardType, 1u);
    Config().Set(config::KBDM_NumpadMode, 0u);
    host.callback.Serve(CCB_MESSAGE_BOX, [this](MESSAGE_BOX_PARAMS& box) {
      boxes.push_back(box.Caption);
      // The reply is read when the box comes up, so a test can change box_answer between two
      // calls.
      box.Answer = box_answer;
    });
    host.callback.Serve(CCB_FIND_MODULE_BY_UID, [this](ModuleUid uid) -> TModule* {
      for (auto& module : modules) {
        if (module->identity.uniqueId == uid) return module.get();
      }
      return nullptr;
    });
    // The two global port requests mirror each other: a mapping is saved with the index of its
    // port and finds the port by that index when loaded. Both have to agree on 11 for the
    // snapshots port.
    host.callback.Serve(CCB_GET_GLOBAL_PORT, [this](uint32_t index) -> TMod_CPORT* {
      return index == 11 ? snapshots.port.get() : nullptr;
    });
    host.callback.Serve(CCB_GET_GLOBAL_PORT_INDEX, [this](const TMod_CPORT& port) -> std::optional<uint32_t> {
      if (&port == snapshots.port.get()) return 11;
      return std::nullopt;
    });
    master.Serve(MCB_SHOW_STATUS_TEXT, [this](std::string_view text) { status.emplace_back(text); });
    master.Serve(MCB_FOCUS_MODULE_GUI, [this](TModule* module) { mapper->SetFocusModule(module); });
    snapshots = UIntPort(127, 0, 127);
    // Made last, when the configuration is set and the requests are served.
    mapper = std::make_unique<TZN_KBDMapper>(host.callback, master, file);
  }
  ~KeyboardMapper() override {
    // A calibrated mapper writes its translation file when it is destroyed, so it has to go before
    // the file is removed; the other way round the file would be left behind.
    mapper.reset();
    std::filesystem::remove(file);
  }

  Recorded UIntPort(uint32_t value, uint32_t lower, uint32_t upper) {
    Recorded r{TMod_CPORT::ConstructUInt(host.callback, CPT_UNSIGNED, TIMING_BLOCK, "Steps", "", value, lower,
                                         upper, UNIT_NONE, false),
               {}};
    Listen(r);
    return r;
  }
  // Makes the port take a posted value at once, as if the block had already been delivered, so
  // that the next tap steps on from it. The handler refers to r itself, so r has to stay in place
  // for as long as its port is posted to.
  void Listen(Recorded& r) {
    r.port->postValue = [&r](TMod_CPORT& port, PostTime, ControlValue word) {
      r.posted.push_back(word.Bits());
      port.SetValue(word);
    };
  }

  // Presses and releases the 47 codes in the layout's order, which leaves the mapper ready with
  // its window shown. Hiding the window and resetting then gives the tests status texts and a
  // lone, empty root map.
  void Calibrate() {
    mapper->StartCalibration();
    for (uint32_t code : CalibrationCodes()) {
      mapper->ProcessKey(Press(code));
      mapper->ProcessKey(Release(code));
    }
    // A failure here leaves only this helper; the calling test runs on.
    ASSERT_EQ(mapper->State(), KBDM_READY_SHOWN);
    mapper->ToggleGUI();  // hidden: status texts show
    mapper->Reset();
  }
  // The inverse of UsCell, found by trying all 47 keys; 0 for a cell outside the layout.
  uint32_t CodeAt(KeyPosition key) {
    for (uint32_t n = 0; n < 47; ++n) {
      if (UsCell(n) == key) return CalibrationCodes()[n];
    }
    return 0;
  }
  // Puts a mapping on a cell of the current map and returns it for further wiring. A sub-map key
  // gets only the id of its map here; the caller has to set submap, and the map's parent and
  // parentKey where the test needs them.
  KEY_MAPPING* Put(KeyPosition key, uint32_t type, uint32_t value, TMod_CPORT* target = nullptr,
                   TModule* module = nullptr) {
    auto mapping = std::make_unique<KEY_MAPPING>();
    mapping->type = type;
    mapping->value = value;
    mapping->target = target;
    mapping->module = module;
    // Taken before the call, which is handed the owning pointer itself.
    KEY_MAPPING* raw = mapping.get();
    // This call takes the row before the column, the reverse of KeyPosition's order.
    EXPECT_EQ(mapper->AssignMappingToKey(key.row, key.column, mapping), 0);
    return raw;
  }
  // The release is part of the tap: without it the next press of the same key would count as still
  // held and do nothing.
  void Tap(KeyPosition key) {
    mapper->ProcessKey(Press(CodeAt(key)));
    mapper->ProcessKey(Release(CodeAt(key)));
  }
  // The modules live on the heap, so the returned reference stays good when later calls make the
  // vector grow. The uid is what the host's module lookup and the saved mappings go by.
  TestGain& AddModule(ModuleUid uid) {
    modules.push_back(std::make_unique<TestGain>(host.callback, 2));
    modules.back()->identity.uniqueId = uid;
    modules.back()->identity.name = "Gain " + std::to_string(uid);
    return *modules.back();
  }

  std::filesystem::path file;
  HostRig host;
  MasterCallback master{host.callback};
  Recorded snapshots;
  std::vector<std::unique_ptr<TestGain>> modules;
  // Declared after the host, the master and the modules it works with, so it would be destroyed
  // before them even without the explicit reset.
  std::unique_ptr<TZN_KBDMapper> mapper;
  std::vector<std::string> boxes, status;
  int box_answer = MBA_OK;
};

TEST_F(KeyboardMapper, CalibrationAsksEveryKeyOfTheLayoutOnceAndPlacesTheSpaceBar) {
  EXPECT_EQ(mapper->State(), KBDM_NOT_CALIBRATED);
  mapper->StartCalibration();
  EXPECT_EQ(mapper->State(), KBDM_CALIBRATING);
  const std::vector<uint32_t> codes = CalibrationCodes();
  for (uint32_t n = 0; n < codes.size(); ++n) {
    // Ignored keys, a held key and a key pressed twice move nothing.
    for (uint32_t ignored : {0x70u, 0x09u, 0x10u, 0x61u, 0x20u})
      EXPECT_EQ(mapper->ProcessKey(Press(ignored)), 0);
    mapper->ProcessKey(Press(codes[n]));
    mapper->ProcessKey(Repeat(codes[n]));
    mapper->ProcessKey(Release(codes[n]));
    // The code before this one already has its cell; pressing it again must not use up the cell
    // being asked for.
    if (n > 0) mapper->ProcessKey(Press(codes[n - 1]));
    // After the 47th code the calibration is complete, so the state is checked only up to the last
    // but one.
    if (n + 1 < codes.size()) {
      ASSERT_EQ(mapper->State(), KBDM_CALIBRATING) << n;
    }
  }
  EXPECT_EQ(mapper->State(), KBDM_READY_SHOWN);
  for (uint32_t n = 0; n < codes.size(); ++n) EXPECT_EQ(mapper->Translate(codes[n]), UsCell(n)) << n;
  // The space bar was ignored at every step above, yet it has a cell now: it is placed without
  // being asked for.
  EXPECT_EQ(mapper->Translate(0x20), (KeyPosition{5, 4}));
  for (uint32_t ignored : {0x70u, 0x09u, 0x10u, 0x61u}) EXPECT_TRUE(mapper->Translate(ignored).IsNone());
  EXPECT_EQ(boxes.back(), "");  // "Calibration complete." has no caption
}

TEST_F(KeyboardMapper, EscapeUndoesTheLastKeyThenQuitsAndDeletesTheFile) {
  // An earlier file has to go as soon as a calibration starts, not only when it ends.
  std::ofstream(file) << "0 ";
  mapper->StartCalibration();
  EXPECT_FALSE(std::filesystem::exists(file));
  const std::vector<uint32_t> codes = CalibrationCodes();
  for (int n = 0; n < 3; ++n) mapper->ProcessKey(Press(codes[n]));
  // The third key is taken back: its code has no cell, and the cell waits for a key again.
  mapper->ProcessKey(Press(0x1B));
  EXPECT_TRUE(mapper->Translate(codes[2]).IsNone());
  EXPECT_EQ(mapper->Cell(UsCell(2)), KCS_LEARNING);
  mapper->ProcessKey(Press(codes[5]));  // takes the freed cell
  EXPECT_EQ(mapper->Translate(codes[5]), UsCell(2));
  // The first of these takes back codes[5]. The second follows it directly and quits, although
  // codes[0] and codes[1] still have their cells; those are dropped too.
  mapper->ProcessKey(Press(0x1B));
  mapper->ProcessKey(Press(0x1B));
  EXPECT_EQ(mapper->State(), KBDM_NOT_CALIBRATED);
  EXPECT_TRUE(mapper->Translate(codes[0]).IsNone());
  // Destroying the mapper must not write a file for a calibration that was given up.
  mapper.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(KeyboardMapper, TheTranslationFileHolds512NumbersEachFollowedByASpace) {
  Calibrate();
  // The file is written by the destructor.
  mapper.reset();
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  // The entries of a text made only of numbers each followed by one space; -1 for any other text.
  const auto entries = [](const std::string& content) {
    // Each round reads one number and its space. An empty number (end == at, as with two spaces in
    // a row), a number that ends the text and any other separator all give -1, so the last number
    // needs its space as well.
    int count = 0;
    for (size_t at = 0; at < content.size(); ++count) {
      const size_t end = content.find_first_not_of("0123456789", at);
      if (end == at || end == std::string::npos || content[end] != ' ') return -1;
      at = end + 1;
    }
    return count;
  };
  EXPECT_EQ(entries(text.str()), 512);
  // Code 0x41 ('A', the 11th code) sits at column 3 + 10 - ... of row 1: its two entries in the file.
  std::vector<uint32_t> numbers;
  // str() above only copied the text, so reading starts at its first number.
  for (uint32_t n; text >> n;) numbers.push_back(n);
  ASSERT_EQ(numbers.size(), 512u);
  // The first 256 numbers are the columns by key code, the next 256 the rows. UsCell(10) is column
  // 12 of row 0, so entry 0x41 holds 12 and entry 256 + 0x41 holds 0.
  EXPECT_EQ(numbers[0x41], UsCell(10).column);
  EXPECT_EQ(numbers[256 + 0x41], UsCell(10).row);
  EXPECT_EQ(numbers[0x20], 5u);
  EXPECT_EQ(numbers[256 + 0x20], 4u);

  mapper = std::make_unique<TZN_KBDMapper>(host.callback, master, file);
  // With a complete file the mapper is ready at once and asks for nothing.
  EXPECT_EQ(mapper->State(), KBDM_READY_HIDDEN);
  EXPECT_EQ(mapper->Translate(0x41), UsCell(10));
}

TEST_F(KeyboardMapper, AFileEntryOffTheGridIsNotCalibrated) {
  std::string text;
  for (int n = 0; n < 512; ++n) {
    const int code = n % 256;
    // The first half gives columns and the second rows: 0x41 gets column 3, row 1, which is on the
    // grid; 0x42 gets column 40 and 0x43 row 9, one fault each. All other codes get 0.
    text += std::to_string(code == 0x41   ? (n < 256 ? 3 : 1)
                           : code == 0x42 ? (n < 256 ? 40 : 1)
                           : code == 0x43 ? (n < 256 ? 3 : 9)
                                          : 0) +
            " ";
  }
  std::ofstream(file) << text;
  mapper = std::make_unique<TZN_KBDMapper>(host.callback, master, file);
  EXPECT_EQ(mapper->Translate(0x41), (KeyPosition{3, 1}));
  EXPECT_TRUE(mapper->Translate(0x42).IsNone());
  EXPECT_TRUE(mapper->Translate(0x43).IsNone());
}

// One action on an unsigned port. The meaning of value depends on the type: a percentage of the
// range or an amount, and the toggle does not use it. The start may lie below the lower bound, as
// in the first case (0 with bounds 10 to 30).
struct ActionCase {
  const char* name;
  uint32_t type, value;
  uint32_t start, lower, upper;
  std::vector<uint32_t> posted;  // after three taps
};

TEST_F(KeyboardMapper, ValueActionsPostWithinTheUserBounds) {
  Calibrate();
  // Worked through: 55 % of 20 is 11, and 10 + 11 = 21. 50 % of 10 is 5, so 9 goes to 4 and then
  // stops at 0. Adding 4 goes 3, 7, and 11 is held at 10.
  const ActionCase cases[] = {
      // lower + trunc((upper - lower) x percent / 100).
      {"set percent", KMT_SET_PERCENT, 55, 0, 10, 30, {21, 21, 21}},
      // 10 % of 0..5 truncates to 0: the step is 1.
      {"increment percent", KMT_INCREMENT_PERCENT, 10, 0, 0, 5, {1, 2, 3}},
      {"decrement percent", KMT_DECREMENT_PERCENT, 50, 9, 0, 10, {4, 0, 0}},
      // Unsigned 3 - 5 stops at 0, then the lower user bound holds.
      {"decrement value", KMT_DECREMENT_VALUE, 5, 3, 1, 10, {1, 1, 1}},
      {"increment value", KMT_INCREMENT_VALUE, 4, 3, 1, 10, {7, 10, 10}},
      {"set value", KMT_SET_VALUE, 50, 0, 1, 10, {10, 10, 10}},
      // Upper bound first, then lower, alternately.
      {"toggle", KMT_TOGGLE, 0, 0, 2, 7, {7, 2, 7}},
  };
  for (const ActionCase& c : cases) {
    Recorded port = UIntPort(c.start, c.lower, c.upper);
    // Clears the key, so each case runs with a single mapping that leads to its own port.
    mapper->Reset();
    Put({3, 0}, c.type, c.value, port.port.get());
    for (int n = 0; n < 3; ++n) Tap({3, 0});
    EXPECT_EQ(port.posted, c.posted) << c.name;
  }
}

// The engine delivers a posted value only at its next block: a second press before then steps on from the
// first press's value, and a value that arrives from elsewhere is where the next step starts.
TEST_F(KeyboardMapper, StepsPostedWithinOneBlockAddUp) {
  Calibrate();
  Recorded r = UIntPort(0, 0, 10);
  // Replaces the handler that sets the port: here a post is only recorded, and the test plays the
  // engine by calling SetValue itself.
  r.port->postValue = [&r](TMod_CPORT&, PostTime, ControlValue word) { r.posted.push_back(word.Bits()); };
  Put({3, 0}, KMT_INCREMENT_VALUE, 1, r.port.get());
  Put({4, 0}, KMT_DECREMENT_PERCENT, 10, r.port.get());
  Tap({3, 0});
  // The port still holds 0, so this step starts from the posted 1 and posts 2.
  Tap({3, 0});
  r.port->SetValue(ControlValue::FromUInt(2));  // the block delivers the newest value
  Tap({3, 0});
  r.port->SetValue(ControlValue::FromUInt(7));  // a controller moved the port
  // The port has moved to 7, which is not where the last step started, so the step is counted from
  // 7 and posts 8.
  Tap({3, 0});
  // 10 % of 0 to 10 is a step of 1. It starts from the 8 still on its way, not from the port's 7,
  // and posts 7.
  Tap({4, 0});
  // The step is delivered and the port then set back from outside to where that step started: the next
  // step starts there again.
  r.port->SetValue(ControlValue::FromUInt(6));
  Tap({3, 0});
  r.port->SetValue(ControlValue::FromUInt(6));
  // The port stands at 6, just where the last step started, which looks like a step not yet
  // delivered; the next one would go on from 7 to 8. Forgetting the step makes it start from the
  // port's 6 and post 7.
  mapper->ForgetStep(*r.port);
  Tap({3, 0});
  EXPECT_THAT(r.posted, ElementsAre(1u, 2u, 3u, 8u, 7u, 7u, 7u));
}

TEST_F(KeyboardMapper, RealPortsStepByTheFloatInTheValue) {
  Calibrate();
  Recorded r{TMod_CPORT::ConstructReal(host.callback, CPT_REAL, TIMING_BLOCK, "Gain", "", 0.5f, 0.0f, 2.0f,
                                       UNIT_NONE, false),
             {}};
  Listen(r);
  // For a real port the mapping's 32-bit value holds the bits of a float. 0.5 + 0.75 gives 1.25,
  // and the next sum, 2.0, is also the upper bound, so the third tap stays there.
  Put({3, 0}, KMT_INCREMENT_VALUE, std::bit_cast<uint32_t>(0.75f), r.port.get());
  // A percentage stays a plain integer on a real port too: 25 % of 0 to 2 is 0.5.
  Put({4, 0}, KMT_SET_PERCENT, 25, r.port.get());
  for (int n = 0; n < 3; ++n) Tap({3, 0});
  Tap({4, 0});
  EXPECT_THAT(r.posted, ElementsAre(std::bit_cast<uint32_t>(1.25f), std::bit_cast<uint32_t>(2.0f),
                                    std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(0.5f)));
}

// lower + (upper - lower) x percent x 0.01, rounded once to the port's float.
TEST_F(KeyboardMapper, RealPercentsLandOnTheNearestFloatOfTheirShare) {
  Calibrate();
  Recorded r{TMod_CPORT::ConstructReal(host.callback, CPT_REAL, TIMING_BLOCK, "Mix", "", 0.0f, 0.0f, 1.0f,
                                       UNIT_NONE, false),
             {}};
  Listen(r);
  Put({3, 0}, KMT_SET_PERCENT, 10, r.port.get());
  Put({4, 0}, KMT_INCREMENT_PERCENT, 30, r.port.get());
  Put({5, 0}, KMT_DECREMENT_PERCENT, 20, r.port.get());
  Tap({3, 0});
  Tap({4, 0});
  Tap({5, 0});
  // The expected values are worked out in double and rounded to float once at the end, each
  // starting from the float the port holds after the tap before. The bits are compared exactly, so
  // another order of roundings could differ in the last place.
  const float set = static_cast<float>(0.0 + 1.0 * 10 * 0.01);
  const float up = static_cast<float>(double{set} + 1.0 * 30 * 0.01);
  const float down = static_cast<float>(double{up} - 1.0 * 20 * 0.01);
  EXPECT_THAT(r.posted, ElementsAre(std::bit_cast<uint32_t>(set), std::bit_cast<uint32_t>(up),
                                    std::bit_cast<uint32_t>(down)));
}

TEST_F(KeyboardMapper, HeldKeysActOnceAndStrayEventsAreDropped) {
  Calibrate();
  Recorded port = UIntPort(0, 0, 100);
  Put({3, 0}, KMT_INCREMENT_VALUE, 1, port.port.get());
  const uint32_t code = CodeAt({3, 0});
  mapper->ProcessKey(Press(code));
  for (int n = 0; n < 5; ++n) mapper->ProcessKey(Repeat(code));
  // A press of a key that is already down neither acts again nor counts again, so one release is
  // enough to bring the counter back to 0.
  mapper->ProcessKey(Press(code));  // its release was lost
  EXPECT_EQ(mapper->Cell({3, 0}), KCS_MAPPED_PRESSED);
  EXPECT_EQ(mapper->DownCounter(), 1);
  mapper->ProcessKey(Release(code));
  // A release without a press must not take the counter below 0.
  mapper->ProcessKey(Release(code));
  EXPECT_EQ(mapper->Cell({3, 0}), KCS_MAPPED);
  EXPECT_EQ(mapper->DownCounter(), 0);
  EXPECT_THAT(port.posted, ElementsAre(1u));
}

TEST_F(KeyboardMapper, ANoteEndsOnThePortItStartedOn) {
  Calibrate();
  TestGain& first = AddModule(1);
  TestGain& second = AddModule(2);
  Recorded notes[2];
  for (int k = 0; k < 2; ++k) {
    // The handlers refer to the array's elements, which stay put; only the ports move into the
    // modules below, so the posts still arrive in notes.
    notes[k].port = TMod_NPORT::Construct(host.callback, "Notes");
    Listen(notes[k]);
  }
  first.notePorts.push_back(std::unique_ptr<TMod_NPORT>(static_cast<TMod_NPORT*>(notes[0].port.release())));
  second.notePorts.push_back(std::unique_ptr<TMod_NPORT>(static_cast<TMod_NPORT*>(notes[1].port.release())));
  // A note mapping without a target plays on the module in focus at the moment of the press.
  Put({3, 0}, KMT_SEND_NOTE, 60);
  TZN_KBDMap* sub = mapper->AddKeyMap(KMK_CUSTOM);
  Put({4, 0}, KMT_SUBMAP, sub->id)->submap = sub;
  const uint32_t code = CodeAt({3, 0});

  mapper->SetFocusModule(&first);
  mapper->ProcessKey(Press(code));
  mapper->SetFocusModule(&second);  // the focus moves while the key is held
  mapper->ProcessKey(Release(code));
  // A word holds the status in its low byte, then the note and the velocity: 0x90 or 0x80, 60 and
  // 64. The note-off goes to the first module although the second has the focus by then; otherwise
  // the note would hang.
  EXPECT_THAT(notes[0].posted, ElementsAre(0x90 | 60 << 8 | 64 << 16, 0x80 | 60 << 8 | 64 << 16));
  EXPECT_THAT(notes[1].posted, IsEmpty());

  mapper->ProcessKey(Press(code));
  mapper->ProcessKey(Press(0x1B));  // on the root: not taken
  mapper->SetCurrentMap(sub);       // the map changes while the key is held
  mapper->ProcessKey(Release(code));
  // The held key keeps its note even though the current map has no mapping on that cell any more.
  EXPECT_EQ(notes[1].posted.back(), 0x80u | 60 << 8 | 64 << 16);

  mapper->SetCurrentMap(mapper->RootMap());
  mapper->ProcessKey(Press(code));
  mapper->ReleaseHeldKeys();  // the window lost the keyboard
  // Two notes, each with its on and its off. ReleaseHeldKeys sends the last off itself, as no
  // release event will come.
  EXPECT_EQ(notes[1].posted.size(), 4u);
  EXPECT_EQ(notes[1].posted.back(), 0x80u | 60 << 8 | 64 << 16);
  EXPECT_EQ(mapper->Cell({3, 0}), KCS_MAPPED);
}

TEST_F(KeyboardMapper, SubMapKeysOpenTheirMapAndEscapeClimbsBack) {
  Calibrate();
  TZN_KBDMap* sub = mapper->AddKeyMap(KMK_PRESETS);
  // Escape climbs to the parent, so the link has to be set besides the key's own link to the
  // sub-map.
  sub->parent = mapper->RootMap();
  Put({5, 0}, KMT_SUBMAP, sub->id)->submap = sub;
  Put({6, 0}, KMT_SELECT_BANK, 2);

  // Not while another key is held.
  mapper->ProcessKey(Press(CodeAt({6, 0})));
  Tap({5, 0});
  EXPECT_EQ(mapper->CurrentMap(), mapper->RootMap());
  mapper->ProcessKey(Release(CodeAt({6, 0})));

  Tap({5, 0});
  EXPECT_EQ(mapper->CurrentMap(), sub);
  EXPECT_EQ(status.back(), "SUBMAP: PRESETS");
  EXPECT_EQ(mapper->ProcessKey(Press(0x1B)), 0);
  EXPECT_EQ(mapper->CurrentMap(), mapper->RootMap());
  EXPECT_EQ(status.back(), "SUBMAP: MAIN");
  // 0 means the event was taken. On the root there is nowhere to climb to, so Escape is left to
  // others and gives 1.
  EXPECT_EQ(mapper->ProcessKey(Press(0x1B)), 1);
}

TEST_F(KeyboardMapper, PrefilledMapsFollowTheLayout) {
  // Prefilled maps need no calibration: they are laid out over the cells of the keyboard type.
  const auto controls = mapper->NewKeyMap(KMK_CONTROLS);
  std::vector<uint32_t> percents;
  for (uint32_t c = 3; c <= 12; ++c) percents.push_back(controls->At({c, 0})->value);
  // Ten keys in steps of 11, except that the last is 100 and not 99, so that it reaches the full
  // range.
  EXPECT_THAT(percents, ElementsAre(0, 11, 22, 33, 44, 55, 66, 77, 88, 100));
  EXPECT_EQ(controls->At({13, 0})->type, KMT_DECREMENT_PERCENT);
  EXPECT_EQ(controls->At({14, 0})->type, KMT_INCREMENT_PERCENT);

  const auto presets = mapper->NewKeyMap(KMK_PRESETS);
  EXPECT_EQ(presets->At({12, 0})->type, KMT_SELECT_BANK);
  EXPECT_EQ(presets->At({12, 1})->value, 9u);
  EXPECT_EQ(presets->At({13, 0})->type, KMT_PREVIOUS_PRESET);

  // US layout: 13 + 13 + 11 + 10 keys from note 40; row 3 starts at column 4.
  const auto notes = mapper->NewKeyMap(KMK_KEYS);
  EXPECT_EQ(notes->At({2, 0})->value, 40u);
  // Row 1 goes on after the 13 keys of row 0 (40 + 13), and row 3 after 37 keys (40 + 37 = 77);
  // its tenth and last key is 77 + 9 = 86.
  EXPECT_EQ(notes->At({3, 1})->value, 53u);
  EXPECT_EQ(notes->At({4, 3})->value, 77u);
  EXPECT_EQ(notes->At({13, 3})->value, 86u);
  EXPECT_EQ(notes->At({3, 3}), nullptr);
}

TEST_F(KeyboardMapper, BanksPresetsAndTheKeypadFollowTheFocus) {
  Calibrate();
  // The keypad's keys act only in this mode, so it is switched on for the test and off again at
  // its end.
  Config().Set(config::KBDM_NumpadMode, 1u);
  TestGain& module = AddModule(5);
  Recorded presets;
  module.presets->postValue = [&presets](TMod_CPORT& port, PostTime, ControlValue word) {
    presets.posted.push_back(word.Bits());
    port.SetValue(word);
  };
  mapper->SetFocusModule(&module);
  Put({3, 0}, KMT_SELECT_BANK, 9);
  Put({4, 0}, KMT_SELECT_PRESET, 4);
  Tap({3, 0});
  EXPECT_EQ(status.back(), "BANK: J");
  // Multiply steps the bank up, but 9 (J) is the last one and stays.
  mapper->ProcessKey(Press(keys::VK_MULTIPLY));
  EXPECT_EQ(mapper->Bank(), 9);
  Tap({4, 0});
  mapper->ProcessKey(Press(keys::VK_NUMPAD0 + 2));
  // The preset number is bank x 10 + preset: 94 from the mapped key and 92 from the keypad's 2.
  EXPECT_THAT(presets.posted, ElementsAre(94u, 92u));
  // Keypad presses are not tracked as held: each of these nine acts without a release between them
  // and takes the bank one down, from J to A.
  for (int n = 0; n < 9; ++n) mapper->ProcessKey(Press(keys::VK_DIVIDE));
  EXPECT_EQ(status.back(), "BANK: A");

  // A control port in focus: keypad digits are percentages, 9 the full range.
  Recorded port = UIntPort(0, 0, 200);
  Put({5, 0}, KMT_SELECT_PORT, 0, port.port.get(), &module);
  Tap({5, 0});
  EXPECT_EQ(mapper->FocusPort(), port.port.get());
  EXPECT_EQ(status.back(), "TARGET: Steps (Gain 5)");
  mapper->ProcessKey(Press(keys::VK_NUMPAD9));
  mapper->ProcessKey(Press(keys::VK_NUMPAD0 + 5));
  mapper->ProcessKey(Press(keys::VK_ADD));
  // Digit 5 stands for 55 %, so 110 of 200, and 9 for 100 %. The add key raises the port by 10 %
  // of its range: 110 + 20 = 130.
  EXPECT_THAT(port.posted, ElementsAre(200u, 110u, 130u));

  // With the window shown no status text appears.
  mapper->ToggleGUI();
  // Nothing may be added from here on, although the bank key still acts.
  const size_t shown = status.size();
  Tap({3, 0});
  EXPECT_EQ(status.size(), shown);
  Config().Set(config::KBDM_NumpadMode, 0u);
}

// The keypad's point toggles the focus module's cut port. The sequencer places the post one output latency
// ahead: a second press before the first is in force toggles back from it, not from the value of before.
TEST_F(KeyboardMapper, QuickPressesOnTheKeypadPointEachToggle) {
  Calibrate();
  Config().Set(config::KBDM_NumpadMode, 1u);
  TestGain& module = AddModule(5);
  Recorded cut = UIntPort(0, 0, 1);
  std::optional<ControlValue> coming;
  cut.port->postValue = [&](TMod_CPORT&, PostTime, ControlValue word) {
    cut.posted.push_back(word.Bits());
    coming = word;  // on its way: the port's own value stays 0
  };
  cut.port->pendingPost = [&coming](const TMod_CPORT&) { return coming; };
  // Lends the test's port to the module. The module outlives this function and the port does not,
  // so its own port is put back at the end.
  TMod_CPORT* const own = std::exchange(module.cutPort, cut.port.get());
  mapper->SetFocusModule(&module);
  for (int n = 0; n < 3; ++n) mapper->ProcessKey(Press(keys::VK_DECIMAL));
  // The port itself stays at 0 throughout. Toggling from its own value would post 1 three times;
  // going by the pending one gives 1, 0, 1.
  EXPECT_THAT(cut.posted, ElementsAre(1u, 0u, 1u));
  module.cutPort = own;
  Config().Set(config::KBDM_NumpadMode, 0u);
}

TEST_F(KeyboardMapper, EachTickerSwitchSilencesItsOwnEventsOnly) {
  Calibrate();
  TestGain& module = AddModule(5);
  module.presets->postValue = [](TMod_CPORT& port, PostTime, ControlValue word) { port.SetValue(word); };
  // Preset 4 of bank 2 is stored, so that its recall is announced.
  std::unique_ptr<PRESET_SLOT> warm = TMod_PRESETS::NewPresetSlot(1, 24);
  warm->name = "Warm";
  // Slot 24 is bank 2 x 10 + preset 4. The slot takes over the ownership given up by release().
  module.presets->slots[24].store(warm.release());
  mapper->SetFocusModule(&module);
  TZN_KBDMap* sub = mapper->AddKeyMap(KMK_PRESETS);
  sub->parent = mapper->RootMap();
  Put({5, 0}, KMT_SUBMAP, sub->id)->submap = sub;
  Put({3, 0}, KMT_SELECT_BANK, 2);
  Put({4, 0}, KMT_SELECT_PRESET, 4);
  Recorded port = UIntPort(0, 0, 200);
  Put({6, 0}, KMT_SELECT_PORT, 0, port.port.get(), &module);
  // Every event, with the text it puts on the ticker; the sub-map's own Escape climbs back.
  const auto announced = [&] {
    mapper->SetFocusModule(&module);  // the presets, not the port the last round's target key chose
    // Cleared after the focus is set, so that only texts of the five events below are collected.
    status.clear();
    // The sub-map key comes last, because once its map is open the root's other keys are out of
    // reach; the Escape after the loop returns to the root for the next round.
    for (const KeyPosition key : {KeyPosition{3, 0}, KeyPosition{4, 0}, KeyPosition{6, 0}, KeyPosition{5, 0}})
      Tap(key);
    mapper->ProcessKey(Press(0x1B));
    std::string prefixes;
    // Keeps the text up to and including its colon: "BANK: C" becomes "BANK:".
    for (const std::string& text : status) prefixes += text.substr(0, text.find(':') + 1) + " ";
    return prefixes;
  };
  EXPECT_EQ(announced(), "BANK: PRESET: TARGET: SUBMAP: SUBMAP: ");
  const struct {
    config::Key<config::Kind::Bool> key;
    const char* left;
  } switches[] = {
      {config::MUD_ShowKBDMBank, "PRESET: TARGET: SUBMAP: SUBMAP: "},
      {config::MUD_ShowKBDMPreset, "BANK: TARGET: SUBMAP: SUBMAP: "},
      {config::MUD_ShowKBDFocusTarget, "BANK: PRESET: SUBMAP: SUBMAP: "},
      {config::MUD_ShowKeyMapChanges, "BANK: PRESET: TARGET: "},
  };
  for (const auto& off : switches) {
    Config().Set(off.key, false);
    EXPECT_EQ(announced(), off.left) << off.left;
    // Back on before the next round, so that exactly one switch is off at a time and the shared
    // configuration ends as it was.
    Config().Set(off.key, true);
  }
}

TEST_F(KeyboardMapper, ALockedFocusIgnoresFocusKeysAndAnUnboundMappingDoesNothing) {
  Calibrate();
  TestGain& locked = AddModule(1);
  TestGain& other = AddModule(2);
  mapper->SetFocusLock(&locked);
  Put({3, 0}, KMT_SELECT_MODULE, 0, nullptr, &other);
  Tap({3, 0});
  // The lock has made its own module the focus, and the key for the other module cannot change
  // that.
  EXPECT_EQ(mapper->FocusModule(), &locked);

  Recorded port = UIntPort(0, 0, 10);
  Put({4, 0}, KMT_INCREMENT_VALUE, 1, port.port.get(), &other);
  // A removed module's mapping stays on its key but does nothing; when the module is added again
  // it works as before. Of the two taps only the second one posts.
  host.module_events.Notify(MODULE_REMOVED, other);
  Tap({4, 0});
  host.module_events.Notify(MODULE_ADDED, other);
  Tap({4, 0});
  EXPECT_THAT(port.posted, ElementsAre(1u));
  // Destruction is final: the mapping is deleted, which leaves the cell blank, as its pointers to
  // the module would no longer be valid.
  host.module_events.Notify(MODULE_DESTROYING, other);
  EXPECT_EQ(mapper->RootMap()->At({4, 0}), nullptr);
  EXPECT_EQ(mapper->Cell({4, 0}), KCS_BLANK);
}

TEST_F(KeyboardMapper, DeletingASubMapKeyAsksAndDeletesItsTree) {
  mapper->Reset();
  TZN_KBDMap* a = mapper->AddKeyMap(KMK_CUSTOM);
  KEY_MAPPING* to_a = Put({3, 0}, KMT_SUBMAP, a->id);
  to_a->submap = a;
  a->parentKey = to_a;
  // From here Put works on map a, so the same cell {3, 0} holds a second mapping that does not
  // replace the root's.
  mapper->SetCurrentMap(a);
  TZN_KBDMap* b = mapper->AddKeyMap(KMK_CUSTOM);
  KEY_MAPPING* to_b = Put({3, 0}, KMT_SUBMAP, b->id);
  to_b->submap = b;
  b->parent = a;
  b->parentKey = to_b;
  mapper->SetCurrentMap(mapper->RootMap());

  box_answer = MBA_CANCEL;
  // Cancel gives 1 and leaves all three maps in place, so to_a is still valid for the second call.
  EXPECT_EQ(mapper->DeleteMappingWithSubMap(*to_a), 1);
  EXPECT_EQ(mapper->KeyMaps().size(), 3u);
  box_answer = MBA_OK;
  EXPECT_EQ(mapper->DeleteMappingWithSubMap(*to_a), 0);
  // The key that opens b lies in a, so b goes with it and only the root is left. No box comes up
  // for b: there is one for each call.
  EXPECT_EQ(mapper->KeyMaps().size(), 1u);
  EXPECT_THAT(boxes, ElementsAre("SubMap deletion confirmation", "SubMap deletion confirmation"));
}

// ---- The live file's section ----

std::unique_ptr<TiXmlElement> Parse(const std::string& xml) {
  TiXmlDocument document;
  document.Parse(xml.c_str());
  return std::unique_ptr<TiXmlElement>(document.RootElement()->Clone()->ToElement());
}

TEST_F(KeyboardMapper, NestedMapsAndTheirTargetsSurviveSaveAndLoad) {
  TestGain& module = AddModule(33);
  mapper->Reset();
  TZN_KBDMap* sub = mapper->AddKeyMap(KMK_CONTROLS);
  KEY_MAPPING* key = Put({3, 0}, KMT_SUBMAP, sub->id);
  key->submap = sub;
  sub->parentKey = key;
  sub->name = "FADERS";
  Put({4, 0}, KMT_SET_PERCENT, 40, module.controlPorts[0].get(), &module);
  Put({5, 0}, KMT_SELECT_PRESET, 3, module.presets.get(), &module);
  Put({6, 0}, KMT_SELECT_PRESET, 1, snapshots.port.get());
  Put({7, 0}, KMT_SELECT_MODULE, 0, nullptr, &module);
  mapper->SetFocusLock(&module);

  TiXmlElement data("data");
  mapper->SaveMappingsXML(data);
  const TiXmlElement* section = data.FirstChildElement("keyboard-mappings");
  ASSERT_NE(section, nullptr);
  EXPECT_STREQ(section->Attribute("focus-lock"), "33");
  // The root is written as the first map; the loop goes through its keys in column order.
  const TiXmlElement* preset = section->FirstChildElement("key-map")->FirstChildElement("key-mapping");
  std::vector<std::string> written;
  for (; preset; preset = preset->NextSiblingElement()) {
    TiXmlPrinter printer;
    preset->Accept(&printer);
    written.push_back(printer.CStr());
  }
  // A sub-map key is written with the id of its map. A module's control port needs the uid and its
  // index in the module, its preset port and the module itself only the uid, and a global port
  // only its index in the host.
  EXPECT_THAT(written,
              ElementsAre("<key-mapping x=\"3\" y=\"0\" type=\"0\" value=\"1\" />\n",
                          "<key-mapping x=\"4\" y=\"0\" type=\"11\" value=\"40\" uid=\"33\" cpid=\"0\" />\n",
                          "<key-mapping x=\"5\" y=\"0\" type=\"4\" value=\"3\" uid=\"33\" />\n",
                          "<key-mapping x=\"6\" y=\"0\" type=\"4\" value=\"1\" cpid=\"11\" />\n",
                          "<key-mapping x=\"7\" y=\"0\" type=\"1\" value=\"0\" uid=\"33\" />\n"));

  // The lock and the maps are cleared first, so everything checked below has come from the
  // section.
  mapper->SetFocusLock(nullptr);
  mapper->Reset();
  EXPECT_EQ(mapper->LoadMappingsXML(*section), 0);
  ASSERT_EQ(mapper->KeyMaps().size(), 2u);
  TZN_KBDMap* root = mapper->RootMap();
  TZN_KBDMap* loaded = mapper->KeyMaps()[1].get();
  EXPECT_EQ(loaded->name, "FADERS");
  EXPECT_EQ(loaded->parent, root);
  EXPECT_EQ(root->At({3, 0})->submap, loaded);
  EXPECT_EQ(root->At({4, 0})->target, module.controlPorts[0].get());
  EXPECT_EQ(root->At({5, 0})->target, module.presets.get());
  EXPECT_EQ(root->At({6, 0})->target, snapshots.port.get());
  // A key that selects a module has no port, so its target stays null after loading too.
  EXPECT_EQ(root->At({7, 0})->target, nullptr);
  EXPECT_EQ(mapper->GetFocusLock(), &module);
  // New ids continue above the highest loaded one, here 1; an id in use would make sub-map keys
  // ambiguous.
  EXPECT_EQ(mapper->AddKeyMap(KMK_CUSTOM)->id, 2u);
}

TEST_F(KeyboardMapper, CyclicSharedAndOutOfRangeMapsAreRefusedSafely) {
  mapper->Reset();
  const auto section = Parse(R"(<keyboard-mappings kbd-type="1" focus-lock="none">
      <key-map type="0" id="0" parent="0" name="MAIN">
        <key-mapping x="3" y="0" type="0" value="7"/>
        <key-mapping x="4" y="0" type="0" value="0"/>
        <key-mapping x="5" y="0" type="0" value="99"/>
        <key-mapping x="6" y="0" type="15" value="0"/>
        <key-mapping x="7" y="0" type="3" value="10"/>
        <key-mapping x="8" y="0" type="7" value="128"/>
        <key-mapping x="16" y="0" type="5"/>
        <key-mapping x="3" y="5" type="5"/>
        <key-mapping x="9" y="0" type="8" cpid="30"/>
      </key-map>
      <key-map type="1" id="7" parent="0" name="A">
        <key-mapping x="3" y="0" type="0" value="7"/>
        <key-mapping x="4" y="0" type="0" value="0"/>
        <key-mapping x="5" y="0" type="0" value="7"/>
      </key-map>
    </keyboard-mappings>)");
  // Six keys are refused: type 15, value 10 for type 3, value 128 for type 7, column 16, row 5 and
  // the port index 30, which the host answers with null. The sub-map keys that lead in circles or
  // to the unknown id 99 are kept and not counted.
  EXPECT_EQ(mapper->LoadMappingsXML(*section), 6);
  TZN_KBDMap* root = mapper->RootMap();
  TZN_KBDMap* a = mapper->KeyMaps()[1].get();
  // The section gives the root itself as its parent. That link is dropped, or climbing with Escape
  // would never end.
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(a->parent, root);
  // Three keys lead to A, but only one can own it: the root's. The two keys inside A are plain
  // links.
  EXPECT_EQ(a->parentKey, root->At({3, 0}));
  EXPECT_EQ(root->At({5, 0})->submap, root);  // an unknown id opens the root
  EXPECT_EQ(a->At({3, 0})->submap, a);
  EXPECT_EQ(mapper->AddKeyMap(KMK_CUSTOM)->id, 8u);

  // Deleting the owning key deletes A once; A's keys to itself and to the root delete nothing more.
  EXPECT_EQ(mapper->DeleteMappingWithSubMap(*root->At({3, 0})), 0);
  // The root and the map with id 8 remain of the three.
  EXPECT_EQ(mapper->KeyMaps().size(), 2u);
  EXPECT_EQ(mapper->RootMap(), root);
  // A key that only led to A leads to the root now.
  mapper->DeleteKeyMap(root);
  // The root cannot be deleted; the call leaves it in place.
  EXPECT_EQ(mapper->RootMap(), root);
}

TEST_F(KeyboardMapper, MappingsOfModulesRemovedFromThePatchAreNotWritten) {
  TestGain& kept = AddModule(1);
  TestGain& removed = AddModule(2);
  mapper->Reset();
  Put({3, 0}, KMT_SELECT_MODULE, 0, nullptr, &kept);
  Put({4, 0}, KMT_SELECT_MODULE, 0, nullptr, &removed);
  // Only removed, not destroyed: the mapping is still in the map and has to be left out when
  // writing.
  host.module_events.Notify(MODULE_REMOVED, removed);
  TiXmlElement data("data");
  mapper->SaveMappingsXML(data);
  const TiXmlElement* map = data.FirstChildElement("keyboard-mappings")->FirstChildElement("key-map");
  int count = 0;
  for (const TiXmlElement* m = map->FirstChildElement(); m; m = m->NextSiblingElement()) {
    ++count;
    EXPECT_STREQ(m->Attribute("uid"), "1");
  }
  EXPECT_EQ(count, 1);
}

TEST_F(KeyboardMapper, ALiveSetsKeysReplaceTheirSlotsAndAreFixed) {
  Recorded select = UIntPort(0, 0, 9), validate = UIntPort(0, 0, 1), other = UIntPort(0, 0, 1);
  mapper->Reset();
  Put({3, 0}, KMT_SET_PERCENT, 10, other.port.get());
  Put({5, 0}, KMT_INCREMENT_VALUE, 1, select.port.get());  // same port, other slot: the live-set's
  // Takes the place of the fixture's answer, and has to do so before the keys are loaded, since
  // each cpid is turned into a port at that moment.
  host.callback.Serve(CCB_GET_GLOBAL_PORT, [&](uint32_t index) -> TMod_CPORT* {
    return index == 20 ? select.port.get() : index == 21 ? validate.port.get() : nullptr;
  });
  // The live-set's three keys, as its file holds them.
  for (const char* xml : {R"(<key-mapping x="3" y="0" type="9" value="1" cpid="20"/>)",
                          R"(<key-mapping x="4" y="0" type="10" value="1" cpid="20"/>)",
                          R"(<key-mapping x="6" y="0" type="14" value="0" cpid="21"/>)"}) {
    // Column 3 already holds the song's percent key; the loaded key takes its place instead of
    // being refused.
    EXPECT_EQ(mapper->LoadKeyMappingXML(*Parse(xml), *mapper->RootMap()), 0);
  }
  // Marks one key for each of the set's actions, the first that fits. Columns 3 and 5 both step
  // the select port up, and column 3 comes first.
  mapper->FixLiveSetMappings(select.port.get(), validate.port.get());
  TZN_KBDMap& root = *mapper->RootMap();
  EXPECT_EQ(root.At({3, 0})->target, select.port.get());
  EXPECT_TRUE(root.At({3, 0})->fixed);
  EXPECT_TRUE(root.At({4, 0})->fixed);
  EXPECT_TRUE(root.At({6, 0})->fixed);
  EXPECT_FALSE(root.At({5, 0})->fixed);  // found after the first increment key

  // The song saved meanwhile keeps only its own key: the set installs its keys into every song it loads.
  TiXmlElement data("data");
  mapper->SaveMappingsXML(data);
  const TiXmlElement* map = data.FirstChildElement("keyboard-mappings")->FirstChildElement("key-map");
  std::vector<std::string> columns;
  for (const TiXmlElement* m = map->FirstChildElement(); m; m = m->NextSiblingElement())
    columns.push_back(m->Attribute("x"));
  // Columns 3, 4 and 6 are fixed and therefore skipped.
  EXPECT_THAT(columns, ElementsAre("5"));
}

}  // namespace
}  // namespace kd::test
