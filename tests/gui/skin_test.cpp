/*
 * Draws pieces of the skin by resource name and examines the resulting sizes, frame counts, pixels
 * and regions. The fixture empties the skin's cache before each test, so no test leans on pixmaps
 * that another one made. Most lamp, digit and knob checks cut one frame out of a strip with
 * FrameImage, and LitColour then averages the pixels in which two such frames disagree. The last
 * two tests judge nothing themselves: they compose pictures for a person to look at, and they are
 * skipped unless the gallery is enabled.
 */
#include <gmock/gmock.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <map>
#include <string>

#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"
#include "skin_resource_names.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace kd::skin {
namespace {

class Skin : public testing::Test {
 protected:
  void SetUp() override {
    // QPixmap and fonts need an application object, so this comes before any call into the skin.
    test::TestApplication();
    // The cacheKey comparisons rely on this: with an empty cache, a repeated key can only come
    // from a pixmap made in the same test.
    ClearCache();
  }
};

// How many pixels of an image are not fully transparent.
int PaintedPixels(const QImage& image) {
  // Each comparison adds 0 or 1, so a faint, half-transparent pixel counts as much as a solid one.
  int painted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) != 0;
  return painted;
}

// Lays one frame of a strip on an image of its own. The frame size is in panel pixels and the
// image in device pixels: a 27 x 27 frame at a ratio of 2 gives a 54 x 54 image.
QImage FrameImage(std::string_view name, int index, qreal ratio = 1.0) {
  const QPixmap strip = Pixmap(name, ratio);
  const QSize frame = FrameSize(name);
  QImage image(frame * ratio, QImage::Format_ARGB32_Premultiplied);
  // Must be set before the painter opens, so that the position and the frame size given to
  // DrawFrame stay in panel pixels at any ratio.
  image.setDevicePixelRatio(ratio);
  // A new QImage holds uninitialised memory. Without the fill, pixels the frame leaves transparent
  // would differ at random between two images of the same frame.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  DrawFrame(painter, {0, 0}, strip, frame, index);
  return image;
}

// The mean colour of the pixels that differ between two frames: what lighting a piece changes.
QColor LitColour(const QImage& unlit, const QImage& lit) {
  // Only the lit image's channels are summed, so the result is the colour the lit pixels have, not
  // the amount by which they changed.
  double r = 0, g = 0, b = 0;
  int count = 0;
  // The bounds come from the lit image alone, so both images must have the same size.
  for (int y = 0; y < lit.height(); ++y)
    for (int x = 0; x < lit.width(); ++x) {
      const QRgb on = lit.pixel(x, y), off = unlit.pixel(x, y);
      // Leaving out the pixels both frames share keeps the bezel and background from diluting the
      // mean.
      if (on == off) continue;
      r += qRed(on), g += qGreen(on), b += qBlue(on);
      ++count;
    }
  // Identical frames give an invalid QColor instead of a division by zero; callers can tell with
  // isValid().
  if (count == 0) return {};
  return QColor(static_cast<int>(r / count), static_cast<int>(g / count), static_cast<int>(b / count));
}

TEST_F(Skin, EveryResourceNameHasADrawing) {
  for (std::string_view name : test::kSkinResourceNames) {
    SCOPED_TRACE(std::string(name));
    const auto art = Describe(name);
    // An ASSERT, since the lines below dereference the description.
    ASSERT_TRUE(art.has_value()) << "no artwork";
    if (art->kind == Kind::Region) {
      // A region has no pixmap to measure. It is built for a size the caller passes, so it only
      // has to be non-empty for one panel size.
      EXPECT_FALSE(Region(name, QSize(197, 42)).isEmpty());
      continue;
    }
    const QPixmap pixmap = Pixmap(name);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), art->size);
    // At least a twentieth of the area must be painted. A knob strip of 1944 x 27 has 52488
    // pixels, so more than 2624 of them must show something.
    EXPECT_GT(PaintedPixels(pixmap.toImage()), art->size.width() * art->size.height() / 20) << "nearly empty";
    // Frames side by side must divide the width exactly, or later frames would drift off their
    // cells. Vertical strips are exempt: the dispatch screens put 9 frames in 312 rows, which
    // leaves 6 rows over.
    if (!art->vertical) {
      EXPECT_EQ(art->size.width() % art->frames, 0) << "frames of unequal width";
    }
  }
}

