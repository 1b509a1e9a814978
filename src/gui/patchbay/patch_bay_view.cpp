// The bay's world and its view: the patch area with the zones of the master boxes, the module zone around
// every box, the view transform, the pan's limits, the navigation bars and the conversions between client
// pixels and world units.
#include <QScrollBar>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "base/config.h"
#include "gui/patchbay/patch_bay.h"

namespace {

constexpr double kScrollRange = 1000000.0;

ART_QUAD Rect(float left, float top, float right, float bottom) { return ART_QUAD{left, top, right, bottom}; }

}  // namespace

// Clearing the lowest bit makes both sizes even, 801 becoming 800, so that half of them is a whole
// number and ViewTransform puts the origin on a pixel edge.
int TZNGUI_PatchBayGL::ClientW() const { return width() & ~1; }
int TZNGUI_PatchBayGL::ClientH() const { return height() & ~1; }
int TZNGUI_PatchBayGL::AreaW() const { return horizontal_ ? ClientH() : ClientW(); }
int TZNGUI_PatchBayGL::AreaH() const { return horizontal_ ? ClientW() : ClientH(); }

// Lays symmetrical zones around the origin, with y growing upwards, so a quad's top is larger than
// its bottom. With default_size and horizontal_ off, hx is 784 - 16 = 768 and hy is 542, and the
// audio input zone runs from 542 down to 462. The master boxes are not moved here; LayoutZones
// does that.
void TZNGUI_PatchBayGL::ResetView(bool default_size) {
  zoom_ = 1.0f;
  stretch_x_ = 1.0f;
  rotation_angle_ = horizontal_ ? -90.0f : 0.0f;
  pan_ = QPointF(0, 0);
  centre_offset_ = QPointF(0, 0);
  float hx = 0;
  float hy = 0;
  if (default_size) {
    hx = horizontal_ ? 558 : 784;
    hy = horizontal_ ? 784 : 558;
  } else {
    hx = static_cast<float>(AreaW()) / 2;
    hy = static_cast<float>(AreaH()) / 2;
  }
  hx -= 16;
  hy -= 16;
  patch_area_ = Rect(-hx, hy, hx, -hy);
  audio_input_zone_ = Rect(-hx, hy, hx, hy - 80);
  audio_output_zone_ = Rect(-hx, -hy + 80, hx, -hy);
  // The MIDI zones lie outside patch_area_. The 95 is a zone's height of 80 plus a gap of 15, the
  // same gap that LayoutZones keeps.
  midi_input_zone_ = Rect(-hx, hy + 95, hx, hy - 80 + 95);
  midi_output_zone_ = Rect(-hx, -hy + 80 - 95, hx, -hy - 95);
  clock_zone_ = audio_input_zone_;
  module_zone_ = Rect(-25, 25, 25, -25);
}

