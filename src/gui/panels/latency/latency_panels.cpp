/*
 * Panels for the latency report, the two delays and the two ends of the round-trip measurement.
 * Their keys, lights and digits have no control port: press handlers call the module directly, and
 * the lights are then set from what the module reports, so the panels keep no copy of its mode.
 * One class serves the report and both delays, with a variant choosing plate and title. The delay
 * amount, its unit and the measuring mode are saved in a "settings" child that each panel adds to
 * the base panel's state.
 */
#include "gui/panels/latency/latency_panels.h"

#include <tinyxml.h>

#include <exception>
#include <string>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/xml_gate.h"
#include "framework/connectors/retard.h"
#include "gui/panels/panel_table.h"
#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "modules/control/latency/latency_tools.h"

namespace {

using kd::panels::CONTROL_PANEL_LAYOUT;
using kd::panels::CONTROL_WIDGET_ROW;
using kd::panels::NoPort;
using W = kd::panels::ControlWidget;

constexpr std::string_view kKeyStrip = "BTNROW_D20_LED_13";
constexpr std::string_view kLedStrip = "LEDSTRIP_MUR_5";
constexpr const char* kSettings = "settings";

// Captions of keys share one line at y = 2, whatever the key's own y. A key at x = 111 gets a box
// from x = 105, 32 wide.
CONTROL_WIDGET_ROW Key(QPoint at, std::string_view caption) {
  return {.kind = W::Momentary,
          .port = NoPort(),
          .at = at,
          .strip = kKeyStrip,
          .caption = caption,
          .caption_box = {at.x() - 6, 2, 32, 10}};
}
// The caption stands to the right of the light: a light at (159, 25) gets its box at (167, 23).
CONTROL_WIDGET_ROW Light(QPoint at, std::string_view caption) {
  return {.kind = W::Led,
          .port = NoPort(),
          .at = at,
          .strip = kLedStrip,
          .options = 0,
          .caption = caption,
          .caption_box = {at.x() + 8, at.y() - 2, 26, 10}};
}

// Indexed by variant together with kReportTitles, so both need the same order, which is also that
// of the MakeReport numbers in the table at the end.
constexpr const char* kReportBackgrounds[] = {"MOD_LATENCY_REPORT_BACK_BMP", "MOD_DCRETARD_BACK_BMP",
                                              "MOD_NDCRETARD_BACK_BMP"};
constexpr const char* kReportTitles[] = {"Latency Report", "Delay Comp.", "Non-Comp. Delay"};

CONTROL_PANEL_LAYOUT ReportLayout(uint32_t variant) {
  // An unknown variant falls back to the report, which also keeps both array lookups in range.
  if (variant > 2) variant = 0;
  // The order of the rows counts: the panel reaches its widgets by index, through names such as
  // SET_BUTTON and MS_LED, so a moved row needs its index changed too.
  return {.background = kReportBackgrounds[variant],
          .rows = {{.kind = W::DragDigits,
                    .port = NoPort(),
                    .at = {23, 14},
                    .strip = "DIGIROW_505II_RED_20",
                    .sds = 10.0f,
                    .count = 5},
                   Key({111, 15}, "SET"),
                   Key({138, 15}, "MODE"),
                   Light({159, 25}, "SMP"),
                   Light({159, 12}, "MS")},
          .title = kReportTitles[variant],
          .title_box = {23, 1, 84, 12}};
}

CONTROL_PANEL_LAYOUT RoundTripOutLayout() {
  return {.background = "MOD_ROUNDTRIP_OUT_BACK_BMP",
          .rows = {Key({138, 15}, "PING")},
          .title = "Round-Trip Out",
          .title_box = {10, 14, 120, 14}};
}

CONTROL_PANEL_LAYOUT RoundTripInLayout() {
  return {.background = "MOD_ROUNDTRIP_IN_BACK_BMP",
          .rows = {Key({138, 15}, "MODE"), Light({159, 12}, "FULL"), Light({159, 25}, "DIFF")},
          .title = "Round-Trip In",
          .title_box = {23, 1, 100, 12}};
}

// The panels' keys act on a left or right press while the panel is powered, then show the press.
bool Acts(const TMod_GUI& panel, const MOUSE_INPUT& input) {
  return input.button != Qt::MiddleButton && panel.Powered();
}

// The widget must be a light, as the cast is unchecked. Refresh is called here so that the change
// does not wait for the next refresh tick.
void SetLit(TGUI_Compo& widget, bool lit) {
  auto& led = static_cast<TGUI_GLed&>(widget);
  led.SetRequestedLit(lit);
  led.Refresh();
}

// The panel's saved state with its "settings" child, filled by `fill`; null after a failure, logged.
template <typename Fill>
std::unique_ptr<TiXmlElement> SaveWithSettings(kd::panels::ControlPanel& panel, const char* failure,
                                               Fill fill) {
  try {
    // The qualified name switches off virtual dispatch. The panels override SaveXMLState and call
    // this helper from it, so a plain call would come back here without end.
    std::unique_ptr<TiXmlElement> element = panel.kd::panels::ControlPanel::SaveXMLState();
    if (!element) return nullptr;
    // TinyXML inserts a copy and returns a pointer to it, owned by the parent; `fill` has to write
    // to that copy, not to the temporary.
    fill(*static_cast<TiXmlElement*>(element->InsertEndChild(TiXmlElement(kSettings))));
    return element;
  } catch (const std::exception&) {
    // By now the partly filled element has been freed with its unique_ptr, so no incomplete state
    // is handed out.
    TDELWIN::LogUXError(failure);
    return nullptr;
  }
}

// The variant is a template argument because the panel table holds plain function pointers, which
// cannot carry a value. The unchecked cast relies on the table pairing each instance with the
// typeid of the same module.
template <size_t Variant, typename Module>
std::unique_ptr<TMod_GUI> MakeReport(TModule& module) {
  return std::make_unique<TModule_LATENCY_REPORT_GUI>(static_cast<Module&>(module), Variant);
}

}  // namespace

