/*
 * Builds a row of identical columns, each an assign strip, a fader and a value strip, and keeps
 * one column number valid across the label arrays, the fader array and the slots of Map(). A press
 * on a strip, or on the panel in the strip's band, ends in AssignControl for that column.
 * MapControl then binds the port and writes its name and value into the column's labels. From
 * there on RefreshTick rewrites the value of each mapped column while the panel is powered.
 */
#include "gui/panels/wrappers/fader_box.h"

#include <tinyxml.h>

#include <QMouseEvent>
#include <functional>

#include "base/text.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/panels/wrappers/blank_wrappers.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"
#include "modules/vst/vst_module.h"

namespace {

// Both the layout and the hit test in On_Background_Mouse_Down use this pitch, so the two must
// change together.
constexpr int kColumnPitch = 59;
constexpr int kStripTop = 33;  // the LCD strip above the faders, where a press starts an assignment
constexpr int kStripBottom = 55;
constexpr uint32_t kLabelColour = 0x3030FF;  // 0x00BBGGRR

// An assign strip: any press on it starts its slot's assignment instead of the label's own press protocol.
class AssignStrip final : public TGUI_GLabelLED {
 public:
  AssignStrip(const kd::CoreCallback& host, std::function<void()> pressed)
      : TGUI_GLabelLED("< Assign >", &host, kLabelColour, 10), pressed_(std::move(pressed)) {}

 protected:
  void mousePressEvent(QMouseEvent*) override { pressed_(); }
  // Qt sends the second press of a quick pair as a double click, so without this override that
  // press would reach the label's own handler.
  void mouseDoubleClickEvent(QMouseEvent*) override { pressed_(); }
  // The label's own code never saw the press, so the release is kept from it as well.
  void mouseReleaseEvent(QMouseEvent*) override {}

 private:
  std::function<void()> pressed_;
};

std::string Head(const std::string& text, size_t length) { return kd::Utf8Left(text, length); }

std::string ValueText(TModule& module, const TMod_CPORT& port) { return PortValueText(module, port); }

}  // namespace

TModule_FADERS_WRAPPER_GUI::TModule_FADERS_WRAPPER_GUI(TModule& module, const kd::CoreCallback& host,
                                                       uint32_t type)
    : TMappedWrapper_GUI(module, host, "FADERS"), count_(type == 10 ? 6 : 12), start_(type == 10 ? 20 : 40) {
  const bool small = count_ == 6;
  PlateTexts().title_at_right = true;
  for (uint32_t i = 0; i < count_; ++i) {
    // Left edge of column i: with 6 faders column 3 starts at 20 + 59 * 3 = 197, with 12 at 40 +
    // 177 = 217. The second loop repeats the sum, so that plate and widgets line up.
    const int x = start_ + kColumnPitch * static_cast<int>(i);
    PlateTexts().slots.push_back({QRect(x + 20, 70, 17, 115)});
    // Each column's two LCD strips, so that the names and values of neighbouring faders read apart.
    PlateTexts().wells.push_back(QRect(x + 1, kStripTop + 2, kColumnPitch - 3, kStripBottom - kStripTop - 4));
    PlateTexts().wells.push_back(QRect(x + 1, 202, kColumnPitch - 3, 18));
  }
  LoadBackground(small ? "WRAP_FADERS_6_BACK_BMP" : "WRAP_FADERS_12_BACK_BMP");
  SetRegionName(small ? "RGN_WRAP_FADERS_6" : "RGN_WRAP_FADERS_12");
  SetUnits(small ? 2 : 4, 6);

  auto name = std::make_unique<TGUI_GLabel>(module.identity.name, &host, kd::panels::kNameInk, 30);
  name->SetBold(true);
  name->SetOwner(this, &module);
  name_label_ = AddLabel(std::move(name), {24, 10}, true);
  FollowModuleName(*name_label_);
  presets_box_ = AddWidget(std::make_unique<TGUI_PBox100>(SPIN_RED, &host, true), {small ? 307 : 701, 7}, 0);
  if (module.presets)
    presets_box_->BindPort(module.presets.get());
  else
    presets_box_->SetNoPresets(true);

  for (uint32_t i = 0; i < count_; ++i) {
    const int x = start_ + kColumnPitch * static_cast<int>(i);
    // The index is captured by value, so each strip keeps its own column number after the loop has
    // moved on.
    auto assign = std::make_unique<AssignStrip>(host, [this, i] { AssignControl(i); });
    assign->SetFontSize(7);
    // Ten characters of the fixed-pitch face are as wide as the column.
    assign->SetFontName(QStringLiteral("DejaVu Sans Condensed"));
    assign->SetOwner(this, &module);
    assign_labels_[i] = AddLabel(std::move(assign), {x + 4, 40}, false);
    auto value = std::make_unique<TGUI_GLabelLED>("", &host, kLabelColour, 10);
    value->SetFontSize(7);
    value->SetFontName(QStringLiteral("DejaVu Sans Condensed"));
    value->SetOwner(this, &module);
    value_labels_[i] = AddLabel(std::move(value), {x + 4, 206}, false);
    faders_[i] = AddWidget(
        std::make_unique<TGUI_GFader>("FADERCAP_V18_45", &host, QRect(x, 57, 57, 140), 0.0f, 48, 135, 17),
        {x, 57});
    // MapControl uses one slot number for Map() and for the label arrays, so the slots have to be
    // added in column order.
    Map().AddSlot(*faders_[i]);
  }
  // Comes after the loop because the mapping needs the slots and labels made there.
  Map().MapSmallModule();
}

