// What the reader and the writer of live files ask of the window that opens and saves them: the reports
// (boxes, texts on the monitors, the status line, the progress bar), the patch bay's boxes, the wrappers,
// the screens and the panels' places, and the control focus. The main window implements it; everything
// runs on the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/request_types.h"

class TModule;

// A position in the patch bay.
struct PATCH_POINT {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PATCH_POINT&, const PATCH_POINT&) = default;
};

// A monitor's size in grid cells.
struct MONITOR_GRID {
  uint32_t columns = 0;
  uint32_t rows = 0;
};

// Where one panel sits on a monitor.
struct PANEL_PLACE {
  const TModule* module = nullptr;
  bool input_panel = false;  // the master's input panel
  uint32_t screen = 0;
  uint32_t x = 0;  // grid cells
  uint32_t y = 0;
};

// A monitor in use as the file stores it.
struct MONITOR_LAYOUT {
  MONITOR_GRID size;
  uint8_t screens = 0;  // bit k: virtual screen k exists
  uint32_t active = 0;
  std::vector<PANEL_PLACE> panels;
};

class LiveFileHost {
 public:
  virtual ~LiveFileHost() = default;

  // Reports.
  virtual void ShowMessageBox(MESSAGE_BOX_PARAMS& box) = 0;
  virtual void ShowMessageOnAllMonitors(std::string_view text) = 0;
  virtual void SetStatusText(std::string_view text) = 0;
  virtual void SetProgress(uint32_t position) = 0;  // 0 to 100

  // The patch bay: no repaint while frozen.
  virtual void FreezePatchBay(bool frozen) = 0;
  virtual PATCH_POINT NextCascadePosition() = 0;
  // False when the box could not be added.
  virtual bool AddPatchObject(TModule& module, PATCH_POINT at) = 0;
  // None when the bay holds no box of the module.
  virtual std::optional<PATCH_POINT> PatchObjectPosition(const TModule& module) const = 0;

  // Gives the module its wrapper from the stored wrapper id ("0" to "13", empty for none chosen).
  virtual void ChooseWrapper(TModule& module, std::string_view stored_id) = 0;
  // The id under which the file keeps the module's wrapper; the window's table knows it. Without one the
  // type is written as it stands.
  virtual std::string WrapperId(const TModule& module) const;

  // Screens and panels. A monitor that is not in use answers none.
  virtual std::optional<MONITOR_GRID> MonitorInUse(uint32_t monitor) const = 0;
  virtual void CreateScreen(uint32_t monitor, uint32_t screen) = 0;
  virtual void SwitchToScreen(uint32_t monitor, uint32_t screen) = 0;
  virtual void PlacePanel(TModule& module, bool input_panel, const GUI_PLACE& place) = 0;
  // Places the master's panels where they go without a file's places.
  virtual void ShowMasterPanels() = 0;
  // The monitors in use with their panels; none when the window keeps no places (the file's are kept).
  virtual std::optional<std::vector<MONITOR_LAYOUT>> PanelLayout() const = 0;

  // Null releases the focus.
  virtual void FocusModule(TModule* module) = 0;

  // The document's life: the matching engine made and the document pre-connected (non-zero when it is
  // not), disconnected again, and closed completely (modules, boxes, panels and all).
  virtual int PreConnectDocument() = 0;
  virtual void DisconnectDocument() = 0;
  virtual void CloseDocument() = 0;
};
