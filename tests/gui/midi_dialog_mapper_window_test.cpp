// The MIDI mapper's floating window: closing hides it and tells the owner, showing brings the same window
// back, and painting copies the off-screen picture without erasing first.
#include <gmock/gmock.h>

#include <QTest>

#include "gui/dialogs/midi/midi_mapper_window.h"
#include "gui/forms/form_style.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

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

}  // namespace
}  // namespace kd::test
