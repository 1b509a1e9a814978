// The skin: every bitmap the panels, widgets and windows name, drawn by code and looked up by its resource
// name ("KNOBSTRIP_D20_27", "BTNROW_V18_PLAY_23", "MOD_DUBDELAY_BACK_BMP", "RGN_MAS_STMUSE", ...).
//
//   const QPixmap strip = kd::skin::Pixmap("KNOBSTRIP_D20_27", devicePixelRatioF());
//   kd::skin::DrawFrame(painter, {0, 0}, strip, kd::skin::FrameSize("KNOBSTRIP_D20_27"), frame);
//
// Pixmaps carry their device pixel ratio: their logical size is the resource's size in panel pixels, and
// they are drawn at the screen's ratio, so they stay sharp on any screen. Each (name, ratio, accent) is drawn
// once and kept; asking again returns the same pixmap. A name without artwork answers a null pixmap and logs
// a user-visible error once. GUI thread only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>
#include <string_view>
#include <vector>

#include "gui/skin/catalogue.h"
#include "gui/skin/colours.h"

class QPainter;

namespace kd::skin {

// Whether the name has artwork (regions included).
bool Exists(std::string_view name);

// The resource's size in pixels at ratio 1 (the whole strip for strips); empty when unknown.
QSize ResourceSize(std::string_view name);
// The frames a strip holds side by side (72 for knobs, 2 for most buttons and lights, the glyph count of a
// digit row); 1 for single pictures.
int FrameCount(std::string_view name);
// The size of one frame of a strip.
QSize FrameSize(std::string_view name);

// The bitmap of a resource at the device pixel ratio. The accent tints what the module family colours
// (knob arcs, the plate's edge and title); an invalid accent takes the name's own colour or family.
QPixmap Pixmap(std::string_view name, qreal device_pixel_ratio = 1.0, QColor accent = {});

// What a panel prints on its plate besides its title: captions under or beside its controls, wells
// (displays, pads) and fader slots.
struct Caption {
  QRect box;            // the text is centred in it
  QString text;         // plain text
  bool bright = false;  // ink instead of the dim caption colour
};
struct Slot {
  QRect box;  // the fader's travel; the slot runs along its long side
};
struct PlateText {
  QString title;  // printed in the family's accent; empty prints none
  std::vector<Caption> captions;
  std::vector<QRect> wells;
  std::vector<Slot> slots;
  QColor accent;                // invalid: the family of the name
  bool title_at_right = false;  // small panels print their title at the lower right, beside the controls
  QRect title_box;              // where the title goes (wrapped) when the controls leave no room at its place
};
// A panel background drawn at a size with the panel's own texts. The pixmap is drawn each call (panels keep
// theirs); `Pixmap` of the same name gives the plate with its default title at its catalogue size.
QPixmap Plate(std::string_view name, QSize size, const PlateText& text, qreal device_pixel_ratio = 1.0);

// A window outline for QWidget::setMask: the plate's shape at the size (the catalogue size when empty).
// "SIMPLE_FRAME" and unknown names give the whole rectangle.
QRegion Region(std::string_view name, QSize size = {});

// Draws frame `index` of a strip at a point, in logical pixels (frames side by side, or stacked for
// vertical strips).
void DrawFrame(QPainter& painter, QPoint at, const QPixmap& strip, QSize frame, int index,
               bool vertical = false);

// Draws the part `source` (logical pixels) of a pixmap with its top-left corner at a point.
void DrawPiece(QPainter& painter, QPoint at, const QPixmap& pixmap, const QRect& source);

// The accent of the module family a name belongs to.
QColor FamilyAccent(std::string_view name);

// Drops every drawn pixmap (after the screen's ratio changed, in tests).
void ClearCache();

}  // namespace kd::skin
