#include "gui/forms/form_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include "gui/forms/form.h"
#include "gui/forms/window_frames.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"

namespace kd::forms {
namespace {

// Whether a control is in one of the program's dialogs (a form or a Qt dialog), not in a main window.
bool InADialog(const QWidget& widget) {
  const QWidget* window = widget.window();
  return qobject_cast<const QDialog*>(window) || dynamic_cast<const Form*>(window);
}

// Fusion with menu separators drawn in the plates' edge colour: its own line, a shade of the window, is
// all but lost on the dark menus. Radio buttons are drawn as a light ring, hollow when off and with a dot of
// the highlight when on: Fusion fills the ring with the field colour, which on the dark plates is a black
// dot that reads as on.
class ProgramStyle : public QProxyStyle {
 public:
  ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  // A list or a memo of a dialog shows that it has the focus by an edge of the highlight: an empty list has
  // no current row to frame, and a read-only memo no cursor.
  void polish(QWidget* widget) override {
    QProxyStyle::polish(widget);
    if (qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QPlainTextEdit*>(widget))
      widget->installEventFilter(this);
  }
  void unpolish(QWidget* widget) override {
    widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      if (auto* widget = qobject_cast<QWidget*>(watched)) widget->update();
    }
    return QProxyStyle::eventFilter(watched, event);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_ShapedFrame) {
      QProxyStyle::drawControl(element, option, painter, widget);
      if (widget && widget->hasFocus() && InADialog(*widget) &&
          (qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QPlainTextEdit*>(widget))) {
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::Highlight), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
      }
      return;
    }
    // Fusion frames the default button and a focused one alike, so that Tab onto the default button
    // changes nothing on screen: a focused button also shows a line of the highlight inside its frame.
    if (element == CE_PushButton && (option->state & State_HasFocus)) {
      QProxyStyle::drawControl(element, option, painter, widget);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(QPen(option->palette.color(QPalette::Highlight), 1));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(option->rect).adjusted(2.5, 2.5, -2.5, -2.5), 1.5, 1.5);
      painter->restore();
      return;
    }
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator ||
        !item->text.isEmpty()) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    painter->save();
    painter->fillRect(item->rect, item->palette.window());
    const int margin = pixelMetric(PM_MenuHMargin, option, widget) + 4;
    const int y = item->rect.center().y();
    painter->setPen(QPen(item->palette.color(QPalette::Light), 1));
    painter->drawLine(item->rect.left() + margin, y, item->rect.right() - margin, y);
    painter->restore();
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_IndicatorRadioButton) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    const QPalette& palette = option->palette;
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & State_On;
    const QRectF ring = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(palette.color(QPalette::Button));
    QColor edge = palette.color(QPalette::Light);
    if (option->state & (State_HasFocus | State_MouseOver)) edge = edge.lighter(125);
    if (!enabled) edge = palette.color(QPalette::Midlight);
    painter->setPen(QPen(edge, 1.2));
    painter->drawEllipse(ring);
    if (on) {
      const qreal inset = ring.width() * 0.27;
      painter->setPen(Qt::NoPen);
      painter->setBrush(enabled ? palette.color(QPalette::Highlight)
                                : palette.color(QPalette::Disabled, QPalette::Text));
      painter->drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
    }
    painter->restore();
  }
};

}  // namespace

QPalette DarkPalette() {
  using namespace kd::skin;
  const QColor ground = QColor::fromRgba(kGround), plate = QColor::fromRgba(kPlateBottom);
  const QColor button = QColor::fromRgba(kPlateTop), edge = QColor::fromRgba(kPlateEdge);
  const QColor well = QColor::fromRgba(kWell), ink = QColor::fromRgba(kInk), dim = QColor::fromRgba(kDim);
  const QColor highlight = Accent(ModuleFamily::Filters);

  QPalette palette;
  palette.setColor(QPalette::Window, plate);
  palette.setColor(QPalette::WindowText, ink);
  palette.setColor(QPalette::Base, well);
  palette.setColor(QPalette::AlternateBase, ground);
  palette.setColor(QPalette::Text, ink);
  palette.setColor(QPalette::PlaceholderText, dim);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, ink);
  palette.setColor(QPalette::BrightText, QColor(0xff5b4f));
  palette.setColor(QPalette::Light, edge.lighter(130));
  palette.setColor(QPalette::Midlight, edge);
  palette.setColor(QPalette::Mid, QColor(0x2c313a));
  palette.setColor(QPalette::Dark, ground);
  palette.setColor(QPalette::Shadow, QColor(0x07090c));
  palette.setColor(QPalette::Highlight, highlight);
  palette.setColor(QPalette::HighlightedText, ground);
  palette.setColor(QPalette::Link, *NamedColour("LBLUE"));
  palette.setColor(QPalette::LinkVisited, Accent(ModuleFamily::Effects));
  palette.setColor(QPalette::ToolTipBase, button);
  palette.setColor(QPalette::ToolTipText, ink);
  // Disabled text stays readable on the plates, only dimmer.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, dim.darker(125));
  palette.setColor(QPalette::Disabled, QPalette::Base, plate);
  palette.setColor(QPalette::Disabled, QPalette::Highlight, edge);
  return palette;
}

void ApplyProgramStyle(QApplication& application) {
  application.setStyle(new ProgramStyle);
  application.setPalette(DarkPalette());
  application.setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  FrameToolWindowsWithoutMinMax(application);
}

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QString LiteralAmpersands(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace kd::forms
