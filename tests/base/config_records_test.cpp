// The records kept beside the keys.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <string>

#include "base/config.h"

namespace {

// The newest file stands first. Twelve are added and ten kept, so 12 is at the front, 3 at the
// back, and 1 and 2 have fallen off.
TEST(ConfigRecords, RecentFilesKeepTheLatestTenWithoutRepeats) {
  TZN_ConfigObject config;
  for (int i = 1; i <= 12; ++i) config.AddRecentFile("/show/" + std::to_string(i) + ".kdl");
  ASSERT_EQ(config.RecentFiles().size(), 10u);
  EXPECT_EQ(config.RecentFiles().front(), "/show/12.kdl");
  EXPECT_EQ(config.RecentFiles().back(), "/show/3.kdl");

  // A file already in the list moves to the front instead of being added again. The list stays at
  // ten, and 3 is not pushed out.
  config.AddRecentFile("/show/5.kdl");
  EXPECT_THAT(
      config.RecentFiles(),
      testing::ElementsAre("/show/5.kdl", "/show/12.kdl", "/show/11.kdl", "/show/10.kdl", "/show/9.kdl",
                           "/show/8.kdl", "/show/7.kdl", "/show/6.kdl", "/show/4.kdl", "/show/3.kdl"));
}

TEST(ConfigRecords, AFloatingWindowKeepsItsRecordAndItsPlace) {
  TZN_ConfigObject config;
  // The reference is kept and written through directly, as if the record had been loaded, and must
  // stay valid through all the calls that follow.
  FLOATING_WINDOW& loaded = config.StoreFloatingWindow(11, nullptr, nullptr, nullptr);
  loaded.X = 40;
  loaded.Visible = true;

  bool shown = false;
  FLOATING_WINDOW& fresh = config.StoreFloatingWindow(3, nullptr, nullptr, [&shown](bool v) { shown = v; });
  // A record made for a new id starts hidden, with ZN_NONE for a position not yet known.
  EXPECT_EQ(fresh.X, static_cast<int32_t>(ZN_NONE));
  EXPECT_EQ(fresh.Y, static_cast<int32_t>(ZN_NONE));
  EXPECT_FALSE(fresh.Visible);
  // Adds 80 more records, enough to make a container that moves its elements when it grows show
  // itself in the address check below.
  for (uint32_t id = 20; id < 100; ++id) config.StoreFloatingWindow(id, nullptr, nullptr, nullptr);

  // Storing a known id returns the record it already has, with its position and visibility, even
  // though the call brings a new callback.
  FLOATING_WINDOW& again = config.StoreFloatingWindow(11, nullptr, nullptr, [&shown](bool v) { shown = v; });
  EXPECT_EQ(&again, &loaded);
  EXPECT_EQ(again.X, 40);
  EXPECT_TRUE(again.Visible);
  fresh.SetVisible(true);
  EXPECT_TRUE(shown);
  // Ids 11 and 3 and the 80 from 20 to 99 make 82; the second call for 11 added none.
  EXPECT_EQ(config.FloatingWindows().size(), 82u);
}

// Names match in full, with case and trailing blanks counting. Of two drivers with the same name
// the first in the list wins, and the id tells them apart. An empty list or an unknown key gives
// null.
TEST(ConfigRecords, DriverLookupIsExact) {
  AudioDriverList list;
  EXPECT_EQ(FindAudioDriverInfoByName(list, "JACK"), nullptr);
  list.push_back({.name = "JACK", .device_id = 4});
  list.push_back({.name = "JACK", .device_id = 5});
  list.push_back({.name = "jack", .device_id = 6});
  EXPECT_EQ(FindAudioDriverInfoByName(list, "JACK")->device_id, 4u);
  EXPECT_EQ(FindAudioDriverInfoByName(list, "jack")->device_id, 6u);
  EXPECT_EQ(FindAudioDriverInfoByName(list, "JACK "), nullptr);
  EXPECT_EQ(FindAudioDriverInfoById(list, 5)->name, "JACK");
  EXPECT_EQ(FindAudioDriverInfoById(list, 7), nullptr);
}

TEST(MIDIFilterXML, ReadsAndWritesTheFlags) {
  struct Case {
    const char* element;
    MIDI_FILTER before;
    MIDI_FILTER after;
    int failures;
  };
  const MIDI_FILTER active_note_off{.active = true, .filters = {true}};
  const MIDI_FILTER inactive_all{.active = false,
                                 .filters = {true, true, true, true, true, true, true, true}};
  // Each character of "filters" sets one flag in order, and characters past the eighth are
  // ignored. An empty string is valid and clears all flags. A missing "filters" also clears them
  // but counts as a failure, and an "active" that cannot be read counts as one and leaves the
  // filter active here.
  const Case kCases[] = {
      {R"(<f active="1" filters="1"/>)", {}, active_note_off, 0},
      {R"(<f active="1" filters=""/>)", inactive_all, {.active = true}, 0},
      {R"(<f active="0" filters="111111111"/>)", {}, inactive_all, 0},
      {R"(<f filters="1"/>)", inactive_all, {.active = false, .filters = {true}}, 1},
      {R"(<f active="1"/>)", inactive_all, {.active = true}, 1},
      {R"(<f active="yes" filters="1"/>)", active_note_off, active_note_off, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.element);
    TiXmlDocument document;
    document.Parse(c.element);
    // Starts from a filter that is already filled, so flags left over from before would show in
    // the comparison.
    MIDI_FILTER filter = c.before;
    EXPECT_EQ(LoadMIDIFilterXML(document.RootElement(), filter), c.failures);
    EXPECT_EQ(filter, c.after);
  }

  MIDI_FILTER filter{.active = true};
  filter.filters[MIDI_CLASS_CONTROL_CHANGE] = filter.filters[MIDI_CLASS_SYSTEM] = true;
  const auto element = SaveMIDIFilterXML("MIDI-GlobalInputFilter", filter);
  EXPECT_EQ(element->ValueStr(), "MIDI-GlobalInputFilter");
  EXPECT_STREQ(element->Attribute("active"), "1");
  // One digit per class, eight in all: the two flags set above land at positions 3 and 7, counted
  // from 0.
  EXPECT_STREQ(element->Attribute("filters"), "00010001");
  ClearMIDIFilter(filter);
  EXPECT_EQ(filter, MIDI_FILTER{});
}

}  // namespace
