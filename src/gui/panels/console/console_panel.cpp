/*
 * Lays out a mixing console's panel from a constant table, one strip per channel and then the
 * master section, and binds the controls to the module's ports. Lights and meters have no port;
 * RefreshTick feeds them from the module. Names exist twice, as labels on the panel and as channel
 * labels in the module: ShowName and KeepNames copy the shown text to the module, and loading
 * brings the module's text back to the panel. A click on a label or on the strip behind it ends in
 * RenameChannel.
 */
#include "gui/panels/console/console_panel.h"

#include <tinyxml.h>

#include <QMouseEvent>
#include <QPainter>
#include <QString>
#include <functional>
#include <optional>

#include "base/core_requests.h"
#include "base/log.h"
#include "gui/panels/panel_table.h"
#include "gui/widgets/button.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"

namespace kd::panels {

// A name label that reports a press to its owner instead of handling it. The tag is the channel's
// index, or ZN_NONE for the master, and tells the shared handler which name was pressed.
class ChannelNameLabel final : public TGUI_GLabel {
 public:
  using Pressed = std::function<void(const ChannelNameLabel& sender, Qt::MouseButton button)>;
  ChannelNameLabel(const CoreCallback* host, uint32_t tag, Pressed pressed)
      : TGUI_GLabel("", host, kColour, kLength), tag(tag), pressed_(std::move(pressed)) {
    SetFontSize(7);
    SetBold(true);
    SetCentered(true, 36);
  }

  static constexpr uint32_t kColour = 0x222222;
  // Given to the base label, and also the number of characters to which RenameChannel cuts a new
  // name.
  static constexpr int kLength = 7;
  const uint32_t tag;

 protected:
  // Every button renames, without focusing the module or opening a popup.
  void mousePressEvent(QMouseEvent* event) override {
    // An accepted press stops here. Passed on to the panel, it could ask for the name once more
    // through the background handler.
    event->accept();
    pressed_(*this, event->button());
  }
  // Qt delivers the second press of a double click as this event, so it is handled like the first.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

