// Presets, the hidden snapshot and a module's XML state.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/module.h"
#include "support/framework/attribute_panel.h"
#include "support/framework/host_rig.h"

namespace {

using kd::ControlValue;
using kd::test::F;
using kd::test::HostRig;
using kd::test::U;
using testing::ElementsAre;

// A level in decibels (-150..36, -6 by default) and a mix (0..1, 0.5), with presets of both.
class Level : public TModule {
 public:
  // Each layout letter describes one cell of a record, and 'A' stands for the value of a control
  // port. Tests pass longer or mixed layouts to reach the custom cells.
  explicit Level(const kd::CoreCallback& host, std::string_view layout = "AA") : TModule(host) {
    identity.name = "Level";
    identity.uniqueId = 12;
    identity.controlPortCount = 2;
    // The presets port has to exist before the layouts are set on it. Presets and full state share
    // one layout here, so their records have the same cells.
    CreatePresetsPort(2, 2, "ZN_MOD_LEVEL");
    presets->SetPresetLayout(layout);
    presets->SetFullStateLayout(layout);
    AllocControlPorts(2);
    // The two ports differ in timing on purpose: Level is sample-accurate and Mix works per block,
    // and recalls treat the two differently.
    controlPorts[0] = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Level", "", -6, -150, 36,
                                                UNIT_DECIBEL, true);
    controlPorts[1] = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_BLOCK, "Mix", "", 0.5f, 0, 1, 0, true);
    // Comes last because it records the values the ports have at this moment; RestoreSnapshot
    // later returns to -6 and 0.5.
    TakeSnapshot();
  }

  // Custom cells of the test layouts: 's' and 'U' are the base's, 'C' is kept by the module itself.
  int StoreCustomPCell(uint32_t, PRESET_SLOT& record, uint32_t position) override {
    // The layout letter decides where the value goes: 'C' fills a number cell, 's' a text. Other
    // letters are left alone, so a 'U' cell keeps what it held.
    if (presets->presetLayout[position] == 'C') record.cells[position] = U(custom);
    if (presets->presetLayout[position] == 's') record.texts[position] = "text";
    return 0;
  }
  int SerializeCustomPCell(uint32_t, const PRESET_SLOT& record, uint32_t position,
                           TiXmlElement& pdata) override {
    // The leading 'c' marks the module's own format, so 77 is written as "c77" and a plain number
    // is not accepted on the way back.
    pdata.SetAttribute("value", "c" + std::to_string(record.cells[position].AsUInt()));
    return 0;
  }
  int UnserializeCustomPCell(uint32_t, PRESET_SLOT& record, uint32_t position,
                             std::string_view text) override {
    // Needs the 'c' and at least one more character, which also keeps the index and the substring
    // valid. A result other than 0 reports an unreadable cell.
    if (text.size() < 2 || text[0] != 'c') return 1;
    record.cells[position] = U(std::stoul(std::string(text.substr(1))));
    return 0;
  }
  uint32_t custom = 0;
};

// What the event sequencer would do with posts: record them as (port, time, value).
struct Posts {
  // The callbacks keep a pointer to this object, so it must stay where it is for as long as the
  // module may post.
  explicit Posts(TModule& module) {
    for (auto& port : module.controlPorts) {
      auto record = [this](TMod_CPORT& p, PostTime time, ControlValue value) {
        // Gives entries such as "Level@4800=-12.00 dB"; an empty time is written as "now".
        seen.push_back(p.name + "@" + (time ? std::to_string(*time) : "now") + "=" + p.Text(value));
      };
      port->postValue = record;
      // Adds two entries, "block " and then the value, so that a value set for the block can be
      // told from one posted as an event.
      port->setBlockValue = [this, record](TMod_CPORT& p, PostTime time, ControlValue value) {
        seen.push_back("block ");
        record(p, time, value);
      };
    }
  }
  std::vector<std::string> seen;
};

std::unique_ptr<TiXmlElement> Parse(const char* text) {
  TiXmlDocument document;
  document.Parse(text);
  // The document frees its tree when this function returns, so the caller gets a clone of the root
  // that it owns. The text must contain a root element.
  return std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(document.RootElement()->Clone()));
}

