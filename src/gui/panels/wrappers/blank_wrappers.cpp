/*
 * Builds the two panels that carry little more than a module's name, and chooses the wrapper panel
 * for a type number. Both constructors load a background, set a size in grid units and register
 * the name label to follow the module's name. MakeWrapperPanel is the way in: it passes the
 * module's own host callback to whichever panel it makes.
 */
#include "gui/panels/wrappers/blank_wrappers.h"

#include "framework/module.h"
#include "gui/panels/wrappers/fader_box.h"
#include "gui/panels/wrappers/knob_rack.h"
#include "gui/panels/wrappers/popup_wrapper.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"

TModule_BLANK_WRAPPER_GUI::TModule_BLANK_WRAPPER_GUI(TModule& module, const kd::CoreCallback& host)
    : TMod_GUI(module, host) {
  // The name takes the top line; the wrapper's own title moves to the lower right, beside the presets box.
  PlateTexts().title_at_right = true;
  LoadBackground("WRAP_BLANK_HALF_BACK_BMP");
  SetUnits(2, 2);
  SetRegionName("RGN_WRAP_BLANK");
  auto label = std::make_unique<TGUI_GLabel>(module.identity.name, &host, 0x89804E, 30);
  label->SetMaxLength(66);
  label->SetFontName("DejaVu Sans Condensed");
  label->SetBold(true);
  label->SetOwner(this, &module);
  name_label_ = AddLabel(std::move(label), {37, 4}, true);
  FollowModuleName(*name_label_);
  presets_box_ = AddWidget(std::make_unique<TGUI_PBox100>(SPIN_LBLUE, &host, false), {314, 32}, 0);
  // A module without a preset list still gets the box, switched to its empty state, so
  // presets_box_ is never null and PresetsBox() can return a reference.
  if (module.presets)
    presets_box_->BindPort(module.presets.get());
  else
    presets_box_->SetNoPresets(true);
}

TModule_BLANK_WRAPPER_GUI::~TModule_BLANK_WRAPPER_GUI() = default;

TModule_BLANK_WRAPPER2_GUI::TModule_BLANK_WRAPPER2_GUI(TModule& module, const kd::CoreCallback& host)
    : TMod_GUI(module, host) {
  LoadBackground("WRAP_BLANK_MINI_BACK_BMP");
  SetUnits(1, 1);
  auto label = std::make_unique<TGUI_GLabelLED>(module.identity.name, &host, 0xEBA90E, 22);
  label->SetOwner(this, &module);
  name_label_ = AddLabel(std::move(label), {18, 15}, false);
  FollowModuleName(*name_label_);
}

TModule_BLANK_WRAPPER2_GUI::~TModule_BLANK_WRAPPER2_GUI() = default;

// The label is made in the constructor, so neither power method has to test it for null.
void TModule_BLANK_WRAPPER2_GUI::PowerOn() {
  TMod_GUI::PowerOn();
  name_label_->Light();
}

void TModule_BLANK_WRAPPER2_GUI::PowerOff() {
  TMod_GUI::PowerOff();
  name_label_->Unlight();
}

namespace kd::panels {

// Classes that serve several types are told which one they are: 8 makes a TModule_POTS_WRAPPER_GUI
// that receives 8, while 12 and 13 each have a class of their own. A type such as 3 or 14 gives
// null, which the caller has to expect.
std::unique_ptr<TMod_GUI> MakeWrapperPanel(TModule& module, uint32_t type) {
  switch (type) {
    case 4:
    case 5:
    case 6:
      return std::make_unique<TModule_POPUP_WRAPPER_GUI>(module, module.hostCallback, type);
    case 7:
    case 8:
    case 9:
      return std::make_unique<TModule_POTS_WRAPPER_GUI>(module, module.hostCallback, type);
    case 10:
    case 11:
      return std::make_unique<TModule_FADERS_WRAPPER_GUI>(module, module.hostCallback, type);
    case 12:
      return std::make_unique<TModule_BLANK_WRAPPER_GUI>(module, module.hostCallback);
    case 13:
      return std::make_unique<TModule_BLANK_WRAPPER2_GUI>(module, module.hostCallback);
    default:
      return nullptr;
  }
}

}  // namespace kd::panels