// Makes the patch area cover both the window at zoom 1 and the module zone with its master zones,
// then moves the zones along with the area's edges. The old zones and the old area are its
// starting point, so ResetView or an earlier call must have filled them.
void TZNGUI_PatchBayGL::LayoutZones() {
  const float ax = static_cast<float>(AreaW() - 16) / 2;
  const float ay = static_cast<float>(AreaH() - 16) / 2;
  const float h_in = master_inputs_ ? master_inputs_->Height + 10 : audio_input_zone_.Height();
  const float h_out = master_outputs_ ? master_outputs_->Height + 10 : audio_output_zone_.Height();
  const float h_midi_in = midi_input_zone_.Height();
  const float h_midi_out = midi_output_zone_.Height();
  const float h_clock = clock_zone_.Height();
  const float cx = std::floor((module_zone_.left + module_zone_.right) / 2);
  const float cy = std::floor((module_zone_.top + module_zone_.bottom) / 2);
  // An allowance is the strip between the module zone and the area's edge. With AreaH() 600, h_in
  // 80 and a module zone from 25 to -25, inner_top is max(292 - 80, 25) = 212 and the area's top
  // is 292.
  float top_allowance = h_in;
  float bottom_allowance = h_out;
  if (view_mode_ == VIEW_CLOCK) {
    top_allowance = h_clock;
  } else if (view_mode_ == VIEW_SEQUENCER) {
    top_allowance = h_in + h_midi_in + 15;
    bottom_allowance = h_out + h_midi_out + 15;
  }
  const float left = std::min(cx - ax, module_zone_.left);
  const float right = std::max(cx + ax, module_zone_.right);
  const float inner_top = std::max(cy + ay - top_allowance, module_zone_.top);
  const float inner_bottom = std::min(cy - ay + bottom_allowance, module_zone_.bottom);
  // Both shifts are measured against the old area, so they must be taken before patch_area_ is
  // overwritten.
  const float d_top = inner_top + top_allowance - patch_area_.top;
  const float d_bottom = inner_bottom - bottom_allowance - patch_area_.bottom;
  patch_area_ = Rect(left, inner_top + top_allowance, right, inner_bottom - bottom_allowance);

  audio_input_zone_.bottom += d_top;
  audio_input_zone_.top = audio_input_zone_.bottom + h_in;
  audio_output_zone_.top += d_bottom;
  audio_output_zone_.bottom = audio_output_zone_.top - h_out;
  midi_input_zone_.bottom = audio_input_zone_.top + 15;
  midi_input_zone_.top = midi_input_zone_.bottom + h_midi_in;
  midi_output_zone_.top = audio_output_zone_.bottom - 15;
  midi_output_zone_.bottom = midi_output_zone_.top - h_midi_out;
  clock_zone_.top += d_top;
  clock_zone_.bottom += d_top;
  for (ART_QUAD* zone :
       {&audio_input_zone_, &audio_output_zone_, &midi_input_zone_, &midi_output_zone_, &clock_zone_}) {
    zone->left = left;
    zone->right = right;
  }
  const auto centre_in = [](TZNGUI_PatchObjectGL* box, const ART_QUAD& zone) {
    if (!box) return;
    box->X = std::floor((zone.left + zone.right) / 2 - box->Width / 2);
    box->Y = std::floor((zone.top + zone.bottom) / 2 + box->Height / 2);
  };
  centre_in(master_inputs_.get(), audio_input_zone_);
  centre_in(master_outputs_.get(), audio_output_zone_);
  ClampPan();
  // The offset is the negated sum of the edges, not their mean. For an area from -300 to 500 it is
  // -200; a pan at the centre, 100, then gives a total shift of -100 and brings world x 100 to the
  // middle of the window. A larger pan therefore shows what lies further left or further down.
  centre_offset_ = QPointF(std::floor(-(patch_area_.left + patch_area_.right)),
                           std::floor(-(patch_area_.top + patch_area_.bottom)));
}

// Keeps the visible rectangle within the area plus a margin of 8; vw and vh are half its extent in
// world units. For an area from -392 to 392 and AreaW() 800, zoom 2 allows a pan from -200 to 200.
// At zoom 0.5 the limits cross, 400 against -400, and the pan goes to the centre, as std::clamp
// must not be given crossed limits.
void TZNGUI_PatchBayGL::ClampPan() {
  const double vw = AreaW() / static_cast<double>(zoom_) / 2;
  const double vh = AreaH() / static_cast<double>(zoom_) / 2;
  const auto clamp = [](double value, double low, double high, double centre) {
    return std::floor(low <= high ? std::clamp(value, low, high) : centre);
  };
  double x = pan_.x();
  double y = pan_.y();
  for (int i = 0; i < 4; ++i) {
    x = clamp(x, patch_area_.left + vw - 8, patch_area_.right - vw + 8,
              (patch_area_.left + patch_area_.right) / 2);
    y = clamp(y, patch_area_.bottom + vh - 8, patch_area_.top - vh + 8,
              (patch_area_.top + patch_area_.bottom) / 2);
  }
  pan_ = QPointF(x, y);
}

