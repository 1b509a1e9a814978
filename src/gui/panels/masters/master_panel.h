// The panels of the master modules: the output panels (`TMas_GUI`, which the master also tells when an
// external source drives its clock) and the input panels (plain panels). All of them are one implementation
// over a table of widget rows: power switch and light, connection lights, running lights, volume and
// balance knobs, faders, mutes, meters, transport keys, tempo controls, the presets box and the all-channel
// keys. A row's place in its table is the widget's "idc".
//
// A panel binds its widgets to its master's ports and polls the master's readouts (levels, lit lights,
// connected channels) at its refresh tick; it holds nothing the sound needs. GUI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/requests.h"
#include "gui/panels/panel.h"

class TMaster;
class TGUI_GClickBtn;

// The master as its panels see it: the ports they bind, the readouts they poll and the keys' handlers.
// `input` chooses the sound-card input side; groups are channels, or stereo pairs on masters with balances.
class MasterPanelSource {
 public:
  virtual ~MasterPanelSource() = default;
  virtual TMaster& Master() const = 0;
  virtual const kd::MasterCallback& MasterCallback() const = 0;

  virtual TMod_CPORT* VolumePort(bool input, uint32_t group) const = 0;
  virtual TMod_CPORT* BalancePort(bool input, uint32_t pair) const = 0;  // null without balances
  virtual TMod_CPORT* MutePort(bool input, uint32_t channel) const = 0;  // null without mutes
  virtual TMod_CPORT* TempoPort() const = 0;                             // null without a clock
  virtual TMod_CPORT* TransportPort() const = 0;

  // Readouts, written by the audio thread: a channel's last level in dB, its three-light count, the lit
  // running lights of a side (bit i: light i), and whether a channel was linked at the last connect.
  virtual float MeterLevel(bool input, uint32_t channel) const = 0;
  virtual uint32_t MeterLitCount(bool input, uint32_t channel) const = 0;
  virtual uint32_t LitLights(bool input) const = 0;
  virtual bool ChannelLinked(bool input, uint32_t channel) const = 0;

  // The power switch was released showing `shows_on`; the clock's step keys were pressed.
  virtual void PowerButtonReleased(bool shows_on, bool left_button) = 0;
  virtual void RewindPressed(bool left_button, bool forced) = 0;
  virtual void FastForwardPressed(bool left_button, bool forced) = 0;
};

