// Pictures of every widget on a panel plate, powered and not, lit and not, for a person to look at.
#include <gmock/gmock.h>

#include <QApplication>
#include <QPainter>
#include <functional>

#include "framework/presets_port.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/lcd.h"
#include "gui/widgets/lcd_list.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/xy_pad.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::F;
using kd::test::U;

// A plate with a caption under each widget placed on it.
class Sheet : public QWidget {
 public:
  Sheet(QSize size, QString title) : title_(std::move(title)) { resize(size); }

  // Takes over the widget and hands back a plain pointer, good for as long as the sheet lives. The
  // caption box comes from the size the widget has now, 30 pixels wider on both sides and starting
  // 3 below it: a 372 by 26 widget at (40, 190) gets a box at (10, 219), 432 wide and 14 high. A
  // later resize or move would leave the caption behind.
  template <typename W>
  W* Place(std::unique_ptr<W> widget, QPoint at, QString caption) {
    // Qt moves a widget to (0, 0) of its new parent and hides it, so the move comes second and the
    // widget appears with the sheet's own show().
    widget->setParent(this);
    widget->move(at);
    captions_.push_back(
        {QRect(at.x() - 30, at.y() + widget->height() + 3, widget->width() + 60, 14), std::move(caption)});
    W* placed = widget.get();
    owned_.push_back(std::move(widget));
    return placed;
  }
  void Slot(QRect travel) { slots_.push_back(travel); }
  void Well(QRect box) { wells_.push_back(box); }
  TGUI_GLabel* Text(std::unique_ptr<TGUI_GLabel> label, QPoint at) {
    label->setParent(this);
    label->move(at);
    TGUI_GLabel* placed = label.get();
    labels_.push_back(std::move(label));
    return placed;
  }

 protected:
  // Gathers the texts and boxes afresh for this paint, so whatever was placed before it is
  // included. Qt paints children after their parent, which puts the widgets on top of the plate.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    kd::skin::PlateText text;
    text.title = title_;
    for (const auto& [box, caption] : captions_) text.captions.push_back({box, caption});
    for (const QRect& travel : slots_) text.slots.push_back({travel});
    text.wells = wells_;
    painter.drawPixmap(0, 0, kd::skin::Plate("MOD_DUBDELAY_BACK_BMP", size(), text, devicePixelRatioF()));
  }

 private:
  QString title_;
  std::vector<std::pair<QRect, QString>> captions_;
  std::vector<QRect> slots_;
  std::vector<QRect> wells_;
  // Both this list and the Qt parent link could delete a widget. The members go first, before
  // QWidget's destructor, and a dying child takes itself off its parent, so it is deleted once.
  std::vector<std::unique_ptr<QWidget>> owned_;
  std::vector<std::unique_ptr<TGUI_GLabel>> labels_;
};

