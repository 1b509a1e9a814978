/*
 * Lays out a small panel from one row of a table and runs the window behind its popup button. That
 * window holds either a plug-in's own editor, kept in editor_, or the module's own panel, kept in
 * hosted_. OpenPopup builds the window if there is none and otherwise shows it again; ClosePopup
 * takes everything down, and the destructor relies on it. While the wrapper is powered, its
 * refresh tick also drives the hosted panel.
 */
#include "gui/panels/wrappers/popup_wrapper.h"

#include <tinyxml.h>

#include <QKeyEvent>
#include <algorithm>

#include "base/text.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "framework/presets_port.h"
#include "gui/forms/form.h"
#include "gui/panels/wrappers/blank_wrappers.h"
#include "gui/skin/catalogue.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"
#include "modules/vst/vst_module.h"

namespace {

// One layout. Repeated items have a first position and a pitch, from which Step works out the
// place of item i.
struct Variant {
  uint32_t knobs;
  uint32_t width, height;
  const char* background;
  const char* popup_strip;
  QPoint name;
  int name_length;
  QPoint presets;
  QPoint popup;
  QPoint knob, knob_pitch;
  QPoint label, label_pitch;
  QPoint assign, assign_pitch;
};
// In the order of types 4, 5 and 6. The compact row can leave its knob, label and assign points
// empty, because with no knobs the loop that reads them never runs.
constexpr Variant kVariants[] = {
    {0,
     2,
     1,
     "WRAP_POPUP_COMPACT_BACK_BMP",
     "BTNROW_POPUP_COMPACT",
     {30, 5},
     40,
     {305, 14},
     {30, 20},
     {},
     {},
     {},
     {},
     {},
     {}},
    {4,
     2,
     2,
     "WRAP_POPUP_X4_BACK_BMP",
     "BTNROW_POPUP_X4",
     {44, 9},
     40,
     {304, 6},
     {253, 61},
     {49, 44},
     {43, 0},
     {46, 35},
     {43, 0},
     {254, 47},
     {24, 0}},
    {8,
     4,
     2,
     "WRAP_POPUP_X8_BACK_BMP",
     "BTNROW_POPUP_X8",
     {43, 9},
     80,
     {697, 6},
     {643, 33},
     {48, 39},
     {75, 0},
     {78, 35},
     {75, 0},
     {83, 61},
     {75, 0}},
};

constexpr uint32_t kCaptionColour = 0xF2C12C;  // 0x00BBGGRR
constexpr double kLabelSpacing = -0.5;         // pixels between two letters of a knob's label

// Knob 3 of the x8 layout lands at (48 + 3 * 75, 39) = (273, 39).
QPoint Step(QPoint first, QPoint pitch, uint32_t i) { return first + pitch * static_cast<int>(i); }

}  // namespace

