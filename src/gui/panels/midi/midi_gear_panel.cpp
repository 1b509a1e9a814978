/*
 * Builds the panel of the external MIDI gear and keeps its eight shortcut knobs in step with the
 * module's shortcut ports. A shortcut's choice travels one way: the picker posts a port index to
 * the shortcut port, and a later powered tick sees that the value differs from `targets_` and
 * rebinds the knob and its label. Presets that change those ports take the same path. `targets_`
 * therefore records what the panel shows, not what was last asked for, and only the map and unmap
 * methods change it after construction.
 */
#include "gui/panels/midi/midi_gear_panel.h"

#include <algorithm>
#include <string>
#include <variant>

#include "base/core_requests.h"
#include "base/request_types.h"
#include "framework/control_port.h"
#include "framework/presets_port.h"
#include "gui/panels/control/control_panel.h"
#include "gui/panels/panel_table.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"
#include "modules/control/midi/midi_gear.h"

namespace {

// Blue comes first: 0xF2 blue, 0xC1 green and 0x2C red make a light blue.
constexpr uint32_t kCaptionInk = 0xF2C12C;  // 0x00BBGGRR
constexpr int kShortcutPitch = 75;
constexpr int kLabelLength = 10;

// Steps right by one column per shortcut: from {49, 29}, shortcut 7 lands at x = 49 + 7 * 75 =
// 574, left of the keys and labels at 650.
QPoint Shortcut(QPoint first, uint32_t i) { return first + QPoint(kShortcutPitch * static_cast<int>(i), 0); }

}  // namespace

TModule_EXTMIDIGEAR_GUI::TModule_EXTMIDIGEAR_GUI(TModule_EXTMIDIGEAR& module)
    : TMod_GUI(module, module.hostCallback), gear_(module) {
  // Zero is a valid port index, so the array's zero default would make a shortcut set to port 0
  // look mapped already and its knob would never be bound.
  targets_.fill(ZN_NONE);
  const kd::CoreCallback* host = &Host();
  SetUnits(4, 2);
  SetRegionName("RGN_MOD_EXTMIDIGEAR");
  LoadBackground("MOD_EXTMIDIGEAR_BACK_BMP");
  kd::skin::PlateText& plate = PlateTexts();
  plate.title = QStringLiteral(" ");  // the name label stands in the title's place
  for (const auto& [box, text] :
       {std::pair{QRect(262, 9, 54, 12), "DEVICE"}, std::pair{QRect(394, 9, 56, 12), "CHANNEL"},
        std::pair{QRect(526, 9, 52, 12), "PROGRAM"}})
    plate.captions.push_back({box, QString::fromLatin1(text)});

  auto title = std::make_unique<TGUI_GLabel>(module.identity.name, host, kd::panels::kNameInk, 30);
  title->SetBold(true);
  // A name of the whole 30 characters keeps clear of the device's caption.
  title->SetFontName(QStringLiteral("DejaVu Sans Condensed"));
  title->SetFontSize(9);
  title->SetOwner(this, &module);
  title_ = AddLabel(std::move(title), {50, 8}, true);
  FollowModuleName(*title_);

  struct Spinner {
    uint32_t port, digits;
    QPoint at;
  };
  // The order of the `AddWidget` calls sets the places the header's constants name: spinners 0 to
  // 2, presets box 3, knobs 4 to 11, activity light 12. A widget added in between shifts those
  // after it.
  for (const Spinner& s : {Spinner{GEAR_DEVICE, 2, {318, 6}}, Spinner{GEAR_CHANNEL, 2, {453, 6}},
                           Spinner{GEAR_PROGRAM, 3, {580, 6}}}) {
    AddWidget(std::make_unique<TGUI_SpinDigit>(SPIN_LBLUE, host, s.digits, true), s.at)
        ->BindPort(module.controlPorts[s.port].get());
  }
  AddWidget(std::make_unique<TGUI_PBox100>(SPIN_LBLUE, host, true), {690, 6}, 0)
      ->BindPort(module.presets.get());

  all_notes_off_ = AddFreeButton("BTNROW_ALL_NOTES_OFF", {650, 57});
  // Acts on the press, not the release. The key's own press handling runs for whichever button was
  // used, but only the left one sends.
  all_notes_off_->SetMouseDownHandler([this](const MOUSE_INPUT& input) {
    all_notes_off_->Mouse_Down(input);
    if (input.button == Qt::LeftButton) gear_.SendAllNotesOff();
  });
  for (uint32_t i = 0; i < kShortcuts; ++i) {
    auto label = std::make_unique<TGUI_GLabelLED>("<Assign>", host, kCaptionInk, kLabelLength);
    label->SetCentered(true, 55);
    label->SetFontSize(7);
    label->SetOwner(this, &module);
    labels_[i] = AddLabel(std::move(label), Shortcut({49, 29}, i), false);
    // The knob starts without a port; the first powered tick that finds a target in the shortcut
    // port binds it.
    auto knob = std::make_unique<TGUI_GPotLED>("KNOBSTRIP_LED_BLUE6_30", host, 0.0f, 3, 64);
    knob->lms = 0.005f;
    knob->lds = 0.0001f;
    knobs_[i] = AddWidget(std::move(knob), Shortcut({61, 40}, i));
    assign_[i] = AddFreeButton("BTNROW_POPUP_ASSIGN" + std::to_string(i + 1), Shortcut({96, 57}, i));
    // `i` is captured by value because the handler runs long after the loop has ended.
    assign_[i]->SetMouseUpHandler([this, i](const MOUSE_INPUT& input) {
      assign_[i]->Mouse_Up(input);
      PickShortcutTarget(i);
    });
  }
  auto preset = std::make_unique<TGUI_GLabelLED>("-", host, kCaptionInk, 16);
  preset->SetFontSize(7);
  preset->SetOwner(this, &module);
  preset_label_ = AddLabel(std::move(preset), {650, 29}, false);
  auto activity = std::make_unique<TGUI_GLabelLED>("Activity", host, kCaptionInk, 0);
  activity->SetFontSize(7);
  activity->SetOwner(this, &module);
  activity_label_ = AddLabel(std::move(activity), {650, 43}, false);
  activity_ =
      AddWidget(std::make_unique<TGUI_GLed>("LEDSTRIP_POTLED_30", host), {728, 46}, CO_ALWAYS_REFRESH);
}