TEST(Presets, StoredIntoEmptySlotsOnly) {
  HostRig host;
  Level module(host.callback);
  // Null is no failure here: the record went into the bank, which owns it. A refused store returns
  // null too, so success has to be read from Slot().
  EXPECT_EQ(module.StorePreset(STORE_INTO_SLOT, 23), nullptr);
  const PRESET_SLOT* stored = module.presets->Slot(23);
  ASSERT_NE(stored, nullptr);
  // The letter counts the tens and the digit the units: 23 gives C3, 0 gives A0 and 99 gives J9.
  EXPECT_EQ(stored->name, "Preset C3");
  EXPECT_EQ(stored->id, 23u);
  EXPECT_THAT(stored->cells, ElementsAre(F(-6), F(0.5f)));

  // Moves the port away from the stored -6, so an overwritten slot would show 3.
  module.controlPorts[0]->SetValue(F(3));
  module.StorePreset(STORE_INTO_SLOT, 23);
  EXPECT_EQ(module.presets->Slot(23), stored);  // never overwritten
  EXPECT_THAT(stored->cells, ElementsAre(F(-6), F(0.5f)));
  // Slots run from 0 to 127, so 128 is the first number out of range.
  EXPECT_EQ(module.StorePreset(STORE_INTO_SLOT, 128), nullptr);
  EXPECT_EQ(PresetName(0), "Preset A0");
  EXPECT_EQ(PresetName(99), "Preset J9");

  // A full state belongs to no slot: it is handed to the caller, who owns it, and it carries no
  // name.
  auto detached = module.StorePreset(STORE_FULL_STATE, ZN_NONE);
  ASSERT_NE(detached, nullptr);
  EXPECT_FALSE(detached->name);
  EXPECT_EQ(detached->kind.load(), uint32_t{PRESET_FULL_STATE});
  auto copy = module.CopyPreset(*stored);
  EXPECT_EQ(copy->name, "Preset C3");
  // The copy lies in no slot, so it keeps name and cells but not the number 23.
  EXPECT_EQ(copy->id, ZN_NONE);
  EXPECT_EQ(copy->cells, stored->cells);
}

// A value posted a moment ago that the engine has not written to the port yet is what a save keeps.
TEST(Presets, AValueStillOnItsWayIsTheOneStored) {
  HostRig host;
  Level module(host.callback);
  std::optional<ControlValue> coming = F(-20);
  // The callback reads the local optional by reference, so resetting it later means that nothing
  // is on its way any more. Mix has no such callback and is stored from its own value.
  module.controlPorts[0]->pendingPost = [&](const TMod_CPORT&) { return coming; };
  module.StorePreset(STORE_INTO_SLOT, 1);
  EXPECT_THAT(module.presets->Slot(1)->cells, ElementsAre(F(-20), F(0.5f)));
  auto full = module.StorePreset(STORE_FULL_STATE, ZN_NONE);
  EXPECT_THAT(full->cells, ElementsAre(F(-20), F(0.5f)));
  // Once it is in force the port's own value is the one.
  coming.reset();
  module.controlPorts[0]->SetValue(F(-21));
  // With no post pending the store falls back to the port's value, -21, and not to the earlier
  // -20.
  EXPECT_THAT(module.StorePreset(STORE_FULL_STATE, ZN_NONE)->cells, ElementsAre(F(-21), F(0.5f)));
}

TEST(Presets, ReleaseFreesSnapshotPresetsAndPanel) {
  HostRig host;
  Level module(host.callback);
  module.StorePreset(STORE_INTO_SLOT, 3);
  module.StorePreset(STORE_INTO_SLOT, 9);
  // Slot 9 is marked and taken out of the bank but not freed, so Release runs with one preset in
  // its slot and another retired.
  module.presets->Slot(9)->kind |= PRESET_DELETION_REQUESTED;
  module.presets->RetireSlot(9);
  module.Release();
  EXPECT_EQ(module.snapshot, nullptr);
  EXPECT_EQ(module.presets, nullptr);
  EXPECT_EQ(module.panel, nullptr);
  EXPECT_THAT(host.calls, testing::Contains("unregister Presets"));
}

