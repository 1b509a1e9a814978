// Small pictures of what a choice gives. The first-launch choices, 31 x 36: the automatic configuration (a
// cog with a lit light), the step-based wizard (three steps, the first lit), the blank defaults (unset
// switches) and the three performance levels (the program's knob turned full, half and low). The plug-in
// editor in its rack frame, for the previews of the embedded wrappers.
#include <QtMath>

#include "gui/skin/drawing.h"

namespace kd::skin::drawing {

namespace {

QColor C(QRgb rgb) { return QColor::fromRgba(rgb); }

void DrawBack(QPainter& painter, QSizeF size) {
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0.0, C(kPlateTop));
  fill.setColorAt(1.0, C(kPlateBottom));
  painter.setPen(QPen(C(kPlateEdge), 1.0));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
}

void DrawCog(QPainter& painter, QPointF c, QColor colour) {
  QPainterPath cog;
  constexpr int kTeeth = 8;
  for (int i = 0; i < kTeeth * 2; ++i) {
    // Each tooth: outer corners at the tip, inner corners in the gap.
    const double r = i % 2 == 0 ? 11.0 : 8.5;
    for (int corner = 0; corner < 2; ++corner) {
      const double angle = (i + corner * 0.7 + 0.15) * M_PI / kTeeth;
      const QPointF p(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
      if (i == 0 && corner == 0)
        cog.moveTo(p);
      else
        cog.lineTo(p);
    }
  }
  cog.closeSubpath();
  cog.addEllipse(c, 4.5, 4.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPath(cog);
}

// The knob of the panels: a dark cap, a pointer and the arc of its value in the accent.
void DrawKnob(QPainter& painter, QPointF c, double fraction, QColor accent, double radius = 8.0) {
  const double reach = radius * 1.45;
  const QRectF arc(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(C(kWell), 3.0, Qt::SolidLine, Qt::FlatCap));
  painter.drawArc(arc, -130 * 16, -280 * 16);
  painter.setPen(QPen(accent, 3.0, Qt::SolidLine, Qt::FlatCap));
  painter.drawArc(arc, -130 * 16, static_cast<int>(-280 * 16 * fraction));
  painter.setPen(QPen(C(kWell), 1.5));
  painter.setBrush(QColor(0x353b46));
  painter.drawEllipse(c, radius, radius);
  // 0 points down-left, 1 down-right, clockwise through the top.
  const double angle = qDegreesToRadians(230.0 - 280.0 * fraction);
  const QPointF tip(c.x() + (radius - 1.5) * std::cos(angle), c.y() - (radius - 1.5) * std::sin(angle));
  painter.setPen(QPen(C(kInk), 2.0, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(c, tip);
}

}  // namespace

void DrawEmbeddedEditorPicture(QPainter& painter, const Art& art) {
  // The previews show the bottom-left 120 x 52 pixels: the frame and the editor sit there.
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(art.size)), Qt::transparent);
  const QRectF frame(0.5, art.size.height() - 51.5, 119, 51);
  const bool blue = art.word == "editor:blue";
  painter.setPen(QPen(C(kPlateEdge), 1.0));
  painter.setBrush(blue ? QColor(0x1d3357) : QColor(0x111418));
  painter.drawRoundedRect(frame, 3, 3);
  for (const double x : {frame.left() + 5.0, frame.right() - 5.0})
    for (const double y : {frame.top() + 6.0, frame.bottom() - 6.0})
      DrawLamp(painter, QPointF(x, y), 1.6, C(kDim), false);
  const QRectF editor = frame.adjusted(11, 4, -11, -4);
  QLinearGradient face(editor.topLeft(), editor.bottomLeft());
  face.setColorAt(0.0, QColor(0x4a4f5c));
  face.setColorAt(1.0, QColor(0x2c303a));
  painter.setPen(QPen(QColor(0x07090c), 1.0));
  painter.setBrush(face);
  painter.drawRect(editor);
  DrawWell(painter, QRectF(editor.left() + 5, editor.top() + 5, 34, 12), 1.5);
  for (int i = 0; i < 4; ++i)
    DrawKnob(painter, QPointF(editor.left() + 13 + i * 21, editor.bottom() - 12), 0.2 + 0.2 * i,
             Accent(ModuleFamily::Effects), 5.0);
}

void DrawChoicePicture(QPainter& painter, const Art& art) {
  const QSizeF size = art.size;
  const std::string_view word = std::string_view(art.word).substr(std::string_view("choice:").size());
  DrawBack(painter, size);
  const QPointF centre(size.width() / 2, size.height() / 2);
  if (word == "auto") {
    DrawCog(painter, centre, C(kDim));
    DrawLamp(painter, centre, 2.5, Accent(ModuleFamily::Meters), true);
  } else if (word == "wizard") {
    // Three steps down the picture, joined; the first is where the wizard starts.
    painter.setPen(QPen(C(kPlateEdge), 1.5));
    painter.drawLine(QPointF(8, 9), QPointF(8, 27));
    for (int step = 0; step < 3; ++step) {
      const double y = 9 + step * 9;
      DrawLamp(painter, QPointF(8, y), 3.0, Accent(ModuleFamily::Meters), step == 0);
      DrawWell(painter, QRectF(14, y - 2.5, step == 0 ? 13 : 10, 5), 1.5);
    }
  } else if (word == "default") {
    // Nothing set yet: unlit lights beside empty fields.
    for (int row = 0; row < 3; ++row) {
      const double y = 9 + row * 9;
      DrawLamp(painter, QPointF(8, y), 2.5, Accent(ModuleFamily::Meters), false);
      DrawWell(painter, QRectF(14, y - 2.5, 13, 5), 1.5);
    }
  } else {
    const double fraction = word == "max" ? 1.0 : word == "medium" ? 0.55 : 0.15;
    const QColor accent = word == "max"      ? Accent(ModuleFamily::Drive)
                          : word == "medium" ? Accent(ModuleFamily::Mixing)
                                             : Accent(ModuleFamily::Meters);
    DrawKnob(painter, QPointF(centre.x(), centre.y() + 1), fraction, accent);
  }
}

}  // namespace kd::skin::drawing