TEST_F(Skin, NamesOutsideTheFamiliesHaveNoDrawing) {
  // Most of these are near misses of real names, such as a missing size (KNOBSTRIP_D20 against
  // KNOBSTRIP_D20_27) or a size one off (FADERCAP_ACW_43 against 42). They fail if the name
  // matching grows too lenient.
  for (std::string_view name :
       {"", "KNOBSTRIP_D20", "KNOBSTRIP_LED_27", "BTNROW_V18_EJECTOR_23", "BTNROW_POPUP_ASSIGN9",
        "BTNROW_D20_LED_K_19", "VUROW_X15_126", "LEDSTRIP_B8R", "DIGIROW_505II_PURPLE_20",
        "DIGIROW_505II_RED_18", "MOD_NOSUCHMODULE_BACK_BMP", "MAS_STMUSE_PID", "PBOX_100_BACK_BMP_RED",
        "SCRSEL_SCREENS_5_ON", "DISPATCH_SCREENS_1_VERT_ON", "WRAP_POTS_BLUE_8U_BACK_BMP",
        "BMP_WE_SISO_ASIO_3", "FADERCAP_ACW_43", "ICON_MBHELP"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE(Exists(name));
    // An unknown name must yield a null pixmap, not a placeholder that a panel would draw
    // unnoticed.
    EXPECT_TRUE(Pixmap(name).isNull());
  }
}

// Sizes the panels place their widgets by.
TEST_F(Skin, StripsHaveTheGeometryTheirWidgetsRead) {
  // The whole size covers all frames together; products such as 72 * 27 are written as frame count
  // times frame width.
  struct Row {
    std::string_view name;
    QSize whole;
    int frames;
  };
  // The number in a name is no rule for the height: BTNROW_MLC_LARROW_25 is 22 high, and in
  // VUROW_F15R_117_ON the number is the width. Several panel backs are whole multiples of 197 x
  // 42, so 394 x 84 is 2 by 2 and 788 x 588 is 4 by 14.
  for (const Row& row : {
           Row{"KNOBSTRIP_D20_27", {72 * 27, 27}, 72},
           Row{"KNOBSTRIP_LED_BLUE6_30", {72 * 30, 30}, 72},
           Row{"LEDSTRIP_B8BG_22", {44, 22}, 2},
           Row{"VUROW_F15R_117_ON", {117, 7}, 1},
           Row{"VUROW_F15_VERT_66_OFF", {7, 66}, 1},
           Row{"BTN_SWITCH8_ON_BMP", {744, 26}, 8},
           Row{"DIGIROW_505II_LBLUE_16", {12 * 12, 16}, 12},
           Row{"DIGIROW_505II_RED_24", {12 * 18, 24}, 12},
           Row{"DIGIFULLROW_505II_GREEN_20", {27 * 15, 20}, 27},
           Row{"DIGIFULLROW_505II_RED_BOLD_16", {27 * 12, 16}, 27},
           Row{"BTNROW_D20_LARROW_16", {32, 16}, 2},
           Row{"BTNROW_D20_DOWN_10", {30, 10}, 2},
           Row{"BTNROW_D20_UP_11", {30, 11}, 2},
           Row{"BTNROW_D20_LED_A_19", {50, 19}, 2},
           Row{"BTNROW_MLC_LARROW_25", {40, 22}, 2},
           Row{"BTNROW_MLC_PIN_19", {46, 19}, 2},
           Row{"BTNROW_MLC_POWER_26", {50, 26}, 2},
           Row{"FADERCAP_ACW_42", {19, 42}, 1},
           Row{"FADERCAP_T8G_11", {17, 11}, 1},
           Row{"PBOX_100L_BACK_BMP_GREEN", {60, 18}, 1},
           Row{"PBOX_100_BACK_BMP_RED_5", {45, 21}, 1},
           Row{"SELECTROW_WAVEFORMS_18", {5 * 26, 18}, 5},
           Row{"DISPATCH_SCREENS_3_ON", {40, 312}, 9},
           Row{"MLC_LCD_X5_16_OFF", {42, 16}, 1},
           Row{"LCD_NONLIT_18_ON", {61, 18}, 1},
           Row{"KBDM_KEY_MAPPED_P", {39, 39}, 1},
           Row{"KBDM_SPACE_BAR_SP", {218, 39}, 1},
           Row{"BMP_MLC_BAR_BGND", {800, 40}, 1},
           Row{"BMP_DLG_MONITOR_BACK", {258, 190}, 1},
           Row{"BMP_DLG_PRESETS_BACK", {258, 75}, 1},
           Row{"BMP_DLG_RECORDER_BACK", {306, 111}, 1},
           Row{"KBDM_LAYOUT_STD_EUR_1", {599, 201}, 1},
           Row{"MOD_DUBDELAY_SMALL_BMP", {120, 13}, 1},
           Row{"BMP_SPLASH_SCREEN_1", {380, 380}, 1},
           Row{"BMP_WE_MIMO_ASIO_2", {100, 100}, 1},
           Row{"ICON_MBQUESTION", {32, 32}, 1},
           Row{"DISPATCH_MBACK_FULL", {248, 200}, 1},
           Row{"MOD_RMC_FADER2_BACK_BMP", {197, 210}, 1},
           Row{"MOD_ROVUDUZ-MTS1_BACK_BMP", {394, 84}, 1},
           Row{"MAS_32MUSE_BACK_BMP", {788, 210}, 1},
           Row{"WRAP_FADERS_12_BACK_BMP", {788, 252}, 1},
           Row{"WRAP_POTS_RED_7U_BACK_BMP", {788, 588}, 1},
           Row{"WRAP_POTS_BLUE_HALF_BACK_BMP", {394, 84}, 1},
           Row{"VSTWRAP1B_UL", {197, 42}, 1},
           Row{"VSTWRAP2_UM", {10, 42}, 1},
       }) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(ResourceSize(row.name), row.whole);
    EXPECT_EQ(FrameCount(row.name), row.frames);
  }
  EXPECT_EQ(FrameSize("KNOBSTRIP_D20_27"), QSize(27, 27));
  // The strip is stacked vertically and the division rounds down: 312 / 9 gives 34 rows a frame,
  // and the last 6 rows belong to no frame.
  EXPECT_EQ(FrameSize("DISPATCH_SCREENS_OFF"), QSize(40, 312 / 9));
  EXPECT_EQ(PanelCells("MOD_KONSOLE_16_BACK_BMP"), QSize(4, 10));
  EXPECT_EQ(DefaultTitle("MOD_DUBDELAY_BACK_BMP"), "Dub Delay");
}

