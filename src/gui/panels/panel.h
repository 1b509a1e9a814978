// The base of every module panel: a plate of whole screen-grid cells (197 x 42 pixels each), rectangular or
// shaped, that carries the module's widgets and labels. It owns its widgets in creation order (a widget's
// index there is its "idc" in saved documents), passes power, lock, performance mode and the refresh tick on
// to them, reads and writes the panel's "modgui-config" element, and turns presses on its plate into the
// host's focus and panel-popup requests.
//
// A panel shows what the module's ports and readouts hold and never holds what the sound needs, so the
// module may destroy it at any moment. GUI thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "base/module_events.h"
#include "base/requests.h"
#include "framework/module_panel.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"
#include "gui/widgets/widget.h"

class TModule;
class TMod_PRESETS;

// Bits of `TMod_GUI::Options`.
enum PanelOption : uint32_t {
  PO_CONFIGURE_ITEM = 0x1,  // the panel popup offers the module's configuration
  PO_NO_FOCUS = 0x2,        // presses neither focus the module nor open the panel popup
};

namespace kd::panels {
// The ink of the name labels on the dark plates, 0x00BBGGRR.
inline constexpr uint32_t kNameInk = 0xEAE3DF;
}  // namespace kd::panels

class TMod_GUI : public QWidget, public ModulePanel {
 public:
  TMod_GUI(TModule& module, const kd::CoreCallback& host);
  ~TMod_GUI() override;

  void PowerOn() override;
  void PowerOff() override;
  virtual void Lock();
  virtual void Unlock();
  void EnterPerformanceMode() override;
  void ExitPerformanceMode() override;
  void RefreshTick(uint64_t now_ms) override;
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;
  // Builds the outline from the region name at the panel's present size; once the size is final.
  virtual void LoadRegion();
  // Gives the window its outline (each time the screen places it); nothing without one.
  virtual void ApplyRegion();

  TModule& Module() const { return module_; }
  const kd::CoreCallback& Host() const { return host_; }
  const std::vector<std::unique_ptr<TGUI_Compo>>& Widgets() const { return widgets_; }
  const std::string& BackgroundName() const { return background_name_; }
  const std::string& RegionName() const { return region_name_; }
  const QRegion& Region() const { return region_; }
  uint32_t WidthUnits() const { return width_units_; }
  uint32_t HeightUnits() const { return height_units_; }
  uint32_t Options() const { return options_; }
  // Also set by a wrapper for the module's own panel that it hosts.
  void SetOptions(uint32_t options) { options_ = options; }
  bool Powered() const { return powered_; }
  bool Locked() const { return locked_; }
  bool InPerformanceMode() const { return performance_mode_; }

  // Written by the screen when it places the panel.
  uint32_t grid_column = 0;
  uint32_t grid_row = 0;

  // What the plate prints: its title and the controls' captions.
  const kd::skin::PlateText& PrintedTexts() const { return plate_text_; }

 protected:
  // Takes the background resource; a second call keeps the first. A name without artwork is logged and
  // leaves the plate empty.
  void LoadBackground(std::string_view name);
  // What the plate prints besides its picture: the title and the controls' captions. Panels set it while
  // they build their widgets; it is drawn with the background.
  kd::skin::PlateText& PlateTexts() { return plate_text_; }
  void SetRegionName(std::string_view name) { region_name_ = name; }
  // Sets the size in grid cells, and so in pixels.
  void SetUnits(uint32_t width, uint32_t height);

  // Appends a widget: the panel becomes its parent and owner, it takes the options (the control popup for
  // every ordinary control) and sits at `at` in panel pixels. Its place in the list is its "idc".
  template <typename Widget>
  Widget* AddWidget(std::unique_ptr<Widget> widget, QPoint at, uint32_t options = CO_CONTROL_POPUP) {
    Widget* added = widget.get();
    Adopt(*added, at, options);
    widgets_.push_back(std::move(widget));
    return added;
  }
  // Appends a label (labels are not widgets of the list); lit labels show their caption at once.
  TGUI_GLabel* AddLabel(std::unique_ptr<TGUI_GLabel> label, QPoint at, bool lit);
  // Keeps `label` (one of the panel's) showing the module's name: a rename of the panel's own module
  // (module event 3) sets its caption, for as long as the panel lives.
  void FollowModuleName(TGUI_GLabel& label);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

  // The handlers of presses and moves on the plate (not on a widget).
  virtual void On_Background_Mouse_Down(Qt::MouseButton button, QPoint global);
  virtual void On_Background_Mouse_Move();

 private:
  void Adopt(TGUI_Compo& widget, QPoint at, uint32_t options);
  const QPixmap& Background();

  TModule& module_;
  const kd::CoreCallback& host_;
  std::string background_name_;
  bool background_missing_ = false;
  kd::skin::PlateText plate_text_;
  QPixmap background_;  // drawn on first paint at the panel's size and ratio
  std::string region_name_ = "SIMPLE_FRAME";
  QRegion region_;
  uint32_t width_units_ = 2;
  uint32_t height_units_ = 2;
  uint32_t options_ = 0;
  bool powered_ = false;
  bool locked_ = false;
  bool performance_mode_ = false;
  std::vector<std::unique_ptr<TGUI_Compo>> widgets_;
  std::vector<std::unique_ptr<TGUI_GLabel>> labels_;
  std::optional<kd::ModuleEventSubscription> name_follower_;  // last: it goes before the labels
};

// The line a panel shows for the module's current preset: its name, "(*) " before it when the preset is
// marked, or "-" while none is selected.
std::string PresetLineText(const TMod_PRESETS* presets);