 private:
  Pressed pressed_;
};

namespace {

using console::StripPort;

// A channel light, named in its hint.
class ChannelLight final : public TGUI_GLed {
 public:
  ChannelLight(std::string_view strip, const CoreCallback* host, const std::string& hint)
      : TGUI_GLed(strip, host) {
    SetHint(QString::fromStdString(hint));
    SetHintShown(true);
  }
};

constexpr const char* kBackground = "MOD_KONSOLE_16_BACK_BMP";
constexpr int kStripLeft = 23;
// Channel c starts at 23 + 40 * c: the first at 23, the sixteenth at 623. The strips thus end at
// 663, just before the caption column at 665.
constexpr int kStripWidth = 40;
constexpr int kNameTop = 406;
constexpr int kMasterLabelLeft = 729;

enum class StripWidget : uint8_t { Knob, Key, PanFader, Light, Fader };

// One widget of a channel strip, at `dx` from the strip's left edge.
struct STRIP_ROW {
  StripWidget kind;
  int dx, y;
  std::string_view strip;
  std::optional<StripPort> port;  // lights: none
  float lms = 0.005f;
  std::string_view hint = {};  // lights: after "Ch" and the channel's number
};

// The size is fixed by kWidgetsPerStrip, and a missing row would become a Knob with no strip name
// and no port, so both must change together. The hint " signal" is more than text: BuildStrip uses
// it to tell the signal light from the peak light.
constexpr STRIP_ROW kStripRows[TModule_KONSOLE_GUI::kWidgetsPerStrip] = {
    {StripWidget::Knob, 8, 26, "KNOBSTRIP_PR_24", console::kGain, 0.0025f},
    {StripWidget::Knob, 8, 76, "KNOBSTRIP_PR_24", console::kEqHigh},
    {StripWidget::Knob, 8, 109, "KNOBSTRIP_PR_24", console::kEqMid},
    {StripWidget::Knob, 8, 142, "KNOBSTRIP_PR_24", console::kEqLow},
    {StripWidget::Key, 6, 5, "BTNROW_S20_PFL_18", console::kPfl},
    {StripWidget::Key, 6, 55, "BTNROW_S20_EQ_18", console::kEqIn},
    {StripWidget::Key, 0, 173, "BTNROW_S20_MUTE_14", console::kMute},
    {StripWidget::Key, 20, 173, "BTNROW_S20_SOLO_14", console::kSolo},
    {StripWidget::PanFader, 0, 190, "FADERCAP_T8G_11", console::kPan},
    {StripWidget::Light, 2, 205, "LEDSTRIP_B8G_10", std::nullopt, 0.0f, " signal"},
    {StripWidget::Light, 27, 205, "LEDSTRIP_B8R_10", std::nullopt, 0.0f, " peak"},
    {StripWidget::Fader, 4, 225, "FADERCAP_ACW_42", console::kVolume},
};

// The vertical faders' groove: 174 pixels, the cap's top 42 to 173 pixels above the bottom.
QRect FaderArea(int left) { return QRect(QPoint(left, 225), QPoint(left + 31, 398)); }

// The caller adds the same FaderArea to the plate's slots, so groove and fader agree. Both corners
// belong to the rectangle: y 225 to 398 makes 174 pixels, and left to left + 31 makes 32.
std::unique_ptr<TGUI_GFader> VerticalFader(std::string_view cap, const CoreCallback* host, int left) {
  auto fader = std::make_unique<TGUI_GFader>(cap, host, FaderArea(left), 0.0f, 42, 173, 6);
  fader->lms = 0.005f;
  return fader;
}

std::unique_ptr<TGUI_GClickBtnLED> Toggle(std::string_view strip, const CoreCallback* host) {
  auto key = std::make_unique<TGUI_GClickBtnLED>(strip, host, true, 2);
  key->toggle = true;
  return key;
}

// The row captions, in the column between the strips and the master section.
struct ROW_CAPTION {
  int y;
  const char* text;
};
constexpr ROW_CAPTION kRowCaptions[] = {{32, "GAIN"},      {82, "EQ HI"},       {115, "EQ MID"},
                                        {148, "EQ LOW"},   {175, "MUTE  SOLO"}, {191, "PAN"},
                                        {205, "SIG  PEAK"}};
constexpr int kCaptionColumn = 665;
constexpr int kCaptionColumnWidth = 62;

// The light strips the names are written on.
QRect NameStrip(int label_left) { return QRect(label_left, 404, 36, 15); }
constexpr QColor kNameStrip(0xc9, 0xce, 0xd6);

// The first `count` characters of a UTF-8 text.
std::string Leading(const std::string& text, int count) {
  // Counts code points rather than bytes, so a cut cannot leave a broken UTF-8 sequence:
  // "Überblick" cut to 7 gives "Überbli". The count must not be negative, because it is cast to an
  // unsigned size.
  const QString all = QString::fromStdString(text);
  const std::u32string characters = all.toStdU32String();
  if (characters.size() <= static_cast<size_t>(count)) return text;
  return QString::fromStdU32String(characters.substr(0, static_cast<size_t>(count))).toStdString();
}

// The slot of a label tag: 0..15, or the master's for ZN_NONE; none for any other.
std::optional<uint32_t> SlotOf(uint32_t channel) {
  // Keeps a tag from indexing the labels out of range; RenameChannel ignores a tag without a slot.
  if (channel < console::kChannels) return channel;
  if (channel == ZN_NONE) return console::kMasterLabel;
  return std::nullopt;
}

}  // namespace

}  // namespace kd::panels

using kd::panels::ChannelNameLabel;