TEST(WidgetGallery, GalleryWidgets) {
  // GTEST_SKIP returns from the test, so without the gallery switch no widget is built and no
  // picture written.
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  kd::test::TestApplication();
  kd::test::WidgetHost host;
  const kd::CoreCallback* callback = &host.callback;
  // The host and these ports are declared before the sheet, so they outlive the widgets that it
  // owns and that are bound to them.
  auto drive = kd::test::RealPort(host.callback, "Drive", 0.7f, 0, 1);
  auto level = kd::test::RealPort(host.callback, "Level", 0.55f, 0, 1);
  auto pan = kd::test::RealPort(host.callback, "Pan", 0.5f, 0, 1);
  auto on = kd::test::UIntPort(host.callback, "Bypass", 1, 0, 1);

  Sheet sheet(QSize(197 * 5, 42 * 7), "WIDGETS");
  int x = 40;
  // Builds one knob at the running x and steps 64 to the right: the five stand at 40, 104, 168,
  // 232 and 296, and x ends at 360. They have no port, so the position given to the constructor is
  // what they show.
  const auto knob = [&](const char* strip, float position, bool led, bool powered, QString caption) {
    auto widget = led ? std::make_unique<TGUI_GPotLED>(strip, callback, position, 0, 71)
                      : std::make_unique<TGUI_GPot>(strip, callback, position, 8, 64);
    if (powered) widget->PowerOn();
    if (led && !powered) widget->PowerOff();
    sheet.Place(std::move(widget), {x, 34}, caption);
    x += 64;
  };
  knob("KNOBSTRIP_D20_27", 0.0f, false, true, "Low");
  knob("KNOBSTRIP_D20_27", 0.7f, false, true, "Drive");
  knob("KNOBSTRIP_S7_35", 1.0f, false, true, "High");
  knob("KNOBSTRIP_LED_BLUE6_30", 0.6f, true, true, "LED on");
  knob("KNOBSTRIP_LED_BLUE6_30", 0.6f, true, false, "LED off");

  // The buttons share one port, so the value is set just before the Refresh that shows it. The
  // next button changes the port again, so an earlier one must not be refreshed after that: Lit
  // would then show the 0 written for Unlit.
  const auto button = [&](std::unique_ptr<TGUI_GClickBtn> widget, bool lit, QString caption) {
    widget->BindPort(on.get()->port.get());
    on->port->SetValue(U(lit ? 1 : 0));
    widget->PowerOn();
    widget->Refresh();
    sheet.Place(std::move(widget), {x, 34}, caption);
    x += 56;
  };
  button(std::make_unique<TGUI_GClickBtn>("BTNROW_B8FR_32", callback, false, 2), true, "Lit");
  button(std::make_unique<TGUI_GClickBtn>("BTNROW_B8FR_32", callback, false, 2), false, "Unlit");
  auto led_button = std::make_unique<TGUI_GClickBtnLED>("BTNROW_B8FG_32", callback, false, 2);
  led_button->BindPort(on->port.get());
  on->port->SetValue(U(1));
  led_button->PowerOff();
  sheet.Place(std::move(led_button), {x, 34}, "Off");
  x += 56;
  auto play = std::make_unique<TGUI_GClickBtn>("BTNROW_MLC_PLAY_22", callback, false, 3);
  play->SetForcedFrame(true, 2);
  sheet.Place(std::move(play), {x, 40}, "Forced");
  x += 56;
  auto load = std::make_unique<TGUI_GClickBtnLCD>("BTNROW_LCD_LOAD_LBLUE_13", callback, false, 2);
  load->PowerOn();
  sheet.Place(std::move(load), {x, 44}, "LCD key");
  x += 64;
  auto plus = std::make_unique<TGUI_GClickBtnRetrig>("BTNROW_D20_PLUS_19", callback, 2, 500, 250, 75, 25);
  plus->PowerOn();
  sheet.Place(std::move(plus), {x, 40}, "Repeat");

  // Second row: meters, lamps, displays.
  x = 40;
  for (uint32_t lit : {14u, 9u, 0u}) {
    auto bar = std::make_unique<TGUI_GVumeter>("VUROW_F15_126", callback, 14, false);
    bar->SetLitCount(lit);
    bar->PowerOn();
    bar->Refresh();
    sheet.Place(std::move(bar), {x, 110 + 0}, QString("%1 of 14").arg(lit));
    x += 140;
  }
  auto column = std::make_unique<TGUI_GVumeter>("VUROW_F15_VERT_66", callback, 11, true);
  column->SetLitCount(7);
  column->Refresh();
  sheet.Place(std::move(column), {x, 100}, "7 of 11");
  x += 40;
  auto segments = std::make_unique<TGUI_GSmeter>("VUROW_F15R_117", callback, 13);
  segments->SetLevelLinear(0.8f);
  segments->Refresh();
  sheet.Place(std::move(segments), {x, 110}, "Phase");
  x += 140;
  for (bool lit : {true, false}) {
    auto lamp = std::make_unique<TGUI_GLed>("LEDSTRIP_B8BG_22", callback);
    lamp->SetRequestedLit(lit);
    lamp->PowerOn();
    sheet.Place(std::move(lamp), {x, 104}, lit ? "Lit" : "Unlit");
    x += 44;
  }

  // Third row: LCDs with their text, faders, labels.
  x = 40;
  for (bool powered : {true, false}) {
    auto lcd = std::make_unique<TGUI_GLCD>("LCD_DUAL_27", callback);
    // The label sits inside the LCD, 8 right and 6 down from its corner. Its text waits until the
    // label is lit, which comes with the linked LCD's PowerOn, so the unpowered LCD stays without
    // text.
    TGUI_GLabel* text =
        sheet.Text(std::make_unique<TGUI_GLabel>("440.0 Hz", callback, 0x202020, 0), {x + 8, 190});
    lcd->LinkLabel(text);
    text->SetFontSize(10);
    TGUI_GLCD* placed = sheet.Place(std::move(lcd), {x, 184}, powered ? "LCD on" : "LCD off");
    // The label became a child of the sheet before the LCD did, and Qt stacks later siblings on
    // top, so without this the LCD would cover the text.
    text->raise();
    if (powered) placed->PowerOn();
    x += placed->width() + 40;
  }
  auto fader =
      std::make_unique<TGUI_GFader>("FADERCAP_ACW_42", callback, QRect(0, 0, 31, 173), 0.0f, 42, 173, 6);
  fader->BindPort(level->port.get());
  fader->Refresh();
  // The slot is placed by hand under the fader and must move with it. In the 31 by 173 fader, 13 +
  // 5 + 13 and 21 + 131 + 21 put it in the middle.
  sheet.Slot(QRect(880 + 13, 30 + 21, 5, 131));
  sheet.Place(std::move(fader), {880, 30}, "Level");
  auto balance =
      std::make_unique<TGUI_GFader>("FADERCAP_T8G_11", callback, QRect(0, 0, 39, 11), 0.5f, 0, 22, 0);
  balance->SetHorizontal();
  // Built at 0.5, which is also the port's value, so no Refresh is needed.
  balance->BindPort(pan->port.get());
  sheet.Slot(QRect(x + 8, 200 + 4, 22, 3));
  sheet.Place(std::move(balance), {x, 200}, "Pan");
  x += 90;
  // 19 characters against a limit of 12: the label keeps the last 10 after three dots, "...Delay
  // Left".
  TGUI_GLabel* lit =
      sheet.Text(std::make_unique<TGUI_GLabel>("Feedback Delay Left", callback, 0, 12), {x, 190});
  lit->Light();
  sheet.Text(std::make_unique<TGUI_GLabel>("unlit: hidden", callback, 0, 0), {x, 210});

  // The widgets were given their parent before this, so they are shown with the sheet;
  // processEvents then delivers the pending paints before the picture is saved.
  sheet.show();
  QApplication::processEvents();
  kd::test::SaveToGallery(sheet, "widgets");
}