namespace kd::panels {

enum class MasterWidget : uint8_t {
  Led,
  Knob,
  Button,     // a plain key
  LedButton,  // dark and inert while unpowered
  RepeatKey,  // steps its port while held
  Meter,
  Fader,
  PresetsBox,
  SpinDigit,
  DragDigit,
};

// What a widget does on a master panel.
enum class MasterRole : uint8_t {
  PowerLight,
  PowerSwitch,
  MonoLight,     // lit when not both channels of the pair are linked
  StereoLight,   // lit when both are
  ChannelLight,  // lit when its channel is linked
  RunningLight,  // follows the side's lit lights
  Volume,
  Balance,
  Mute,
  Meter,        // levels in dB
  ThreeLights,  // a three-light count
  Reset,        // transport keys: lit while the transport holds their value
  Stop,
  Play,
  Rewind,  // the clock's step keys
  Forward,
  TempoDown,
  TempoUp,
  Tempo,
  Presets,
  MaxAll,
  MinAll,
  MuteAll,
};

struct MASTER_WIDGET_ROW {
  MasterWidget kind;
  MasterRole role;
  uint32_t index = 0;  // the channel, group or light
  std::string_view strip;
  QPoint at;
  float initial = 1.0f;  // knobs and faders
  float lds = 0.00002f;  // knobs
  QRect area;            // faders: their rectangle; the cap sits `cap_offset` from its left edge
  int cap_offset = 0;
  uint32_t leds = 11;  // meters
  bool vertical = false;
  bool timer = false;  // buttons: port refresh pauses after a press
  std::string_view caption = {};
};

struct MASTER_PANEL_LAYOUT {
  std::string_view background;
  std::string_view region;
  uint32_t width = 4, height = 2;
  bool input = false;  // the sound-card input side
  std::vector<MASTER_WIDGET_ROW> rows;
  std::vector<skin::Caption> captions;  // what the plate prints under, over or beside the controls
  std::vector<QRect> slots;             // fader slots
  QRect title_box;                      // where the title goes; empty: the plate's own place
};

// The layouts, by panel.
const MASTER_PANEL_LAYOUT& StMuseLayout();
const MASTER_PANEL_LAYOUT& StClockFreeLayout();
const MASTER_PANEL_LAYOUT& QuadMuseLayout();
const MASTER_PANEL_LAYOUT& QuadClockFreeLayout();
const MASTER_PANEL_LAYOUT& OctoMuseLayout();
const MASTER_PANEL_LAYOUT& OctoClockFreeLayout();
const MASTER_PANEL_LAYOUT& SixteenMuseLayout();
const MASTER_PANEL_LAYOUT& SixteenClockFreeLayout();
const MASTER_PANEL_LAYOUT& ThirtyTwoMuseLayout();
const MASTER_PANEL_LAYOUT& ThirtyTwoClockFreeLayout();
const MASTER_PANEL_LAYOUT& StMuseInputLayout();
const MASTER_PANEL_LAYOUT& StClockFreeInputLayout();
const MASTER_PANEL_LAYOUT& QuadMuseInputLayout();
const MASTER_PANEL_LAYOUT& QuadClockFreeInputLayout();
const MASTER_PANEL_LAYOUT& OctoClockFreeInputLayout();
const MASTER_PANEL_LAYOUT& SixteenClockFreeInputLayout();
const MASTER_PANEL_LAYOUT& ThirtyTwoClockFreeInputLayout();

// The widgets of a master panel and what they do, for either base.
class MasterPanelWidgets {
 public:
  struct Placed {
    const MASTER_WIDGET_ROW* row;
    TGUI_Compo* widget;
  };

  const std::vector<Placed>& All() const { return placed_; }
  // The first widget of a role (and index), or null.
  TGUI_Compo* Find(MasterRole role, uint32_t index = 0) const;

 private:
  template <typename Base>
  friend class MasterPanel;
  std::vector<Placed> placed_;
};

// The one implementation of every master panel, on the output base (`TMas_GUI`) or the plain one.
template <typename Base>
class MasterPanel : public Base {
 public:
  MasterPanel(std::unique_ptr<MasterPanelSource> source, const MASTER_PANEL_LAYOUT& layout);
  ~MasterPanel() override;

  void PowerOn() override;
  void PowerOff() override;
  void RefreshTick(uint64_t now_ms) override;

  const MasterPanelWidgets& Parts() const { return parts_; }
  const MasterPanelSource& Source() const { return *source_; }

 protected:
  // Locks the tempo group while a MIDI clock drives the clock, and the transport keys while an outside
  // source drives the clock and MIDI control input runs the transport.
  void LockForSync(bool midi_clock_in, bool midi_timecode_in, bool midi_control_in);

 private:
  void Build();
  void Bind(const MASTER_WIDGET_ROW& row, TGUI_Compo& widget);
  void ActOnAll(MasterRole role, const MOUSE_INPUT& input, TGUI_GClickBtn& key);
  void SetLights(bool powered);

  std::unique_ptr<MasterPanelSource> source_;
  const MASTER_PANEL_LAYOUT& layout_;
  MasterPanelWidgets parts_;
};

}  // namespace kd::panels

// The base of the output panels of the masters.
class TMas_GUI : public TMod_GUI {
 public:
  TMas_GUI(TMaster& master, const kd::MasterCallback& master_callback, const kd::CoreCallback& host);
  // The document's external synchronisation; nothing in the base.
  virtual void SetSyncLocks(bool midi_clock_in, bool midi_timecode_in, bool midi_control_in);

  const kd::MasterCallback& masterCallback;
};