TModule_KONSOLE_GUI::TModule_KONSOLE_GUI(TModule_KONSOLE& module)
    : TMod_GUI(module, module.hostCallback), console_(module) {
  // Strips are built for as many channels as the module has, but the background, the units and the
  // region name apply to the full console only.
  const bool full = module.ChannelCount() == kd::console::kChannels;
  if (full) LoadBackground(kd::panels::kBackground);
  kd::skin::PlateText& plate = PlateTexts();
  plate.title_box = QRect(668, 262, 58, 100);
  for (const kd::panels::ROW_CAPTION& row : kd::panels::kRowCaptions) {
    plate.captions.push_back(
        {QRect(kd::panels::kCaptionColumn, row.y, kd::panels::kCaptionColumnWidth, 10), row.text});
  }
  plate.captions.push_back({QRect(668, 373, 52, 10), "PRESETS"});
  plate.captions.push_back({QRect(733, 7, 17, 11), "L"});
  plate.captions.push_back({QRect(750, 7, 17, 11), "R"});
  plate.captions.push_back({QRect(724, 212, 48, 11), "MASTER", true});
  for (uint32_t c = 0; c < module.ChannelCount(); ++c) BuildStrip(c);
  BuildMaster();
  if (full) {
    SetUnits(4, 10);
    SetRegionName("RGN_MOD_KONSOLE_16");
  }
  // The labels start with the names that the module already holds. Slots of channels that the
  // module lacks have no label and are passed over.
  for (uint32_t slot = 0; slot < kd::console::kLabelSlots; ++slot) {
    if (labels_[slot]) labels_[slot]->SetCaption(console_.ChannelLabel(slot));
  }
}

TModule_KONSOLE_GUI::~TModule_KONSOLE_GUI() = default;

// Must run once for every channel of the module before the first RefreshTick, which uses the light
// pointers stored here without a check.
void TModule_KONSOLE_GUI::BuildStrip(uint32_t channel) {
  using kd::panels::StripWidget;
  const kd::CoreCallback* host = &Host();
  const int x = kd::panels::kStripLeft + kd::panels::kStripWidth * static_cast<int>(channel);
  for (const kd::panels::STRIP_ROW& row : kd::panels::kStripRows) {
    const QPoint at(x + row.dx, row.y);
    TGUI_Compo* widget = nullptr;
    switch (row.kind) {
      case StripWidget::Knob: {
        auto knob = std::make_unique<TGUI_GPot>(row.strip, host, 0.5f, 8, 64);
        knob->lms = row.lms;
        knob->lds = 0.00005f;
        widget = AddWidget(std::move(knob), at);
        break;
      }
      case StripWidget::Key:
        widget = AddWidget(kd::panels::Toggle(row.strip, host), at);
        break;
      case StripWidget::PanFader: {
        // From corner to corner this is 40 by 12 pixels, the whole width of a strip. The plate's
        // slot is 3 pixels shorter at each end.
        const QRect area(at, at + QPoint(39, 11));
        PlateTexts().slots.push_back({area.adjusted(3, 0, -3, 0)});
        auto pan = std::make_unique<TGUI_GFader>(row.strip, host, area, 0.5f, 0, 22, 0);
        pan->SetHorizontal();
        pan->lms = row.lms;
        widget = AddWidget(std::move(pan), at);
        break;
      }
      case StripWidget::Light: {
        // Channels count from 0 in code and from 1 for the user: channel 0 gets the hint "Ch1
        // signal" or "Ch1 peak".
        auto light = std::make_unique<kd::panels::ChannelLight>(
            row.strip, host, "Ch" + std::to_string(channel + 1) + std::string(row.hint));
        // The panel takes over the widget, and signal_ or peak_ keeps a plain pointer to it for
        // RefreshTick.
        TGUI_GLed* added = AddWidget(std::move(light), at, CO_ALWAYS_REFRESH);
        (row.hint == " signal" ? signal_ : peak_)[channel] = added;
        break;
      }
      case StripWidget::Fader:
        PlateTexts().slots.push_back({kd::panels::FaderArea(at.x())});
        widget = AddWidget(kd::panels::VerticalFader(row.strip, host, at.x()), at);
        break;
    }
    // Lights have no port in the table and stay unbound.
    if (widget && row.port) widget->BindPort(&console_.ChannelPort(channel, *row.port));
  }
  // The channel's number, between its lights and its fader.
  PlateTexts().captions.push_back(
      {QRect(x, 215, kd::panels::kStripWidth, 10), QString::number(channel + 1), true});
  auto label = std::make_unique<ChannelNameLabel>(
      host, channel,
      [this](const ChannelNameLabel& sender, Qt::MouseButton button) { lbl_Mouse_Down(sender, button); });
  labels_[channel] = AddLabel(std::move(label), QPoint(x + 1, kd::panels::kNameTop), true);
}

