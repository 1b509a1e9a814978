#include "gui/panels/panel_table.h"

namespace kd::panels {

// Pending: the rows of the ten masters' output and input panels, once the concrete masters land.
std::span<const PANEL_ROW> MasterRows() { return {}; }
std::span<const PANEL_ROW> MasterInputRows() { return {}; }

}  // namespace kd::panels
