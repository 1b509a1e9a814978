/*
 * Turns a layout table into a working panel. The constructor walks the rows once, making a widget
 * and storing one port entry for each, and relies on row, widget and port sharing one index. Ports
 * are looked up by name during that walk but bound only at the end, once the optional picture, the
 * name label and the size are set. After that, a power change asks for a repaint, and the repaint
 * decides whether the picture is drawn. The modulator panel adds two lights, set at each power-on
 * from a callback.
 */
#include "gui/panels/effects/effect_panel.h"

#include <QPainter>
#include <stdexcept>
#include <string>

#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"

namespace kd::panels {
namespace {

constexpr int kCaptionMargin = 6;
constexpr int kCaptionWidth = 40;  // wider than most controls, so that longer words fit

// A light that names what it shows in a hint.
class HintedLed final : public TGUI_GLed {
 public:
  HintedLed(std::string_view strip, const CoreCallback* host, std::string_view hint)
      : TGUI_GLed(strip, host) {
    SetHint(QString::fromStdString(std::string(hint)));
    SetHintShown(true);
  }
};

// "Bypass" means the cut port if the module has one; otherwise that name is searched for like the
// others. Null entries are skipped and the first match wins. A name that is not found throws,
// which ends the panel's construction.
TMod_CPORT* FindPort(TModule& module, std::string_view name) {
  if (name == "Bypass" && module.cutPort) return module.cutPort;
  for (const auto& port : module.controlPorts) {
    if (port && port->name == name) return port.get();
  }
  throw std::runtime_error("the module has no control port \"" + std::string(name) + "\"");
}

}  // namespace

// The layout is kept by reference, so it must outlive the panel; a temporary would dangle once the
// constructor returns.
EffectPanel::EffectPanel(TModule& module, const EFFECT_PANEL_LAYOUT& layout)
    : TMod_GUI(module, module.hostCallback), layout_(layout) {
  LoadBackground(layout_.background);
  skin::PlateText& plate = PlateTexts();
  plate.title = QString::fromStdString(layout_.title.empty() ? skin::DefaultTitle(layout_.background)
                                                             : std::string(layout_.title));
  plate.title_box = layout_.title_box;
  const QColor accent = skin::FamilyAccent(layout_.background);
  const kd::CoreCallback* host = &Host();
  for (const EFFECT_WIDGET_ROW& row : layout_.rows) {
    TGUI_Compo* widget = nullptr;
    switch (row.kind) {
      case EffectWidget::Knob: {
        auto knob = std::make_unique<TGUI_GPot>(row.strip.empty() ? layout_.knob_strip : row.strip, host,
                                                row.initial, row.first_frame, row.last_frame);
        knob->lms = row.lms;
        knob->lds = row.lds;
        knob->SetAccent(accent);
        widget = AddWidget(std::move(knob), row.at);
        break;
      }
      case EffectWidget::Toggle: {
        auto key = std::make_unique<TGUI_GClickBtnLED>(row.strip.empty() ? layout_.button_strip : row.strip,
                                                       host, true, 2);
        key->toggle = true;
        widget = AddWidget(std::move(key), row.at);
        break;
      }
      case EffectWidget::LcdKey: {
        auto key = std::make_unique<TGUI_GClickBtnLCD>(row.strip, host, true, 2);
        key->toggle = true;
        widget = AddWidget(std::move(key), row.at);
        break;
      }
      case EffectWidget::Led: {
        auto led = std::make_unique<HintedLed>(row.strip, host, row.hint);
        widget = AddWidget(std::move(led), row.at, CO_ALWAYS_REFRESH);
        break;
      }
      case EffectWidget::Fader: {
        auto fader = std::make_unique<TGUI_GFader>(row.strip, host, row.area, row.initial, row.travel_lower,
                                                   row.travel_upper, row.fixed);
        fader->SetHorizontal();
        fader->lms = row.lms;
        fader->lds = row.lds;
        widget = AddWidget(std::move(fader), row.at);
        // The fader and the plate's slot take the same rectangle, so a fader is moved by changing
        // its row alone.
        plate.slots.push_back({row.area});
        break;
      }
    }
    if (!row.caption.empty() && !row.caption_box.isEmpty()) {
      plate.captions.push_back({row.caption_box, QString::fromStdString(std::string(row.caption))});
    } else if (!row.caption.empty()) {
      // Centred under the control, a little wider than it so that longer words fit. A key fills its
      // rectangle, so its caption starts below it; the other controls leave their lower edge free for the
      // caption's top.
      const QRect under = widget->geometry();
      // A control 20 wide gets (40 - 20) / 2 = 10 on each side, so a box 40 wide; one of 40 or
      // more gets no spread and a box of its own width.
      const int spread = std::max(0, (kCaptionWidth - under.width()) / 2);
      // QRect::bottom() is the last row inside the rectangle, so + 1 is the first row below a key,
      // while - 3 overlaps the lowest four rows of the other controls.
      const int top = row.kind == EffectWidget::Toggle || row.kind == EffectWidget::LcdKey
                          ? under.bottom() + 1
                          : under.bottom() - 3;
      // Kept clear of the accent on the plate's left edge.
      QRect box(under.left() - spread, top, under.width() + 2 * spread, 10);
      // The box moves without shrinking: for a control 20 wide at x = 9 it would start at -1, so
      // it starts at 6 instead and is no longer centred.
      if (box.left() < kCaptionMargin) box.moveLeft(kCaptionMargin);
      plate.captions.push_back({box, QString::fromStdString(std::string(row.caption))});
    }
    // Rows without a port still store a null, or the later entries would slip and be bound to the
    // wrong widgets.
    ports_.push_back(row.port.empty() ? nullptr : FindPort(module, row.port));
  }
  if (!layout_.lcd.empty()) {
    lcd_ = skin::Pixmap(layout_.lcd, devicePixelRatioF(), accent);
    // paintEvent reads a null pixmap as "no picture", so missing artwork has to be reported here.
    if (lcd_.isNull()) throw std::runtime_error("no artwork for " + std::string(layout_.lcd));
  }
  if (layout_.name_label) {
    auto label =
        std::make_unique<TGUI_GLabel>(module.identity.name, host, kNameInk, layout_.name_label_length);
    label->SetFontName(QStringLiteral("DejaVu Sans Mono"));
    label->SetFontSize(7);
    label->SetBold(true);
    // Ownership passes to AddLabel; name_label_ only points at the label.
    name_label_ = AddLabel(std::move(label), layout_.name_label_at, true);
    FollowModuleName(*name_label_);
  }
  SetUnits(layout_.width, layout_.height);
  SetRegionName(layout_.region);
  for (size_t idc = 0; idc < ports_.size(); ++idc) {
    if (ports_[idc]) Widgets()[idc]->BindPort(ports_[idc]);
  }
}

void EffectPanel::PowerOn() {
  TMod_GUI::PowerOn();
  // The picture depends on the power state but is drawn only in paintEvent, so each change of
  // power has to queue a repaint.
  update();
}

void EffectPanel::PowerOff() {
  TMod_GUI::PowerOff();
  update();
}

void EffectPanel::paintEvent(QPaintEvent* event) {
  // The base paints first, so that the picture lies on top. The painter is opened after that call,
  // as Qt allows only one active painter on a widget at a time.
  TMod_GUI::paintEvent(event);
  if (!Powered() || lcd_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(kLcdAt, lcd_);
}

}  // namespace kd::panels

TModule_X_MODULATOR_GUI::TModule_X_MODULATOR_GUI(TModule& module, uint32_t variant,
                                                 std::function<bool()> internal_carrier)
    : EffectPanel(module, kd::panels::ModulatorLayout(variant)),
      internal_carrier_(std::move(internal_carrier)) {}

// The callback must hold a function, since calling an empty std::function throws. It is asked
// again at each power-on.
void TModule_X_MODULATOR_GUI::PowerOn() {
  EffectPanel::PowerOn();
  // The lights draw what is asked of them at the next refresh tick.
  const bool internal = internal_carrier_();
  // Indexes 2 and 3 must be light rows in both modulator layouts: at() checks the range, but the
  // cast does not check the type. Exactly one of the two is requested lit.
  static_cast<TGUI_GLed&>(*Widgets().at(2)).SetRequestedLit(internal);
  static_cast<TGUI_GLed&>(*Widgets().at(3)).SetRequestedLit(!internal);
}
