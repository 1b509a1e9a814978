/*
 * Turns an unsigned port's value into a picture and a menu pick into a posted value. A pick does
 * not touch the picture: the item's click posts to the bound port, and a later Refresh reads the
 * port back and chooses the picture. Picture index and menu position are the same number, the
 * value minus the port's lower bound, so BindPort has to add the items in ascending order. Refresh
 * and the menu both wait for PowerOn.
 */
#include "gui/widgets/lcd_list.h"

#include <QPainter>

#include "base/log.h"
#include "framework/control_port.h"
#include "gui/skin/skin.h"
#include "gui/widgets/label.h"
#include "gui/widgets/meter.h"

namespace {

bool Unsigned(const TMod_CPORT& port) {
  return (port.flags & CPF_UNSIGNED) && !port.IsReal() && !port.IsSigned();
}

}  // namespace

TGUI_GDropDownLCD::TGUI_GDropDownLCD(std::string_view strip, const kd::CoreCallback* host, uint32_t pictures,
                                     uint32_t initial)
    : TGUI_Compo(host),
      menu_(std::make_unique<QMenu>()),
      strip_(strip),
      pictures_(std::max<uint32_t>(pictures, 1)),
      selected_(initial),
      drawn_(initial) {
  kd::widgets::RequireArtwork(strip_);
  const QSize size = kd::skin::ResourceSize(strip_);
  // The count was raised to at least 1, so this cannot divide by zero. A remainder is left
  // undrawn: a strip 130 wide with 4 pictures gives 32 each.
  picture_width_ = size.width() / static_cast<int>(pictures_);
  picture_height_ = size.height();
  setFixedSize(picture_width_, picture_height_);
  hide();
}

TGUI_GDropDownLCD::~TGUI_GDropDownLCD() = default;

void TGUI_GDropDownLCD::BindPort(TMod_CPORT* port) {
  if (!port) {
    TGUI_Compo::BindPort(nullptr);
    menu_->clear();
    return;
  }
  TGUI_Compo::BindPort(port);
  if (!Unsigned(*port)) {
    TDELWIN::LogUXError("WRONG CPORT TYPE FOR THIS GUI COMPO");
    return;
  }
  menu_->clear();
  const uint32_t lower = port->lower.AsUInt();
  const uint32_t upper = port->upper.AsUInt();
  for (uint32_t tag = lower; tag >= lower && tag <= upper; ++tag) {
    const std::string text = kd::widgets::CurveText(*port, kd::ControlValue::FromUInt(tag));
    QAction* item = menu_->addAction(QString::fromStdString(text));
    item->setData(tag);
    item->setCheckable(true);
    QObject::connect(item, &QAction::triggered, this, [this, item] { On_popup_ITEM_Click(*item); });
    // Leaves before the increment, since with an upper bound of the largest 32-bit value ++tag
    // would wrap to 0.
    if (tag == upper) break;
  }
}

void TGUI_GDropDownLCD::On_popup_ITEM_Click(QAction& item) {
  if (TMod_CPORT* port = BoundPort()) port->Post(kPostNow, kd::ControlValue::FromUInt(item.data().toUInt()));
}

void TGUI_GDropDownLCD::Mouse_Down(const MOUSE_INPUT& input) {
  TGUI_Compo::Mouse_Down(input);
  if (input.button != Qt::LeftButton || Locked() || !powered_) return;
  const QList<QAction*> items = menu_->actions();
  // Qt toggles a checkable item when it is picked, so the ticks are set afresh from the shown
  // index before each opening.
  for (qsizetype i = 0; i < items.size(); ++i) items[i]->setChecked(static_cast<uint32_t>(i) == selected_);
  // The menu takes the pointer; the pick comes back through the port.
  menu_->popup(mapToGlobal(QPoint(0, height())));
}

void TGUI_GDropDownLCD::Refresh() {
  const TMod_CPORT* port = BoundPort();
  if (!port || !powered_ || !Unsigned(*port)) return;
  // With a lower bound of 2, a value of 4 shows picture 2. A value under the bound wraps to a huge
  // index, which paintEvent leaves blank.
  ShowPicture(kd::widgets::CurveOf(*port).AsUInt() - port->lower.AsUInt());
}

void TGUI_GDropDownLCD::ShowPicture(uint32_t index) {
  selected_ = index;
  if (drawn_ == index) return;
  drawn_ = index;
  update();
}

void TGUI_GDropDownLCD::paintEvent(QPaintEvent*) {
  // A value beyond the strip shows no picture.
  if (drawn_ >= pictures_) return;
  QPainter painter(this);
  kd::skin::DrawFrame(painter, {0, 0}, kd::skin::Pixmap(strip_, devicePixelRatioF()),
                      QSize(picture_width_, picture_height_), static_cast<int>(drawn_));
}

void TGUI_GDropDownLCD::PowerOn() {
  show();
  powered_ = true;
  if (Label()) Label()->Light();
}

void TGUI_GDropDownLCD::PowerOff() {
  hide();
  powered_ = false;
  if (Label()) Label()->Unlight();
}

void TGUI_GDropDownLCD::BlinkTick(uint64_t now_ms) {
  // The test of powered_ keeps a blink from showing the list while its module is off.
  if (ToggleBlinkPhase(now_ms)) setVisible(powered_ && !blink_phase_);
}
