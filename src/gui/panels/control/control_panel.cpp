/*
 * Turns a panel's layout table into live widgets. The constructor walks the rows once: MakeWidget
 * builds each control, the panel places it, its caption is collected and FindPort looks up its
 * port. A second pass binds the ports that were found, and a name label comes last if the layout
 * asks for one. Rows, widgets and ports share one index, on which lookups by idc rest. From then
 * on each refresh tick fetches readings and runs the base panel's refresh.
 */
#include "gui/panels/control/control_panel.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/lcd_list.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/preset_box.h"

namespace kd::panels {
namespace {

constexpr int kCaptionWidth = 40;  // wider than most controls, so that longer words fit
constexpr int kCaptionHeight = 10;
constexpr int kPlateMargin = 5;  // captions keep clear of the accent on the plate's left edge

// A light that names what it shows in a hint.
// A widget with a hint of its own from its row.
template <typename Widget>
class Hinted final : public Widget {
 public:
  // The hint is held back here; everything after it goes on to the widget's own constructor.
  template <typename... Arguments>
  explicit Hinted(std::string_view hint, Arguments&&... arguments)
      : Widget(std::forward<Arguments>(arguments)...) {
    if (hint.empty()) return;
    // The length is passed along because a string_view need not end in a null character.
    this->SetHint(QString::fromUtf8(hint.data(), static_cast<qsizetype>(hint.size())));
    this->SetHintShown(true);
  }
};

// Gives a pointer that the caller doesn't own. Null means that the row names no port or that the
// module has no presets; an index, name or cut port that can't be found throws instead, which ends
// the panel's construction.
TMod_CPORT* FindPort(TModule& module, const PortRef& ref) {
  switch (ref.kind) {
    case PortRef::None:
      return nullptr;
    case PortRef::Index:
      // The range check must come before the element access. An empty slot within range is
      // reported like an index past the end.
      if (ref.index < module.controlPorts.size() && module.controlPorts[ref.index])
        return module.controlPorts[ref.index].get();
      throw std::runtime_error("the module has no control port " + std::to_string(ref.index));
    case PortRef::Name:
      for (const auto& port : module.controlPorts) {
        // Where two ports share a name, the first in the module's order wins.
        if (port && port->name == ref.name) return port.get();
      }
      throw std::runtime_error("the module has no control port \"" + std::string(ref.name) + "\"");
    case PortRef::Cut:
      if (module.cutPort) return module.cutPort;
      throw std::runtime_error("the module has no mute or bypass port");
    case PortRef::Presets:
      return module.presets.get();  // a module without presets shows "no"
  }
  return nullptr;
}

std::unique_ptr<TGUI_Compo> MakeWidget(const CONTROL_WIDGET_ROW& row, const CoreCallback* host,
                                       QColor accent) {
  switch (row.kind) {
    case ControlWidget::Knob:
    case ControlWidget::LedKnob: {
      // Both branches convert to a pointer to the plain knob class, so the settings below serve
      // either kind.
      std::unique_ptr<TGUI_GPot> knob =
          row.kind == ControlWidget::Knob
              ? std::make_unique<TGUI_GPot>(row.strip, host, row.initial, row.first_frame, row.last_frame)
              : std::make_unique<TGUI_GPotLED>(row.strip, host, row.initial, row.first_frame, row.last_frame);
      knob->lms = row.lms;
      knob->lds = row.lds;
      knob->SetAccent(accent);
      return knob;
    }
    case ControlWidget::Toggle:
    case ControlWidget::Momentary: {
      auto key = std::make_unique<Hinted<TGUI_GClickBtnLED>>(row.hint, row.strip, host, true, 2);
      // Both kinds are built alike; this flag alone tells them apart.
      key->toggle = row.kind == ControlWidget::Toggle;
      return key;
    }
    case ControlWidget::Led:
      return std::make_unique<Hinted<TGUI_GLed>>(row.hint, row.strip, host);
    case ControlWidget::Fader: {
      auto fader = std::make_unique<TGUI_GFader>(row.strip, host, row.area, row.initial, row.travel_lower,
                                                 row.travel_upper, row.fixed);
      fader->SetHorizontal();
      fader->lms = row.lms;
      fader->lds = row.lds;
      return fader;
    }
    case ControlWidget::Selector:
      return std::make_unique<TGUI_GSelector>(row.strip, host, row.area, row.count, 0, row.zone_width, 0);
    case ControlWidget::DropDown:
      return std::make_unique<TGUI_GDropDownLCD>(row.strip, host, row.count, 0);
    case ControlWidget::DragDigits: {
      // Glyph 0 is the blank, digits start at glyph 1.
      auto digits = std::make_unique<TGUI_GDragDigit>(row.strip, host, 12, 1, 0, row.count, 0, 0, 0);
      digits->sds = row.sds;
      return digits;
    }
    case ControlWidget::PresetsBox:
      return std::make_unique<TGUI_PBox100>(row.count, host, row.large);
    case ControlWidget::LedBar:
      return std::make_unique<TGUI_GVumeter>(row.strip, host, row.count, false);
    case ControlWidget::SegmentMeter:
      return std::make_unique<TGUI_GSmeter>(row.strip, host, row.count);
  }
  // The switch has no default, so only a kind outside the enumerators gets here.
  throw std::logic_error("unknown widget kind");
}

// Centred under the control, a little wider than it so that longer words fit.
// Kept on the plate: over the control's lower edge where the plate ends right under it.
QRect CaptionUnder(const QRect& control, QSize panel) {
  // A control 20 wide gets a spread of 10 on each side and a box of 40; one 60 wide would give
  // -10, which is held to 0, so the box is never narrower than its control.
  const int spread = std::max(0, (kCaptionWidth - control.width()) / 2);
  // QRect's bottom() is the last row inside the rectangle, so one more is the first row beneath
  // the control.
  QRect box(control.left() - spread, control.bottom() + 1, control.width() + 2 * spread, kCaptionHeight);
  if (box.left() < kPlateMargin) box.moveLeft(kPlateMargin);
  // The right edge is checked after the left and wins when both can't hold: on a panel 45 wide, a
  // 40-wide box moved to 5 ends at 44, past the limit of 43, and goes back to 4.
  if (box.right() > panel.width() - 2) box.moveRight(panel.width() - 2);
  // On a panel 100 high, a control whose bottom is 95 would put the box at 96 to 105; it moves up
  // to 89 to 98 and overlaps the control.
  if (box.bottom() > panel.height() - 2) box.moveBottom(panel.height() - 2);
  return box;
}

}  // namespace

ControlPanel::ControlPanel(TModule& module, CONTROL_PANEL_LAYOUT layout)
    : TMod_GUI(module, module.hostCallback), layout_(std::move(layout)) {
  SetUnits(layout_.width, layout_.height);
  SetRegionName(layout_.region);
  if (!layout_.background.empty()) LoadBackground(layout_.background);
  skin::PlateText& plate = PlateTexts();
  if (!layout_.title.empty()) plate.title = QString::fromUtf8(layout_.title.data(), layout_.title.size());
  // Cleared after the assignment above, so that this flag wins even over a title the layout gives.
  if (!layout_.print_title) plate.title.clear();
  plate.title_box = layout_.title_box;
  // This replaces the whole list, so it must come before the loop, which appends the rows' own
  // captions.
  plate.captions = layout_.captions;
  const QColor accent = skin::FamilyAccent(layout_.background);
  const CoreCallback* host = &Host();

  for (const CONTROL_WIDGET_ROW& row : layout_.rows) {
    TGUI_Compo* widget = AddWidget(MakeWidget(row, host, accent), row.at, row.options);
    if (row.kind == ControlWidget::Fader) plate.slots.push_back({row.area});
    if (!row.caption.empty()) {
      const QRect box =
          row.caption_box.isEmpty() ? CaptionUnder(widget->geometry(), size()) : row.caption_box;
      plate.captions.push_back({box, QString::fromUtf8(row.caption.data(), row.caption.size())});
    }
    // Null is stored too; skipping it would shift the ports of all later rows against their
    // widgets.
    ports_.push_back(FindPort(module, row.port));
  }
  // Binding waits until the port of every row has been looked up, so a throw from FindPort comes
  // before the first bind.
  for (size_t idc = 0; idc < ports_.size(); ++idc) {
    if (ports_[idc]) {
      Widgets()[idc]->BindPort(ports_[idc]);
    } else if (layout_.rows[idc].kind == ControlWidget::PresetsBox) {
      // A presets box without a port is told so; other widgets without one are left as they were
      // built.
      At<TGUI_PBox100>(idc).SetNoPresets(true);
    }
  }
  if (const std::optional<NAME_LABEL>& name = layout_.name_label) {
    auto label = std::make_unique<TGUI_GLabel>(module.identity.name, host, name->colour, name->max_length);
    label->SetFontName(QStringLiteral("DejaVu Sans Mono"));
    label->SetFontSize(7);
    label->SetBold(name->bold);
    name_label_ = AddLabel(std::move(label), name->at, true);
    FollowModuleName(*name_label_);
  }
}

void ControlPanel::RefreshTick(uint64_t now_ms) {
  // Readings go first, so that the base refresh below already works with this tick's values.
  FetchReadings();
  TMod_GUI::RefreshTick(now_ms);
}

}  // namespace kd::panels
