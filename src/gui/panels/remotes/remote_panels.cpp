#include "gui/panels/remotes/remote_panels.h"

#include <stdexcept>

#include "gui/panels/panel_table.h"
#include "gui/widgets/label.h"
#include "gui/widgets/lcd.h"
#include "gui/widgets/lcd_list.h"
#include "gui/widgets/led.h"
#include "modules/control/remotes/automation_lfo.h"
#include "modules/control/remotes/remote_surfaces.h"

namespace kd::panels {

namespace {

using W = ControlWidget;
using remote::Surface;

constexpr uint32_t kLcdInk = 0x011004;  // 0x00BBGGRR
constexpr uint32_t kLfoInk = 0x00C822;
constexpr const char* kAssignKey = "BTNROW_A20_EJECT_G_20";
constexpr const char* kLcd = "LCD_DUAL_27";
constexpr int kTwoLines = 22;  // pixels: the names' two lines with their descenders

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
CONTROL_WIDGET_ROW AssignKey(QPoint at, std::string_view strip = kAssignKey) {
  return {.kind = W::Momentary, .port = NoPort(), .at = at, .strip = strip};
}

// The knob and switch surfaces: one or four columns of LCD, assign key and control.
REMOTE_PANEL_LAYOUT SurfaceLayout(Surface surface) {
  const bool knobs = surface == Surface::Knob1 || surface == Surface::Knob4;
  const bool four = surface == Surface::Knob4 || surface == Surface::Switch4;
  REMOTE_PANEL_LAYOUT layout{.panel = {}, .style = &kKnobTargets, .columns = {}};
  CONTROL_PANEL_LAYOUT& panel = layout.panel;
  panel.background = knobs ? (four ? "MOD_RMC_KNOB4_BACK_BMP" : "MOD_RMC_KNOB1_BACK_BMP")
                           : (four ? "MOD_RMC_SWITCH4_BACK_BMP" : "MOD_RMC_SWITCH1_BACK_BMP");
  panel.width = panel.height = four ? 2 : 1;
  // The LCDs stand where the title would: it goes under them.
  panel.title_box = four ? QRect(7, 74, 380, 10) : QRect(34, 35, 104, 7);
  const uint32_t columns = four ? 4 : 1;
  for (uint32_t n = 0; n < columns; ++n) {
    const int x0 = 7 + 95 * static_cast<int>(n);
    const QPoint control = four ? (knobs ? QPoint(x0 + 50, 49) : QPoint(x0 + 40, 43))
                                : (knobs ? QPoint(152, 10) : QPoint(138, 5));
    panel.rows.push_back(knobs ? RemoteKnob(control) : RemoteSwitch(control));
  }
  for (uint32_t n = 0; n < columns; ++n) {
    const int x0 = 7 + 95 * static_cast<int>(n);
    panel.rows.push_back(AssignKey(four ? QPoint(x0 + 6, 50) : QPoint(13, 11)));
    layout.columns.push_back({.targetPort = n,
                              .control = n,
                              .assign = columns + n,
                              .lcd = four ? QPoint(x0, 13) : QPoint(36, 8),
                              .label = four ? QPoint(x0 + 6, 17) : QPoint(42, 12),
                              .labelColour = kLcdInk});
  }
  return layout;
}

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
  REMOTE_PANEL_LAYOUT layout{.panel = {}, .style = &kLfoTargets, .columns = {}};
  CONTROL_PANEL_LAYOUT& panel = layout.panel;
  panel.background = "MOD_RBC_LFO_BACK_BMP";
  panel.region = "RGN_MOD_RBC_LFO";
  panel.width = 2;
  panel.height = 1;
  panel.title_box = QRect(8, 31, 140, 10);
  panel.rows = {
      knob(TModule_RBCLFO::PORT_RATE, 157, 0.0f, 0.001f, "Rate"),
      knob(TModule_RBCLFO::PORT_RANGE, 189, 0.25f, 0.005f, "Range"),
      knob(TModule_RBCLFO::PORT_CENTER, 221, 0.5f, 0.005f, "Center"),
      light(152, "Rate"),
      light(184, "Over-range"),
      {.kind = W::Toggle,
       .port = PortAt(TModule_RBCLFO::PORT_MODE),
       .at = {277, 9},
       .strip = "BTNROW_E1_2POS_SELECTOR_20",
       .caption = "Mode"},
      {.kind = W::PresetsBox,
       .port = PresetsPort(),
       .at = {307, 10},
       .options = 0,
       .count = 0,
       .large = true},
      AssignKey({30, 11}, "BTNROW_A20_EJECT_DS_20"),
  };
  layout.columns.push_back({.targetPort = TModule_RBCLFO::PORT_TARGET,
                            .control = std::nullopt,
                            .assign = 7,
                            .lcd = std::nullopt,
                            .label = {60, 11},
                            .labelColour = kLfoInk});
  return layout;
}

template <typename Module>
std::unique_ptr<TMod_GUI> MakeSurfacePanel(TModule& module) {
  auto& surface = static_cast<TRemoteSurfaceModule&>(module);
  return std::make_unique<RemotePanel>(module, SurfaceLayout(surface.Row().surface));
}

std::unique_ptr<TMod_GUI> MakeLfoPanel(TModule& module) {
  return std::make_unique<TModule_RBCLFO_GUI>(static_cast<TModule_RBCLFO&>(module));
}

}  // namespace

