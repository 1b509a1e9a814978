/*
 * Connects each module's measurements to the lights, meters and labels of its panel. A constructor
 * picks the layout for its module, and the base class builds the widgets from it. At each refresh
 * tick the base calls FetchReadings, which asks the module for current values and hands them to
 * widgets found by their idc. The index arithmetic here must therefore match the row order of the
 * layouts. The router and matrix panels fetch nothing and only translate grid positions into
 * widgets.
 */
#include "gui/panels/control/control_panels.h"

#include "gui/widgets/button.h"
#include "gui/widgets/drag_digits.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/preset_box.h"
#include "modules/control/meters/beat_meters.h"
#include "modules/control/meters/level_meters.h"
#include "modules/control/mixers/vida_mixers.h"

namespace {

// Blue and green are 0x30 and red is 0xFF, which makes a bright red.
constexpr uint32_t kTempoColour = 0x3030FF;  // 0x00BBGGRR
constexpr QPoint kTempoAt{38, 18};
constexpr size_t kPresenceChannels = 8;

}  // namespace

// The layout is built from the parameter, since mixer_ isn't set until the base is complete. The
// panel keeps a reference, so the mixer must outlive its use here.
TModule_CAMOMIXER_GUI::TModule_CAMOMIXER_GUI(TModule_CAMOMIXER& mixer)
    : ControlPanel(mixer, kd::panels::VidaMixerLayout(mixer.GroupCount())), mixer_(mixer) {}

// Knob i, then on two rows knob 16 + i, then light i, then on two rows light 16 + i, from idc 3 on.
size_t TModule_CAMOMIXER_GUI::KnobIdc(uint32_t channel) const {
  // With 32 groups, channel 20 is column 4 on the second row: 3 + 16 + 1 gives idc 20. With one
  // row, channel 5 gives 3 + 10 = 13. There a channel of 16 or more would wrap round to an earlier
  // channel's knob.
  const bool two_rows = mixer_.GroupCount() == 32;
  const uint32_t column = channel % 16;
  return two_rows ? 3 + 4 * column + channel / 16 : 3 + 2 * column;
}

size_t TModule_CAMOMIXER_GUI::LedIdc(uint32_t channel) const {
  const bool two_rows = mixer_.GroupCount() == 32;
  const uint32_t column = channel % 16;
  // The same channels as in KnobIdc give lights 5 + 16 + 1 = 22 and 4 + 10 = 14.
  return two_rows ? 5 + 4 * column + channel / 16 : 4 + 2 * column;
}

void TModule_CAMOMIXER_GUI::FetchReadings() {
  At<TGUI_GLed>(kMasterLed).SetRequestedLit(mixer_.MasterOverLit());
  // A count other than 32 is held to 16, the most that a single row can address: 8 stays 8, while
  // 20 becomes 16.
  const uint32_t shown = mixer_.GroupCount() == 32 ? 32 : std::min(mixer_.GroupCount(), 16u);
  for (uint32_t j = 0; j < shown; ++j) At<TGUI_GLed>(LedIdc(j)).SetRequestedLit(mixer_.GroupOverLit(j));
}

TModule_CAMOGAIN_GUI::TModule_CAMOGAIN_GUI(TModule_CAMOGAIN& gain)
    : ControlPanel(gain, kd::panels::VidaGainLayout()), gain_(gain) {}

void TModule_CAMOGAIN_GUI::FetchReadings() { At<TGUI_GLed>(1).SetRequestedLit(gain_.OverLit()); }

TModule_PHASEMETER_GUI::TModule_PHASEMETER_GUI(TModule_PHASEMETER& meter)
    : ControlPanel(meter, kd::panels::PhaseMeterLayout()), meter_(meter) {}

void TModule_PHASEMETER_GUI::FetchReadings() { At<TGUI_GSmeter>(0).SetLevelLinear(meter_.Correlation()); }

// The reading comes through a function, so one class can serve different meter modules. It is
// called at each tick, so it must not be empty and whatever it refers to must stay valid.
TModule_PEAKMETER_GUI::TModule_PEAKMETER_GUI(TModule& module, std::function<uint32_t()> lit_count)
    : ControlPanel(module, kd::panels::PeakMeterLayout()), lit_count_(std::move(lit_count)) {}

void TModule_PEAKMETER_GUI::FetchReadings() { At<TGUI_GVumeter>(0).SetLitCount(lit_count_()); }

TModule_PRESENCEMETER_GUI::TModule_PRESENCEMETER_GUI(TModule_PRESENCEMETER& meter)
    : ControlPanel(meter, kd::panels::PresenceMeterLayout()), meter_(meter) {}

