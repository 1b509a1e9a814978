#include "gui/panels/effects/effect_panel.h"

#include <QPainter>
#include <stdexcept>
#include <string>

#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"

namespace kd::panels {
namespace {

constexpr int kCaptionMargin = 6;

TMod_CPORT* FindPort(TModule& module, std::string_view name) {
  if (name == "Bypass" && module.cutPort) return module.cutPort;
  for (const auto& port : module.controlPorts) {
    if (port && port->name == name) return port.get();
  }
  throw std::runtime_error("the module has no control port \"" + std::string(name) + "\"");
}

}  // namespace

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
        auto knob = std::make_unique<TGUI_GPot>(layout_.knob_strip, host, row.initial, 8, 64);
        knob->lms = row.lms;
        knob->lds = row.lds;
        knob->SetAccent(accent);
        widget = AddWidget(std::move(knob), row.at);
        break;
      }
      case EffectWidget::Toggle: {
        auto key = std::make_unique<TGUI_GClickBtnLED>(layout_.button_strip, host, true, 2);
        key->toggle = true;
        widget = AddWidget(std::move(key), row.at);
        break;
      }
    }
    if (!row.caption.empty()) {
      // Centred under the control, a little wider than it so that longer words fit.
      const QRect under = widget->geometry();
      const int spread = std::max(0, (44 - under.width()) / 2);
      // Kept clear of the accent on the plate's left edge.
      QRect box(under.left() - spread, under.bottom() - 3, under.width() + 2 * spread, 10);
      if (box.left() < kCaptionMargin) box.moveLeft(kCaptionMargin);
      plate.captions.push_back({box, QString::fromStdString(std::string(row.caption))});
    }
    ports_.push_back(FindPort(module, row.port));
  }
  if (!layout_.lcd.empty()) {
    lcd_ = skin::Pixmap(layout_.lcd, devicePixelRatioF(), accent);
    if (lcd_.isNull()) throw std::runtime_error("no artwork for " + std::string(layout_.lcd));
  }
  SetUnits(layout_.width, layout_.height);
  for (size_t idc = 0; idc < ports_.size(); ++idc) Widgets()[idc]->BindPort(ports_[idc]);
}

void EffectPanel::PowerOn() {
  TMod_GUI::PowerOn();
  update();
}

void EffectPanel::PowerOff() {
  TMod_GUI::PowerOff();
  update();
}

void EffectPanel::paintEvent(QPaintEvent* event) {
  TMod_GUI::paintEvent(event);
  if (!Powered() || lcd_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(kLcdAt, lcd_);
}

}  // namespace kd::panels
