/*
 * Ties one panel column to the port it controls. Assign turns the user's pick into a word and
 * posts it to the Target port; Follow finds that this word differs from shown_ and has Show
 * resolve it, bind the control and write the names. Clear undoes that, and runs when the target's
 * module is being destroyed. Assign leaves the labels alone, since what the column shows is
 * derived from the Target port.
 */
#include "gui/panels/remotes/remote_target.h"

#include <QString>

#include "base/core_requests.h"
#include "base/request_types.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "gui/widgets/label.h"
#include "gui/widgets/lcd.h"
#include "gui/widgets/widget.h"
#include "modules/control/remotes/target_word.h"
#include "modules/vst/vst_module.h"

namespace kd::panels {

namespace {

constexpr uint32_t kNoTarget = remote::kNoTarget;
constexpr const char* kProgramName = "Korvanda";
constexpr std::string_view kPleaseSelect = "Please select\r\na target";
// This prompt is split over two labels: kPlease goes to the caption, kSelectTarget to the value
// label.
constexpr std::string_view kPlease = "Please,";
constexpr std::string_view kSelectTarget = "select a target";

// The first `count` characters of a text.
std::string Left(std::string_view text, int count) {
  // Cuts by QString's UTF-16 units, not by bytes, so a two-byte UTF-8 letter is not split; a
  // shorter text comes back whole.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).left(count).toStdString();
}

}  // namespace

// The two flags are resetOnDestroy and followRenames, in the order of TARGET_STYLE; kLfoTargets
// differs only in the first.
const TARGET_STYLE kKnobTargets{PICK_CONTROL_PORTS | PICK_PRESETS_PORT, TargetTexts::ModuleAndPort,
                                kPleaseSelect, false, true};
const TARGET_STYLE kLfoTargets{PICK_CONTROL_PORTS | PICK_PRESETS_PORT, TargetTexts::ModuleAndPort,
                               kPleaseSelect, true, true};
const TARGET_STYLE kFaderTargets{PICK_CONTROL_PORTS | PICK_PRESETS_PORT | PICK_GLOBAL_PORTS,
                                 TargetTexts::PortOnly,
                                 "< Assign >",
                                 false,
                                 true,
                                 ValueLine::PortValue,
                                 10,
                                 ""};
// Renames are not followed: a PortOnly caption holds no module name that could go stale.
const TARGET_STYLE kPadTargets{PICK_CONTROL_PORTS | PICK_PRESETS_PORT | PICK_GLOBAL_PORTS,
                               TargetTexts::PortOnly, "< Assign >", true, false};
const TARGET_STYLE kDisplayTargets{PICK_CONTROL_PORTS | PICK_PRESETS_PORT,
                                   TargetTexts::PortAndModule,
                                   kPlease,
                                   false,
                                   true,
                                   ValueLine::PortValue,
                                   18,
                                   kSelectTarget};
const TARGET_STYLE kPresetsTargets{
    PICK_PRESETS_PORT, TargetTexts::ModuleOnly, kPlease, false, true, ValueLine::PresetName, 40,
    kSelectTarget};

// A port without a module goes under the program's name. With PortOnly, "Filter Cutoff" gives the
// caption "Filter Cut" (10 characters) and keeps the full name as hint.
TARGET_TEXTS TargetTextsOf(TargetTexts texts, const TModule* module, const TMod_CPORT& port) {
  const std::string name = module ? module->identity.name : kProgramName;
  switch (texts) {
    case TargetTexts::PortOnly:
      return {Left(port.name, 10), port.name};
    case TargetTexts::PortAndModule: {
      const std::string both = port.name + " - " + name;
      return {Left(both, 26), both};
    }
    case TargetTexts::ModuleOnly:
      return {Left(name, 43), name};
    case TargetTexts::ModuleAndPort:
    default:
      return {Left(name, 17) + "\r\n" + Left(port.name, 17), name + " : " + port.name};
  }
}

RemoteTarget::RemoteTarget(TMod_GUI& panel, TMod_CPORT& target_port, const TARGET_STYLE& style, Binder bind,
                           TGUI_GLabel& label, TGUI_GLabel* value_label, TGUI_GLCD* lcd)
    : panel_(panel),
      target_port_(target_port),
      style_(style),
      bind_(std::move(bind)),
      label_(label),
      value_label_(value_label),
      lcd_(lcd) {
  // Calls the binder with null, so the column's control and labels must exist before the column
  // does.
  Clear();
}

void RemoteTarget::Assign(const std::function<void(uint32_t word)>& before_post) {
  const CoreCallback& host = panel_.Host();
  const PickedEntry picked = host(CCB_PICK_PORT, uint32_t{style_.mask}, uint32_t{style_.mask});
  const TMod_CPORT* port = nullptr;
  if (const auto* control = std::get_if<TMod_CPORT*>(&picked)) port = *control;
  if (const auto* presets = std::get_if<TMod_PRESETS*>(&picked)) port = *presets;
  // A pick that holds neither kind of port, or a null one, leaves the Target port as it was.
  if (!port) return;
  uint32_t word = kNoTarget;
  if (style_.texts == TargetTexts::ModuleOnly) {
    // The module's whole id: a packed word has room for only its lower half.
    const TModule* owner = host(CCB_FIND_MODULE_BY_PORT, *port);
    if (!owner) return;
    word = owner->identity.uniqueId;
  } else {
    word = remote::WordOfPort(host, *port);
    // Posting kNoTarget would unassign the column, so a port that has no word is dropped here.
    if (word == kNoTarget) return;
  }
  if (before_post) before_post(word);
  target_port_.Post(kPostNow, ControlValue::FromUInt(word));
}

// Show runs first, so the second line already reads the new target. Without a target there is
// nothing to read, and Clear has written the placeholder.
void RemoteTarget::Follow() {
  const uint32_t word = target_port_.Value().AsUInt();
  if (word != shown_) Show(word);
  if (!value_label_ || !shown_port_) return;
  std::string text;
  try {
    text = ValueText();
  } catch (...) {
    // An exception from the value's text ends here instead of escaping the tick; the next tick
    // tries again.
    text = "FAILED";
  }
  value_label_->SetHintText(text);
  value_label_->SetCaption(Left(text, style_.valueLength));
}

std::string RemoteTarget::ValueText() const {
  if (!shown_port_) return {};
  if (style_.value == ValueLine::PresetName) {
    const auto* presets = target_module_ ? target_module_->presets.get() : nullptr;
    const PRESET_SLOT* slot = presets ? presets->Slot(presets->Value().AsUInt()) : nullptr;
    // A slot awaiting deletion counts as no preset and gives "-", while a slot without a name
    // gives an empty line.
    if (!slot || (slot->kind.load() & PRESET_DELETION_REQUESTED)) return "-";
    return slot->name.value_or("");
  }
  // The module supplies the text of its own ports; its presets port and ports without a module
  // format their value themselves.
  if (target_module_ && shown_port_ != target_module_->presets.get())
    return PortValueText(*target_module_, *shown_port_);
  return shown_port_->Text(shown_port_->Value());
}

void RemoteTarget::Show(uint32_t word) {
  if (word == kNoTarget) return Clear();
  const CoreCallback& host = panel_.Host();
  remote::ResolvedTarget resolved;
  if (style_.texts == TargetTexts::ModuleOnly) {
    // A bare module id; a module that is gone, or has no presets, is no target.
    TModule* module = host(CCB_FIND_MODULE_BY_UID, ModuleUid{word});
    // Clear sets shown_ to kNoTarget, so the word in the Target port still differs and the lookup
    // is repeated at each tick until the module answers.
    if (!module || !module->presets) return Clear();
    resolved = {module, module->presets.get()};
  } else {
    resolved = remote::ResolveTarget(host, word);
  }
  // Nothing answers the word (yet): the column keeps what it shows and tries again at the next tick.
  if (!resolved.port) return;
  target_module_ = resolved.module;
  shown_port_ = resolved.port;
  if (bind_) bind_(resolved.port);
  const TARGET_TEXTS texts = TargetTextsOf(style_.texts, resolved.module, *resolved.port);
  label_.QueueCaption(texts.caption);
  SetHint(texts.hint);
  label_.FlushCaption();
  // Set last, so that a word counts as shown only once its target is bound and named; the early
  // returns leave Follow to retry.
  shown_ = word;
}

void RemoteTarget::Clear() {
  // The control lets go of the port before the pointers below are dropped; on MODULE_DESTROYING
  // this must happen while the port still exists.
  if (bind_) bind_(nullptr);
  label_.SetCaption(style_.none);
  // The faders show the port's value under it instead of a hint.
  const bool valued = style_.texts == TargetTexts::PortOnly && style_.value != ValueLine::None;
  SetHint(valued ? std::string_view() : style_.none);
  if (value_label_) {
    value_label_->SetCaption(style_.noneValue);
    value_label_->SetHintText(style_.noneValue);
  }
  shown_port_ = nullptr;
  shown_ = kNoTarget;
  target_module_ = nullptr;
}

void RemoteTarget::SetHint(std::string_view hint) {
  label_.SetHintText(hint);
  if (!lcd_) return;
  lcd_->SetHint(QString::fromUtf8(hint.data(), static_cast<qsizetype>(hint.size())));
  // An empty hint also turns the LCD's hint off.
  lcd_->SetHintShown(!hint.empty());
}

void RemoteTarget::OnModuleEvent(ModuleEvent event, TModule& module) {
  // A target without a module leaves target_module_ null, so no event matches it.
  if (&module != target_module_) return;
  if (event == MODULE_DESTROYING) {
    // Without this reset the Target port keeps its word, and Follow goes on trying to resolve it.
    if (style_.resetOnDestroy) target_port_.Post(kPostNow, ControlValue::FromUInt(kNoTarget));
    Clear();
  } else if (event == MODULE_RENAMED && style_.followRenames) {
    const uint32_t word = shown_;
    // Forgetting the word first makes Follow retry if Show cannot resolve it now.
    shown_ = kNoTarget;
    Show(word);
  }
}

}  // namespace kd::panels
