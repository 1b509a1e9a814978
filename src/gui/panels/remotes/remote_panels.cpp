/*
 * Builds the remote-control panels from layout data and ties each of their columns to a Target
 * port. A maker picks the layout, ControlPanel receives its rows, and RemotePanel then adds the
 * extras and, column by column, the LCDs and labels, with one RemoteTarget for each column.
 * Layouts name widgets by index, so the order of adding is part of their meaning. Once built, left
 * clicks on a trigger or zone end in AssignColumn, while module events and powered refresh ticks
 * are passed to the targets.
 */
#include "gui/panels/remotes/remote_panels.h"

#include <QMouseEvent>
#include <functional>
#include <stdexcept>

#include "gui/panels/panel_table.h"
#include "gui/widgets/button.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/label.h"
#include "gui/widgets/lcd.h"
#include "gui/widgets/led.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/xy_pad.h"
#include "modules/control/remotes/automation_lfo.h"
#include "modules/control/remotes/remote_surfaces.h"

namespace kd::panels {

namespace {

using W = ControlWidget;
using remote::Surface;

constexpr uint32_t kLcdInk = 0x011004;  // 0x00BBGGRR
constexpr uint32_t kLfoInk = 0x00C822;
constexpr uint32_t kFaderInk = 0xEBA90E;
constexpr uint32_t kDisplayInk = 0xF2C12C;
constexpr uint32_t kPadInk = 0x3030FF;
constexpr const char* kAssignKey = "BTNROW_A20_EJECT_G_20";
constexpr const char* kLoadKey = "BTNROW_LCD_LOAD_LBLUE_13";
constexpr const char* kPadLcd = "LCD_NONLIT_18";
constexpr int kTwoLines = 22;  // pixels: the names' two lines with their descenders

// No port is given here: the column's RemoteTarget gets a binder for the knob and connects it
// later. The same holds for the switch below.
CONTROL_WIDGET_ROW RemoteKnob(QPoint at) {
  return {.kind = W::Knob,
          .port = NoPort(),
          .at = at,
          .strip = "KNOBSTRIP_104_24",
          .first_frame = 4,
          .last_frame = 67,
          .initial = 0.0f,
          .lms = 0.005f,
          .lds = 0.00001f};
}
CONTROL_WIDGET_ROW RemoteSwitch(QPoint at) {
  return {.kind = W::Toggle, .port = NoPort(), .at = at, .strip = "BTNROW_B8FG_32"};
}
CONTROL_WIDGET_ROW Key(QPoint at, std::string_view strip) {
  return {.kind = W::Momentary, .port = NoPort(), .at = at, .strip = strip};
}
// The box's colour travels in the row's count field, and options 0 leaves out the control popup.
CONTROL_WIDGET_ROW PresetsBox(QPoint at, uint32_t colour, PortRef port) {
  return {.kind = W::PresetsBox, .port = port, .at = at, .options = 0, .count = colour, .large = true};
}

// The knob and switch surfaces: one or four columns of LCD, assign key and control.
REMOTE_PANEL_LAYOUT SurfaceLayout(bool knobs, bool four) {
  // Controls are listed first and assign keys after them. With four columns the controls are
  // widgets 0 to 3 and the keys 4 to 7, so column 2 uses control 2 and key 4 + 2 = 6; with one
  // column they are 0 and 1. This relies on each row giving one widget, in order. The LCDs come
  // later, from the constructor, and shift none of these numbers.
  REMOTE_PANEL_LAYOUT layout{.panel = {}, .style = &kKnobTargets, .extras = {}, .columns = {}};
  CONTROL_PANEL_LAYOUT& panel = layout.panel;
  panel.background = knobs ? (four ? "MOD_RMC_KNOB4_BACK_BMP" : "MOD_RMC_KNOB1_BACK_BMP")
                           : (four ? "MOD_RMC_SWITCH4_BACK_BMP" : "MOD_RMC_SWITCH1_BACK_BMP");
  panel.width = panel.height = four ? 2 : 1;
  // The LCDs stand where the title would: it goes under them.
  panel.title_box = four ? QRect(7, 74, 380, 10) : QRect(34, 35, 104, 7);
  const uint32_t columns = four ? 4 : 1;
  for (uint32_t n = 0; n < columns; ++n) {
    // Columns are 95 pixels apart: they start at 7, 102, 197 and 292 on a plate 394 pixels wide.
    // The single-column plates ignore x0 and use fixed places.
    const int x0 = 7 + 95 * static_cast<int>(n);
    const QPoint control = four ? (knobs ? QPoint(x0 + 50, 49) : QPoint(x0 + 40, 43))
                                : (knobs ? QPoint(152, 10) : QPoint(138, 5));
    panel.rows.push_back(knobs ? RemoteKnob(control) : RemoteSwitch(control));
  }
  // A second loop, because every control must be in the rows before the first key for columns + n
  // to be the key's index.
  for (uint32_t n = 0; n < columns; ++n) {
    const int x0 = 7 + 95 * static_cast<int>(n);
    panel.rows.push_back(Key(four ? QPoint(x0 + 6, 50) : QPoint(13, 11), kAssignKey));
    layout.columns.push_back({.targetPort = n,
                              .control = n,
                              .assignKey = columns + n,
                              .lcd = four ? QPoint(x0, 13) : QPoint(36, 8),
                              .label = four ? QPoint(x0 + 6, 15) : QPoint(42, 10),
                              .labelColour = kLcdInk,
                              .labelMinimumHeight = kTwoLines});
  }
  return layout;
}

// Two vertical faders, each named above and valued below; the plate above a fader assigns it.
REMOTE_PANEL_LAYOUT FaderLayout() {
  // There are no rows here, so the two extras become widgets 0 and 1, which is what control = n
  // refers to.
  REMOTE_PANEL_LAYOUT layout{.panel = {}, .style = &kFaderTargets, .extras = {}, .columns = {}};
  layout.panel.background = "MOD_RMC_FADER2_BACK_BMP";
  layout.panel.region = "RGN_RMC_FADER2";
  layout.panel.width = 1;
  layout.panel.height = 5;
  layout.panel.title_box = QRect(8, 197, 181, 11);
  for (uint32_t n = 0; n < 2; ++n) {
    // The faders start at 29 and 109. Zone, fader and labels all derive from x, so a column moves
    // as a whole.
    const int x = 29 + 80 * static_cast<int>(n);
    layout.extras.push_back({.kind = REMOTE_EXTRA::VerticalFader,
                             .area = QRect(x, 34, 57, 140),
                             .lower = 48,
                             .upper = 135,
                             .fixed = 17});
    // No LCD and no assign key means no trigger widget; the zone and the label lying over it do
    // the assigning.
    layout.columns.push_back({.targetPort = n,
                              .control = n,
                              .assignZone = QRect(x, 10, 57, 22),
                              .label = {x + 4, 16},
                              .labelColour = kFaderInk,
                              .valueLabel = QPoint(x + 4, 182)});
  }
  return layout;
}

// The display and the presets remote: a LOAD key, the names above, the value (or preset) below.
REMOTE_PANEL_LAYOUT DisplayLayout(bool presets) {
  // One column serves both panels. The display has no control, so its target gets an empty binder
  // and only the labels show anything; the presets remote binds its box.
  REMOTE_PANEL_LAYOUT layout{
      .panel = {}, .style = presets ? &kPresetsTargets : &kDisplayTargets, .extras = {}, .columns = {}};
  CONTROL_PANEL_LAYOUT& panel = layout.panel;
  panel.background = presets ? "MOD_RMC_PRESETS1_BACK_BMP" : "MOD_RMC_LCD1_BACK_BMP";
  panel.width = presets ? 2 : 1;
  panel.height = 1;
  panel.title_box = presets ? QRect(200, 32, 112, 9) : QRect(42, 34, 150, 7);
  if (presets) panel.rows.push_back(PresetsBox({321, 13}, 1, NoPort()));
  layout.extras.push_back({.kind = REMOTE_EXTRA::LcdKey, .area = QRect(15, 15, 0, 0)});
  // The key is an extra and follows the rows, so its index equals their number: 0 on the display,
  // 1 on the presets remote, where the box is widget 0. It must be read after the box has been
  // pushed.
  layout.columns.push_back({.targetPort = 0,
                            .control = presets ? std::optional<size_t>(0) : std::nullopt,
                            .assignKey = panel.rows.size(),
                            .label = {42, 6},
                            .labelColour = kDisplayInk,
                            .labelPoints = 8,
                            .valueLabel = QPoint(42, 16),
                            .valuePoints = 10});
  return layout;
}

// The X/Y pads: one pad whose axes follow the two Target ports, each named on an LCD that assigns it.
REMOTE_PANEL_LAYOUT PadLayout(bool mk2) {
  // Without an assign key, each column's LCD becomes its trigger, so a click on an axis name
  // assigns that axis.
  REMOTE_PANEL_LAYOUT layout{.panel = {}, .style = &kPadTargets, .extras = {}, .columns = {}};
  CONTROL_PANEL_LAYOUT& panel = layout.panel;
  panel.background = mk2 ? "MOD_RMC_XYPAD2_BACK_BMP" : "MOD_RMC_XYPAD1_BACK_BMP";
  if (mk2) panel.region = "RGN_MOD_RMC_XYPAD2";
  panel.width = mk2 ? 2 : 1;
  panel.height = mk2 ? 9 : 5;
  panel.title_box = mk2 ? QRect(8, 8, 104, 20) : QRect(8, 203, 181, 7);
  layout.extras.push_back({.kind = REMOTE_EXTRA::XYPad,
                           .area = mk2 ? QRect(23, 37, 347, 305) : QRect(11, 29, 174, 174),
                           .marginX = mk2 ? 28 : 9,
                           .marginY = mk2 ? 7 : 9});
  if (mk2)
    layout.extras.push_back({.kind = REMOTE_EXTRA::PresetsBox, .area = QRect(307, 7, 0, 0), .colour = 2});
  // The pad is the first extra and so follows the rows; with none it is widget 0. The larger
  // panel's presets box comes after it as widget 1. An extra placed before the pad would make this
  // index wrong.
  const size_t pad = panel.rows.size();
  for (uint32_t axis = 0; axis < 2; ++axis) {
    const QPoint lcd =
        mk2 ? QPoint(118 + 84 * static_cast<int>(axis), 7) : QPoint(36 + 84 * static_cast<int>(axis), 6);
    // Both columns name the same pad, and yAxis tells BinderOf which of its two bindings to use.
    // On the larger plate the LCDs start at x 118 and 202, with the labels 7 pixels further right
    // and 4 lower.
    layout.columns.push_back({.targetPort = axis,
                              .control = pad,
                              .yAxis = axis == 1,
                              .lcd = lcd,
                              .lcdStrip = kPadLcd,
                              .label = lcd + QPoint(7, 4),
                              .labelColour = kPadInk});
  }
  return layout;
}

// The LFO's own controls are bound to fixed ports, and its single column handles only the Target
// port.
REMOTE_PANEL_LAYOUT LfoLayout() {
  constexpr const char* kKnob = "KNOBSTRIP_V18_20";
  constexpr const char* kLight = "LEDSTRIP_V18G_MICRO_4";
  auto knob = [&](uint32_t port, int x, float initial, float lms, std::string_view caption) {
    return CONTROL_WIDGET_ROW{.kind = W::Knob,
                              .port = PortAt(port),
                              .at = {x, 9},
                              .strip = kKnob,
                              .first_frame = 5,
                              .last_frame = 66,
                              .initial = initial,
                              .lms = lms,
                              .lds = 0.00005f,
                              .caption = caption};
  };
  auto light = [&](int x, std::string_view hint) {
    return CONTROL_WIDGET_ROW{.kind = W::Led,
                              .port = NoPort(),
                              .at = {x, 5},
                              .strip = kLight,
                              .options = CO_ALWAYS_REFRESH,
                              .hint = hint};
  };
  REMOTE_PANEL_LAYOUT layout{.panel = {}, .style = &kLfoTargets, .extras = {}, .columns = {}};
  CONTROL_PANEL_LAYOUT& panel = layout.panel;
  panel.background = "MOD_RBC_LFO_BACK_BMP";
  panel.region = "RGN_MOD_RBC_LFO";
  panel.width = 2;
  panel.height = 1;
  panel.title_box = QRect(8, 31, 140, 10);
  // The order matters: kRateLight, kOverLight and kAssignKey pick widgets by place. Counting from
  // 0, the knobs are 0 to 2, the lights 3 and 4, the waveform list 5, the mode switch 6, the
  // presets box 7 and the assign key 8. A row inserted in the middle means changing those
  // constants as well.
  panel.rows = {
      knob(TModule_RBCLFO::PORT_RATE, 157, 0.0f, 0.001f, "Rate"),
      knob(TModule_RBCLFO::PORT_RANGE, 189, 0.25f, 0.005f, "Range"),
      knob(TModule_RBCLFO::PORT_CENTER, 221, 0.5f, 0.005f, "Center"),
      light(152, "Rate"),
      light(184, "Over-range"),
      {.kind = W::DropDown,
       .port = PortAt(TModule_RBCLFO::PORT_WAVEFORM),
       .at = {246, 10},
       .strip = "SELECTROW_WAVEFORMS_18",
       .count = 5},
      {.kind = W::Toggle,
       .port = PortAt(TModule_RBCLFO::PORT_MODE),
       .at = {277, 9},
       .strip = "BTNROW_E1_2POS_SELECTOR_20",
       .caption = "Mode"},
      PresetsBox({307, 10}, 0, PresetsPort()),
      {.kind = W::Momentary,
       .port = NoPort(),
       .at = {30, 11},
       .strip = "BTNROW_A20_EJECT_DS_20",
       .hint = "Assign..."},
  };
  // No control is named, so assigning a target changes what the label shows but binds no widget of
  // this panel.
  layout.columns.push_back({.targetPort = TModule_RBCLFO::PORT_TARGET,
                            .assignKey = TModule_RBCLFO_GUI::kAssignKey,
                            .label = {60, 11},
                            .labelColour = kLfoInk,
                            .labelMinimumHeight = kTwoLines});
  return layout;
}

// Every surface handled here has an explicit case; a value outside them reaches the throw, which
// stops the panel from being built.
REMOTE_PANEL_LAYOUT LayoutOf(Surface surface) {
  switch (surface) {
    case Surface::Knob1:
    case Surface::Knob4:
    case Surface::Switch1:
    case Surface::Switch4:
      return SurfaceLayout(surface == Surface::Knob1 || surface == Surface::Knob4,
                           surface == Surface::Knob4 || surface == Surface::Switch4);
    case Surface::Fader2:
      return FaderLayout();
    case Surface::Lcd1:
      return DisplayLayout(false);
    case Surface::Presets1:
      return DisplayLayout(true);
    case Surface::XYPad1:
    case Surface::XYPad2:
      return PadLayout(surface == Surface::XYPad2);
  }
  throw std::logic_error("unknown surface");
}

// The names over an assigning zone of the plate: a press on them is theirs alone (a left one assigns), and
// none asks for the module's focus or the panel's popup.
class ZoneLabel final : public TGUI_GLabelLED {
 public:
  // The assigning action is passed in, so the label knows nothing of columns or of the panel's
  // power and lock state; the callback checks those.
  ZoneLabel(std::string_view caption, const CoreCallback* host, uint32_t colour, std::function<void()> assign)
      : TGUI_GLabelLED(caption, host, colour, 0), assign_(std::move(assign)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override { Press(*event); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { Press(*event); }
  // Accepting the event stops Qt from passing it on to the plate, where it would reach the panel's
  // background handlers.
  void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

 private:
  void Press(QMouseEvent& event) {
    // Accepted for every button, so a right press on the names ends here without opening the
    // popup.
    event.accept();
    if (event.button() == Qt::LeftButton) assign_();
  }
  std::function<void()> assign_;
};

std::unique_ptr<TMod_GUI> MakeSurfacePanel(TModule& module) {
  // The cast is unchecked: only classes derived from TRemoteSurfaceModule may be given this maker
  // in the table below.
  auto& surface = static_cast<TRemoteSurfaceModule&>(module);
  return std::make_unique<RemotePanel>(module, LayoutOf(surface.Row().surface));
}

std::unique_ptr<TMod_GUI> MakeLfoPanel(TModule& module) {
  return std::make_unique<TModule_RBCLFO_GUI>(static_cast<TModule_RBCLFO&>(module));
}

// Whatever is not a pad, LCD key or presets box is built as a fader, so a new kind needs its own
// branch above the last return. The LCD key and the presets box take no size from the area; only
// its top left corner is used, when the caller places them.
std::unique_ptr<TGUI_Compo> MakeExtra(const REMOTE_EXTRA& extra, const CoreCallback* host) {
  if (extra.kind == REMOTE_EXTRA::XYPad)
    return std::make_unique<TGUI_GXYPad>("XYPAD_CURSOR_R_15", host, extra.area, extra.marginX, extra.marginY);
  if (extra.kind == REMOTE_EXTRA::LcdKey) return std::make_unique<TGUI_GClickBtnLCD>(kLoadKey, host, true, 2);
  if (extra.kind == REMOTE_EXTRA::PresetsBox) return std::make_unique<TGUI_PBox100>(extra.colour, host, true);
  return std::make_unique<TGUI_GFader>("FADERCAP_V18LB_45", host, extra.area, 0.0f, extra.lower, extra.upper,
                                       extra.fixed);
}

// How a column binds its control: the pad's Y axis has its own call, a presets box shows none unbound.
RemoteTarget::Binder BinderOf(TGUI_Compo* control, bool y_axis) {
  // An empty binder stands for a column that has nothing to bind.
  if (!control) return {};
  if (y_axis) {
    auto* pad = dynamic_cast<TGUI_GXYPad*>(control);
    // Only a pad has a second axis, so a layout that asks for one on another widget is a
    // programming error and fails while the panel is built.
    if (!pad) throw std::logic_error("a vertical axis without a pad");
    return [pad](TMod_CPORT* port) { pad->BindPortY(port); };
  }
  if (auto* box = dynamic_cast<TGUI_PBox100*>(control)) {
    return [box](TMod_CPORT* port) {
      // A null port means unbound: the box is switched to its no-presets state before the null is
      // handed on, and a real port switches it back.
      box->SetNoPresets(port == nullptr);
      box->BindPort(port);
    };
  }
  return [control](TMod_CPORT* port) { control->BindPort(port); };
}

}  // namespace

RemotePanel::RemotePanel(TModule& module, REMOTE_PANEL_LAYOUT layout)
    : ControlPanel(module, std::move(layout.panel)), layout_columns_(std::move(layout.columns)) {
  // The base class is complete by now, so Host() can be used. The layout's panel and columns have
  // been moved out, which is why the code below reads layout_columns_ and takes only extras and
  // style from the layout.
  const CoreCallback* host = &Host();
  for (const REMOTE_EXTRA& extra : layout.extras) {
    if (extra.kind == REMOTE_EXTRA::PresetsBox) {
      // The box offers its presets, not the control popup.
      auto* box = static_cast<TGUI_PBox100*>(AddWidget(MakeExtra(extra, host), extra.area.topLeft(), 0));
      // This box shows the presets of the remote module itself, not those of a target, so it is
      // bound once here and belongs to no column.
      if (module.presets)
        box->BindPort(module.presets.get());
      else
        box->SetNoPresets(true);
      continue;
    }
    AddWidget(MakeExtra(extra, host), extra.area.topLeft());
    // The plate shows the pad's well and the faders' slots.
    if (extra.kind == REMOTE_EXTRA::XYPad) {
      PlateTexts().wells.push_back(extra.area);
    } else if (extra.kind == REMOTE_EXTRA::VerticalFader) {
      PlateTexts().slots.push_back({extra.area});
    }
  }
  for (size_t n = 0; n < layout_columns_.size(); ++n) {
    const REMOTE_COLUMN& column = layout_columns_[n];
    // Checked before the port is dereferenced further down; the throw abandons the half-built
    // panel.
    if (column.targetPort >= module.controlPorts.size()) throw std::runtime_error("no such target port");
    TGUI_GLCD* lcd = nullptr;
    // Each LCD is appended after all rows and extras, so indexes written in the layouts stay
    // valid.
    if (column.lcd) lcd = AddWidget(std::make_unique<TGUI_GLCD>(column.lcdStrip, host), *column.lcd);
    std::unique_ptr<TGUI_GLabelLED> label;
    if (column.assignZone) {
      // The names lie over the zone and would swallow its clicks, so this label assigns the column
      // itself, under the same power and lock conditions as the plate.
      label = std::make_unique<ZoneLabel>(layout.style->none, host, column.labelColour, [this, n] {
        if (Powered() && !Locked()) AssignColumn(n);
      });
    } else {
      label = std::make_unique<TGUI_GLabelLED>(layout.style->none, host, column.labelColour, 0);
    }
    label->SetFontName(QStringLiteral("DejaVu Sans Condensed"));
    label->SetFontSize(column.labelPoints);
    label->setMinimumHeight(column.labelMinimumHeight);
    // Added unlit; PowerOn lights it.
    TGUI_GLabel* added = AddLabel(std::move(label), column.label, false);
    if (lcd) lcd->LinkLabel(added);
    labels_.push_back(added);
    TGUI_GLabel* value = nullptr;
    if (column.valueLabel) {
      auto line = std::make_unique<TGUI_GLabelLED>(layout.style->noneValue, host, column.labelColour, 0);
      line->SetFontName(QStringLiteral("DejaVu Sans Condensed"));
      line->SetFontSize(column.valuePoints);
      value = AddLabel(std::move(line), *column.valueLabel, false);
    }
    // A null is stored for a column without a value line, which keeps this list in step with the
    // columns; PowerOn and PowerOff test for it.
    value_labels_.push_back(value);
    // The checked at() turns a wrong index in a layout into an exception instead of a stray
    // pointer.
    TGUI_Compo* control = column.control ? Widgets().at(*column.control).get() : nullptr;
    targets_.push_back(std::make_unique<RemoteTarget>(*this, *module.controlPorts[column.targetPort],
                                                      *layout.style, BinderOf(control, column.yAxis), *added,
                                                      value, lcd));
    // An assign key takes precedence over the LCD. The knob and switch surfaces have both, and
    // there only the key assigns. With neither, the trigger is null and the column depends on its
    // zone.
    TGUI_Compo* trigger =
        column.assignKey ? Widgets().at(*column.assignKey).get() : static_cast<TGUI_Compo*>(lcd);
    triggers_.push_back(trigger);
    if (trigger) {
      // Assigns on release, whereas the zones assign on press. The handler captures the column
      // number and looks the target up again through AssignColumn.
      trigger->SetMouseUpHandler([this, n, trigger](const MOUSE_INPUT& input) {
        if (!Powered() || Locked() || input.button != Qt::LeftButton) return;
        AssignColumn(n);
        trigger->Mouse_Up(input);
      });
    }
  }
  // Subscribed after the loop, so that an event finds all the targets in place. Each one gets
  // every event and has to judge for itself whether the module concerns it.
  events_.emplace(Host(), [this](ModuleEvent event, TModule& target, uintptr_t) {
    for (auto& column : targets_) column->OnModuleEvent(event, target);
  });
}

RemotePanel::~RemotePanel() = default;

void RemotePanel::AssignColumn(size_t n) {
  if (n >= targets_.size()) return;
  // The callback leads to the virtual BeforeAssign, through which a derived panel can act on the
  // chosen word; the LFO uses it to prepare its module.
  targets_[n]->Assign([this](uint32_t word) { BeforeAssign(word); });
}

void RemotePanel::On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) {
  // The base runs first, so a click on a zone is also treated as an ordinary press on the plate.
  ControlPanel::On_Background_Mouse_Down(button, global);
  if (!Powered() || Locked() || button != Qt::LeftButton) return;
  // Zones are in panel pixels, but the handler receives a screen position. On the fader panel,
  // (40, 15) lies in the first zone, which spans x 29 to 85, and assigns column 0; (100, 15) falls
  // between the zones and does nothing more.
  const QPoint at = mapFromGlobal(global);
  for (size_t n = 0; n < layout_columns_.size(); ++n) {
    if (layout_columns_[n].assignZone && layout_columns_[n].assignZone->contains(at)) return AssignColumn(n);
  }
}

void RemotePanel::PowerOn() {
  ControlPanel::PowerOn();
  // Labels are not in the widget list, so the loop in TMod_GUI::PowerOn does not reach them.
  for (TGUI_GLabel* label : labels_) label->Light();
  for (TGUI_GLabel* label : value_labels_) {
    if (label) label->Light();
  }
}

void RemotePanel::PowerOff() {
  ControlPanel::PowerOff();
  // Goes through the same two lists as PowerOn, so whatever is lit there has to be unlit here.
  for (TGUI_GLabel* label : labels_) label->Unlight();
  for (TGUI_GLabel* label : value_labels_) {
    if (label) label->Unlight();
  }
}

void RemotePanel::RefreshTick(uint64_t now_ms) {
  // Widgets get their tick even while the panel is off; only the targets' Follow waits for power.
  ControlPanel::RefreshTick(now_ms);
  if (!Powered()) return;
  for (auto& column : targets_) column->Follow();
}

TModule_RBCLFO_GUI::TModule_RBCLFO_GUI(TModule_RBCLFO& module)
    : RemotePanel(module, LfoLayout()), lfo_(module) {}

void TModule_RBCLFO_GUI::FetchReadings() {
  // Both lights were laid out without a port, so their state is copied from the module here.
  At<TGUI_GLed>(kRateLight).SetRequestedLit(lfo_.RateLit());
  At<TGUI_GLed>(kOverLight).SetRequestedLit(lfo_.OverRange());
}

void TModule_RBCLFO_GUI::BeforeAssign(uint32_t word) { lfo_.PrepareTarget(word); }

std::span<const PANEL_ROW> RemotePanelRows() {
  // The array is static because the returned span only points at it. The nine surface classes
  // share one maker, which reads the kind from the module's own row; a new surface needs an entry
  // here and a case in LayoutOf.
  static const PANEL_ROW rows[] = {
      {typeid(TModule_RMCKNOB1), &MakeSurfacePanel},    {typeid(TModule_RMCKNOB4), &MakeSurfacePanel},
      {typeid(TModule_RMCFADER2), &MakeSurfacePanel},   {typeid(TModule_RMCSWITCH1), &MakeSurfacePanel},
      {typeid(TModule_RMCSWITCH4), &MakeSurfacePanel},  {typeid(TModule_RMCXYPAD1), &MakeSurfacePanel},
      {typeid(TModule_RMCXYPAD2), &MakeSurfacePanel},   {typeid(TModule_RMCLCD1), &MakeSurfacePanel},
      {typeid(TModule_RMCPRESETS1), &MakeSurfacePanel}, {typeid(TModule_RBCLFO), &MakeLfoPanel},
  };
  return rows;
}

}  // namespace kd::panels