// Defined here, where the key class is complete, since destroying `buttons_` needs its full type.
TModule_EXTMIDIGEAR_GUI::~TModule_EXTMIDIGEAR_GUI() = default;

// `buttons_` owns the key although the panel is its Qt parent. Members are destroyed before the
// base class, so a key has left the parent's child list by the time Qt deletes the children. The
// returned pointer survives growth of the vector, which moves only the owning pointers.
TGUI_GClickBtnLCD* TModule_EXTMIDIGEAR_GUI::AddFreeButton(std::string_view strip, QPoint at) {
  auto button = std::make_unique<TGUI_GClickBtnLCD>(strip, &Host(), false, 2);
  button->setParent(this);
  button->move(at);
  button->SetOwner(this, &Module());
  button->SetOptions(CO_CONTROL_POPUP);
  buttons_.push_back(std::move(button));
  return buttons_.back().get();
}

void TModule_EXTMIDIGEAR_GUI::PickShortcutTarget(uint32_t shortcut) {
  if (shortcut >= kShortcuts) return;
  const PickedEntry picked = Host()(kd::CCB_PICK_OWN_PORT, &Module());
  const auto* chosen = std::get_if<TMod_CPORT*>(&picked);
  // A picker result that holds no port, or a null one, leaves the shortcut as it was.
  if (!chosen || !*chosen) return;
  const auto& ports = Module().controlPorts;
  const auto found =
      std::find_if(ports.begin(), ports.end(), [&](const auto& port) { return port.get() == *chosen; });
  const auto k = static_cast<uint32_t>(found - ports.begin());
  // Searches all eight shortcuts, so choosing the port this shortcut already shows also ends in
  // the message.
  if (std::find(targets_.begin(), targets_.end(), k) != targets_.end()) {
    MESSAGE_BOX_PARAMS box;
    box.Flags = MBF_OK | MBF_ICON_INFORMATION;
    box.Text = "This control port is already mapped!";
    box.Caption = "Control already mapped";
    Host()(kd::CCB_NOTIFY, box);
    return;
  }
  TMod_CPORT& target = *ports[GEAR_SHORTCUT_FIRST + shortcut];
  // Only the shortcut port is written here; the knob and label follow when `RefreshTick` reads the
  // new value back.
  target.Post(kPostNow, ControlValue::FromUInt(k));
}