TEST(Presets, NextAndPrevious) {
  HostRig host;
  Level module(host.callback);
  // Slots 1 and 10 are the only filled ones, and the expected numbers below follow from these two.
  for (uint32_t slot : {1u, 10u}) module.StorePreset(STORE_INTO_SLOT, slot);
  TMod_PRESETS& bank = *module.presets;
  struct Case {
    bool next;
    uint32_t from, upper, expected;
  };
  // A search that finds nothing returns the number it started from. From 5 with an upper bound of
  // 8 the next preset, 10, is out of reach, so 5 comes back. The previous search from 120 is
  // expected to stay at 120 even though filled slots lie below it.
  const Case cases[] = {{true, 5, 127, 10},    {true, 5, 8, 5},        {true, 99, 127, 99},
                        {true, 120, 127, 120}, {false, 0, 127, 0},     {false, 3, 127, 1},
                        {false, 10, 127, 1},   {false, 120, 127, 120}, {true, 1, 127, 10}};
  for (const Case& c : cases) {
    // The user's upper bound on the presets port limits the search, so it is set again for each
    // case.
    bank.userUpper = U(c.upper);
    const uint32_t found =
        c.next ? bank.SelectNextPreset(c.from, false) : bank.SelectPreviousPreset(c.from, false);
    EXPECT_EQ(found, c.expected) << (c.next ? "next from " : "previous from ") << c.from;
  }
  std::vector<uint32_t> posted;
  bank.postValue = [&](TMod_CPORT&, PostTime, ControlValue value) { posted.push_back(value.AsUInt()); };
  bank.userUpper = U(127);
  // The last argument asks for the number found to be posted to the presets port; the cases above
  // pass false and just read the result.
  bank.SelectNextPreset(5, true);
  bank.SelectPreviousPreset(0, true);  // nothing found: nothing posted
  EXPECT_THAT(posted, ElementsAre(10));
}

TEST(Presets, RecallThroughEventsAndAtOnce) {
  HostRig host;
  Level module(host.callback);
  Posts posts(module);
  PRESET_SLOT record(2, ZN_NONE);
  record.cells = {F(-12), F(0.25f)};
  EXPECT_EQ(module.RecallPreset(RECALL_EVENTS, record, ZN_NONE, StreamPosition{4800}), 0);
  // Mix appears twice because a port with block timing gets its value through setBlockValue and
  // then also as an event. Level gets the event alone.
  EXPECT_THAT(posts.seen, ElementsAre("Level@4800=-12.00 dB", "block ", "Mix@4800=0.25", "Mix@4800=0.25"));
  EXPECT_EQ(module.controlPorts[0]->Value(), F(-6));  // values arrive with the events

  posts.seen.clear();
  // A full state is written into the ports at once, so Value() already shows it on return. Mix is
  // still announced through both of its callbacks.
  EXPECT_EQ(module.RecallPreset(RECALL_FULL_STATE, record, ZN_NONE, kPostNow), 0);
  EXPECT_EQ(module.controlPorts[0]->Value(), F(-12));
  EXPECT_EQ(module.controlPorts[1]->Value(), F(0.25f));
  EXPECT_THAT(posts.seen,
              ElementsAre("block ", "Mix@now=0.25", "Mix@now=0.25"));  // the sample-accurate port: none
}