// Without the shrink setting or force the zone can only grow, because the loop starts from the old
// one. With no boxes it keeps its extent either way. A box at (100, 200), 154 wide and 122 high,
// needs 50 to 304 across and 250 down to -2; the margin is larger below, where the caption hangs.
void TZNGUI_PatchBayGL::UpdateModuleZone(bool force) {
  const bool shrink = kd::Config().Get(kd::config::GUI_PatcherAutoShrink);
  ART_QUAD zone = module_zone_;
  const bool recompute = (shrink && !patch_objects_.empty()) || force;
  if (recompute && !patch_objects_.empty()) {
    // The boxes' bounding rectangle.
    const auto& first = *patch_objects_.front();
    zone = ART_QUAD{first.X - 50, first.Y + 50, first.X + first.Width + 50, first.Y - first.Height - 80};
  }
  for (const auto& box : patch_objects_) {
    zone.left = std::min(zone.left, box->X - 50);
    zone.right = std::max(zone.right, box->X + box->Width + 50);
    zone.top = std::max(zone.top, box->Y + 50);
    zone.bottom = std::min(zone.bottom, box->Y - box->Height - 80);
  }
  module_zone_ = zone;
  LayoutZones();
  UpdateScrollBars();
}

// LayoutZones shifts the zones by the distance from the area's old edges to its new ones. The
// edges are therefore first set to the outermost zones of the new mode; left at those of the
// previous mode, they would make the zones jump by the difference between the modes.
void TZNGUI_PatchBayGL::SetViewMode(uint32_t mode) {
  view_mode_ = mode;
  switch (mode) {
    case VIEW_CLOCK:
      patch_area_.top = clock_zone_.top;
      patch_area_.bottom = audio_output_zone_.bottom;
      break;
    case VIEW_SEQUENCER:
      patch_area_.top = midi_input_zone_.top;
      patch_area_.bottom = midi_output_zone_.bottom;
      break;
    default:
      patch_area_.top = audio_input_zone_.top;
      patch_area_.bottom = audio_output_zone_.bottom;
      break;
  }
  ClearMagneticLinks();
  LayoutZones();
  Redraw(true);
  UpdateScrollBars();
}

void TZNGUI_PatchBayGL::SetHorizontalLayout(bool horizontal) {
  horizontal_ = horizontal;
  rotation_angle_ = horizontal ? -90.0f : 0.0f;
  UpdateModuleZone(false);
  Redraw(true);
}

// A bar's page and range add up to kScrollRange. With an area from -792 to 792 and 800 units
// visible, aw is 1600, both are 500000 and a pan of 0 gives position 250000. ScrollAlongX turns
// that back into a pan of 0, so the formulas must change together.
void TZNGUI_PatchBayGL::UpdateScrollBars() {
  const double vw = AreaW() / static_cast<double>(zoom_);
  const double vh = AreaH() / static_cast<double>(zoom_);
  const double aw = patch_area_.right - patch_area_.left + 16;
  const double ah = patch_area_.top - patch_area_.bottom + 16;
  const auto page = [](double share) {
    return share > 1 || !std::isfinite(share) ? kScrollRange : std::trunc(share * kScrollRange);
  };
  const double pw = page(vw / aw);
  const double ph = page(vh / ah);
  // The share is subtracted from 1 for x because a larger pan shows the left end, where the
  // position is 0. For y a larger pan shows the lower end, so no reversal is needed. The equality
  // test avoids 0 / 0.
  const double hx =
      aw == vw ? 0 : (1 - ((pan_.x() - (patch_area_.left - 8)) - vw / 2) / (aw - vw)) * (kScrollRange - pw);
  const double vy =
      ah == vh ? 0 : (((pan_.y() - (patch_area_.bottom - 8)) - vh / 2) / (ah - vh)) * (kScrollRange - ph);
  const auto apply = [](QScrollBar* bar, double page_size, double position) {
    if (!bar) return;
    // Setting the range or the value can emit valueChanged; with signals blocked, a position
    // derived from the pan does not come back as a scroll.
    const QSignalBlocker quiet(bar);
    const int range = static_cast<int>(kScrollRange - page_size);
    bar->setRange(0, std::max(range, 0));
    bar->setPageStep(std::max(static_cast<int>(page_size), 1));
    bar->setValue(std::isfinite(position) ? static_cast<int>(std::trunc(position)) : 0);
  };
  // The horizontal bar moves along the world's x axis, which the horizontal layout shows upright.
  apply(horizontal_ ? vertical_nav_ : horizontal_nav_, pw, hx);
  apply(horizontal_ ? horizontal_nav_ : vertical_nav_, ph, vy);
}

void TZNGUI_PatchBayGL::On_HorizontalScroll(int position) {
  QScrollBar* bar = horizontal_ ? vertical_nav_ : horizontal_nav_;
  if (horizontal_) {
    ScrollAlongY(position, bar);
  } else {
    ScrollAlongX(position, bar);
  }
}