void TModule_KONSOLE_GUI::BuildMaster() {
  const kd::CoreCallback* host = &Host();
  auto presets = std::make_unique<TGUI_PBox100>(SPIN_GREEN, host, false);
  TGUI_PBox100* box = AddWidget(std::move(presets), QPoint(673, 385), 0);
  // A module without presets still gets the box, only with no port behind it.
  if (console_.presets) box->BindPort(console_.presets.get());

  PlateTexts().slots.push_back({kd::panels::FaderArea(732)});
  AddWidget(kd::panels::VerticalFader("FADERCAP_AMR_42", host, 732), QPoint(732, 225))
      ->BindPort(console_.controlPorts[kd::console::kMasterVolume].get());
  // The master has no channel index, so its label carries ZN_NONE, which SlotOf turns into the
  // master's slot.
  auto label = std::make_unique<ChannelNameLabel>(
      host, ZN_NONE,
      [this](const ChannelNameLabel& sender, Qt::MouseButton button) { lbl_Mouse_Down(sender, button); });
  labels_[kd::console::kMasterLabel] =
      AddLabel(std::move(label), QPoint(kd::panels::kMasterLabelLeft, kd::panels::kNameTop), true);
  AddWidget(kd::panels::Toggle("BTNROW_S20_AFL_18", host), QPoint(733, 180))
      ->BindPort(console_.controlPorts[kd::console::kMasterAfl].get());
  auto left = std::make_unique<TGUI_GVumeter>("VUROW_S24_VERT_156", host, kd::console::kMeterLeds, true);
  auto right = std::make_unique<TGUI_GVumeter>("VUROW_S24_VERT_156", host, kd::console::kMeterLeds, true);
  // Index 0 is the left meter and 1 the right, the same numbers that RefreshTick passes to
  // MeterLit.
  meters_[0] = AddWidget(std::move(left), QPoint(733, 19), CO_CONTROL_POPUP | CO_ALWAYS_REFRESH);
  meters_[1] = AddWidget(std::move(right), QPoint(750, 19), CO_CONTROL_POPUP | CO_ALWAYS_REFRESH);
}

// The name plates go over what the base class paints, and the labels, being child widgets, are
// drawn on top of them. A panel with no background gets no plates.
void TModule_KONSOLE_GUI::paintEvent(QPaintEvent* event) {
  TMod_GUI::paintEvent(event);
  if (BackgroundName().empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kd::panels::kNameStrip);
  for (const TGUI_GLabel* label : labels_) {
    // A plate begins one pixel to the left of its label.
    if (label) painter.drawRoundedRect(kd::panels::NameStrip(label->x() - 1), 2.0, 2.0);
  }
}

// Lights and meters get their new values before the base class runs its own tick. The module's
// channel count must not exceed the number of strips built by the constructor.
void TModule_KONSOLE_GUI::RefreshTick(uint64_t now_ms) {
  for (uint32_t c = 0; c < console_.ChannelCount(); ++c) {
    signal_[c]->SetRequestedLit(console_.SignalLit(c));
    peak_[c]->SetRequestedLit(console_.PeakLit(c));
  }
  for (uint32_t side = 0; side < 2; ++side) meters_[side]->SetLitCount(console_.MeterLit(side));
  TMod_GUI::RefreshTick(now_ms);
}

// The module stores what the label shows, not the name passed in, so the two agree even if the
// label alters the text. The slot must have a label.
void TModule_KONSOLE_GUI::ShowName(uint32_t slot, const std::string& name) {
  labels_[slot]->SetCaption(name);
  console_.SetChannelLabel(slot, labels_[slot]->ShownCaption());
}