TEST_F(Skin, TheCacheKeepsOnePixmapPerRatio) {
  const QPixmap first = Pixmap("KNOBSTRIP_V18_20", 1.0);
  const QPixmap again = Pixmap("KNOBSTRIP_V18_20", 1.0);
  // Copies of a QPixmap share their cacheKey until one is changed, so equal keys mean the stored
  // pixmap came back and nothing was redrawn.
  EXPECT_EQ(first.cacheKey(), again.cacheKey());

  // The ratio has to be part of the cache's key. Otherwise a panel on a sharp screen would receive
  // the pixmap made for a ratio of 1.
  const QPixmap sharp = Pixmap("KNOBSTRIP_V18_20", 2.0);
  EXPECT_NE(sharp.cacheKey(), first.cacheKey());
  EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
  EXPECT_EQ(sharp.size(), 2 * first.size());                        // drawn at the device's pixels
  EXPECT_EQ(sharp.deviceIndependentSize().toSize(), first.size());  // and placed at the panel's

  // The accent has to be part of the key too, or the first family to ask for a knob would set its
  // colour for the others. The second request below shows that tinted pixmaps are cached as well.
  const QPixmap tinted = Pixmap("KNOBSTRIP_V18_20", 1.0, Accent(ModuleFamily::Drive));
  EXPECT_NE(tinted.cacheKey(), first.cacheKey());
  EXPECT_EQ(Pixmap("KNOBSTRIP_V18_20", 1.0, Accent(ModuleFamily::Drive)).cacheKey(), tinted.cacheKey());
}

TEST_F(Skin, AtARatioOfTwoTheArtworkIsDrawnNotScaled) {
  // A scaled-up picture repeats each pixel in 2 x 2 blocks; a drawn one has detail inside the blocks.
  const QImage sharp = Pixmap("KNOBSTRIP_D20_27", 2.0).toImage();
  // Counts the 2 x 2 blocks whose top left pixel differs from its right or diagonal neighbour. The
  // lower left pixel is not compared, so the count can be too low but never too high.
  int detailed = 0;
  // Steps by whole blocks; the y + 1 and x + 1 bounds keep the neighbours inside the image.
  for (int y = 0; y + 1 < sharp.height(); y += 2)
    for (int x = 0; x + 1 < sharp.width(); x += 2)
      detailed +=
          sharp.pixel(x, y) != sharp.pixel(x + 1, y + 1) || sharp.pixel(x, y) != sharp.pixel(x + 1, y);
  // One block in twenty must hold detail. The strip is 3888 x 54 here, which makes 52488 blocks
  // and a threshold of 2624.
  EXPECT_GT(detailed, sharp.width() * sharp.height() / 4 / 20);
}