TModule_POPUP_WRAPPER_GUI::TModule_POPUP_WRAPPER_GUI(TModule& module, const kd::CoreCallback& host,
                                                     uint32_t type)
    : TMappedWrapper_GUI(module, host, "POPUP"),
      count_(kVariants[std::clamp<uint32_t>(type, 4, 6) - 4].knobs) {
  // A type outside 4 to 6 takes the nearest row. count_ comes from the same expression, so it
  // always matches this row, and its largest value, 8, is the size of the per-knob arrays.
  const Variant& v = kVariants[std::clamp<uint32_t>(type, 4, 6) - 4];
  // The module's name is the plate's only title: the controls leave no room for the wrapper's own.
  PlateTexts().title = QStringLiteral(" ");
  LoadBackground(v.background);
  SetUnits(v.width, v.height);

  auto name = std::make_unique<TGUI_GLabel>(module.identity.name, &host, kd::panels::kNameInk, v.name_length);
  name->SetBold(true);
  name->SetFontSize(9);
  name->SetOwner(this, &module);
  name_label_ = AddLabel(std::move(name), v.name, true);
  FollowModuleName(*name_label_);
  presets_box_ = AddWidget(std::make_unique<TGUI_PBox100>(SPIN_LBLUE, &host, true), v.presets, 0);
  if (module.presets)
    presets_box_->BindPort(module.presets.get());
  else
    presets_box_->SetNoPresets(true);
  popup_button_ = AddWidget(std::make_unique<TGUI_GClickBtnLCD>(v.popup_strip, &host, false, 2), v.popup);
  popup_button_->latch = true;
  // The handler passes the release on to the button's own Mouse_Up first, then opens the window
  // for the left button only.
  popup_button_->SetMouseUpHandler([this](const MOUSE_INPUT& input) {
    popup_button_->Mouse_Up(input);
    if (input.button == Qt::LeftButton) OpenPopup();
  });

  for (uint32_t i = 0; i < count_; ++i) {
    auto label = std::make_unique<TGUI_GLabelLED>("<Assign>", &host, kCaptionColour, 8);
    label->SetCentered(true, 40);
    label->SetFontSize(7);
    // Eight characters of the fixed-pitch face are wider than the column; the condensed face, set a
    // little tighter, leaves a gap on both sides, also before the EDIT key that ends the last column.
    label->SetFontName(QStringLiteral("DejaVu Sans Condensed"));
    label->SetLetterSpacing(kLabelSpacing);
    label->SetOwner(this, &module);
    knob_labels_[i] = AddLabel(std::move(label), Step(v.label, v.label_pitch, i), false);
    knobs_[i] = AddWidget(std::make_unique<TGUI_GPotLED>("KNOBSTRIP_LED_BLUE6_30", &host, 0.0f, 3, 64),
                          Step(v.knob, v.knob_pitch, i));
    // Slot i of the map has to be knob i, since MapControl uses the slot number for the label
    // array too.
    Map().AddSlot(*knobs_[i]);
    // The strip names count from 1: slot 0 uses "BTNROW_POPUP_ASSIGN1".
    const std::string strip = "BTNROW_POPUP_ASSIGN" + std::to_string(i + 1);
    assign_buttons_[i] = AddWidget(std::make_unique<TGUI_GClickBtnLCD>(strip, &host, false, 2),
                                   Step(v.assign, v.assign_pitch, i));
    assign_buttons_[i]->SetMouseUpHandler([this, i](const MOUSE_INPUT& input) {
      assign_buttons_[i]->Mouse_Up(input);
      AssignControl(i);
    });
  }
  // Only the x4 layout has these captions. On the others captions_ and preset_name_ stay null,
  // which the power and refresh methods test for.
  if (count_ == 4) {
    const std::pair<const char*, QPoint> captions[] = {
        {"PRESET", {219, 35}}, {"-", {256, 35}}, {"ASSIGN", {218, 48}}, {"GUI", {234, 63}}};
    for (size_t c = 0; c < captions_.size(); ++c) {
      auto label =
          std::make_unique<TGUI_GLabelLED>(captions[c].first, &host, kCaptionColour, c == 1 ? 16 : 0);
      label->SetFontSize(7);
      label->SetOwner(this, &module);
      captions_[c] = AddLabel(std::move(label), captions[c].second, false);
    }
    // The second caption, "-" at first, is the line that ShowPresetName overwrites.
    preset_name_ = captions_[1];
  }
  Map().MapSmallModule();
}

TModule_POPUP_WRAPPER_GUI::~TModule_POPUP_WRAPPER_GUI() { ClosePopup(); }

void TModule_POPUP_WRAPPER_GUI::MapControl(uint32_t slot, uint32_t port) {
  // If the binding is refused, the knob's label keeps its text.
  if (!Map().Bind(slot, port)) return;
  const std::string& name = Module().controlPorts[port]->name;
  knob_labels_[slot]->QueueCaption(kd::Utf8Left(name, 8));
  knob_labels_[slot]->SetHintText(name);
  knob_labels_[slot]->FlushCaption();
}