TEST(Presets, EventsRecallAndDeleteOnTheAudioThread) {
  HostRig host;
  Level module(host.callback);
  Posts posts(module);
  module.controlPorts[0]->SetValue(F(-20));
  module.StorePreset(STORE_INTO_SLOT, 4);
  module.StorePreset(STORE_INTO_SLOT, 5);
  // The flag is a request: the preset stays in its slot until an event on the presets port names
  // it.
  module.presets->Slot(5)->kind |= PRESET_DELETION_REQUESTED;

  // Each event holds a frame offset, a slot number and the next event. The four cover a filled
  // slot, a number out of range, a slot marked for deletion and an empty slot.
  CPORT_EVENT events[] = {{3, U(4), nullptr}, {7, U(200), nullptr}, {9, U(5), nullptr}, {11, U(6), nullptr}};
  // Links the array into a list; the last event keeps its null, which ends the list.
  for (int i = 0; i < 3; ++i) events[i].next = &events[i + 1];
  module.presets->events = events;
  // 1000 is the stream position of the block's first frame, so the event at offset 3 posts its
  // values at 1003.
  module.ProcessPresetEvents(1000);
  // The events live on this function's stack, so the port must not keep pointing at them.
  module.presets->events = nullptr;

  EXPECT_THAT(posts.seen, ElementsAre("Level@1003=-20.00 dB", "block ", "Mix@1003=0.50"));
  // Still 4: neither the invalid number, the deletion nor the empty slot changes the selected
  // preset.
  EXPECT_EQ(module.presets->Value(), U(4));
  EXPECT_EQ(module.presets->Slot(5), nullptr);  // out of its slot, waiting to be freed
  EXPECT_NE(module.presets->Slot(4), nullptr);
  // Removal and freeing are two steps: event processing just takes the record out of its slot, and
  // this call, made apart from it, frees it.
  module.FreeRetiredPresets();
  EXPECT_EQ(module.presets->TakeRetired(), nullptr);
}

TEST(Presets, SnapshotHoldsTheInitialState) {
  HostRig host;
  Level module(host.callback);
  Posts posts(module);
  module.controlPorts[0]->SetValue(F(10));
  // A selected number that the restore has to clear; afterwards the port says that no preset is in
  // force.
  module.presets->SetValue(U(3));
  module.RestoreSnapshot();
  EXPECT_THAT(posts.seen, ElementsAre("Level@now=-6.00 dB", "block ", "Mix@now=0.50", "Mix@now=0.50"));
  EXPECT_EQ(module.presets->Value(), U(kNoPreset));
}

TEST(Presets, SerialisedCellsOfEveryLetter) {
  HostRig host;
  // Two port values, one custom number, one plain unsigned number and one text, so cell 3 is the
  // 'U' and text 4 the 's'.
  Level module(host.callback, "AACUs");
  module.custom = 77;
  // Without a store flag the record is returned to the caller, yet it carries number 7 and the
  // name that goes with it.
  auto record = module.StorePreset(0, 7);
  // Set by hand because the module stores nothing for 'U'. The number is above the signed 32-bit
  // maximum of 2147483647, so a signed conversion on either way would show.
  record->cells[3] = U(4000000000u);
  auto element = module.SerializePreset(0, *record);
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->Value(), "preset");
  EXPECT_STREQ(element->Attribute("pid"), "7");
  EXPECT_STREQ(element->Attribute("name"), "Preset A7");
  std::vector<std::string> values;
  // The pdata elements carry no index: their order is the order of the layout, so the position
  // alone ties a value to its cell.
  for (const TiXmlElement* pdata = element->FirstChildElement("pdata"); pdata;
       pdata = pdata->NextSiblingElement()) {
    values.push_back(pdata->Attribute("value"));
  }
  EXPECT_THAT(values, ElementsAre("-6", "0.5", "c77", "4000000000", "text"));

  auto back = module.UnserializePreset(0, *element);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->cells, record->cells);
  EXPECT_EQ(back->texts[4], "text");
  EXPECT_EQ(back->id, 7u);
  EXPECT_EQ(back->name, "Preset A7");
}

