// Which panels each master gets, and the masters as their panels see them.
#include <stdexcept>

#include "gui/panels/masters/master_panel.h"
#include "gui/panels/panel_table.h"
#include "modules/masters/multichannel_masters.h"

namespace kd::panels {
namespace {

// The panels name a side by a flag and the masters by `MasterSide`; the per-side calls below all
// convert here, so the two can't drift apart.
MasterSide SideOf(bool input) { return input ? SIDE_INPUT : SIDE_OUTPUT; }

// Forwards the panel's questions and key presses to one master. It keeps a plain reference and
// owns nothing, so the master must outlive the source and the panel that holds it.
class ChannelMasterSource final : public MasterPanelSource {
 public:
  explicit ChannelMasterSource(TChannelMaster& master) : master_(master) {}

  TMaster& Master() const override { return master_; }
  const kd::MasterCallback& MasterCallback() const override { return master_.MasterRequests(); }
  TMod_CPORT* VolumePort(bool input, uint32_t group) const override {
    const MASTER_LAYOUT& layout = master_.Layout();
    // The master hands out this port by reference and has no way to say "none", so the range is
    // tested first. With 2 groups, group 1 gives a port and group 2 gives null.
    return group < layout.groups ? &master_.VolumePort(SideOf(input), group) : nullptr;
  }
  TMod_CPORT* BalancePort(bool input, uint32_t pair) const override {
    return pair < master_.Layout().groups ? master_.BalancePort(SideOf(input), pair) : nullptr;
  }
  TMod_CPORT* MutePort(bool input, uint32_t channel) const override {
    // Mutes count single channels, unlike volumes and balances, which count groups; the bound is
    // therefore `Channels()` and not `groups`.
    return channel < master_.Channels() ? master_.MutePort(SideOf(input), channel) : nullptr;
  }
  TMod_CPORT* TempoPort() const override { return master_.TempoPort(); }
  TMod_CPORT* TransportPort() const override { return master_.TransportPort(); }
  float MeterLevel(bool input, uint32_t channel) const override {
    return master_.MeterLevel(SideOf(input), channel);
  }
  uint32_t MeterLitCount(bool input, uint32_t channel) const override {
    return master_.MeterLitCount(SideOf(input), channel);
  }
  uint32_t LitLights(bool input) const override { return master_.LitLights(SideOf(input)); }
  bool ChannelLinked(bool input, uint32_t channel) const override {
    // The range test must stay first: a channel past the master's last one reads as unlinked
    // without the master being asked.
    return channel < master_.Channels() && master_.ChannelLinked(SideOf(input), channel);
  }
  void PowerButtonReleased(bool shows_on, bool left_button) override {
    master_.PowerButtonReleased(shows_on, left_button);
  }
  void RewindPressed(bool left_button, bool forced) override { master_.RewindPressed(left_button, forced); }
  void FastForwardPressed(bool left_button, bool forced) override {
    master_.FastForwardPressed(left_button, forced);
  }

 private:
  TChannelMaster& master_;
};

// Builds the panel around a new source, which the panel then owns. The cast is to a reference, so
// a module of another type throws `std::bad_cast` instead of giving null.
template <typename Master, typename Panel>
std::unique_ptr<TMod_GUI> MakeMasterPanel(TModule& module) {
  return std::make_unique<Panel>(std::make_unique<ChannelMasterSource>(dynamic_cast<Master&>(module)));
}

// Takes the type key and the maker from the same `Master`, so a row can't pair a type with a maker
// that casts to another.
template <typename Master, typename Panel>
PANEL_ROW Row() {
  return {typeid(Master), &MakeMasterPanel<Master, Panel>};
}

}  // namespace

// The table is static, so the returned span stays valid after the call.
std::span<const PANEL_ROW> MasterRows() {
  static const PANEL_ROW rows[] = {
      Row<TMaster_STMUSE, TMaster_STMUSE_GUI>(),     Row<TMaster_STCLKFREE, TMaster_STCLKFREE_GUI>(),
      Row<TMaster_QUADMUSE, TMaster_QUADMUSE_GUI>(), Row<TMaster_QUADCLKFREE, TMaster_QUADCLKFREE_GUI>(),
      Row<TMaster_OCTOMUSE, TMaster_OCTOMUSE_GUI>(), Row<TMaster_OCTOCLKFREE, TMaster_OCTOCLKFREE_GUI>(),
      Row<TMaster_16MUSE, TMaster_16MUSE_GUI>(),     Row<TMaster_16CLKFREE, TMaster_16CLKFREE_GUI>(),
      Row<TMaster_32MUSE, TMaster_32MUSE_GUI>(),     Row<TMaster_32CLKFREE, TMaster_32CLKFREE_GUI>(),
  };
  return rows;
}

// Lists the same ten masters as `MasterRows()`. The OCTO, 16 and 32 MUSE masters take the CLKFREE
// input panel of their size, while the ST and QUAD masters each have their own. A shared panel
// still needs one row per master, because the row's type is also what its maker casts to.
std::span<const PANEL_ROW> MasterInputRows() {
  // Masters of one channel count share their input panel.
  static const PANEL_ROW rows[] = {
      Row<TMaster_STMUSE, TMaster_STMUSE_INPUT_GUI>(),
      Row<TMaster_STCLKFREE, TMaster_STCLKFREE_INPUT_GUI>(),
      Row<TMaster_QUADMUSE, TMaster_QUADMUSE_INPUT_GUI>(),
      Row<TMaster_QUADCLKFREE, TMaster_QUADCLKFREE_INPUT_GUI>(),
      Row<TMaster_OCTOMUSE, TMaster_OCTOCLKFREE_INPUT_GUI>(),
      Row<TMaster_OCTOCLKFREE, TMaster_OCTOCLKFREE_INPUT_GUI>(),
      Row<TMaster_16MUSE, TMaster_16CLKFREE_INPUT_GUI>(),
      Row<TMaster_16CLKFREE, TMaster_16CLKFREE_INPUT_GUI>(),
      Row<TMaster_32MUSE, TMaster_32CLKFREE_INPUT_GUI>(),
      Row<TMaster_32CLKFREE, TMaster_32CLKFREE_INPUT_GUI>(),
  };
  return rows;
}

}  // namespace kd::panels