// ---- Latency report and the delays -----------------------------------------------------------------------

TModule_LATENCY_REPORT_GUI::TModule_LATENCY_REPORT_GUI(TModule_DELAY8& module, uint32_t variant)
    : ControlPanel(module, ReportLayout(variant)), delay_(module) {
  Display().SetMaximum(static_cast<float>(kMaxDelayAmount));
  Display().SetValue(static_cast<float>(module.DelayAmount()));
  // The handlers capture `this`, so they must not be called after the panel is gone. Each one
  // passes the press on to the key itself, and only once Acts has accepted it.
  Widgets()[SET_BUTTON]->SetMouseDownHandler([this](const MOUSE_INPUT& input) { btn_SET_MouseDown(input); });
  Widgets()[MODE_BUTTON]->SetMouseDownHandler(
      [this](const MOUSE_INPUT& input) { btn_MODE_MouseDown(input); });
}

TGUI_GDragDigit& TModule_LATENCY_REPORT_GUI::Display() const { return At<TGUI_GDragDigit>(DELAY_DISPLAY); }

bool TModule_LATENCY_REPORT_GUI::InSamples() const { return delay_.DelayInSamples(); }

// Both lights follow the same flag, so exactly one of them is requested lit.
void TModule_LATENCY_REPORT_GUI::ShowUnit() {
  SetLit(*Widgets()[SMP_LED], InSamples());
  SetLit(*Widgets()[MS_LED], !InSamples());
}

// Reads the number in the unit the module has now: 480 means 480 samples or 480 milliseconds,
// depending on the mode. The cast drops any fraction.
void TModule_LATENCY_REPORT_GUI::TakeDisplayedDelay() {
  delay_.SetDelay(static_cast<uint32_t>(Display().Value()), InSamples());
}

// Hands the module its own amount back with the other unit and does not convert it: 100 ms is
// passed on as 100 samples. The display is not read, so a number dialled but not yet SET plays no
// part. Unlike SET, this requests no engine reset.
void TModule_LATENCY_REPORT_GUI::btn_MODE_MouseDown(const MOUSE_INPUT& input) {
  if (!Acts(*this, input)) return;
  Widgets()[MODE_BUTTON]->Mouse_Down(input);
  // The module takes the new unit when it next connects.
  delay_.SetDelay(delay_.DelayAmount(), !InSamples());
  ShowUnit();
}

