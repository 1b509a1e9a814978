// The drawing routines behind the skin: one per kind of artwork, each painting a resource at its logical
// size onto a painter that the caller has scaled to the device pixel ratio. GUI thread only.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <string_view>

#include "gui/skin/catalogue.h"
#include "gui/skin/skin.h"

namespace kd::skin::drawing {

// Paints the whole resource (every frame of a strip) into (0, 0, art.size).
void Draw(QPainter& painter, const Art& art, QColor accent);

// The controls' part of `Draw` (strips, lights, caps, small displays).
void DrawControl(QPainter& painter, const Art& art, QColor accent);

// Paints a panel's plate with its texts into (0, 0, size).
void DrawPlate(QPainter& painter, QSizeF size, const PlateText& text, QColor accent);

// The plate's outline: a rectangle with softened corners, the shape the panel's window mask follows.
QPainterPath PlateOutline(QSizeF size);

// Shared pieces, also used by the widgets' own faces.
void DrawWell(QPainter& painter, const QRectF& box, qreal radius = 3.0);
void DrawLamp(QPainter& painter, QPointF centre, qreal radius, QColor colour, bool lit);
void DrawIcon(QPainter& painter, const QRectF& box, std::string_view icon, QColor colour);
void DrawFaderSlot(QPainter& painter, const QRectF& travel);

// The virtual keyboard's pictures ("kbd:" words).
void DrawVirtualKeyboard(QPainter& painter, const Art& art);

// The first-launch choices' pictures ("choice:" words).
void DrawChoicePicture(QPainter& painter, const Art& art);
// The plug-in editor in its rack frame ("editor:" words).
void DrawEmbeddedEditorPicture(QPainter& painter, const Art& art);

}  // namespace kd::skin::drawing
