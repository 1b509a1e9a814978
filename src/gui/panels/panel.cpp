/*
 * Runs a module panel from construction to saved state. The constructor sizes the plate, derived
 * panels then add widgets and labels, and later calls loop over the widget list in creation order.
 * Power, lock and performance flags are kept beside that list and change together with it. The
 * plate picture is a cache that resizing drops and the next paint rebuilds, while the outline is
 * built by LoadRegion and put on the window by ApplyRegion, so the size must be settled before the
 * first and the region loaded before the second.
 */
#include "gui/panels/panel.h"

#include <tinyxml.h>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <exception>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/xml_gate.h"
#include "framework/module.h"
#include "framework/presets_port.h"

namespace {

constexpr const char* kSimpleFrame = "SIMPLE_FRAME";

// Reads "idc": missing or empty is widget 0; anything but digits fails.
bool ReadIdc(const TiXmlElement& element, size_t& index) {
  const std::string_view text = TXMLGate::RawAttr(&element, "idc");
  if (text.empty()) {
    index = 0;
    return true;
  }
  uint32_t value = 0;
  // The value is not checked against the widget list here; LoadXMLState does that before it uses
  // the index.
  if (TXMLGate::GetUIntAttr(&element, "idc", value) != 0) return false;
  index = value;
  return true;
}

}  // namespace

TMod_GUI::TMod_GUI(TModule& module, const kd::CoreCallback& host) : module_(module), host_(host) {
  // Qt no longer clears the plate before painting, so paintEvent must cover the whole area itself.
  // Mouse tracking makes move events arrive with no button held.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  SetUnits(width_units_, height_units_);
}

TMod_GUI::~TMod_GUI() {
  // Widgets and labels go before the QWidget part, which would otherwise delete them as its children.
  widgets_.clear();
  labels_.clear();
}

void TMod_GUI::LoadBackground(std::string_view name) {
  // The first call decides, even when it fails: after a missing picture, later names are ignored
  // too.
  if (!background_name_.empty() || background_missing_) return;
  if (!kd::skin::Exists(name)) {
    TDELWIN::LogError("MGUI CAN'T LOAD BGND BMP (" + std::string(name) + ")");
    background_missing_ = true;
    return;
  }
  background_name_ = name;
  // A title the panel has already set wins over the picture's default one.
  if (plate_text_.title.isEmpty()) plate_text_.title = QString::fromStdString(kd::skin::DefaultTitle(name));
  background_ = QPixmap();
}

void TMod_GUI::SetUnits(uint32_t width, uint32_t height) {
  width_units_ = width;
  height_units_ = height;
  setFixedSize(kd::skin::kGridWidth * static_cast<int>(width),
               kd::skin::kGridHeight * static_cast<int>(height));
}

void TMod_GUI::Adopt(TGUI_Compo& widget, QPoint at, uint32_t options) {
  // Parent first, position last: QWidget::setParent moves a widget to (0, 0) of its new parent,
  // which would undo an earlier move.
  widget.setParent(this);
  widget.SetOwner(this, &module_);
  widget.SetOptions(options);
  widget.move(at);
}

TGUI_GLabel* TMod_GUI::AddLabel(std::unique_ptr<TGUI_GLabel> label, QPoint at, bool lit) {
  TGUI_GLabel* added = label.get();
  added->setParent(this);
  added->SetOwner(this, &module_);
  added->move(at);
  if (lit) added->Light();
  // Labels have their own list so that adding one never shifts a widget's "idc".
  labels_.push_back(std::move(label));
  return added;
}

void TMod_GUI::FollowModuleName(TGUI_GLabel& label) {
  // The optional holds one subscription, so a second call replaces the first and only the latest
  // label follows the name.
  name_follower_.emplace(host_, [this, &label](kd::ModuleEvent event, TModule& module, uintptr_t) {
    if (event == kd::MODULE_RENAMED && &module == &module_) label.SetCaption(module.identity.name);
  });
}

void TMod_GUI::PowerOn() {
  // Unlike Lock and EnterPerformanceMode, this has no early return: a repeated call reaches the
  // widgets again.
  for (auto& widget : widgets_) widget->PowerOn();
  powered_ = true;
}

void TMod_GUI::PowerOff() {
  for (auto& widget : widgets_) widget->PowerOff();
  powered_ = false;
}

void TMod_GUI::Lock() {
  if (locked_) return;
  for (auto& widget : widgets_) widget->Lock();
  locked_ = true;
}

void TMod_GUI::Unlock() {
  if (!locked_) return;
  for (auto& widget : widgets_) widget->Unlock();
  locked_ = false;
}

void TMod_GUI::EnterPerformanceMode() {
  if (performance_mode_) return;
  for (auto& widget : widgets_) widget->EnterPerformanceMode();
  performance_mode_ = true;
}

void TMod_GUI::ExitPerformanceMode() {
  if (!performance_mode_) return;
  for (auto& widget : widgets_) widget->ExitPerformanceMode();
  performance_mode_ = false;
}

void TMod_GUI::RefreshTick(uint64_t now_ms) {
  for (auto& widget : widgets_) widget->Tick(now_ms);
}