TEST_F(Skin, LitAndUnlitDifferInTheColourTheNameHolds) {
  struct Row {
    std::string_view name;
    // Indexes of the two frames to compare within the strip.
    int unlit, lit;
    char dominant;  // r, g or b
  };
  for (const Row& row :
       {Row{"LEDSTRIP_B8R_10", 0, 1, 'r'}, Row{"LEDSTRIP_B8G_10", 0, 1, 'g'},
        Row{"LEDSTRIP_B8B_10", 0, 1, 'b'}, Row{"KNOBSTRIP_LED_BLUE_38", 3, 40, 'b'},
        Row{"BTNROW_S20_PLASTIC_RED_14", 0, 1, 'r'}, Row{"BTNROW_BIGPAD_YELLOW_99", 0, 1, 'r'},
        Row{"BTNROW_B8FG_32", 0, 1, 'g'}, Row{"DIGIROW_505II_RED_20", 0, 9, 'r'},
        Row{"DIGIROW_505II_LBLUE_16", 0, 9, 'b'}, Row{"DIGIFULLROW_505II_GREEN_20", 0, 9, 'g'}}) {
    SCOPED_TRACE(std::string(row.name));
    const QColor lit = LitColour(FrameImage(row.name, row.unlit), FrameImage(row.name, row.lit));
    // Stops here for identical frames, because the channels of an invalid colour would make the
    // checks below fail with a misleading message.
    ASSERT_TRUE(lit.isValid()) << "lit and unlit frames are the same";
    const int r = lit.red(), g = lit.green(), b = lit.blue();
    switch (row.dominant) {
      case 'r':
        // Red has to beat only blue, not green. That lets the yellow pad share this case, since
        // yellow is strong in both red and green.
        EXPECT_GT(r, b);
        break;
      case 'g':
        // Green has to beat both others; compared with one channel alone, a yellow or a cyan light
        // would pass.
        EXPECT_TRUE(g > r && g > b) << r << " " << g << " " << b;
        break;
      default:
        // Blue has to beat only red, so a light blue with plenty of green in it still passes.
        EXPECT_GT(b, r);
        break;
    }
  }
  // Meters: the lit bar differs from the unlit one everywhere a light is.
  const QImage on = Pixmap("VUROW_F15_126_ON").toImage(), off = Pixmap("VUROW_F15_126_OFF").toImage();
  EXPECT_NE(on, off);
  // Equal images would fail here too, since LitColour then returns an invalid colour whose green
  // is 0.
  EXPECT_GT(LitColour(off, on).green(), 100);
}

// The dark lamp's cell holds nothing of the lit frame beside it: its outermost columns, beyond the round
// lamp, are alike on the left and on the right.
TEST_F(Skin, TheDarkLampHoldsNothingOfTheLitOne) {
  for (std::string_view name : {"LEDSTRIP_POTLED_30", "LEDSTRIP_MUR_24"}) {
    SCOPED_TRACE(std::string(name));
    // Frame 0 is the dark lamp and the lit one lies to its right in the strip, so any spill would
    // show in the right column only. The left column serves as the reference.
    const QImage dark = FrameImage(name, 0);
    const int right = dark.width() - 1;
    for (int y = 0; y < dark.height(); ++y) EXPECT_EQ(dark.pixel(right, y), dark.pixel(0, y)) << "row " << y;
  }
}

// Screens whose panels print dark text on them are light when lit; the others are dark wells for light text.
TEST_F(Skin, LitScreensSuitTheTextPrintedOnThem) {
  // Samples the single pixel at the centre of the face, on the HSL scale from 0 to 255.
  auto lightness = [](std::string_view name) {
    const QImage face = Pixmap(name).toImage();
    return face.pixelColor(face.width() / 2, face.height() / 2).lightness();
  };
  // The bytes run blue, green, red: 0x0C141B is red 27, green 20, blue 12, a lightness of about
  // 19. A lit face therefore has to reach about 140.
  const int dark_text = Bgr(0x0C141B).lightness();  // the transport bar's and the remote screens' captions
  for (std::string_view name :
       {"MLC_LCD_X5_16_ON", "MLC_LCD_X6_16_ON", "MLC_LCD_X19_16_ON", "LCD_DUAL_27_ON"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_GT(lightness(name) - dark_text, 120);
    // Dropping the last two characters turns MLC_LCD_X5_16_ON into MLC_LCD_X5_16_OFF. The
    // temporary string lives until the end of the statement, so the view passed to the lambda
    // stays valid during the call.
    EXPECT_LT(lightness(std::string(name.substr(0, name.size() - 2)) + "OFF"), 60);
  }
  // The exception to the lit faces above: this one is dark although its name ends in ON.
  EXPECT_LT(lightness("LCD_NONLIT_18_ON"), 60);  // its captions are light blue
}

// The keyboard configuration's previews stand alone: light keys on a dark ground, both plentiful.
TEST_F(Skin, KeyboardLayoutPreviewsShowLightKeysOnADarkGround) {
  for (std::string_view name :
       {"KBDM_LAYOUT_LAPTOP_1_MINI", "KBDM_LAYOUT_STD_US_1_MINI", "KBDM_LAYOUT_STD_EUR_1_MINI",
        "KBDM_LAYOUT_ALT_1_MINI", "KBDM_LAYOUT_ALT_2_MINI"}) {
    SCOPED_TRACE(std::string(name));
    const QImage picture = Pixmap(name).toImage();
    // Lightness from 40 to 150 counts for neither side, so a preview in flat mid tones fails both
    // checks.
    int light = 0, dark = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const int lightness = picture.pixelColor(x, y).lightness();
        light += lightness > 150;
        dark += lightness < 40;
      }
    }
    const int all = picture.width() * picture.height();
    // In a picture of 1000 pixels, more than 250 must be light and more than 100 dark.
    EXPECT_GT(light, all / 4);
    EXPECT_GT(dark, all / 10);
  }
}