TModule_FADERS_WRAPPER_GUI::~TModule_FADERS_WRAPPER_GUI() = default;

void TModule_FADERS_WRAPPER_GUI::MapControl(uint32_t slot, uint32_t port) {
  // A refused binding leaves the labels as they were. Past this line the port number is used as an
  // index without another check.
  if (!Map().Bind(slot, port)) return;
  const TMod_CPORT& bound = *Module().controlPorts[port];
  // The caption holds the first ten characters; the hint keeps the whole name.
  assign_labels_[slot]->QueueCaption(Head(bound.name, 10));
  assign_labels_[slot]->SetHintText(bound.name);
  assign_labels_[slot]->FlushCaption();
  const std::string text = Head(ValueText(Module(), bound), 10);
  value_labels_[slot]->QueueCaption(text);
  value_labels_[slot]->SetHintText(text);
  value_labels_[slot]->FlushCaption();
}

void TModule_FADERS_WRAPPER_GUI::On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) {
  TMod_GUI::On_Background_Mouse_Down(button, global);
  const QPoint at = mapFromGlobal(global);
  // The left bound is needed because integer division rounds towards zero: a press up to 58 pixels
  // left of the first column would otherwise count as column 0. The right bound keeps the result
  // below count_. In the small box x = 150 gives (150 - 20) / 59 = 2.
  if (at.x() >= start_ && at.x() < start_ + kColumnPitch * static_cast<int>(count_) && at.y() >= kStripTop &&
      at.y() < kStripBottom)
    AssignControl(static_cast<uint32_t>((at.x() - start_) / kColumnPitch));
}

void TModule_FADERS_WRAPPER_GUI::PowerOn() {
  TMod_GUI::PowerOn();
  for (uint32_t i = 0; i < count_; ++i) {
    assign_labels_[i]->Light();
    value_labels_[i]->Light();
  }
}

void TModule_FADERS_WRAPPER_GUI::PowerOff() {
  TMod_GUI::PowerOff();
  for (uint32_t i = 0; i < count_; ++i) {
    assign_labels_[i]->Unlight();
    value_labels_[i]->Unlight();
  }
}

// The slot must be mapped, since its port number goes straight into the port list.
void TModule_FADERS_WRAPPER_GUI::ShowValue(uint32_t slot) {
  std::string text;
  try {
    text = ValueText(Module(), *Module().controlPorts[MappedPort(slot)]);
  } catch (...) {
    // An exception is turned into text here, so that one failing port does not keep the later
    // columns from being refreshed.
    text = "FAILED";
  }
  value_labels_[slot]->SetHintText(text);
  value_labels_[slot]->SetCaption(Head(text, 10));
}

void TModule_FADERS_WRAPPER_GUI::RefreshTick(uint64_t now_ms) {
  TMod_GUI::RefreshTick(now_ms);
  if (!Powered()) return;
  for (uint32_t s = 0; s < count_; ++s) {
    // An unmapped slot reports ZN_NONE, which is no index into the port list.
    if (MappedPort(s) != ZN_NONE) ShowValue(s);
  }
}
