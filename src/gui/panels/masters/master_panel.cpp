/*
 * Turns a master's layout into a working panel: each row becomes a widget, is placed in list
 * order, and is then bound to a port of the source or given a mouse handler. The source supplies
 * ports, link states, levels and light masks, and takes the power, rewind and forward presses.
 * Power changes set lights and latches before the base class acts, while the periodic tick feeds
 * meters and running lights. The list of placed widgets, pairing each row with its widget, is what
 * binding, lights, ticks and locks all walk through.
 */
#include "gui/panels/masters/master_panel.h"

#include <stdexcept>

#include "framework/control_port.h"
#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"
#include "modules/masters/master.h"

namespace kd::panels {
namespace {

// The power switch: a toggle of its own that the master's power state, not a port, sets.
class PowerSwitch final : public TGUI_GClickBtn {
 public:
  PowerSwitch(std::string_view strip, const CoreCallback* host) : TGUI_GClickBtn(strip, host, false, 2) {
    toggle = true;
    SetHint("Power");
    SetHintShown(true);
  }
  // Writes the shown state directly, so lighting the switch from PowerOn does not count as a press
  // and posts nothing.
  void ShowOn() {
    shown_ = on_value;
    Refresh();
  }
};

// Stop and play: a press while lit does nothing, and after power-on stop draws itself from the transport
// whatever the transport holds.
class TransportKey final : public TGUI_GClickBtn {
 public:
  TransportKey(std::string_view strip, const CoreCallback* host, uint32_t value)
      : TGUI_GClickBtn(strip, host, false, 2) {
    trigger = true;
    on_value = ControlValue::FromUInt(value);
  }
  // Stop's own value is 0, so a face that already held 0 could pass for up to date. ZN_NONE stands
  // for no transport state, which makes the next refresh draw the key.
  void ForgetShown() { shown_ = ControlValue::FromUInt(ZN_NONE); }
};

// The tempo keys never follow the port: their faces are the press alone.
class TempoKey final : public TGUI_GClickBtnRetrig {
 public:
  TempoKey(std::string_view strip, const CoreCallback* host, float step_by)
      : TGUI_GClickBtnRetrig(strip, host, 2, 500, 250, 75, 25) {
    step = ControlValue::FromFloat(step_by);
  }
  // Left empty on purpose of the port binding: both tempo keys are bound to the tempo port, and
  // its value must not change their faces.
  void Refresh() override {}
};

bool IsTransport(MasterRole role) {
  return role == MasterRole::Reset || role == MasterRole::Stop || role == MasterRole::Play ||
         role == MasterRole::Rewind || role == MasterRole::Forward;
}
bool IsTempo(MasterRole role) {
  return role == MasterRole::TempoDown || role == MasterRole::TempoUp || role == MasterRole::Tempo;
}

// MakeWidget asks only for reset, stop and play, so the default stands for stop.
uint32_t TransportValue(MasterRole role) {
  switch (role) {
    case MasterRole::Reset:
      return 2;
    case MasterRole::Play:
      return 1;
    default:
      return 0;
  }
}

// The caller owns the result. Bind and RefreshTick later cast widgets by their role without a
// check, so a role has to stay paired with the kind used for it in the layouts.
std::unique_ptr<TGUI_Compo> MakeWidget(const MASTER_WIDGET_ROW& row, const CoreCallback* host) {
  switch (row.kind) {
    case MasterWidget::Led:
      return std::make_unique<TGUI_GLed>(row.strip, host);
    case MasterWidget::Knob: {
      auto knob = std::make_unique<TGUI_GPot>(row.strip, host, row.initial, 6, 63);
      knob->lms = 0.005f;
      knob->lds = row.lds;
      return knob;
    }
    case MasterWidget::Button:
      // Rewind and forward match neither test and become plain buttons; their action comes from
      // the handler set in Bind.
      if (row.role == MasterRole::PowerSwitch) return std::make_unique<PowerSwitch>(row.strip, host);
      if (row.role == MasterRole::Reset || row.role == MasterRole::Stop || row.role == MasterRole::Play)
        return std::make_unique<TransportKey>(row.strip, host, TransportValue(row.role));
      return std::make_unique<TGUI_GClickBtn>(row.strip, host, row.timer, 2);
    case MasterWidget::LedButton: {
      auto key = std::make_unique<TGUI_GClickBtnLED>(row.strip, host, row.timer, 2);
      // Only the mute keys hold their state. MAX ALL and MIN ALL are momentary, since they post a
      // limit and have no state to show.
      key->toggle = row.role == MasterRole::Mute || row.role == MasterRole::MuteAll;
      return key;
    }
    case MasterWidget::RepeatKey:
      return std::make_unique<TempoKey>(row.strip, host, row.role == MasterRole::TempoDown ? -1.0f : 1.0f);
    case MasterWidget::Meter:
      return std::make_unique<TGUI_GVumeter>(row.strip, host, row.leds, row.vertical);
    case MasterWidget::Fader:
      return std::make_unique<TGUI_GFader>(row.strip, host, row.area, row.initial, 37, 112, row.cap_offset);
    case MasterWidget::PresetsBox:
      return std::make_unique<TGUI_PBox100>(SPIN_LBLUE, host, true);
    case MasterWidget::SpinDigit: {
      auto tempo = std::make_unique<TGUI_SpinDigit>(SPIN_LBLUE, host, 3, true);
      tempo->modifier_step = 0.01f;
      return tempo;
    }
    case MasterWidget::DragDigit: {
      auto tempo = std::make_unique<TGUI_GDragDigit>(row.strip, host, 12, 1, 0, 3, 0, 0, 0);
      tempo->sds = 0.1f;
      return tempo;
    }
  }
  // Reached only when the kind matches no case. The switch has no default, so a compiler can warn
  // about a kind that was added but not handled.
  throw std::logic_error("unknown master widget");
}

uint32_t OptionsOf(const MASTER_WIDGET_ROW& row) {
  switch (row.role) {
    case MasterRole::PowerLight:
    case MasterRole::PowerSwitch:
    case MasterRole::MonoLight:
    case MasterRole::StereoLight:
    case MasterRole::ChannelLight:
    case MasterRole::MaxAll:
    case MasterRole::MinAll:
    case MasterRole::MuteAll:
    case MasterRole::Presets:  // the box offers its own presets popup
      return 0;
    case MasterRole::RunningLight:
      return CO_ALWAYS_REFRESH;
    case MasterRole::Meter:
    case MasterRole::ThreeLights:
      return CO_CONTROL_POPUP | CO_ALWAYS_REFRESH;
    case MasterRole::TempoDown:
    case MasterRole::TempoUp:
      return 0;
    default:
      return CO_CONTROL_POPUP;
  }
}

}  // namespace

// Returns the first match, or null where the layout has no such row. Callers put the result
// through dynamic_cast, which passes null on, and then test it.
TGUI_Compo* MasterPanelWidgets::Find(MasterRole role, uint32_t index) const {
  for (const Placed& placed : placed_) {
    if (placed.row->role == role && placed.row->index == index) return placed.widget;
  }
  return nullptr;
}

template <>
MasterPanel<TMas_GUI>::MasterPanel(std::unique_ptr<MasterPanelSource> source,
                                   const MASTER_PANEL_LAYOUT& layout)
    : TMas_GUI(source->Master(), source->MasterCallback(), source->Master().hostCallback),
      source_(std::move(source)),
      layout_(layout) {
  // The base class is initialised before the members, so it reads `source` before the pointer is
  // moved into source_. The two bases take different arguments, which is why this constructor is
  // specialised for each.
  Build();
}

template <>
MasterPanel<TMod_GUI>::MasterPanel(std::unique_ptr<MasterPanelSource> source,
                                   const MASTER_PANEL_LAYOUT& layout)
    : TMod_GUI(source->Master(), source->Master().hostCallback), source_(std::move(source)), layout_(layout) {
  Build();
}

template <typename Base>
MasterPanel<Base>::~MasterPanel() = default;

template <typename Base>
void MasterPanel<Base>::Build() {
  this->LoadBackground(layout_.background);
  skin::PlateText& plate = this->PlateTexts();
  plate.captions = layout_.captions;
  for (const QRect& slot : layout_.slots) plate.slots.push_back({slot});
  plate.title_box = layout_.title_box;
  const CoreCallback* host = &this->Host();
  // Widgets are added strictly in row order, which gives them their places. The stored pointers
  // refer to the rows in place, so the list must not change after this.
  for (const MASTER_WIDGET_ROW& row : layout_.rows) {
    TGUI_Compo* widget = this->AddWidget(MakeWidget(row, host), row.at, OptionsOf(row));
    // For digits at (361, 48) the display starts at (360, 47), while its right and bottom edges
    // stay with the widget.
    parts_.placed_.push_back({&row, widget});
    // The drag digits are bare glyphs: the plate gives them their display, a pixel around them, for the
    // tempo keys stand a pixel beside the digits and the caption just above them.
    if (row.kind == MasterWidget::DragDigit) plate.wells.push_back(widget->geometry().adjusted(-1, -1, 0, 0));
  }
  this->SetUnits(layout_.width, layout_.height);
  this->SetRegionName(layout_.region);
  // Binding waits until all widgets are placed and the size and region name are set; LoadRegion
  // comes last because it takes the name set above.
  for (const MasterPanelWidgets::Placed& placed : parts_.placed_) Bind(*placed.row, *placed.widget);
  this->LoadRegion();
}

template <typename Base>
void MasterPanel<Base>::Bind(const MASTER_WIDGET_ROW& row, TGUI_Compo& widget) {
  // The same roles serve both sides of a master; this flag tells the source which side's channel
  // is meant.
  const bool input = layout_.input;
  TMod_CPORT* port = nullptr;
  switch (row.role) {
    case MasterRole::Volume:
      port = source_->VolumePort(input, row.index);
      break;
    case MasterRole::Balance:
      port = source_->BalancePort(input, row.index);
      break;
    case MasterRole::Mute:
      port = source_->MutePort(input, row.index);
      break;
    case MasterRole::Reset:
    case MasterRole::Stop:
    case MasterRole::Play:
      port = source_->TransportPort();
      break;
    case MasterRole::TempoDown:
    case MasterRole::TempoUp:
    case MasterRole::Tempo:
      port = source_->TempoPort();
      break;
    case MasterRole::Presets:
      // The module keeps ownership of its presets. Without any, the box is told so and stays
      // unbound.
      if (this->Module().presets)
        port = this->Module().presets.get();
      else
        static_cast<TGUI_PBox100&>(widget).SetNoPresets(true);
      break;
    case MasterRole::PowerSwitch:
      widget.SetMouseUpHandler([this, &widget](const MOUSE_INPUT& event) {
        // The button handles the release first, so Shown() gives the state after it.
        widget.Mouse_Up(event);
        source_->PowerButtonReleased(static_cast<TGUI_GClickBtn&>(widget).Shown().IsOn(),
                                     event.button == Qt::LeftButton);
      });
      break;
    case MasterRole::Rewind:
    case MasterRole::Forward:
      widget.SetMouseDownHandler(
          [this, &widget, rewind = row.role == MasterRole::Rewind](const MOUSE_INPUT& event) {
            const bool left = event.button == Qt::LeftButton;
            // Read before Mouse_Down handles the press, so the source learns the state from before
            // it. Presses of other buttons are passed on too, with `left` false.
            const bool forced = static_cast<TGUI_GClickBtn&>(widget).Forced();
            rewind ? source_->RewindPressed(left, forced) : source_->FastForwardPressed(left, forced);
            widget.Mouse_Down(event);
          });
      break;
    case MasterRole::MaxAll:
    case MasterRole::MinAll:
    case MasterRole::MuteAll:
      widget.SetMouseDownHandler([this, &widget, role = row.role](const MOUSE_INPUT& event) {
        ActOnAll(role, event, static_cast<TGUI_GClickBtn&>(widget));
      });
      break;
    default:
      break;
  }
  // The source may have no port for a row; the widget then stays unbound, and ActOnAll skips it.
  if (port) widget.BindPort(port);
}

template <typename Base>
void MasterPanel<Base>::ActOnAll(MasterRole role, const MOUSE_INPUT& input, TGUI_GClickBtn& key) {
  // Runs first so that MUTE ALL has already toggled: the key.Shown() posted below is the new
  // state, and every linked channel takes it whatever its own mute was.
  key.Mouse_Down(input);
  if (!this->Powered() || input.button != Qt::LeftButton) return;
  for (const MasterPanelWidgets::Placed& placed : parts_.placed_) {
    const MASTER_WIDGET_ROW& row = *placed.row;
    const bool target =
        role == MasterRole::MuteAll ? row.role == MasterRole::Mute : row.role == MasterRole::Volume;
    TMod_CPORT* port = placed.widget->BoundPort();
    // With only channels 0 and 1 linked, MAX ALL raises two volumes and leaves the others as they
    // were.
    if (!target || !port || !source_->ChannelLinked(layout_.input, row.index)) continue;
    switch (role) {
      case MasterRole::MaxAll:
        port->Post(kPostNow, port->UserUpper());
        break;
      case MasterRole::MinAll:
        port->Post(kPostNow, port->UserLower());
        break;
      default:
        port->Post(kPostNow, key.Shown());
        break;
    }
  }
}

template <typename Base>
void MasterPanel<Base>::SetLights(bool powered) {
  const bool input = layout_.input;
  // Counts the first two channels, giving 0 to 2. Two light STEREO and turn MONO off; any other
  // count does the reverse, so an output with nothing linked shows MONO.
  const uint32_t linked =
      (source_->ChannelLinked(input, 0) ? 1u : 0u) + (source_->ChannelLinked(input, 1) ? 1u : 0u);
  for (const MasterPanelWidgets::Placed& placed : parts_.placed_) {
    auto* light = dynamic_cast<TGUI_GLed*>(placed.widget);
    if (!light) continue;
    switch (placed.row->role) {
      case MasterRole::PowerLight:
        light->SetRequestedLit(powered);
        break;
      case MasterRole::MonoLight:
      case MasterRole::StereoLight:
        // The input side keeps what it showed while nothing comes in.
        if (powered && (!input || linked > 0))
          light->SetRequestedLit((placed.row->role == MasterRole::StereoLight) == (linked == 2));
        break;
      case MasterRole::ChannelLight:
        // Nothing is requested at power-off, so channel lights, like MONO and STEREO, keep their
        // last request.
        if (powered) light->SetRequestedLit(source_->ChannelLinked(input, placed.row->index));
        break;
      case MasterRole::RunningLight:
        if (!powered) light->SetRequestedLit(false);
        break;
      default:
        break;
    }
  }
}

template <typename Base>
void MasterPanel<Base>::PowerOn() {
  // A repeated call changes nothing, so the latches and stop's face are not reset while the panel
  // runs.
  if (this->Powered()) return;
  if (auto* power = dynamic_cast<PowerSwitch*>(parts_.Find(MasterRole::PowerSwitch))) power->ShowOn();
  SetLights(true);
  for (MasterRole role : {MasterRole::Stop, MasterRole::Play}) {
    if (auto* key = dynamic_cast<TransportKey*>(parts_.Find(role))) key->latch = true;
  }
  // Has to come before Base::PowerOn, so that stop's old face is already forgotten when the base
  // class powers the panel.
  if (auto* stop = dynamic_cast<TransportKey*>(parts_.Find(MasterRole::Stop))) stop->ForgetShown();
  Base::PowerOn();
}

template <typename Base>
void MasterPanel<Base>::PowerOff() {
  if (!this->Powered()) return;
  if (auto* power = dynamic_cast<PowerSwitch*>(parts_.Find(MasterRole::PowerSwitch))) power->DrawUnlit();
  SetLights(false);
  for (MasterRole role : {MasterRole::Stop, MasterRole::Play}) {
    if (auto* key = dynamic_cast<TransportKey*>(parts_.Find(role))) {
      // The latch is released before the key is drawn dark.
      key->latch = false;
      key->DrawUnlit();
    }
  }
  Base::PowerOff();
}

template <typename Base>
void MasterPanel<Base>::RefreshTick(uint64_t now_ms) {
  const bool input = layout_.input;
  // One bit per light: a mask of 5 lights indexes 0 and 2. Indexes of 32 or more count as dark,
  // since shifting a 32-bit value that far is undefined.
  const uint32_t lights = source_->LitLights(input);
  for (const MasterPanelWidgets::Placed& placed : parts_.placed_) {
    const MASTER_WIDGET_ROW& row = *placed.row;
    switch (row.role) {
      case MasterRole::Meter:
        // Meters of channels that are not linked keep what they showed.
        if (source_->ChannelLinked(input, row.index))
          static_cast<TGUI_GVumeter*>(placed.widget)->SetLevelDb(source_->MeterLevel(input, row.index));
        break;
      case MasterRole::ThreeLights:
        if (source_->ChannelLinked(input, row.index))
          static_cast<TGUI_GVumeter*>(placed.widget)->SetLitCount(source_->MeterLitCount(input, row.index));
        break;
      case MasterRole::RunningLight:
        static_cast<TGUI_GLed*>(placed.widget)->SetRequestedLit(row.index < 32 && (lights >> row.index) & 1u);
        break;
      default:
        break;
    }
  }
  // Called last so that the levels and lights set above are in place for this same tick.
  Base::RefreshTick(now_ms);
}

template <typename Base>
void MasterPanel<Base>::LockForSync(bool midi_clock_in, bool midi_timecode_in, bool midi_control_in) {
  // Clock alone locks the tempo but not the transport. Timecode with control locks the transport
  // and leaves the tempo free. Each call sets both groups again, so dropping a sync source unlocks
  // them.
  const bool transport_driven = (midi_clock_in || midi_timecode_in) && midi_control_in;
  for (const MasterPanelWidgets::Placed& placed : parts_.placed_) {
    const MasterRole role = placed.row->role;
    if (!IsTempo(role) && !IsTransport(role)) continue;
    const bool lock = IsTempo(role) ? midi_clock_in : transport_driven;
    lock ? placed.widget->Lock() : placed.widget->Unlock();
  }
}

// The member templates are defined in this file, so these lines supply the code for both bases. A
// third base would need its own line here and its own constructor above.
template class MasterPanel<TMas_GUI>;
template class MasterPanel<TMod_GUI>;

}  // namespace kd::panels

TMas_GUI::TMas_GUI(TMaster& master, const kd::MasterCallback& master_callback, const kd::CoreCallback& host)
    : TMod_GUI(master, host), masterCallback(master_callback) {
  // A starting size only: MasterPanel::Build sets the units again from its layout.
  SetUnits(4, 2);
}

void TMas_GUI::SetSyncLocks(bool, bool, bool) {}