TEST(Presets, UnserialiseCompletesShortRecordsAndKeepsThePositionForBadNumbers) {
  HostRig host;
  Level module(host.callback);
  // Both ports leave their defaults of -6 and 0.5, so a cell filled from the port's position can
  // be told from one filled with a default.
  module.controlPorts[0]->SetValue(F(-20));
  module.controlPorts[1]->SetValue(F(0.75f));
  // One value for a layout of two cells, as saved by a module with fewer ports; "none" stands for
  // a record without a slot.
  auto shorter = Parse(R"(<preset pid="none" name="Old"><pdata value="-500"/></preset>)");
  auto record = module.UnserializePreset(0, *shorter);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->id, ZN_NONE);
  // Below the display range: the lower end; the port the file does not know keeps its position.
  EXPECT_THAT(record->cells, ElementsAre(F(-150), F(0.75f)));

  // A number that cannot be read keeps its port's position; the other values of the record still load.
  for (const char* bad : {R"(<preset><pdata value="abc"/><pdata value="0.5"/></preset>)",
                          R"(<preset><pdata value="nan"/><pdata value="0.5"/></preset>)",
                          R"(<preset><pdata/><pdata value="0.5"/></preset>)"}) {
    // The failing value is in cell 0, which takes the port's -20. The 0.5 that follows must still
    // land in cell 1, so a dropped value keeps its place in the order.
    auto read = module.UnserializePreset(0, *Parse(bad));
    ASSERT_NE(read, nullptr) << bad;
    EXPECT_THAT(read->cells, ElementsAre(F(-20), F(0.5f))) << bad;
  }

  Level switches(host.callback, "AU");
  // Replaces the Level port with a switch, so that cell 0 is read and clamped as a switch value: 2
  // becomes 1.
  switches.controlPorts[0] = TMod_CPORT::ConstructSwitch(host.callback, CPT_SWITCH, 0, "On", "", 0, 0, false);
  auto on =
      switches.UnserializePreset(0, *Parse(R"(<preset><pdata value="2"/><pdata value="1x"/></preset>)"));
  ASSERT_NE(on, nullptr);         // "1x" is no unsigned number: that cell alone is dropped
  EXPECT_EQ(on->cells[0], U(1));  // clamped to the switch's range
  EXPECT_EQ(on->cells[1], U(0));
  on = switches.UnserializePreset(0, *Parse(R"(<preset><pdata value="2"/><pdata value="9"/></preset>)"));
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->cells[0], U(1));
  // A 'U' cell is not tied to port 1, so 9 is kept although Mix ends at 1.
  EXPECT_EQ(on->cells[1], U(9));
}

// A panel that keeps one attribute of its element.
class SettingsPanel : public kd::test::AttributePanel {
 public:
  SettingsPanel() : AttributePanel("colour") {}
};

class XmlStateTest : public testing::Test {
 protected:
  XmlStateTest() {
    // Stands in for the host side that builds panels: it puts the panel into the module and counts
    // the requests, so a test can see whether loading asked for one.
    host.callback.Serve(kd::CCB_CREATE_MODULE_GUI, [this](TModule* module, bool) {
      ++created;
      module->panel = std::make_unique<SettingsPanel>();
    });
  }
  // The cast holds because this fixture and its tests put no other panel type into a module. The
  // result is null while there is no panel.
  SettingsPanel* Panel(TModule& module) { return static_cast<SettingsPanel*>(module.panel.get()); }
  HostRig host;
  int created = 0;
};

TEST_F(XmlStateTest, SavedStateLoadsBackWhole) {
  Level module(host.callback);
  module.controlPorts[0]->userLower = F(-60);
  module.controlPorts[0]->userUpper = F(6);
  module.StorePreset(STORE_INTO_SLOT, 0);
  // Changed between the two stores, so the presets in slots 0 and 23 differ and a mix-up of slots
  // would be found.
  module.controlPorts[1]->SetValue(F(0.125f));
  module.StorePreset(STORE_INTO_SLOT, 23);
  module.presets->slots[23].load()->name = "Chorus";
  module.presets->SetValue(U(23));
  module.presets->userUpper = U(40);
  // Preset 23 is selected but holds -6 for Level. Expecting -3.5 after loading proves that the
  // current state is restored and not the selected preset recalled over it.
  module.controlPorts[0]->SetValue(F(-3.5f));
  module.panel = std::make_unique<SettingsPanel>();
  Panel(module)->value = "teal";

  auto saved = module.SaveXMLState();
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Value(), "module-config");
  EXPECT_STREQ(saved->Attribute("uid"), "12");
  const TiXmlElement* bounds = saved->FirstChildElement("cport-parameters")->FirstChildElement("user-bounds");
  EXPECT_STREQ(bounds->Attribute("cpid"), "0");
  EXPECT_STREQ(bounds->Attribute("lower"), "-60");
  EXPECT_STREQ(bounds->Attribute("upper"), "6");
  const TiXmlElement* state = saved->FirstChildElement("module-state");
  EXPECT_STREQ(state->Attribute("usize"), "2");
  EXPECT_STREQ(state->Attribute("pattern"), "AA");
  const TiXmlElement* bank = saved->FirstChildElement("module-presets");
  // The selected preset is saved as a number next to the presets themselves, along with the upper
  // bound of the selection.
  EXPECT_STREQ(bank->Attribute("apid"), "23");
  EXPECT_STREQ(bank->Attribute("upper"), "40");

  Level loaded(host.callback);
  EXPECT_EQ(loaded.LoadXMLState(*saved), 0);
  EXPECT_EQ(created, 1);  // its panel was made hidden for its settings
  EXPECT_EQ(Panel(loaded)->value, "teal");
  // The hidden panel gets one tick during the load.
  EXPECT_EQ(Panel(loaded)->ticks, 1);
  EXPECT_EQ(loaded.controlPorts[0]->UserLower(), F(-60));
  EXPECT_EQ(loaded.controlPorts[0]->UserUpper(), F(6));
  EXPECT_EQ(loaded.controlPorts[0]->Value(), F(-3.5f));
  EXPECT_EQ(loaded.controlPorts[1]->Value(), F(0.125f));
  EXPECT_EQ(loaded.presets->Value(), U(23));
  EXPECT_EQ(loaded.presets->UserUpper(), U(40));
  for (uint32_t slot = 0; slot < kPresetSlotCount; ++slot) {
    const PRESET_SLOT* a = module.presets->Slot(slot);
    const PRESET_SLOT* b = loaded.presets->Slot(slot);
    // Both banks must be filled in the same places; the check stops the test before a missing
    // record could be dereferenced.
    ASSERT_EQ(a == nullptr, b == nullptr) << slot;
    if (!a) continue;
    EXPECT_EQ(a->name, b->name);
    EXPECT_EQ(a->cells, b->cells);
  }
}