void TModule_LATENCY_REPORT_GUI::btn_SET_MouseDown(const MOUSE_INPUT& input) {
  if (!Acts(*this, input)) return;
  Widgets()[SET_BUTTON]->Mouse_Down(input);
  // The delay must be handed over before the reset is requested, so that the reset finds the new
  // value.
  TakeDisplayedDelay();
  Host()(kd::CCB_REQUEST_ENGINE_RESET);
}

void TModule_LATENCY_REPORT_GUI::PowerOn() {
  // The unit can have changed since the lights were last set, for instance through LoadXMLState,
  // which updates only the digits.
  SetLit(*Widgets()[SMP_LED], InSamples());
  SetLit(*Widgets()[MS_LED], !InSamples());
  ControlPanel::PowerOn();
}

void TModule_LATENCY_REPORT_GUI::PowerOff() {
  // A number dialled without pressing SET is taken here at the latest; no engine reset is
  // requested for it.
  TakeDisplayedDelay();
  ControlPanel::PowerOff();
}

int TModule_LATENCY_REPORT_GUI::LoadXMLState(const TiXmlElement& element) {
  // Returns 0 on success and 1 on failure. If the base fails, the settings are not read and the
  // delay stays as it was.
  if (ControlPanel::LoadXMLState(element) != 0) return 1;
  try {
    // The module read (and limited) the same settings; the display follows it.
    if (const TiXmlElement* settings = element.FirstChildElement(kSettings)) {
      // Both start from the module's present values, which stay in force wherever the gate leaves
      // a variable untouched.
      uint32_t amount = delay_.DelayAmount();
      bool samples = InSamples();
      TXMLGate::GetUIntAttr(settings, "delay", amount);
      TXMLGate::GetBoolAttr(settings, "mode", samples);
      delay_.SetDelay(amount, samples);
    }
    // Reads the amount back from the module instead of using the local one, so the digits show
    // what the module accepted. This also runs when there is no "settings" child.
    Display().SetValue(static_cast<float>(delay_.DelayAmount()));
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("PDC TOOLS LOAD XML");
    return 1;
  }
}

// Saves the module's amount, not the displayed one, so a number not yet taken over is left out.
// The attribute names must stay those that LoadXMLState reads.
std::unique_ptr<TiXmlElement> TModule_LATENCY_REPORT_GUI::SaveXMLState() {
  return SaveWithSettings(*this, "PDC TOOLS SAVE XML", [this](TiXmlElement& settings) {
    TXMLGate::SetUIntAttr(&settings, "delay", delay_.DelayAmount());
    TXMLGate::SetBoolAttr(&settings, "mode", InSamples());
  });
}

// ---- Round trip, out -------------------------------------------------------------------------------------

TModule_LATENCY_CALIBRATION_OUT_GUI::TModule_LATENCY_CALIBRATION_OUT_GUI(
    TModule_LATENCY_CALIBRATION_OUT& module)
    : ControlPanel(module, RoundTripOutLayout()), out_(module) {
  Widgets()[0]->SetMouseDownHandler([this](const MOUSE_INPUT& input) { btn_PING_MouseDown(input); });
}

void TModule_LATENCY_CALIBRATION_OUT_GUI::btn_PING_MouseDown(const MOUSE_INPUT& input) {
  if (!Acts(*this, input)) return;
  out_.RequestPing();
  Widgets()[0]->Mouse_Down(input);
}

// ---- Round trip, in --------------------------------------------------------------------------------------