void TModule_PRESENCEMETER_GUI::FetchReadings() {
  // Each mask is read once before the loop, so all lights of a row show the same reading.
  const uint32_t present = meter_.PresentMask();
  const uint32_t over = meter_.OverMask();
  for (size_t c = 0; c < kPresenceChannels; ++c) {
    At<TGUI_GLed>(c).SetRequestedLit((present >> c) & 1);
    // Bit c belongs to channel c, and the overload lights follow the eight presence lights: a mask
    // of 0x04 lights idc 10.
    At<TGUI_GLed>(kPresenceChannels + c).SetRequestedLit((over >> c) & 1);
  }
}

TModule_BPMMETER_GUI::TModule_BPMMETER_GUI(TModule_BPMMETER& meter)
    : ControlPanel(meter, kd::panels::BpmMeterLayout()), meter_(meter) {
  auto label = std::make_unique<TGUI_GLabelLED>("", &Host(), kTempoColour, 0);
  label->SetFontName(QStringLiteral("DejaVu Sans Mono"));
  label->SetFontSize(12);
  // The cast holds because the label was created as this very class above. The pointer doesn't own
  // it; ownership went to AddLabel.
  tempo_label_ = static_cast<TGUI_GLabelLED*>(AddLabel(std::move(label), kTempoAt, false));
}

void TModule_BPMMETER_GUI::PowerOn() {
  ControlPanel::PowerOn();
  tempo_label_->Light();
}

void TModule_BPMMETER_GUI::PowerOff() {
  ControlPanel::PowerOff();
  tempo_label_->Unlight();
}

void TModule_BPMMETER_GUI::FetchReadings() { At<TGUI_GLed>(0).SetRequestedLit(meter_.BeatSeen()); }

void TModule_BPMMETER_GUI::RefreshTick(uint64_t now_ms) {
  ControlPanel::RefreshTick(now_ms);
  // While the panel is off the base tick still runs, but the tempo text stays as it was.
  if (!Powered()) return;
  tempo_label_->QueueCaption(kd::panels::TempoText(meter_.Tempo()));
  // The base refresh has already run in this tick, so the caption is flushed here.
  tempo_label_->FlushCaption();
}

TModule_BEATMETER_GUI::TModule_BEATMETER_GUI(TModule_BEATMETER& meter)
    : ControlPanel(meter, kd::panels::BeatMeterLayout()), meter_(meter) {}

void TModule_BEATMETER_GUI::FetchReadings() { At<TGUI_GVumeter>(0).SetLevelLinear(meter_.Flash()); }

// The layout receives n as given, while lookups use the held size: 3 becomes 4 and 20 becomes 16.
// rows_ reads grid_size_, so grid_size_ must stay declared before it.
TModule_ROUTER_GUI::TModule_ROUTER_GUI(TModule& module, uint32_t n, bool n_to_n, bool n_to_one)
    : ControlPanel(module, kd::panels::RouterLayout(n, n_to_n, n_to_one)),
      grid_size_(kd::panels::GridSize(n)),
      rows_(n_to_n ? grid_size_ : 1) {}

TGUI_GClickBtnLED& TModule_ROUTER_GUI::GridButton(uint32_t row, uint32_t column) const {
  // Keys run row by row: in a grid of 8, row 2 and column 3 give idc 19. A column past the end
  // would land in the next row.
  return At<TGUI_GClickBtnLED>(row * grid_size_ + column);
}
TGUI_GDragDigit& TModule_ROUTER_GUI::TransitionTimeDisplay() const {
  // The first widget after the grid: idc 64 for 8 x 8, or 8 for a single row of 8. The presets box
  // comes right after it.
  return At<TGUI_GDragDigit>(rows_ * grid_size_);
}
TGUI_PBox100& TModule_ROUTER_GUI::PresetsBox() const { return At<TGUI_PBox100>(rows_ * grid_size_ + 1); }

TModule_MATRIX_GUI::TModule_MATRIX_GUI(TModule& module, uint32_t n, bool n_to_n)
    : ControlPanel(module, kd::panels::MatrixLayout(n, n_to_n)),
      grid_size_(kd::panels::GridSize(n)),
      rows_(n_to_n ? grid_size_ : 1) {}

TGUI_GPotLED& TModule_MATRIX_GUI::GridKnob(uint32_t row, uint32_t column) const {
  return At<TGUI_GPotLED>(row * grid_size_ + column);
}
// There is no time display here, so the presets box directly follows the knobs: idc 16 for 4 x 4.
TGUI_PBox100& TModule_MATRIX_GUI::PresetsBox() const { return At<TGUI_PBox100>(rows_ * grid_size_); }
