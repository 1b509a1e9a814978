/*
 * Builds the one-shot sampler's panel and keeps its status line current. The constructor places
 * the widgets, sets how the keys behave and then binds them to the module's ports, so that
 * playing, looping and the knobs work through ports alone. Loading is the exception: the eject key
 * calls the module directly. At each tick the panel lets the module collect what was released and
 * passes on a changed caption.
 */
#include "gui/panels/sampler/sampler_panel.h"

#include <functional>
#include <utility>

#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/preset_box.h"
#include "modules/control/sampler/one_shot_sampler.h"

namespace {

constexpr uint32_t kStatusColour = 0xEBA90E;  // 0x00BBGGRR, a light blue
constexpr int kStatusLength = 30;
// Starting at x = 88, the line ends at 386.
constexpr int kStatusWidth = 298;  // to the plate's right edge

// The eject key: draws itself pressed and released, and hands the click to the module.
class EjectButton final : public TGUI_GClickBtn {
 public:
  EjectButton(const kd::CoreCallback* host, std::function<void()> click)
      : TGUI_GClickBtn("BTNROW_A20_EJECT_DS_20", host, false, 2), click_(std::move(click)) {
    SetHint(QStringLiteral("Load sample..."));
    SetHintShown(true);
  }

  void Mouse_Up(const MOUSE_INPUT& input) override {
    // click_ must hold a callable, as calling an empty std::function throws. Other buttons get
    // only the base class's handling.
    if (input.button == Qt::LeftButton) click_();
    TGUI_GClickBtn::Mouse_Up(input);
  }

 private:
  std::function<void()> click_;
};

// A key whose hint is its own name rather than the value it sends.
class NamedKey final : public TGUI_GClickBtnLED {
 public:
  NamedKey(std::string_view strip, const kd::CoreCallback* host, bool refresh)
      : TGUI_GClickBtnLED(strip, host, refresh, 2) {}
  void BindPortNamed(TMod_CPORT* port, const QString& name) {
    BindPort(port);
    // Set after the bind, so that the name stands whatever hint binding leaves.
    SetHint(name);
  }
};

std::unique_ptr<NamedKey> Key(std::string_view strip, const kd::CoreCallback* host, bool refresh) {
  return std::make_unique<NamedKey>(strip, host, refresh);
}

std::unique_ptr<TGUI_GPot> Knob(const kd::CoreCallback* host, float initial, float lms, float lds) {
  auto knob = std::make_unique<TGUI_GPot>("KNOBSTRIP_BM_20", host, initial, 7, 64);
  knob->lms = lms;
  knob->lds = lds;
  return knob;
}

}  // namespace