TModule_LATENCY_CALIBRATION_IN_GUI::TModule_LATENCY_CALIBRATION_IN_GUI(TModule_LATENCY_CALIBRATION_IN& module)
    : ControlPanel(module, RoundTripInLayout()), in_(module) {
  auto status = std::make_unique<TGUI_GLabelLED>("Ready", &Host(), 0x3030FF, 0);
  status->SetFontName(QStringLiteral("DejaVu Sans Condensed"));
  // AddLabel takes ownership and status_ only points at the label. The cast is sound because the
  // object was created as a TGUI_GLabelLED just above.
  status_ = static_cast<TGUI_GLabelLED*>(AddLabel(std::move(status), {24, 15}, false));
  Widgets()[MODE_BUTTON]->SetMouseDownHandler(
      [this](const MOUSE_INPUT& input) { btn_MODE_MouseDown(input); });
}

bool TModule_LATENCY_CALIBRATION_IN_GUI::FullMode() const { return in_.FullMode(); }

void TModule_LATENCY_CALIBRATION_IN_GUI::ShowMode() {
  SetLit(*Widgets()[FULL_LED], in_.FullMode());
  SetLit(*Widgets()[DIFF_LED], !in_.FullMode());
}

void TModule_LATENCY_CALIBRATION_IN_GUI::btn_MODE_MouseDown(const MOUSE_INPUT& input) {
  if (!Acts(*this, input)) return;
  Widgets()[MODE_BUTTON]->Mouse_Down(input);
  // The mode must change before ShowMode, which reads it back from the module.
  in_.SetFullMode(!in_.FullMode());
  ShowMode();
}

void TModule_LATENCY_CALIBRATION_IN_GUI::PowerOn() {
  ShowMode();
  ControlPanel::PowerOn();
  status_->Light();
}

void TModule_LATENCY_CALIBRATION_IN_GUI::PowerOff() {
  ControlPanel::PowerOff();
  status_->Unlight();
}

// The caption is worked out afresh at each tick: "Ready" until there is a result, then Elapsed()
// in full mode or Difference() otherwise. As the mode is read here, a press on MODE switches the
// number shown at the next tick, with no new measurement asked for.
void TModule_LATENCY_CALIBRATION_IN_GUI::RefreshTick(uint64_t now_ms) {
  ControlPanel::RefreshTick(now_ms);
  std::string text = "Ready";
  if (in_.ResultReady())
    text = in_.FullMode() ? std::to_string(static_cast<int32_t>(in_.Elapsed()))
                          : std::to_string(in_.Difference());
  status_->SetCaption(text);
}

int TModule_LATENCY_CALIBRATION_IN_GUI::LoadXMLState(const TiXmlElement& element) {
  if (ControlPanel::LoadXMLState(element) != 0) return 1;
  try {
    if (const TiXmlElement* settings = element.FirstChildElement(kSettings)) {
      // Starts from the current mode, so a "settings" child whose "mode" is not read changes
      // nothing. Without that child the load still succeeds.
      bool full = in_.FullMode();
      TXMLGate::GetBoolAttr(settings, "mode", full);
      in_.SetFullMode(full);
    }
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("LATENCY CALIBRATION IN LOAD XML");
    return 1;
  }
}

std::unique_ptr<TiXmlElement> TModule_LATENCY_CALIBRATION_IN_GUI::SaveXMLState() {
  return SaveWithSettings(*this, "LATENCY CALIBRATION IN SAVE XML", [this](TiXmlElement& settings) {
    TXMLGate::SetBoolAttr(&settings, "mode", in_.FullMode());
  });
}

namespace kd::panels {

// The first three rows are written out because their factories need a variant, which PanelRow does
// not take here. The array is static because the returned span only views it.
std::span<const PANEL_ROW> LatencyPanelRows() {
  static const PANEL_ROW rows[] = {
      {typeid(TModule_LATENCY_REPORT), &MakeReport<0, TModule_LATENCY_REPORT>},
      {typeid(TModule_DC_RETARD), &MakeReport<1, TModule_DC_RETARD>},
      {typeid(TModule_NDC_RETARD), &MakeReport<2, TModule_NDC_RETARD>},
      PanelRow<TModule_LATENCY_CALIBRATION_OUT, TModule_LATENCY_CALIBRATION_OUT_GUI>(),
      PanelRow<TModule_LATENCY_CALIBRATION_IN, TModule_LATENCY_CALIBRATION_IN_GUI>(),
  };
  return rows;
}

}  // namespace kd::panels