TEST(WidgetGallery, GalleryDigitsSelectorsAndPads) {
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  kd::test::TestApplication();
  kd::test::WidgetHost host;
  const kd::CoreCallback* callback = &host.callback;
  auto waveform = kd::test::UIntPort(host.callback, "Waveform", 2, 0, 4);
  auto x = kd::test::RealPort(host.callback, "X", 0.3f, 0, 1);
  auto y = kd::test::RealPort(host.callback, "Y", 0.7f, 0, 1);
  TMod_PRESETS presets(host.callback, 1, 0, "TEST");
  presets.SetValue(U(23));

  Sheet sheet(QSize(197 * 6, 42 * 7), "DIGITS");
  int x_at = 40;
  // Places a widget at the running x_at and steps on by its width, at least 50, plus 30: one 20
  // wide takes 80, one 120 wide takes 150. The width is read first because the unique_ptr is null
  // after the move.
  const auto place = [&](std::unique_ptr<TGUI_Compo> widget, int y_at, QString caption) {
    const int width = widget->width();
    sheet.Place(std::move(widget), {x_at, y_at}, caption);
    x_at += std::max(width, 50) + 30;
  };
  // First row: spinners in both layouts and all colours, powered and not.
  for (auto [colour, digits, side, powered, value] :
       {std::tuple{SPIN_GREEN, 3u, true, true, 16.0f}, std::tuple{SPIN_LBLUE, 2u, true, true, 8.0f},
        std::tuple{SPIN_RED, 3u, false, true, 128.0f}, std::tuple{SPIN_GREEN, 3u, true, false, 16.0f},
        std::tuple{SPIN_RED, 2u, false, false, 4.0f}}) {
    auto spinner = std::make_unique<TGUI_SpinDigit>(colour, callback, digits, side);
    spinner->SetValue(value);
    if (powered) spinner->PowerOn();
    place(std::move(spinner), 40, powered ? "Spinner" : "Spinner off");
  }
  auto held = std::make_unique<TGUI_SpinDigit>(SPIN_LBLUE, callback, 2, true);
  held->PowerOn();
  // No release follows the press, so the key is still down in the picture. The point is 6 pixels
  // in from the right edge, measured on the widget's own width.
  kd::test::Mouse(*held).Press({held->width() - 6, 8});
  place(std::move(held), 40, "Key held");
  // Preset boxes: a preset, none, a module without presets, off, and the small box.
  for (auto [large, number, no_presets, powered] :
       {std::tuple{true, 23u, false, true}, std::tuple{true, kNoPreset, false, true},
        std::tuple{true, 0u, true, true}, std::tuple{true, 23u, false, false},
        std::tuple{false, 99u, false, true}}) {
    auto box = std::make_unique<TGUI_PBox100>(SPIN_GREEN, callback, large);
    box->SetValue(static_cast<float>(number));
    box->SetNoPresets(no_presets);
    if (powered) box->PowerOn();
    place(std::move(box), 40, no_presets ? "No presets" : powered ? "Preset" : "Preset off");
  }

  // Second row: drag digits, the waveform list, powered and not.
  x_at = 40;
  // Holds a port for each display beyond its pass of the loop. When the vector grows it moves the
  // pointers, not the ports, so the addresses already bound stay good.
  std::vector<std::unique_ptr<kd::test::PostedPort>> times;
  for (auto [strip, value, powered] :
       {std::tuple{"DIGIROW_505II_LBLUE_16", 250.0f, true}, std::tuple{"DIGIROW_505II_RED_20", 12.0f, true},
        std::tuple{"DIGIROW_505II_RED_24", 999.0f, true}, std::tuple{"DIGIROW_505II_RED_20", 12.0f, false}}) {
    auto digits = std::make_unique<TGUI_GDragDigit>(strip, callback, 12, 1, 0, 3, 0, 0, 0);
    times.push_back(kd::test::RealPort(host.callback, "Time", value, 0, 999));
    digits->BindPort(times.back()->port.get());
    digits->PowerOn();
    digits->Refresh();
    // Switched off after a powered Refresh, so the display has already taken its 12 from the port
    // when the power goes.
    if (!powered) digits->PowerOff();
    place(std::move(digits), 110, powered ? "Drag digits" : "Digits off");
  }
  for (bool powered : {true, false}) {
    auto list = std::make_unique<TGUI_GDropDownLCD>("SELECTROW_WAVEFORMS_18", callback, 5, 0);
    list->BindPort(waveform->port.get());
    if (powered) list->PowerOn();
    list->Refresh();
    place(std::move(list), 112, powered ? "Waveform" : "Waveform off");
  }

  // Third row: a selector lit and dark, the XY pad powered and not.
  for (auto [at, powered] : {std::pair{QPoint(40, 190), true}, std::pair{QPoint(40, 240), false}}) {
    auto selector = std::make_unique<TGUI_GSelector>("BTN_SWITCH4_ON_BMP", callback,
                                                     QRect(at, QSize(372, 26)), 4, powered ? 2 : 1, 93, 0);
    if (powered) selector->PowerOn();
    // The geometry is read before the pointer is moved away. It is already in sheet coordinates,
    // since the constructor got the same corner that Place moves to.
    sheet.Well(selector->geometry());
    sheet.Place(std::move(selector), at, powered ? "Selector" : "Selector off");
  }
  for (auto [at, powered] : {std::pair{QPoint(520, 160), true}, std::pair{QPoint(700, 160), false}}) {
    auto pad = std::make_unique<TGUI_GXYPad>("XYPAD_CURSOR_R_15", callback, QRect(at, QSize(100, 100)), 9, 9);
    pad->BindPort(x->port.get());
    pad->BindPortY(y->port.get());
    if (powered) pad->PowerOn();
    pad->Refresh();
    sheet.Well(pad->geometry());
    sheet.Place(std::move(pad), at, powered ? "XY pad" : "XY pad off");
  }

  sheet.show();
  QApplication::processEvents();
  kd::test::SaveToGallery(sheet, "widgets_digits");
}

}  // namespace
