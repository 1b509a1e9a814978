// A master for the master panels' tests and pictures: real control ports for every volume, balance and mute
// of both sides, a tempo and a transport port, and readouts the test sets by hand (levels, lit lights,
// linked channels), offered to a panel through the panels' view of a master. Key handlers are recorded.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gui/panels/masters/master_panel.h"
#include "support/gui/widget_rig.h"
#include "support/modules/patch_rig.h"

namespace kd::test {

class MasterPanelRig {
 public:
  // `pairs`: the groups are stereo pairs with a balance each.
  MasterPanelRig(uint32_t channels, bool pairs);
  ~MasterPanelRig();

  std::unique_ptr<MasterPanelSource> Source();

  WidgetHost host;
  MasterCallback master_callback{host.callback};
  std::unique_ptr<RigMaster> master;
  std::array<std::vector<std::unique_ptr<PostedPort>>, 2> volumes, balances, mutes;  // by side: 0 output
  std::unique_ptr<PostedPort> tempo, transport;

  std::array<std::array<float, 32>, 2> levels{};  // dB
  std::array<std::array<uint32_t, 32>, 2> lit_counts{};
  std::array<uint32_t, 2> lit_lights{};
  std::array<std::array<bool, 32>, 2> linked{};
  // "power-released on", "rewind left", "forward right forced", ...
  std::vector<std::string> handlers;
};

}  // namespace kd::test