// Tries the plug-in's editor first, then the module's own panel. A window from an earlier call
// skips both branches and is simply shown and raised.
void TModule_POPUP_WRAPPER_GUI::OpenPopup() {
  auto* plugin = dynamic_cast<TModule_VST*>(&Module());
  // A plug-in switched off after a fault shows nothing: neither its editor nor an empty window for it.
  const auto switched_off = [&] {
    if (!plugin || !plugin->Faulted()) return false;
    ClosePopup();
    popup_button_->DrawUnlit();
    return true;
  };
  if (switched_off() || kd::forms::ProgramEnding()) return;
  if (!window_ && plugin && plugin->HasEditor() && CanEmbedEditors()) {
    // The plug-in's own editor: the window's client area is the editor's rectangle, read again once open.
    window_ = std::make_unique<TModule_VST_WGUI_PANEL2>(Host());
    window_->setWindowTitle(QString::fromStdString(Module().identity.name));
    // The stored editor size may be zero or less; the window gets at least one pixel each way.
    window_->resize(std::max(plugin->editorWidth, 1), std::max(plugin->editorHeight, 1));
    editor_ = std::make_unique<VstOpenEditor>(*plugin, *window_);
    // Asked again because opening the editor runs the plug-in's code, which may fault there.
    // ClosePopup then removes the window and editor just made.
    if (switched_off()) return;
    // An absent or empty rectangle leaves the size set before. One from (0, 0) to (400, 300) gives
    // a window of 400 by 300.
    if (const auto rect = editor_->Rect(); rect && rect->right > rect->left && rect->bottom > rect->top)
      window_->resize(rect->right - rect->left, rect->bottom - rect->top);
    kd::forms::CenterOnPointerScreen(*window_);
  }
  if (!window_) {
    // The module's panel pointer normally holds this wrapper. It is emptied for the GetGUI call,
    // what the call leaves there is taken out as the new panel, and the wrapper is put back.
    // Without the swap the new panel and the wrapper would compete for one pointer.
    std::unique_ptr<ModulePanel> wrapper = std::move(Module().panel);
    ModulePanel* own = Module().GetGUI();
    std::unique_ptr<ModulePanel> built = std::move(Module().panel);
    Module().panel = std::move(wrapper);
    auto* panel = dynamic_cast<TMod_GUI*>(own);
    if (!panel) return;  // a module without a panel of its own leaves the window nothing to show
    // Ownership passes from one smart pointer to the other. On the early return above, `built`
    // still owns whatever was made and deletes it.
    built.release();
    hosted_.reset(panel);

    window_ = std::make_unique<TModule_VST_WGUI_PANEL2>(Host());
    window_->setWindowTitle(QString::fromStdString(Module().identity.name));
    window_->setFixedSize(static_cast<int>(Module().identity.ownPanelWidth) * kd::skin::kGridWidth,
                          static_cast<int>(Module().identity.ownPanelHeight) * kd::skin::kGridHeight);
    // The window becomes the Qt parent while hosted_ stays the owner, so the panel must be deleted
    // before the window; otherwise both would delete it.
    hosted_->setParent(window_.get());
    hosted_->move(0, 0);
    hosted_->LoadRegion();
    hosted_->ApplyRegion();
    hosted_->PowerOn();
    // Fills in the panel's contents before it is shown, instead of leaving them to the next tick.
    hosted_->RefreshTick(0);
    // Adds one option and keeps those the panel already has.
    hosted_->SetOptions(hosted_->Options() | PO_NO_FOCUS);
    hosted_->show();
    kd::forms::CenterOnPointerScreen(*window_);
  }
  window_->show();
  window_->raise();
  popup_button_->DrawUnlit();
}

// Does nothing without a window, so it can be called repeatedly. The order matters: the editor was
// opened on this window and the hosted panel is its child, so both go before the window does.
void TModule_POPUP_WRAPPER_GUI::ClosePopup() {
  if (!window_) return;
  // Closed before it goes, so that a window still shown gives the keys back.
  if (window_->isVisible()) window_->close();
  editor_.reset();
  if (hosted_) {
    hosted_->PowerOff();
    hosted_.reset();
  }
  window_.reset();
}

void TModule_POPUP_WRAPPER_GUI::PowerOn() {
  TMod_GUI::PowerOn();
  for (uint32_t i = 0; i < count_; ++i) knob_labels_[i]->Light();
  for (TGUI_GLabel* caption : captions_) {
    if (caption) caption->Light();
  }
}

void TModule_POPUP_WRAPPER_GUI::PowerOff() {
  TMod_GUI::PowerOff();
  for (uint32_t i = 0; i < count_; ++i) knob_labels_[i]->Unlight();
  for (TGUI_GLabel* caption : captions_) {
    if (caption) caption->Unlight();
  }
}

void TModule_POPUP_WRAPPER_GUI::ShowPresetName() {
  const TMod_PRESETS* presets = Module().presets.get();
  // Nothing to write without the caption, or for a module without presets.
  if (!preset_name_ || !presets) return;
  const std::string text = PresetLineText(presets);
  preset_name_->QueueCaption(text);
  preset_name_->FlushCaption();
}

void TModule_POPUP_WRAPPER_GUI::RefreshTick(uint64_t now_ms) {
  TMod_GUI::RefreshTick(now_ms);
  if (!Powered()) return;
  // The hosted panel is not the one the module's panel pointer holds, so its ticks are passed on
  // here, also while the window is hidden.
  if (hosted_) hosted_->RefreshTick(now_ms);
  ShowPresetName();
}