RemotePanel::RemotePanel(TModule& module, REMOTE_PANEL_LAYOUT layout)
    : ControlPanel(module, std::move(layout.panel)), layout_columns_(std::move(layout.columns)) {
  const CoreCallback* host = &Host();
  for (size_t n = 0; n < layout_columns_.size(); ++n) {
    const REMOTE_COLUMN& column = layout_columns_[n];
    if (column.targetPort >= module.controlPorts.size()) throw std::runtime_error("no such target port");
    TGUI_Compo* lcd = nullptr;
    if (column.lcd) lcd = AddWidget(std::make_unique<TGUI_GLCD>(kLcd, host), *column.lcd);
    auto label = std::make_unique<TGUI_GLabelLED>(layout.style->none, host, column.labelColour, 0);
    label->SetFontName(QStringLiteral("DejaVu Sans Condensed"));
    label->SetFontSize(7);
    label->setMinimumHeight(kTwoLines);
    TGUI_GLabel* added = AddLabel(std::move(label), column.label, false);
    if (lcd) lcd->LinkLabel(added);
    labels_.push_back(added);
    TGUI_Compo* control = column.control ? Widgets().at(*column.control).get() : nullptr;
    targets_.push_back(std::make_unique<RemoteTarget>(*this, *module.controlPorts[column.targetPort],
                                                      *layout.style, control, *added));
    Widgets().at(column.assign)->SetMouseUpHandler([this, n](const MOUSE_INPUT& input) {
      TGUI_Compo& key = AssignKey(n);
      if (!Powered() || Locked() || input.button != Qt::LeftButton) return;
      targets_[n]->Assign([this](uint32_t word) { BeforeAssign(word); });
      key.Mouse_Up(input);
    });
  }
  events_.emplace(Host(), [this](ModuleEvent event, TModule& target, uintptr_t) {
    for (auto& column : targets_) column->OnModuleEvent(event, target);
  });
}

RemotePanel::~RemotePanel() = default;

void RemotePanel::PowerOn() {
  ControlPanel::PowerOn();
  for (TGUI_GLabel* label : labels_) label->Light();
}

void RemotePanel::PowerOff() {
  ControlPanel::PowerOff();
  for (TGUI_GLabel* label : labels_) label->Unlight();
}

void RemotePanel::RefreshTick(uint64_t now_ms) {
  ControlPanel::RefreshTick(now_ms);
  if (!Powered()) return;
  for (auto& column : targets_) column->Follow();
}

TModule_RBCLFO_GUI::TModule_RBCLFO_GUI(TModule_RBCLFO& module)
    : RemotePanel(module, LfoLayout()), lfo_(module) {
  auto waveforms = std::make_unique<TGUI_GDropDownLCD>("SELECTROW_WAVEFORMS_18", &Host(), 5, 0);
  TGUI_GDropDownLCD* added = AddWidget(std::move(waveforms), {246, 10});
  added->BindPort(module.controlPorts[TModule_RBCLFO::PORT_WAVEFORM].get());
}

void TModule_RBCLFO_GUI::FetchReadings() {
  At<TGUI_GLed>(kRateLight).SetRequestedLit(lfo_.RateLit());
  At<TGUI_GLed>(kOverLight).SetRequestedLit(lfo_.OverRange());
}

void TModule_RBCLFO_GUI::BeforeAssign(uint32_t word) { lfo_.PrepareTarget(word); }

std::span<const PANEL_ROW> RemotePanelRows() {
  static const PANEL_ROW rows[] = {
      {typeid(TModule_RMCKNOB1), &MakeSurfacePanel<TModule_RMCKNOB1>},
      {typeid(TModule_RMCKNOB4), &MakeSurfacePanel<TModule_RMCKNOB4>},
      {typeid(TModule_RMCSWITCH1), &MakeSurfacePanel<TModule_RMCSWITCH1>},
      {typeid(TModule_RMCSWITCH4), &MakeSurfacePanel<TModule_RMCSWITCH4>},
      {typeid(TModule_RBCLFO), &MakeLfoPanel},
  };
  return rows;
}

}  // namespace kd::panels