TEST_F(XmlStateTest, UserBoundsOutOfRangeOrAddressedWrongly) {
  Level module(host.callback);
  // With two ports, cpid 2 is one too high and "x" is no number. Both entries are skipped and the
  // load still succeeds. For port 0, -500 is clamped to -150; port 1 has no lower attribute and
  // keeps its 0.
  auto element = Parse(R"(<module-config uid="12"><cport-parameters>
      <user-bounds cpid="2" lower="-10" upper="0"/>
      <user-bounds cpid="x" lower="-10" upper="0"/>
      <user-bounds cpid="0" lower="-500" upper="oops"/>
      <user-bounds cpid="1" upper="0.75"/>
    </cport-parameters></module-config>)");
  EXPECT_EQ(module.LoadXMLState(*element), 0);
  EXPECT_EQ(module.controlPorts[0]->UserLower(), F(-150));
  EXPECT_EQ(module.controlPorts[0]->UserUpper(), F(36));  // unreadable: unchanged
  EXPECT_EQ(module.controlPorts[1]->UserLower(), F(0));
  EXPECT_EQ(module.controlPorts[1]->UserUpper(), F(0.75f));
}

// User bounds are control positions; the file holds them as values in display units.
TEST_F(XmlStateTest, UserBoundsTravelAsDisplayValues) {
  Level module(host.callback);
  TMod_CPORT& fader = *module.controlPorts[0];  // -150..0 dB on a fader's travel of 0..1
  // Position, curve and display ranges are set apart here, so a bound saved as a bare position
  // would come out as 0.25 and not as -75.
  fader.lower = fader.userLower = F(0);
  fader.upper = fader.userUpper = F(1);
  fader.curveLower = fader.displayLower = F(-150);
  fader.curveUpper = fader.displayUpper = F(0);
  fader.valueToCurve = ValueToFaderCurve;
  fader.curveToValue = FaderCurveToValue;
  TMod_CPORT& pan = *module.controlPorts[1];  // 0..1, shown as -100..100 percent
  pan.displayLower = F(-100);
  pan.displayUpper = F(100);
  // Both directions are needed, one for saving and one for loading. At 0.75 the pan shows 50
  // percent, and -20 percent leads back to 0.4.
  pan.valueToDisplay = PanToPercent;
  pan.displayToValue = PercentToPan;
  fader.userLower = F(0.25f);  // the first quarter of travel is the lower half of the range: -75 dB
  pan.userUpper = F(0.75f);    // 50 % right

  auto saved = module.SaveXMLState();
  const TiXmlElement* bounds = saved->FirstChildElement("cport-parameters")->FirstChildElement("user-bounds");
  EXPECT_STREQ(bounds->Attribute("lower"), "-75");
  EXPECT_STREQ(bounds->Attribute("upper"), "0");
  bounds = bounds->NextSiblingElement("user-bounds");
  // The lower bound was never moved, yet it is written too, as the display value of position 0.
  EXPECT_STREQ(bounds->Attribute("lower"), "-100");
  EXPECT_STREQ(bounds->Attribute("upper"), "50");

  // -37.5 dB is three quarters of the range, at half the travel; 20 % left is 0.4.
  EXPECT_EQ(module.LoadXMLState(*Parse(R"(<module-config uid="12"><cport-parameters>
      <user-bounds cpid="0" lower="-150" upper="-37.5"/><user-bounds cpid="1" lower="-20" upper="250"/>
    </cport-parameters></module-config>)")),
            0);
  EXPECT_FLOAT_EQ(fader.UserLower().AsFloat(), 0.0f);
  EXPECT_FLOAT_EQ(fader.UserUpper().AsFloat(), 0.5f);
  EXPECT_FLOAT_EQ(pan.UserLower().AsFloat(), 0.4f);
  EXPECT_FLOAT_EQ(pan.UserUpper().AsFloat(), 1.0f);  // 250 % is clamped to the display range
}

TEST_F(XmlStateTest, RefusedSectionsStopTheLoad) {
  struct Case {
    const char* text;
    int result;
    const char* why;
  };
  // The expected result is what LoadXMLState returns: 1 for a refused section, 0 for a load that
  // went through.
  const Case cases[] = {
      {R"(<module-config><module-state usize="3" pattern="AAA"/><modgui-config colour="red"/></module-config>)",
       1, "more values than the module has"},
      {R"(<module-config><module-presets usize="2" pattern="AS"><preset pid="1"><pdata value="1"/></preset>
          </module-presets></module-config>)",
       1, "another layout"},
      {R"(<module-config><module-presets usize="2" pattern="AA"><preset pid="3"><pdata value="1"/></preset>
          <preset pid="3"><pdata value="2"/></preset></module-presets></module-config>)",
       1, "one slot twice"},
      {R"(<module-config><module-presets usize="2" pattern="AA"><preset pid="128"/></module-presets>
          </module-config>)",
       1, "no such slot"},
      {R"(<module-config><module-state usize="1" pattern="A"><full-state><pdata value="-20"/></full-state>
          </module-state><module-presets usize="2" pattern="AA" apid="3"/></module-config>)",
       0, "a shorter full state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new module for each case, so nothing loaded by one case can decide the next.
    Level module(host.callback);
    module.controlPorts[1]->SetValue(F(0.75f));
    EXPECT_EQ(module.LoadXMLState(*Parse(c.text)), c.result);
    // Reading panel settings would have made a panel through the host callback. The first case has
    // such a section behind the refused state, so a null panel shows that the load stopped before
    // it.
    EXPECT_EQ(module.panel, nullptr);
  }
  Level twice(host.callback);
  // A refusal does not undo what was read before it: the first record for slot 3 is in the bank
  // when the second one is turned down.
  twice.LoadXMLState(*Parse(cases[2].text));
  ASSERT_NE(twice.presets->Slot(3), nullptr);
  EXPECT_EQ(twice.presets->Slot(3)->cells[0], F(1));  // the first stays

  Level shorter(host.callback);
  // The state in the file has one value, for Level. Mix is set away from its default, so 0.75
  // after the load shows that its position was kept.
  shorter.controlPorts[1]->SetValue(F(0.75f));
  shorter.LoadXMLState(*Parse(cases[4].text));
  EXPECT_EQ(shorter.controlPorts[0]->Value(), F(-20));
  EXPECT_EQ(shorter.controlPorts[1]->Value(), F(0.75f));
  // The selected number is taken over although the file holds no record for slot 3.
  EXPECT_EQ(shorter.presets->Value(), U(3));
  EXPECT_EQ(shorter.presets->UserUpper(), U(127));  // no "upper"
}

}  // namespace