TModule_OSMTS1_GUI::TModule_OSMTS1_GUI(TModule_OSMTS1& module)
    : TMod_GUI(module, module.hostCallback), sampler_(module) {
  SetUnits(2, 2);
  SetRegionName("RGN_MOD_ROVUDUZ_MTS1");
  LoadBackground("MOD_ROVUDUZ-MTS1_BACK_BMP");
  const kd::CoreCallback* host = &Host();

  auto* presets = AddWidget(std::make_unique<TGUI_PBox100>(1, host, false), {33, 12}, 0);
  // The callback may capture this because the panel owns the key. Locked() is asked at each click,
  // not once at construction.
  eject_ = std::make_unique<EjectButton>(host, [this] { sampler_.LoadSample(Locked()); });
  // The key bypasses AddWidget, so its parent, owner and place are set by hand. The unique_ptr
  // deletes it before the base class is destroyed, which takes it off the parent's list of
  // children and avoids a second delete.
  eject_->setParent(this);
  eject_->SetOwner(this, &module);
  eject_->SetOptions(CO_CONTROL_POPUP);
  eject_->move(36, 49);
  auto* play = AddWidget(Key("BTNROW_A20_PLAY_DS_21", host, false), {63, 48});
  auto* stop = AddWidget(Key("BTNROW_A20_STOP_DS_21", host, false), {93, 48});
  // The members have the base type; the local pointers keep NamedKey, which BindPortNamed needs.
  play_ = play;
  stop_ = stop;
  auto* loop = AddWidget(Key("BTNROW_A20_LOOP_DS_21", host, true), {123, 48});
  volume_ = AddWidget(Knob(host, 0.7037f, 0.005f, 0.00005f), {167, 48});
  auto* pitch = AddWidget(Knob(host, 0.0999991f, 0.005f, 0.00001f), {218, 48});
  auto* offset = AddWidget(Knob(host, 0.0f, 0.01f, 0.00001f), {270, 48});
  // Empty until the module is powered: the status line shows only then.
  auto status = std::make_unique<TGUI_GLabelLED>("", host, kStatusColour, kStatusLength);
  status->SetCentered(false, 0);
  status_ = AddLabel(std::move(status), {88, 17}, false);
  // The label is made with an empty text, so only its height is taken from the size hint.
  status_->resize(kStatusWidth, status_->sizeHint().height());
  // caption_ stays empty here, so the first tick queues any non-empty caption once more.
  status_->QueueCaption(module.Caption());

  kd::skin::PlateText& plate = PlateTexts();
  plate.title_box = {304, 44, 84, 34};
  for (const auto& [knob, caption] : {std::pair{volume_, "Volume"}, {pitch, "Pitch"}, {offset, "Offset"}}) {
    // Read after AddWidget has placed the knob. A knob at x = 167 that is 31 wide has its center
    // at 182, so its 44-wide caption box starts at 160. QRect's bottom() is the last row inside,
    // so adding 1 gives the row just below.
    const QRect at = knob->geometry();
    plate.captions.push_back(
        {QRect(at.center().x() - 22, at.bottom() + 1, 44, 10), QString::fromUtf8(caption)});
  }

  play_->trigger = stop_->trigger = true;
  // Both keys share one port, so these values alone tell them apart; they are set before the port
  // is bound.
  play_->on_value = kd::ControlValue::FromUInt(1);
  stop_->on_value = kd::ControlValue::FromUInt(0);
  loop->toggle = true;
  presets->BindPort(module.presets.get());
  volume_->BindPort(module.controlPorts[MTS_VOLUME].get());
  pitch->BindPort(module.controlPorts[MTS_PITCH].get());
  offset->BindPort(module.controlPorts[MTS_START_OFFSET].get());
  play->BindPortNamed(module.controlPorts[MTS_PLAY_STATUS].get(), QStringLiteral("Play"));
  stop->BindPortNamed(module.controlPorts[MTS_PLAY_STATUS].get(), QStringLiteral("Stop"));
  loop->BindPortNamed(module.controlPorts[MTS_LOOP].get(), QStringLiteral("Loop"));
}

TModule_OSMTS1_GUI::~TModule_OSMTS1_GUI() = default;

void TModule_OSMTS1_GUI::PowerOn() {
  TMod_GUI::PowerOn();
  status_->Light();
}

void TModule_OSMTS1_GUI::PowerOff() {
  TMod_GUI::PowerOff();
  // RefreshTick does not check for power, so a tick that comes while the line is dark still
  // updates its caption.
  status_->Unlight();
}

void TModule_OSMTS1_GUI::RefreshTick(uint64_t now_ms) {
  TMod_GUI::RefreshTick(now_ms);
  // The tickets the audio thread let go of are given back here, and the caption is the module's.
  sampler_.CollectReleased();
  std::string caption = sampler_.Caption();
  // Only a changed caption is queued, and it is moved into caption_ after the label has been given
  // it.
  if (caption != caption_) {
    status_->QueueCaption(caption);
    caption_ = std::move(caption);
  }
  // Flushed at every tick, changed or not, which also covers the caption queued by the
  // constructor.
  status_->FlushCaption();
}

namespace kd::panels {
std::span<const PANEL_ROW> SamplerPanelRows() {
  // Static because the returned span only points at the rows and owns nothing.
  static const PANEL_ROW rows[] = {PanelRow<TModule_OSMTS1, TModule_OSMTS1_GUI>()};
  return rows;
}
}  // namespace kd::panels