// Changes the display only and posts nothing. An index out of range returns before `targets_` is
// touched, so the old mapping stays on show.
void TModule_EXTMIDIGEAR_GUI::MapShortcut(uint32_t shortcut, uint32_t port) {
  if (shortcut >= kShortcuts || port >= Module().controlPorts.size()) return;
  TMod_CPORT& target = *Module().controlPorts[port];
  knobs_[shortcut]->BindPort(&target);
  targets_[shortcut] = port;
  // The label has room for 10 characters, so a port named "Channel Volume" would read "Channel
  // Vo"; the hint carries the whole name.
  labels_[shortcut]->QueueCaption(target.name.substr(0, kLabelLength));
  labels_[shortcut]->SetHintText(target.name);
  labels_[shortcut]->FlushCaption();
}

// Undoes each step of `MapShortcut` and brings back the caption the label was built with.
void TModule_EXTMIDIGEAR_GUI::UnmapShortcut(uint32_t shortcut) {
  if (shortcut >= kShortcuts) return;
  knobs_[shortcut]->BindPort(nullptr);
  targets_[shortcut] = ZN_NONE;
  labels_[shortcut]->QueueCaption("<Assign>");
  labels_[shortcut]->SetHintText("");
  labels_[shortcut]->FlushCaption();
}

void TModule_EXTMIDIGEAR_GUI::RefreshTick(uint64_t now_ms) {
  activity_->SetRequestedLit(gear_.Activity());
  TMod_GUI::RefreshTick(now_ms);
  // The activity light is updated above this test, but the preset line and shortcuts wait for
  // power. Changes made meanwhile aren't lost, as the ports hold them until the next powered tick.
  if (!Powered()) return;
  preset_label_->QueueCaption(PresetLineText(Module().presets.get()));
  preset_label_->FlushCaption();
  for (uint32_t i = 0; i < kShortcuts; ++i) {
    const uint32_t v = Module().controlPorts[GEAR_SHORTCUT_FIRST + i]->Value().AsUInt();
    // Skips rebinding and relabelling while nothing changed. If the port goes from 3 to 5, one
    // tick maps 5 and the next finds both equal.
    if (v == targets_[i]) continue;
    // A value that names no port is tried again at every tick.
    if (v == ZN_NONE) {
      UnmapShortcut(i);
    } else {
      MapShortcut(i, v);
    }
  }
}

// The assign keys and ALL NOTES OFF are outside the widget list, so they are switched here one by
// one, along with the labels that light.
void TModule_EXTMIDIGEAR_GUI::PowerOn() {
  TMod_GUI::PowerOn();
  for (uint32_t i = 0; i < kShortcuts; ++i) {
    labels_[i]->Light();
    assign_[i]->PowerOn();
  }
  preset_label_->Light();
  activity_label_->Light();
  all_notes_off_->PowerOn();
}

// Mirrors `PowerOn`: a label or key added to one must be added to the other, or it keeps its old
// state when the power changes.
void TModule_EXTMIDIGEAR_GUI::PowerOff() {
  TMod_GUI::PowerOff();
  for (uint32_t i = 0; i < kShortcuts; ++i) {
    labels_[i]->Unlight();
    assign_[i]->PowerOff();
  }
  preset_label_->Unlight();
  activity_label_->Unlight();
  all_notes_off_->PowerOff();
}

namespace kd::panels {
std::span<const PANEL_ROW> MidiPanelRows() {
  static const PANEL_ROW kRows[] = {PanelRow<TModule_EXTMIDIGEAR, TModule_EXTMIDIGEAR_GUI>()};
  return kRows;
}
}  // namespace kd::panels