// Does nothing in performance mode, for a tag without a slot or for a channel without a label. The
// host fills in the request during the call, and the name changes only if it comes back marked as
// changed.
void TModule_KONSOLE_GUI::RenameChannel(uint32_t channel) {
  if (InPerformanceMode()) return;
  const std::optional<uint32_t> slot = kd::panels::SlotOf(channel);
  if (!slot || !labels_[*slot]) return;
  ITEM_RENAME_PARAMS rename{.kind = "channel", .name = labels_[*slot]->ShownCaption(), .changed = false};
  Host()(kd::CCB_RENAME_DIALOG, rename);
  if (rename.changed) ShowName(*slot, kd::panels::Leading(rename.name, ChannelNameLabel::kLength));
}

void TModule_KONSOLE_GUI::lbl_Mouse_Down(const kd::panels::ChannelNameLabel& sender, Qt::MouseButton) {
  RenameChannel(sender.tag);
}

void TModule_KONSOLE_GUI::On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) {
  // The base class sees the press first; then the global point is translated into the panel's
  // coordinates, in which the name strip is measured.
  TMod_GUI::On_Background_Mouse_Down(button, global);
  bgnd_Mouse_Down(button, mapFromGlobal(global));
}

// Makes the whole strip under the names react, including the gaps between the labels. The rows 404
// to 418 are those of NameStrip.
void TModule_KONSOLE_GUI::bgnd_Mouse_Down(Qt::MouseButton, QPoint at) {
  // The strip under the names.
  if (at.y() < 404 || at.y() >= 419) return;
  const int strips_end =
      kd::panels::kStripLeft + kd::panels::kStripWidth * static_cast<int>(kd::console::kChannels);
  if (at.x() >= kd::panels::kStripLeft && at.x() < strips_end) {
    // At x = 105 this gives (105 - 23) / 40 = 2, the third channel. On a smaller console a hit
    // beyond the last strip finds no label, and RenameChannel ignores it.
    RenameChannel(static_cast<uint32_t>((at.x() - kd::panels::kStripLeft) / kd::panels::kStripWidth));
  } else if (at.x() >= kd::panels::kMasterLabelLeft && at.x() < kd::panels::kMasterLabelLeft + 36) {
    RenameChannel(ZN_NONE);
  }
}

// Brings the module in line with the panel; loading and saving call it first, so that they work
// with the names on display.
void TModule_KONSOLE_GUI::KeepNames() {
  for (uint32_t slot = 0; slot < kd::console::kLabelSlots; ++slot) {
    if (labels_[slot]) console_.SetChannelLabel(slot, labels_[slot]->ShownCaption());
  }
}

int TModule_KONSOLE_GUI::LoadXMLState(const TiXmlElement& element) {
  // If the base state fails to load, the names are not touched.
  if (TMod_GUI::LoadXMLState(element) != 0) return 1;
  // The slots that the settings do not name keep what they show.
  KeepNames();
  const int result = console_.LoadChannelLabels(element);
  // Done before the result is examined, so that panel and module agree after a failed load too.
  // ShowName also writes the shown form back to the module.
  for (uint32_t slot = 0; slot < kd::console::kLabelSlots; ++slot) {
    if (labels_[slot]) ShowName(slot, console_.ChannelLabel(slot));
  }
  if (result == 0) return 0;
  TDELWIN::LogUXError("KONSOLE GUI LOAD XML");
  return 1;
}

// Null means failure, of the base class or of the labels. In the second case the element already
// begun is destroyed, so the caller never gets a state without its names.
std::unique_ptr<TiXmlElement> TModule_KONSOLE_GUI::SaveXMLState() {
  std::unique_ptr<TiXmlElement> element = TMod_GUI::SaveXMLState();
  if (!element) return nullptr;
  KeepNames();
  if (console_.SaveChannelLabels(*element) == 0) return element;
  TDELWIN::LogUXError("KONSOLE GUI SAVE XML");
  return nullptr;
}

namespace kd::panels {

std::span<const PANEL_ROW> ConsolePanelRows() {
  // Static, because the returned span only refers to the rows and must stay valid after the call.
  static const PANEL_ROW rows[] = {PanelRow<TModule_KONSOLE, TModule_KONSOLE_GUI>()};
  return rows;
}

}  // namespace kd::panels