TEST_F(Skin, KnobFramesTurnWithTheFrameNumber) {
  // Frame k points 5k degrees clockwise from the bottom: frame 18 left, 36 up, 54 right.
  const int size = 27;
  // Returns the centroid of the pointer's pixels relative to the knob's centre. Negative x is left
  // and negative y is up, since image rows run downwards.
  auto pointer_side = [&](int frame) {
    const QImage image = FrameImage("KNOBSTRIP_D20_27", frame);
    const QColor ink = QColor::fromRgba(kInk);
    double sx = 0, sy = 0;
    int count = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const QColor c = image.pixelColor(x, y);
        // The summed channel difference of under 60 also accepts edge pixels blended with their
        // surroundings. The radius limit, 13.5 - 4 = 9.5 pixels, keeps ink-coloured pixels of the
        // rim from pulling the centroid.
        if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                    std::abs(c.blue() - ink.blue()) <
                60 &&
            std::hypot(x - size / 2.0, y - size / 2.0) < size / 2.0 - 4) {
          sx += x - size / 2.0, sy += y - size / 2.0;
          ++count;
        }
      }
    // Without any ink pixel this gives (0, 0) instead of dividing by zero, and each check below
    // then fails.
    return QPointF(sx / std::max(1, count), sy / std::max(1, count));
  };
  EXPECT_LT(pointer_side(18).x(), -2.0);
  EXPECT_LT(pointer_side(36).y(), -2.0);
  EXPECT_GT(pointer_side(54).x(), 2.0);
  // Frame 8 stands at 40 degrees, still in the lower half, so y is positive.
  EXPECT_GT(pointer_side(8).y(), 1.0);  // the lowest usual frame points down and left
}

TEST_F(Skin, MeterLightsEndOnTheCellsTheWidgetDivides) {
  // A 127-pixel bar of 14 lights is lit 9 pixels a light; the bitmap's own lights must start on those cells.
  const QImage bar = Pixmap("VUROW_F15_126_ON").toImage();
  // Probes column cell * 9 + 4, the middle of each nine-pixel cell: 4 for the first and 121 for
  // the last. Finding the well's colour there would mean that a gap has moved to where a light
  // belongs.
  for (int cell = 0; cell < 14; ++cell) {
    SCOPED_TRACE(cell);
    EXPECT_NE(bar.pixel(cell * 9 + 4, 3), QColor::fromRgba(kWell).rgba());
  }
}

// The preset box builds its face by repeating a digit tile of the skin once a digit: every column of the tile
// area must be alike, or the seams show.
TEST_F(Skin, PresetFacesRepeatWithoutSeams) {
  struct Row {
    std::string_view name;
    // The range is half open: from 18 to 42 covers columns 18 to 41.
    int from, to;  // the tile area's columns
  };
  for (const Row& row : {Row{"PBOX_100_BACK_BMP_GREEN_5", 0, 30}, Row{"PBOX_100L_BACK_BMP_RED", 18, 42}}) {
    SCOPED_TRACE(std::string(row.name));
    // Checked at both ratios, since artwork drawn anew at 2 could gain detail that is not there at
    // 1.
    for (qreal ratio : {1.0, 2.0}) {
      const QImage face = Pixmap(row.name, ratio).toImage();
      // At a ratio of 2 the range 18 to 42 becomes device columns 36 to 83, each compared with
      // column 36.
      const int first = static_cast<int>(row.from * ratio);
      // Comparing with the first column, not the neighbour, also catches a slow gradient. The
      // ASSERT stops at the first mismatch, so a bad tile does not report thousands of pixels.
      for (int x = first + 1; x < static_cast<int>(row.to * ratio); ++x)
        for (int y = 0; y < face.height(); ++y)
          ASSERT_EQ(face.pixel(x, y), face.pixel(first, y)) << x << ", " << y;
    }
  }
}

TEST_F(Skin, RegionsFollowThePlateAndSimpleFramesAreRectangles) {
  const QRegion shaped = Region("RGN_MAS_STMUSE", QSize(788, 84));
  EXPECT_TRUE(shaped.contains(QPoint(394, 42)));
  EXPECT_FALSE(shaped.contains(QPoint(0, 0)));  // the corners are rounded off
  EXPECT_FALSE(shaped.contains(QPoint(787, 83)));
  // Allows the outline to lose up to two of its 788 columns.
  EXPECT_TRUE(shaped.boundingRect().width() >= 786);
  // Without a size, the region takes the panel's own.
  EXPECT_EQ(Region("RGN_MAS_STMUSE"), Region("RGN_MAS_STMUSE", QSize(788, 84)));
  // The contrast to the plate: the full rectangle, corners included.
  EXPECT_EQ(Region("SIMPLE_FRAME", QSize(197, 42)), QRegion(0, 0, 197, 42));
}