void TZNGUI_PatchBayGL::On_VerticalScroll(int position) {
  QScrollBar* bar = horizontal_ ? horizontal_nav_ : vertical_nav_;
  if (horizontal_) {
    ScrollAlongX(position, bar);
  } else {
    ScrollAlongY(position, bar);
  }
}

void TZNGUI_PatchBayGL::ScrollAlongX(int position, QScrollBar* bar) {
  const double W = patch_area_.right - patch_area_.left + 16;
  const double V = AreaW() / static_cast<double>(zoom_);
  const double R = bar ? bar->maximum() : kScrollRange;
  const double p = std::min<double>(position, R);
  if (R > 0) pan_.setX(std::floor(patch_area_.left - 8 + V / 2 + (1 - p / R) * (W - V)));
  Redraw(false);
}

void TZNGUI_PatchBayGL::ScrollAlongY(int position, QScrollBar* bar) {
  const double H = patch_area_.top - patch_area_.bottom + 16;
  const double V = AreaH() / static_cast<double>(zoom_);
  const double R = bar ? bar->maximum() : kScrollRange;
  const double p = std::min<double>(position, R);
  if (R > 0) pan_.setY(std::floor(patch_area_.bottom - 8 + V / 2 + (p / R) * (H - V)));
  Redraw(false);
}

// Qt applies the step added last to a point first: shift by pan and offset, turn, scale, flip to y
// down, then move the origin to the window's middle. As the turn precedes the scaling, stretch_x_
// acts along the window's x axis in both layouts.
QTransform TZNGUI_PatchBayGL::ViewTransform(bool with_centre_offset) const {
  QTransform t;
  t.translate(ClientW() / 2.0, ClientH() / 2.0);
  t.scale(1, -1);
  t.scale(static_cast<double>(zoom_) * stretch_x_, zoom_);
  // A turn about the axis (0, 0, -1) is a clockwise turn in the world's own axes.
  t.rotate(-rotation_angle_);
  if (with_centre_offset) t.translate(centre_offset_.x(), centre_offset_.y());
  t.translate(pan_.x(), pan_.y());
  return t;
}

bool TZNGUI_PatchBayGL::ScreenToWorld(double x, double y, bool with_centre_offset, QPointF& point) const {
  bool invertible = false;
  const QTransform inverse = ViewTransform(with_centre_offset).inverted(&invertible);
  if (!invertible) return false;
  const QPointF mapped = inverse.map(QPointF(x, y));
  if (!std::isfinite(mapped.x()) || !std::isfinite(mapped.y())) return false;
  point = mapped;
  return true;
}

QPoint TZNGUI_PatchBayGL::WorldToScreen(QPointF point, bool with_centre_offset) const {
  const QPointF mapped = ViewTransform(with_centre_offset).map(point);
  // Heights are cut as counted from the bottom edge, the way the view's y runs.
  const int h = ClientH();
  // With a height of 600, a mapped y of 100.3 becomes 600 - 499 = 101, where cutting it directly
  // would give 100.
  return QPoint(static_cast<int>(std::trunc(mapped.x())), h - static_cast<int>(std::trunc(h - mapped.y())));
}

// The result is a bounding rectangle in world units, so its y() is the lowest visible world y. A
// view that has no inverse, as with a zoom of 0, gives an empty rectangle.
QRectF TZNGUI_PatchBayGL::VisibleWorld() const {
  bool invertible = false;
  const QTransform inverse = ViewTransform(true).inverted(&invertible);
  if (!invertible) return {};
  return inverse.mapRect(QRectF(0, 0, width(), height()));
}

bool TZNGUI_PatchBayGL::PointInQuad(const ART_QUAD& quad, QPointF point) {
  return point.x() >= quad.left && point.x() <= quad.right && point.y() >= quad.bottom &&
         point.y() <= quad.top;
}

bool TZNGUI_PatchBayGL::ObjectInQuad(const ART_QUAD& quad, const TZNGUI_PatchObjectGL& box) {
  return box.X <= quad.right && box.X + box.Width >= quad.left && box.Y >= quad.bottom &&
         box.Y - box.Height <= quad.top;
}