int TMod_GUI::LoadXMLState(const TiXmlElement& element) {
  try {
    if (TXMLGate::RawAttr(&element, "locked") == "1") Lock();
    for (const TiXmlElement* child = TXMLGate::FirstChild(&element, "guicompo-config"); child;
         child = TXMLGate::NextSibling(child, "guicompo-config")) {
      size_t index = 0;
      // The first bad child ends the load with 1; widgets restored before it keep their new state.
      if (!ReadIdc(*child, index) || index >= widgets_.size() || widgets_[index]->LoadXMLState(*child) != 0) {
        TDELWIN::LogUXError("MOD GUI LOAD XML STATE");
        return 1;
      }
    }
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("MOD GUI LOAD XML STATE");
    return 1;
  }
}

std::unique_ptr<TiXmlElement> TMod_GUI::SaveXMLState() {
  try {
    auto element = std::make_unique<TiXmlElement>("modgui-config");
    TXMLGate::SetStringAttr(element.get(), "locked", locked_ ? "1" : "0");
    for (size_t index = 0; index < widgets_.size(); ++index) {
      std::unique_ptr<TiXmlElement> state = widgets_[index]->SaveXMLState();
      if (!state) continue;
      // The index is the place in the list, not a count of saved states. If widget 1 of three
      // returns no state, the document holds 0 and 2, and loading still finds the right widgets.
      TXMLGate::SetUIntAttr(state.get(), "idc", static_cast<uint32_t>(index));
      // LinkEndChild takes ownership, hence the release.
      element->LinkEndChild(state.release());
    }
    return element;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("MOD GUI SAVE XML STATE");
    return nullptr;
  }
}

void TMod_GUI::LoadRegion() {
  // Cleared first, so a failed load leaves an empty region and ApplyRegion then does nothing.
  region_ = QRegion();
  if (region_name_ == kSimpleFrame) {
    // Trims one pixel from each side: a 197 x 42 panel gets a 195 x 40 outline starting at (1, 1).
    region_ = QRegion(rect()).intersected(QRegion(rect().adjusted(1, 1, -1, -1)));
    return;
  }
  if (!kd::skin::Exists(region_name_)) {
    TDELWIN::LogUXError("MOD GUI CAN'T LOCATE RGN RESSOURCE");
    return;
  }
  region_ = kd::skin::Region(region_name_, size());
  if (region_.isEmpty()) TDELWIN::LogUXError("MOD GUI CAN'T CREATE RGN");
}

void TMod_GUI::ApplyRegion() {
  if (region_.isEmpty()) return;
  clearMask();
  setMask(region_);
}

const QPixmap& TMod_GUI::Background() {
  const qreal ratio = devicePixelRatioF();
  // Redrawn when nothing is cached, or when the size or the screen's pixel ratio no longer
  // matches, as after a move to a screen with another scale.
  if (!background_name_.empty() &&
      (background_.isNull() || background_.deviceIndependentSize().toSize() != size() ||
       background_.devicePixelRatio() != ratio)) {
    background_ = kd::skin::Plate(background_name_, size(), plate_text_, ratio);
  }
  return background_;
}

void TMod_GUI::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QPixmap& background = Background();
  if (background.isNull()) {
    painter.fillRect(event->rect(), QColor(kd::skin::kGround));
    return;
  }
  // Only the part that needs it: Qt clips the painter to the event's region.
  painter.drawPixmap(0, 0, background);
}

void TMod_GUI::resizeEvent(QResizeEvent* event) {
  background_ = QPixmap();
  QWidget::resizeEvent(event);
}

void TMod_GUI::mousePressEvent(QMouseEvent* event) {
  On_Background_Mouse_Down(event->button(), event->globalPosition().toPoint());
}

void TMod_GUI::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends a double-click event in place of the second press, so it is handled as a press to
  // keep quick clicks from being lost.
  On_Background_Mouse_Down(event->button(), event->globalPosition().toPoint());
}

void TMod_GUI::mouseMoveEvent(QMouseEvent*) { On_Background_Mouse_Move(); }

void TMod_GUI::On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) {
  if (options_ & PO_NO_FOCUS) return;
  host_(kd::CCB_FOCUS_MODULE, module_, this);
  if (button == Qt::RightButton)
    host_(kd::CCB_SHOW_MODULE_POPUP, *this, SCREEN_POINT{global.x(), global.y()});
}

void TMod_GUI::On_Background_Mouse_Move() { host_(kd::CCB_MOUSE_MOVED); }

std::string PresetLineText(const TMod_PRESETS* presets) {
  std::string text = "-";
  if (!presets) return text;
  // Only the low seven bits count, giving 0 to 127.
  const uint32_t p = presets->Value().AsUInt() & 0x7F;
  if (p == kNoPreset) return text;
  const PRESET_SLOT* slot = presets->Slot(p);
  // The acquire load keeps the read of the name below from being moved ahead of it. A missing
  // slot, or one whose deletion is requested, leaves the text at "-".
  const uint32_t kind = slot ? slot->kind.load(std::memory_order_acquire) : 0;
  if (slot && !(kind & PRESET_DELETION_REQUESTED))
    text = std::string(kind & PRESET_MARKED ? "(*) " : "") + slot->name.value_or("");
  return text;
}