TEST_F(Skin, StoredColoursAndPointSizesConvert) {
  // Red sits in the lowest byte: 0x3030FF splits into blue 0x30, green 0x30 and red 0xFF, which is
  // (255, 48, 48). The grey below reads the same in either byte order, so this line and the blue
  // one are what pin the order down.
  EXPECT_EQ(Bgr(0x3030FF), QColor(255, 48, 48));  // the dispatch screen's frame colour is red
  EXPECT_EQ(Bgr(0xC0C0C0), QColor(192, 192, 192));
  EXPECT_EQ(Bgr(0x00FF0000), QColor(0, 0, 255));
  // Agrees with 96 pixels to 72 points, rounded: 8 points are 10.67 pixels and become 11, 10
  // points are 13.33 and become 13.
  EXPECT_EQ(PointsToPixels(8), 11);
  EXPECT_EQ(PointsToPixels(10), 13);
  // A negative height is taken by its magnitude.
  EXPECT_EQ(PixelFont(kSansCondensed, -11).pixelSize(), 11);
}

TEST_F(Skin, PlatesPrintTheirTitleInTheFamilyAccent) {
  PlateText text;
  text.title = QStringLiteral("Dub Delay");
  // Ends at column 69, so the caption cannot add to the title count, which starts at column 200.
  text.captions.push_back({QRect(10, 24, 60, 14), QStringLiteral("Feedback")});
  const QImage plate = Plate("MOD_DUBDELAY_BACK_BMP", QSize(394, 42), text).toImage();
  const QColor accent = Accent(ModuleFamily::Effects);
  // A summed channel difference of under 40 also catches the softened edges of the letters.
  auto near_accent = [&](QRgb pixel) {
    const QColor c = QColor::fromRgba(pixel);
    return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
               std::abs(c.blue() - accent.blue()) <
           40;
  };
  int title = 0, edge = 0;
  for (int y = 0; y < 42; ++y) {
    for (int x = 200; x < 394; ++x) title += near_accent(plate.pixel(x, y));
    // Samples one column near the left border; more than 30 of its 42 rows must carry the accent.
    edge += near_accent(plate.pixel(2, y));
  }
  EXPECT_GT(title, 40);  // a one-row panel prints its title at the lower right
  EXPECT_GT(edge, 30);   // the accent runs down the left edge
}

