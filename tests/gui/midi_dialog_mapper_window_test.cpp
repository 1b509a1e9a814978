// The MIDI mapper's floating window: closing hides it and tells the owner, showing brings the same window
// back, and painting copies the off-screen picture without erasing first; it lists each mapping with what
// reached it, and lights the one a message has just reached.
#include <gmock/gmock.h>

#include <QTest>

#include "framework/module.h"
#include "gui/dialogs/midi/midi_mapper_window.h"
#include "gui/forms/form_style.h"
#include "midi/engine/midi_brain.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/midi/midi_engine_rig.h"

namespace kd::test {
namespace {

TEST(MidiMapperWindow, ClosingHidesItAndReportsItsIdAndShowingBringsItBack) {
  forms::ApplyProgramStyle(TestApplication());
  TZNGUI_MIDIMapper window;
  std::vector<std::pair<uint32_t, bool>> reports;
  window.SetOwnerCallback(8, [&](uint32_t id, bool visible) { reports.emplace_back(id, visible); });
  EXPECT_EQ(window.windowTitle(), QStringLiteral("MIDI Mapper [ press Ctrl+Alt+M to show / hide ]"));
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window.size(), QSize(570, 421));
  EXPECT_TRUE(window.testAttribute(Qt::WA_OpaquePaintEvent));

  window.SetShown(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // What is on screen is the picture.
  EXPECT_EQ(window.grab().toImage().pixelColor(100, 100), window.Picture().toImage().pixelColor(100, 100));
  SaveToGallery(window, "midi_mapper_window");
  EXPECT_FALSE(window.close());  // refused: the window stays alive
  EXPECT_FALSE(window.isVisible());
  EXPECT_THAT(reports, testing::ElementsAre(std::pair<uint32_t, bool>(8, false)));

  window.SetShown(true);
  EXPECT_TRUE(window.isVisible());
}

class NamedModule : public TModule {
 public:
  explicit NamedModule(const CoreCallback& host) : TModule(host) { identity.name = "Boost"; }
};

// A controller on device 2, channel 3 and pitch bend on device 1 mapped to a module's ports, a note to a
// global one: each row reads its source, message and target; what the input delivered is counted on the
// mappings it reached, with the last message's bytes.
TEST(MidiMapperWindow, EachMappingShowsTheMessagesThatReachedIt) {
  MidiEngineRig rig;
  NamedModule module(rig.core);
  std::unique_ptr<TMod_CPORT> gain = rig.RealPort(0.0f, 1.0f);
  gain->name = "Gain 1";
  std::unique_ptr<TMod_CPORT> bend = rig.RealPort(0.0f, 1.0f);
  bend->name = "Gain 2";
  std::unique_ptr<TMod_CPORT> global = rig.RealPort(0.0f, 1.0f);
  global->name = "Live-set Select";
  ASSERT_EQ(rig.engine->CreateMapping(&module, gain.get(), 18, MCM_LINEAR, MMK_CONTROL_CHANGE, 7), 0);
  ASSERT_EQ(rig.engine->CreateMapping(&module, bend.get(), 0, MCM_LINEAR, MMK_PITCH_BEND, 0), 0);
  ASSERT_EQ(rig.engine->CreateMapping(nullptr, global.get(), 0, MCM_SWITCH, MMK_NOTE, 60), 0);

  MIDI_MONITOR_VIEW view = MidiMonitorViewOf(*rig.engine);
  EXPECT_EQ(view.received, 0u);
  ASSERT_EQ(view.rows.size(), 3u);
  EXPECT_EQ(view.rows[0], (MIDI_MONITOR_ROW{"2.3", "CC#7", "Boost : Gain 1", 0, 0}));
  EXPECT_EQ(view.rows[1], (MIDI_MONITOR_ROW{"1.1", "pitch bend", "Boost : Gain 2", 0, 0}));
  EXPECT_EQ(view.rows[2], (MIDI_MONITOR_ROW{"1.1", "note#60-velo", "Live-set Select", 0, 0}));

  rig.Feed(0xB2, 7, 100, 1);
  rig.Feed(0xB2, 7, 101, 1);
  rig.Feed(0xB2, 8, 1, 1);    // another controller: no mapping
  rig.Feed(0x90, 60, 90, 0);  // the note, on the first device
  view = MidiMonitorViewOf(*rig.engine);
  EXPECT_EQ(view.received, 4u);
  EXPECT_EQ(view.lastDevice, 0u);
  EXPECT_EQ(MidiMessageBytes(view.lastMessage), "90 3C 5A");
  EXPECT_EQ(MidiMessageBytes(MidiShortMessage(0xC0, 5, 0)), "C0 05");
  EXPECT_EQ(view.rows[0].heard, 2u);
  EXPECT_EQ(MidiMessageBytes(view.rows[0].last), "B2 07 65");
  EXPECT_EQ(view.rows[1].heard, 0u);
  EXPECT_EQ(view.rows[2].heard, 1u);
  EXPECT_EQ(MidiMessageBytes(MidiShortMessage(0xE0, 0, 64)), "E0 00 40");
  EXPECT_EQ(MidiMessageBytes(0xF8), "F8");
}

TEST(MidiMapperWindow, TheMappingAMessageReachesIsLitAndEveryRowIsDrawn) {
  forms::ApplyProgramStyle(TestApplication());
  MIDI_MONITOR_VIEW view{
      true, 0, 0, 0, {{"1.1", "CC#7", "Boost : Gain 1", 0, 0}, {"1.1", "CC#8", "Boost : Gain 2", 0, 0}}};
  TZNGUI_MIDIMapper window;
  window.SetSource([&] { return view; });
  window.SetShown(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage quiet = window.Picture().toImage();
  // The first row's band, across the window.
  const auto row = [](const QImage& image, int index) { return image.copy(0, 68 + index * 18, 570, 18); };

  view.received = 1;
  view.lastMessage = MidiShortMessage(0xB0, 7, 64);
  view.rows[0].heard = 1;
  view.rows[0].last = view.lastMessage;
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(window.Picture().toImage(), 0) != row(quiet, 0); }));
  EXPECT_EQ(row(window.Picture().toImage(), 1), row(quiet, 1));
  SaveToGallery(window, "midi_mapper_window_activity");
  // The light goes out again; the count stays.
  const QImage lit = window.Picture().toImage();
  EXPECT_TRUE(QTest::qWaitFor([&] { return row(window.Picture().toImage(), 0) != row(lit, 0); }, 5000));
  EXPECT_NE(row(window.Picture().toImage(), 0), row(quiet, 0));
  window.SetShown(false);
}

}  // namespace
}  // namespace kd::test
