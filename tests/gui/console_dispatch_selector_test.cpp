// The dispatch outline: its size in grid cells, the one-pixel frame that is all of it, and its two colours.
#include <gmock/gmock.h>

#include <QImage>
#include <QPainter>

#include "gui/console/dispatch_selector.h"
#include "support/gui/application.h"

namespace {

QImage Painted(TZNGUI_DispatchSelector& selector) {
  QImage image(selector.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  selector.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(DispatchSelector, IsAHollowFrameOfGridCells) {
  kd::test::TestApplication();
  QWidget screen;
  TZNGUI_DispatchSelector selector(&screen);
  selector.SetFrameSize(2, 3, 42);
  EXPECT_EQ(selector.size(), QSize(394, 126));
  EXPECT_EQ(selector.Tag(), 42u);
  const QRegion frame = selector.mask();
  for (QPoint edge : {QPoint(0, 0), QPoint(393, 60), QPoint(200, 125), QPoint(0, 125)}) {
    EXPECT_TRUE(frame.contains(edge)) << edge.x() << "," << edge.y();
  }
  for (QPoint inside : {QPoint(1, 1), QPoint(392, 124), QPoint(197, 63)}) {
    EXPECT_FALSE(frame.contains(inside)) << inside.x() << "," << inside.y();
  }

  // A zero stops before anything else changes; the width is stored first.
  selector.SetFrameSize(0, 5, 7);
  EXPECT_EQ(selector.WidthInCells(), 0u);
  EXPECT_EQ(selector.HeightInCells(), 3u);
  EXPECT_EQ(selector.size(), QSize(394, 126));
  selector.SetFrameSize(1, 0, 7);
  EXPECT_EQ(selector.WidthInCells(), 1u);
  EXPECT_EQ(selector.HeightInCells(), 0u);
  EXPECT_EQ(selector.Tag(), 42u);
}

TEST(DispatchSelector, IsGreenWhileActiveAndRedOtherwise) {
  kd::test::TestApplication();
  TZNGUI_DispatchSelector selector;
  selector.SetFrameSize(1, 1, 0);
  EXPECT_EQ(Painted(selector).pixel(0, 20), qRgb(0x22, 0xC8, 0x00));
  selector.SetActive(false);
  EXPECT_EQ(Painted(selector).pixel(196, 20), qRgb(0xFF, 0x30, 0x30));
}

}  // namespace