// The pieces together, as panels put them: a master's plate with its displays, keys, knobs, meters and power
// key, an overdrive in its family's colour and a fader box, on the screen's ground.
TEST_F(Skin, GallerySkinInUse) {
  if (!test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  constexpr qreal kRatio = 2.0;
  // The image is 1600 x 608 device pixels, while everything below is placed in panel pixels on 800
  // x 304.
  QImage scene(QSize(800, 304) * kRatio, QImage::Format_ARGB32_Premultiplied);
  scene.setDevicePixelRatio(kRatio);
  scene.fill(QColor::fromRgba(kGround));
  QPainter painter(&scene);
  // Draws one frame of a strip at the scene's ratio. Without an accent it hands the skin an
  // invalid colour, which stands for no tint.
  auto strip = [&](std::string_view name, QPoint at, int frame, QColor accent = {}) {
    DrawFrame(painter, at, Pixmap(name, kRatio, accent), FrameSize(name), frame);
  };
  // Sets glyphs side by side, advancing by the strip's own frame width, so the same helper serves
  // narrow and wide digits.
  auto digits = [&](std::string_view name, QPoint at, std::initializer_list<int> glyphs) {
    int x = at.x();
    for (int glyph : glyphs) {
      strip(name, {x, at.y()}, glyph);
      x += FrameSize(name).width();
    }
  };

  // A master: position and tempo displays, transport keys, two knobs, four meters, power.
  PlateText master;
  master.title = QStringLiteral("Stereo Master");
  // Wells and captions are relative to the plate, while strips are placed in the scene. With the
  // plate at (10, 10), the first well starts at (24, 38), and digits 16 high at y 45 sit in the
  // middle of its 30 rows.
  master.wells = {QRect(14, 28, 150, 30), QRect(180, 28, 96, 30)};
  master.captions = {{QRect(14, 60, 150, 12), QStringLiteral("Position")},
                     {QRect(180, 60, 96, 12), QStringLiteral("Tempo")},
                     {QRect(296, 72, 44, 12), QStringLiteral("Balance")},
                     {QRect(350, 72, 44, 12), QStringLiteral("Volume")},
                     {QRect(465, 72, 60, 12), QStringLiteral("Power")}};
  painter.drawPixmap(QPoint(10, 10), Plate("MAS_STMUSE_BACK_BMP", QSize(540, 110), master, kRatio));
  digits("DIGIROW_505II_LBLUE_16", {30, 45}, {1, 2, 8, 11, 4, 11, 3, 5, 1});
  digits("DIGIROW_505II_RED_24", {196, 41}, {0, 2, 3, 5});
  strip("BTNROW_V18_REWIND_23", {24, 88}, 0);
  strip("BTNROW_V18_STOP_23", {63, 88}, 0);
  strip("BTNROW_V18_PLAY_23", {102, 88}, 1);
  strip("KNOBSTRIP_S7_35", {310, 44}, 36);
  strip("KNOBSTRIP_S7_35", {364, 44}, 52);
  for (int i = 0; i < 4; ++i) {
    const std::string meter = i % 2 ? "VUROW_F15_VERT_66_OFF" : "VUROW_F15_VERT_66_ON";
    painter.drawPixmap(QPoint(420 + 10 * i, 30), Pixmap(meter, kRatio));
  }
  strip("BTNROW_D20_POWER_46", {472, 30}, 1);

  // An overdrive in the drive family's colour.
  PlateText drive;
  drive.title = QStringLiteral("Overdrive Mk1");
  drive.captions = {{QRect(6, 30, 34, 10), QStringLiteral("Amp")},
                    {QRect(38, 30, 34, 10), QStringLiteral("Drive")},
                    {QRect(70, 30, 34, 10), QStringLiteral("Tone")}};
  painter.drawPixmap(QPoint(560, 10), Plate("MOD_OVERDRIVE1_BACK_BMP", QSize(197, 42), drive, kRatio));
  // Looked up by the plate's own name, so the knobs match the plate they lie on.
  const QColor accent = FamilyAccent("MOD_OVERDRIVE1_BACK_BMP");
  // The frames are 20, 35 and 50, at 5 degrees each: 100, 175 and 250 degrees clockwise from the
  // bottom.
  for (int i = 0; i < 3; ++i) strip("KNOBSTRIP_D20_27", {569 + 32 * i, 13}, 20 + 15 * i, accent);
  strip("BTNROW_S20_PLASTIC_RED2_14", {733, 11}, 1);

  // A fader box: slots printed on the plate, caps over them, lights and keys below.
  PlateText box;
  box.title = QStringLiteral("Fader-Box x6");
  for (int i = 0; i < 6; ++i) {
    // The slot's middle is at 31.5 + 62 * i and the caption's at 32 + 62 * i, which centres each
    // caption under its fader.
    box.slots.push_back({QRect(20 + 62 * i, 34, 23, 104)});
    box.captions.push_back({QRect(8 + 62 * i, 144, 48, 12), QStringLiteral("Fader %1").arg(i + 1)});
  }
  painter.drawPixmap(QPoint(10, 130), Plate("WRAP_FADERS_6_BACK_BMP", QSize(394, 164), box, kRatio));
  for (int i = 0; i < 6; ++i) {
    // Plate top 130 plus slot top 34, then 10 to 82 pixels down. The remainder (i * 3) % 5 runs 0,
    // 3, 1, 4, 2, 0, so neighbouring caps stand at different heights: 174, 228, 192 and so on.
    const int centre = 130 + 34 + 10 + 18 * ((i * 3) % 5);
    // The plate's x of 10 plus the slot's 20 gives the 30, so cap and slot share their left edge.
    painter.drawPixmap(QPoint(30 + 62 * i, centre - 22), Pixmap("FADERCAP_V18_45", kRatio));
    strip("LEDSTRIP_B8G_10", {57 + 62 * i, 172}, i % 2);
  }
  strip("PBOX_100L_BACK_BMP_GREEN", {330, 136}, 0);
  // The tile area of this face begins at column 18, as in the seam test, so the digits start at
  // 330 + 18 = 348.
  digits("DIGIFULLROW_505II_GREEN_16", {348, 137}, {11, 4});

  // Lights and rings: an LED ring knob, lamps, an LCD, a segment meter.
  PlateText remote;
  remote.title = QStringLiteral("Remote Knob x4");
  // In the scene this well starts at (680, 158); the LCD drawn at (684, 160) lies just inside it.
  remote.wells = {QRect(266, 28, 96, 31)};
  painter.drawPixmap(QPoint(414, 130), Plate("MOD_RMC_KNOB4_BACK_BMP", QSize(376, 84), remote, kRatio));
  for (int i = 0; i < 4; ++i) strip("KNOBSTRIP_LED_BLUE6_30", {430 + 60 * i, 165}, 10 + 15 * i);
  painter.drawPixmap(QPoint(684, 160), Pixmap("LCD_DUAL_27_ON", kRatio));
  painter.setPen(Bgr(0x011004));  // a panel's own dark caption colour, legible on the backlit face
  painter.setFont(PixelFont(kSansCondensed, 9));
  painter.drawText(QRect(688, 161, 80, 25), Qt::AlignCenter, QStringLiteral("Please select\na target"));
  painter.drawPixmap(QPoint(430, 240), Pixmap("VUROW_F15R_117_ON", kRatio));
  painter.drawPixmap(QPoint(560, 236), Pixmap("XYPAD_CURSOR_R_15", kRatio));
  // Ends the painting before the image is handed on, so what is saved is finished.
  painter.end();
  test::SaveToGallery(scene, "skin_in_use");
}

// A sheet of every resource, grouped by kind, drawn at twice the panel's pixels for the eye. Strips of many
// frames show eight of them, evenly spread.
TEST_F(Skin, GallerySkinSheet) {
  if (!test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  // Ordered by the kind's number, which also goes into the file names, so sheets keep their names
  // from run to run while the kinds keep their values.
  std::map<int, std::vector<std::string_view>> by_kind;
  for (std::string_view name : test::kSkinResourceNames) {
    const auto art = Describe(name);
    // Names without artwork are passed over quietly, because EveryResourceNameHasADrawing already
    // reports them. Regions have no pixmap to show.
    if (art && art->kind != Kind::Region) by_kind[static_cast<int>(art->kind)].push_back(name);
  }
  constexpr int kWidth = 1200;
  constexpr qreal kRatio = 2.0;
  // The room a piece takes on the sheet; layout and drawing both call this, so they have to agree
  // on its rule of more than 9 frames. Eight frames with gaps of 4 need (27 + 4) * 8 = 248 pixels
  // for a 27-pixel knob. Anything else is cropped, not shrunk, to 1180 x 600.
  auto shown_size = [](std::string_view name) {
    const QSize frame = FrameSize(name);
    if (FrameCount(name) > 9) return QSize((frame.width() + 4) * 8, frame.height());
    return ResourceSize(name).boundedTo(QSize(kWidth - 20, 600));
  };
  constexpr int kPageHeight = 1400;
  for (auto& [kind, names] : by_kind) {
    // Pages of rows, each piece with its name under it.
    std::vector<std::vector<std::pair<QPoint, std::string_view>>> pages(1);
    // Runs parallel to pages: each new page must add a height as well, or the sheets below would
    // index the wrong one.
    std::vector<int> heights(1, 0);
    int x = 10, y = 10, row_height = 0;
    for (std::string_view name : names) {
      const QSize size = shown_size(name);
      // Even a tiny piece takes 130 pixels, to leave room for the name under it.
      const int width = std::max(size.width(), 130);
      if (x + width > kWidth - 10) {
        x = 10;
        y += row_height + 20;
        row_height = 0;
      }
      // The check for an empty page lets a piece too tall for any page be placed anyway, instead
      // of leaving a blank page before it.
      if (y + size.height() > kPageHeight && !pages.back().empty()) {
        pages.emplace_back();
        heights.push_back(0);
        x = 10, y = 10, row_height = 0;
      }
      pages.back().emplace_back(QPoint(x, y), name);
      x += width + 12;
      row_height = std::max(row_height, size.height());
      // The name starts 2 below the piece and is 14 high, so 28 leaves a margin of 12. Rows only
      // move down within a page, so the last value written is the largest.
      heights.back() = y + row_height + 28;
    }
    for (size_t page = 0; page < pages.size(); ++page) {
      QImage sheet(QSize(kWidth, heights[page]) * kRatio, QImage::Format_ARGB32_Premultiplied);
      sheet.setDevicePixelRatio(kRatio);
      sheet.fill(QColor::fromRgba(kGround));
      QPainter painter(&sheet);
      painter.setFont(PixelFont(kSansCondensed, 10));
      for (const auto& [at, name] : pages[page]) {
        const QPixmap pixmap = Pixmap(name, kRatio);
        const QSize shown = shown_size(name);
        const int frames = FrameCount(name);
        if (frames > 9) {
          const QSize frame = FrameSize(name);
          // Spreads eight picks over the strip, with the first and last frames included: for 72
          // frames they are 0, 10, 20, 30, 40, 50, 60 and 71.
          for (int i = 0; i < 8; ++i)
            DrawFrame(painter, at + QPoint(i * (frame.width() + 4), 0), pixmap, frame, i * (frames - 1) / 7);
        } else {
          // The target rectangle is in panel pixels, but the source rectangle is in the pixmap's
          // device pixels and needs the ratio. Without it only the top left quarter would show,
          // enlarged.
          painter.drawPixmap(QRectF(at, QSizeF(shown)), pixmap,
                             QRectF(QPointF(0, 0), QSizeF(shown) * kRatio));
        }
        painter.setPen(QColor::fromRgba(kDim));
        // A string_view need not end in a zero byte, so the length is passed along.
        painter.drawText(QRect(at.x(), at.y() + shown.height() + 2, 300, 14), Qt::AlignLeft,
                         QString::fromLatin1(name.data(), static_cast<int>(name.size())));
      }
      painter.end();
      test::SaveToGallery(sheet, "skin_" + std::to_string(kind) + "_" + std::to_string(page + 1));
    }
  }
}

}  // namespace
}  // namespace kd::skin