namespace kd::panels {
template <>
MasterPanel<TMas_GUI>::MasterPanel(std::unique_ptr<MasterPanelSource> source,
                                   const MASTER_PANEL_LAYOUT& layout);
template <>
MasterPanel<TMod_GUI>::MasterPanel(std::unique_ptr<MasterPanelSource> source,
                                   const MASTER_PANEL_LAYOUT& layout);
extern template class MasterPanel<TMas_GUI>;
extern template class MasterPanel<TMod_GUI>;

// Output panels: a master panel on the output base that passes the sync locks on.
class MasterOutputPanel : public MasterPanel<TMas_GUI> {
 public:
  using MasterPanel<TMas_GUI>::MasterPanel;
  void SetSyncLocks(bool midi_clock_in, bool midi_timecode_in, bool midi_control_in) override {
    LockForSync(midi_clock_in, midi_timecode_in, midi_control_in);
  }
};
// Input panels: plain panels.
class MasterInputPanel : public MasterPanel<TMod_GUI> {
 public:
  using MasterPanel<TMod_GUI>::MasterPanel;
};
}  // namespace kd::panels

#define KD_MASTER_PANEL(name, base, layout)                                                         \
  class name final : public kd::panels::base {                                                      \
   public:                                                                                          \
    explicit name(std::unique_ptr<MasterPanelSource> source) : base(std::move(source), layout()) {} \
  }

KD_MASTER_PANEL(TMaster_STMUSE_GUI, MasterOutputPanel, kd::panels::StMuseLayout);
KD_MASTER_PANEL(TMaster_STCLKFREE_GUI, MasterOutputPanel, kd::panels::StClockFreeLayout);
KD_MASTER_PANEL(TMaster_QUADMUSE_GUI, MasterOutputPanel, kd::panels::QuadMuseLayout);
KD_MASTER_PANEL(TMaster_QUADCLKFREE_GUI, MasterOutputPanel, kd::panels::QuadClockFreeLayout);
KD_MASTER_PANEL(TMaster_OCTOMUSE_GUI, MasterOutputPanel, kd::panels::OctoMuseLayout);
KD_MASTER_PANEL(TMaster_OCTOCLKFREE_GUI, MasterOutputPanel, kd::panels::OctoClockFreeLayout);
KD_MASTER_PANEL(TMaster_16MUSE_GUI, MasterOutputPanel, kd::panels::SixteenMuseLayout);
KD_MASTER_PANEL(TMaster_16CLKFREE_GUI, MasterOutputPanel, kd::panels::SixteenClockFreeLayout);
KD_MASTER_PANEL(TMaster_32MUSE_GUI, MasterOutputPanel, kd::panels::ThirtyTwoMuseLayout);
KD_MASTER_PANEL(TMaster_32CLKFREE_GUI, MasterOutputPanel, kd::panels::ThirtyTwoClockFreeLayout);
KD_MASTER_PANEL(TMaster_STMUSE_INPUT_GUI, MasterInputPanel, kd::panels::StMuseInputLayout);
KD_MASTER_PANEL(TMaster_STCLKFREE_INPUT_GUI, MasterInputPanel, kd::panels::StClockFreeInputLayout);
KD_MASTER_PANEL(TMaster_QUADMUSE_INPUT_GUI, MasterInputPanel, kd::panels::QuadMuseInputLayout);
KD_MASTER_PANEL(TMaster_QUADCLKFREE_INPUT_GUI, MasterInputPanel, kd::panels::QuadClockFreeInputLayout);
KD_MASTER_PANEL(TMaster_OCTOCLKFREE_INPUT_GUI, MasterInputPanel, kd::panels::OctoClockFreeInputLayout);
KD_MASTER_PANEL(TMaster_16CLKFREE_INPUT_GUI, MasterInputPanel, kd::panels::SixteenClockFreeInputLayout);
KD_MASTER_PANEL(TMaster_32CLKFREE_INPUT_GUI, MasterInputPanel, kd::panels::ThirtyTwoClockFreeInputLayout);

#undef KD_MASTER_PANEL
