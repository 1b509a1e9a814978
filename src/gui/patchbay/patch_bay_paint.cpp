// One frame of the bay: the logo, or the lock marks, zones, grid, latencies, links, selection frames, lit
// boxes with their names and the feedback of the running gesture, in that order, under the view transform. A
// box is drawn once into a picture that is kept until it changes; only what lies in view is painted.
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "base/config.h"
#include "framework/module.h"
#include "gui/patchbay/patch_art.h"
#include "gui/patchbay/patch_bay.h"
#include "modules/masters/master.h"

namespace {

using kd::patchbay::BayTheme;
using kd::patchbay::DrawArt;

const BayTheme& CurrentTheme() {
  return kd::patchbay::Theme(kd::Config().Get(kd::config::GUI_PatcherAlternativeTheme));
}

// A quad in box-local units (y upwards) as a rectangle of the box's picture (y downwards).
QRectF Local(const ART_QUAD& quad) { return QRectF(quad.left, -quad.top, quad.Width(), quad.Height()); }

// The part of a line inside the area, if any (Liang and Barsky's clipping). A line is drawn only as far as
// the view: stretched by the opening of a file, a whole one would reach past what a painter fills.
std::optional<QLineF> Clipped(const QLineF& line, const QRectF& area) {
  double from = 0.0, to = 1.0;
  const double dx = line.dx(), dy = line.dy();
  const std::array<std::pair<double, double>, 4> edges = {{{-dx, line.x1() - area.left()},
                                                           {dx, area.right() - line.x1()},
                                                           {-dy, line.y1() - area.top()},
                                                           {dy, area.bottom() - line.y1()}}};
  for (const auto& [p, q] : edges) {
    if (p == 0.0) {
      if (q < 0.0) return std::nullopt;
      continue;
    }
    const double t = q / p;
    if (p < 0.0) {
      from = std::max(from, t);
    } else {
      to = std::min(to, t);
    }
    if (from > to) return std::nullopt;
  }
  return QLineF(line.pointAt(from), line.pointAt(to));
}

QPen Dashed(QColor colour, double width) {
  QPen pen(colour, width);
  pen.setCosmetic(true);
  pen.setDashPattern({4, 4});
  return pen;
}

void DrawPin(QPainter& painter, const BayTheme& theme, const TZNGUI_PatchPinGL& pin) {
  painter.save();
  painter.translate(pin.X, -pin.Y);
  // The body behind the slots, then its end pieces.
  const QRectF body(pin.Margin(), 0, pin.Width - 2 * pin.Margin(), pin.Height);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.well);
  painter.drawRoundedRect(body, 2, 2);
  for (const ART_QUAD& piece : pin.BodyVertices) DrawArt(painter, theme, piece.piece, Local(piece));
  for (uint32_t k = 0; k < pin.VisibleSlots && k < pin.PortCount; ++k) {
    const ArtPiece sprite = pin.SlotHighlight[k] ? ArtPiece::SlotSpriteHighlighted : ArtPiece::SlotSprite;
    DrawArt(painter, theme, sprite, Local(pin.SlotQuads[k]), pin.SpriteIndex(k));
    if (pin.SlotLinks[k] != 0) DrawArt(painter, theme, ArtPiece::SlotLinkedMark, Local(pin.SlotQuads[k]));
    const bool lit = pin.SlotLit[k] != 0;
    const ArtPiece plug = pin.IsInput() ? (lit ? ArtPiece::InputPlugLit : ArtPiece::InputPlugOff)
                                        : (lit ? ArtPiece::OutputPlugLit : ArtPiece::OutputPlugOff);
    DrawArt(painter, theme, plug, Local(pin.PlugQuads[k]));
  }
  if (pin.HasRange) {
    DrawArt(painter, theme, pin.AddPressed ? ArtPiece::AddButtonPressed : ArtPiece::AddButton,
            Local(pin.AddQuad));
    DrawArt(painter, theme, pin.RemovePressed ? ArtPiece::RemoveButtonPressed : ArtPiece::RemoveButton,
            Local(pin.RemoveQuad));
  }
  painter.restore();
}

void DrawBox(QPainter& painter, const BayTheme& theme, TZNGUI_PatchObjectGL& box, uint32_t view) {
  const QRectF outline(0.5, 0.5, box.Width - 1, box.Height - 1);
  QPainterPath shape;
  shape.addRoundedRect(outline, 4, 4);
  painter.save();
  painter.setClipPath(shape);
  DrawArt(painter, theme, box.BodyQuad.piece, Local(box.BodyQuad));
  for (const ART_QUAD& piece : box.FrameVertices) DrawArt(painter, theme, piece.piece, Local(piece));
  if (view == VIEW_SEQUENCER) painter.setOpacity(0.25);
  for (const ART_QUAD& piece : box.SideVertices) DrawArt(painter, theme, piece.piece, Local(piece));
  painter.setOpacity(1.0);
  if (box.IsMaster()) {
    auto& master = static_cast<TZNGUI_MasterPatchObjectGL&>(box);
    for (const ART_QUAD& cap : master.OverlayVertices) DrawArt(painter, theme, cap.piece, Local(cap));
  }
  if (box.Thumbnail && !box.Thumbnail->isNull()) {
    const QRectF target = Local(box.ThumbQuad);
    const QSizeF size = box.Thumbnail->deviceIndependentSize();
    const double dpr = box.Thumbnail->devicePixelRatio();
    // The bottom-left part of the picture, as large as the box shows it.
    const QRectF source(0, (size.height() - target.height()) * dpr, target.width() * dpr,
                        target.height() * dpr);
    painter.drawPixmap(target, *box.Thumbnail, source);
  }
  painter.setClipping(false);
  painter.setPen(QPen(theme.edge, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(outline, 4, 4);
  painter.setPen(QPen(theme.well, 1));
  painter.drawRect(Local(box.ThumbQuad).adjusted(-0.5, -0.5, 0.5, 0.5));
  DrawArt(painter, theme, box.LampQuad.piece, Local(box.LampQuad));
  if (view == VIEW_AUDIO) {
    for (auto& pin : box.InputPins) DrawPin(painter, theme, *pin);
    for (auto& pin : box.OutputPins) DrawPin(painter, theme, *pin);
  }
  if (box.IsMaster() && view == VIEW_AUDIO) {
    auto& master = static_cast<TZNGUI_MasterPatchObjectGL&>(box);
    size_t channel = 0;
    for (auto& pin : master.PinsOf(1 - master.Side)) {
      for (uint32_t k = 0; k < pin->PortCount && channel < master.ChannelQuads.size(); ++k, ++channel) {
        DrawArt(painter, theme, ArtPiece::MasterChannelCell, Local(master.ChannelQuads[channel]));
        if ((pin->PortCount > 0 && pin->SlotLit[0]) || master.ShowNumbers) {
          for (int digit = 0; digit < 2; ++digit) {
            DrawArt(painter, theme, ArtPiece::MasterDigit, Local(master.DigitQuads[channel][digit]), 0,
                    master.Digits[channel][digit]);
          }
        }
      }
    }
    if (!master.ChannelQuads.empty()) {
      DrawArt(painter, theme, master.AddPressed ? ArtPiece::AddButtonPressed : ArtPiece::AddButton,
              Local(master.AddQuad));
      DrawArt(painter, theme, master.RemovePressed ? ArtPiece::RemoveButtonPressed : ArtPiece::RemoveButton,
              Local(master.RemoveQuad));
    }
  }
  painter.restore();
}

// The light over the boxes: one lamp on the screen's axis, 287.5 pixels in front of its centre, with a
// normal and an alarm colour set, over a faint ambient glow of 0.2. A point r pixels from the centre faces
// it at a cosine of d / sqrt(r * r + d * d); what it shows is its own colour times the ambient parts plus
// that cosine times the lamp's diffuse colour, each channel at most 1.
constexpr double kLampDistance = 287.5;
constexpr double kAmbientGlow = 0.2;
struct LIGHT_SET {
  std::array<double, 3> ambient;
  std::array<double, 3> diffuse;
};
constexpr LIGHT_SET kNormalLight{{0.2, 0.2, 0.2}, {0.7, 0.7, 0.8}};
constexpr LIGHT_SET kAlarmLight{{0.005, 0.0, 0.0}, {1.0, 0.0, 0.0}};

// Where a piece of a box's picture lands in world units: its local (x, y downwards) at (X + x, Y - y).
QTransform BoxPlacement(const TZNGUI_PatchObjectGL& box, float dx, float dy) {
  return QTransform(1, 0, 0, -1, box.X + dx, box.Y + dy);
}

}  // namespace

void TZNGUI_PatchBayGL::paintEvent(QPaintEvent*) {
  if (canvas_) return;  // the canvas covers the bay and paints the picture
  QPainter painter(this);
  PaintOnto(painter);
}

void TZNGUI_PatchBayGL::PaintOnto(QPainter& painter) {
  PaintFrame(painter);
  ++paint_count_;
}

QImage TZNGUI_PatchBayGL::RenderFrame() {
  QImage frame(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(devicePixelRatioF());
  QPainter painter(&frame);
  PaintFrame(painter);
  return frame;
}

void TZNGUI_PatchBayGL::PaintFrame(QPainter& painter) {
  const BayTheme& theme = CurrentTheme();
  painter.fillRect(rect(), theme.ground);
  const int w = width() / 2;
  const int h = height() / 2;
  if (show_logo_) {
    kd::patchbay::DrawLogo(painter, QRectF(2 * w - 256, 2 * h - 20 - 256, 256, 256), theme);
  } else {
    if (locked_) {
      for (const QPointF corner : {QPointF(20, 20), QPointF(2 * w - 84, 20), QPointF(20, 2 * h - 84),
                                   QPointF(2 * w - 84, 2 * h - 84)}) {
        kd::patchbay::DrawLockMark(painter, QRectF(corner, QSizeF(64, 64)), theme);
      }
    }
    const QTransform view = ViewTransform(true);
    const QRectF visible = VisibleWorld();
    painter.setTransform(view);
    if (kd::Config().Get(kd::config::GUI_PatcherShowZones)) PaintZones(painter, visible);
    if (kd::Config().Get(kd::config::GUI_PatcherShowGrid)) PaintGrid(painter, visible);
    if (kd::Config().Get(kd::config::GUI_PatcherShowLatencies)) PaintLatencies(painter, visible);
    if (view_mode_ == VIEW_AUDIO) PaintLinks(painter, visible);
    PaintSelectionFrames(painter);
    PaintBoxes(painter, visible);
    PaintFeedback(painter);
    painter.resetTransform();
  }
}

void TZNGUI_PatchBayGL::PaintZones(QPainter& painter, const QRectF& visible) {
  const BayTheme& theme = CurrentTheme();
  // Only the part in view is filled: opening a file stretches the view a few hundred times across, and a
  // whole zone would then reach past what a painter fills (+/-32767 pixels). Every shape here is convex, and
  // so is what it shares with the view.
  const QPolygonF view(visible);
  const auto fill = [&](const QPolygonF& shape, QColor colour) {
    const QPolygonF shown = shape.intersected(view);
    if (shown.size() < 3) return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawConvexPolygon(shown);
  };
  const auto band = [&](const ART_QUAD& z, QColor colour) {
    const float c = std::min({10.0f, z.Width() / 2, z.Height() / 2});
    const QPolygonF shape({QPointF(z.left + c, z.top), QPointF(z.right - c, z.top),
                           QPointF(z.right, z.top - c), QPointF(z.right, z.bottom + c),
                           QPointF(z.right - c, z.bottom), QPointF(z.left + c, z.bottom),
                           QPointF(z.left, z.bottom + c), QPointF(z.left, z.top - c)});
    fill(shape, colour);
  };
  const auto label = [&](const ART_QUAD& z, const char* text) {
    const QPointF at(z.left + 15, (z.top + z.bottom) / 2 - 16);
    const QPointF size = kd::patchbay::MeasureText(text, 0);
    if (!visible.intersects(QRectF(at, QSizeF(size.x(), size.y())))) return;
    painter.save();
    painter.translate(at);
    painter.scale(1, -1);
    kd::patchbay::DrawText(painter, QPointF(0, 0), text, 0, theme.dim);
    painter.restore();
  };
  if (view_mode_ == VIEW_AUDIO) {
    band(audio_input_zone_, theme.zone_strong);
    band(audio_output_zone_, theme.zone_strong);
  } else if (view_mode_ == VIEW_CLOCK) {
    band(clock_zone_, theme.zone_strong);
    band(audio_output_zone_, theme.zone_faint);
  } else {
    band(midi_input_zone_, theme.zone_strong);
    band(midi_output_zone_, theme.zone_strong);
    band(audio_input_zone_, theme.zone_faint);
    band(audio_output_zone_, theme.zone_faint);
  }
  if (view_mode_ != VIEW_CLOCK && !patch_objects_.empty()) {
    const ART_QUAD& z = module_zone_;
    const QRectF inner(QPointF(z.left + 10, z.bottom + 10), QPointF(z.right - 10, z.top - 10));
    fill(QPolygonF(inner), theme.zone_fill);
    if (!kd::Config().Get(kd::config::GUI_PatcherAutoShrink)) {
      const QColor lit = theme.handle.lighter(150);
      fill(QPolygonF({QPointF(z.left + 10, z.top - 10), QPointF(z.left + 10, z.top - 40),
                      QPointF(z.left + 40, z.top - 10)}),
           interaction_mode_ == IM_ZONE_TOP_LEFT ? lit : theme.handle);
      fill(QPolygonF({QPointF(z.right - 40, z.bottom + 10), QPointF(z.right - 10, z.bottom + 10),
                      QPointF(z.right - 10, z.bottom + 40)}),
           interaction_mode_ == IM_ZONE_BOTTOM_RIGHT ? lit : theme.handle);
    }
  }
  if (view_mode_ == VIEW_AUDIO) {
    label(audio_input_zone_, "AUDIO INPUT");
    label(audio_output_zone_, "AUDIO OUTPUT");
  } else if (view_mode_ == VIEW_CLOCK) {
    label(clock_zone_, "CLOCKS");
  } else {
    label(midi_input_zone_, "MIDI INPUT");
    label(midi_output_zone_, "MIDI OUTPUT");
  }
}

void TZNGUI_PatchBayGL::PaintGrid(QPainter& painter, const QRectF& visible) {
  // Lines closer than two pixels would only fill the area.
  if (100.0 * zoom_ * std::min(1.0f, stretch_x_) < 2.0) return;
  const double left = std::max<double>(patch_area_.left + 15, visible.left());
  const double right = std::min<double>(patch_area_.right - 15, visible.right());
  const double bottom = std::max<double>(audio_output_zone_.top + 15, visible.top());
  const double top = std::min<double>(audio_input_zone_.bottom - 15, visible.bottom());
  if (left > right || bottom > top) return;
  QPen pen(CurrentTheme().grid, 1);
  pen.setCosmetic(true);
  painter.setPen(pen);
  // Each line runs across the view only, not across the whole area.
  std::vector<QLineF> lines;
  for (double x = std::ceil(left / 100) * 100; x <= right; x += 100) lines.emplace_back(x, bottom, x, top);
  for (double y = std::ceil(bottom / 100) * 100; y <= top; y += 100) lines.emplace_back(left, y, right, y);
  painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void TZNGUI_PatchBayGL::PaintLatencies(QPainter& painter, const QRectF& visible) {
  if (!engine_running_) return;
  const BayTheme& theme = CurrentTheme();
  const bool compensated = kd::Config().Get(kd::config::CORE_PatchDelayCompensation);
  const auto write = [&](float x, float y, uint32_t value) {
    if (value == 0) return;
    painter.save();
    painter.translate(x, y);
    painter.scale(1, -1);
    kd::patchbay::DrawText(painter, QPointF(0, 0), std::to_string(value), 2, theme.ink);
    painter.restore();
  };
  for (const auto& box : patch_objects_) {
    if (!box->Module || !visible.intersects(box->ExtendedRect().adjusted(0, 0, 80, 0))) continue;
    const TMod_IDC& id = box->Module->identity;
    write(box->X + box->Width + 4, box->Y - box->Height + 2, compensated ? id.patchDelay : id.latency);
  }
  if (compensated && master_outputs_ && master_outputs_->Master()) {
    write(master_outputs_->X + master_outputs_->Width + 4, master_outputs_->Y - 16,
          master_outputs_->Master()->PatchDelay());
  }
}

void TZNGUI_PatchBayGL::PaintLinks(QPainter& painter, const QRectF& visible) {
  std::vector<QLineF> normal;
  std::vector<QLineF> highlighted;
  normal.reserve(patch_links_.size());
  const QRectF view = visible.adjusted(-2, -2, 2, 2);
  for (const auto& link : patch_links_) {
    const auto [a, b] = link->GetEndPoints();
    if (const std::optional<QLineF> shown = Clipped(QLineF(a, b), view))
      (link->Highlighted ? highlighted : normal).push_back(*shown);
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(CurrentTheme().link, std::max(1.0, 1.0 * zoom_));
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.drawLines(normal.data(), static_cast<int>(normal.size()));
  pen.setWidthF(std::max(1.8, 1.8 * zoom_));
  pen.setColor(CurrentTheme().ink);
  painter.setPen(pen);
  painter.drawLines(highlighted.data(), static_cast<int>(highlighted.size()));
  painter.setRenderHint(QPainter::Antialiasing, false);
}

void TZNGUI_PatchBayGL::PaintSelectionFrames(QPainter& painter) {
  std::vector<TZNGUI_PatchObjectGL*> framed;
  if (selection_.Kind == SELECTION_MODULES) framed = selection_.Boxes();
  if (selection_.Kind == SELECTION_MASTER) {
    for (auto* box : {master_inputs_.get(), master_outputs_.get()}) {
      if (box) framed.push_back(box);
    }
  }
  painter.setPen(Dashed(CurrentTheme().feedback, 1.5));
  painter.setBrush(Qt::NoBrush);
  for (const TZNGUI_PatchObjectGL* box : framed) {
    painter.drawRect(QRectF(QPointF(box->X - 10, box->Y - box->Height - 10),
                            QPointF(box->X + box->Width + 10, box->Y + 10)));
  }
}

const QPixmap& TZNGUI_PatchBayGL::BoxPicture(TZNGUI_PatchObjectGL& box) {
  CACHED_PICTURE& cached = pictures_[&box];
  const uint8_t theme_id = kd::Config().Get(kd::config::GUI_PatcherAlternativeTheme) ? 1 : 0;
  if (cached.revision == box.Revision && cached.view == view_mode_ && cached.theme == theme_id &&
      !cached.picture.isNull()) {
    return cached.picture;
  }
  const qreal dpr = std::max<qreal>(devicePixelRatioF(), 1.0);
  QPixmap picture(
      QSize(static_cast<int>(std::ceil(box.Width * dpr)), static_cast<int>(std::ceil(box.Height * dpr))));
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    DrawBox(painter, CurrentTheme(), box, view_mode_);
  }
  cached.picture = std::move(picture);
  cached.revision = box.Revision;
  cached.view = view_mode_;
  cached.theme = theme_id;
  cached.caption = QPixmap();
  return cached.picture;
}

const QPixmap& TZNGUI_PatchBayGL::CaptionPicture(TZNGUI_PatchObjectGL& box) {
  CACHED_PICTURE& cached = pictures_[&box];
  const std::string name = box.Module ? box.Module->identity.name : std::string();
  if (!cached.caption.isNull() && cached.caption_text == name && cached.revision == box.Revision)
    return cached.caption;
  const BayTheme& theme = CurrentTheme();
  const ART_QUAD& plate = box.CaptionQuad;
  const qreal dpr = std::max<qreal>(devicePixelRatioF(), 1.0);
  QPixmap picture(QSize(static_cast<int>(std::ceil(plate.Width() * dpr)),
                        static_cast<int>(std::ceil(plate.Height() * dpr))));
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.edge, 1));
    painter.setBrush(theme.name_plate);
    painter.drawRoundedRect(QRectF(0.5, 0.5, plate.Width() - 1, plate.Height() - 1), 3, 3);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The name's lower-left point, in the plate's own pixels.
    const QPointF at(box.CaptionX - plate.left, plate.top - box.CaptionY);
    kd::patchbay::DrawText(painter, at, name, 1, theme.ink);
  }
  cached.caption = std::move(picture);
  cached.caption_text = name;
  return cached.caption;
}

void TZNGUI_PatchBayGL::PaintBoxes(QPainter& painter, const QRectF& visible) {
  const QTransform view = painter.transform();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 0.999f || stretch_x_ != 1.0f);
  const bool names =
      kd::Config().Get(kd::config::GUI_PatcherShowModuleNames) && interaction_mode_ != IM_MOVE_BOXES;
  // The boxes are lit; the names on their plates, like the zones and the text, are not.
  const bool lit = kd::Config().Get(kd::config::GUI_PatcherLighting);
  const auto draw = [&](TZNGUI_PatchObjectGL& box, bool with_name) {
    if (!visible.intersects(box.ExtendedRect())) return;
    const QPixmap& picture = BoxPicture(box);
    if (lit) {
      DrawLitPicture(painter, BoxPlacement(box, 0, 0) * view, picture, QSizeF(box.Width, box.Height));
    } else {
      painter.setTransform(BoxPlacement(box, 0, 0) * view);
      painter.drawPixmap(QRectF(0, 0, box.Width, box.Height), picture, QRectF(QPointF(0, 0), picture.size()));
    }
    if (!with_name) return;
    const QPixmap& caption = CaptionPicture(box);
    painter.setTransform(BoxPlacement(box, box.CaptionQuad.left, box.CaptionQuad.top) * view);
    painter.drawPixmap(QRectF(0, 0, box.CaptionQuad.Width(), box.CaptionQuad.Height()), caption,
                       QRectF(QPointF(0, 0), caption.size()));
  };
  if (view_mode_ != VIEW_CLOCK) {
    for (auto* box : {master_inputs_.get(), master_outputs_.get()}) {
      if (box) draw(*box, false);
    }
  }
  for (auto& box : patch_objects_) draw(*box, names);
  painter.setTransform(view);
}

void TZNGUI_PatchBayGL::DrawLitPicture(QPainter& painter, const QTransform& placement, const QPixmap& picture,
                                       QSizeF extent) {
  const QRectF local(QPointF(0, 0), extent);
  const QRect area = placement.mapRect(local).toAlignedRect() & rect();
  if (area.isEmpty()) return;
  const qreal dpr = std::max<qreal>(painter.device()->devicePixelRatioF(), 1.0);
  const QSize pixels(static_cast<int>(std::ceil(area.width() * dpr)),
                     static_cast<int>(std::ceil(area.height() * dpr)));
  // The box is lit in an image of its own size on the screen: the OpenGL canvas uploads every image it is
  // given whole, as a texture that lives until the frame is done, and a scratch image shared by the boxes
  // keeps the size of the largest box it held (the opening stretches every box across the view).
  QImage lit(pixels, QImage::Format_ARGB32_Premultiplied);
  lit.setDevicePixelRatio(dpr);
  lit.fill(Qt::transparent);
  {
    QPainter scratch(&lit);
    scratch.setRenderHints(painter.renderHints());
    scratch.setTransform(placement * QTransform::fromTranslate(-area.x(), -area.y()));
    scratch.drawPixmap(local, picture, QRectF(QPointF(0, 0), picture.size()));
  }
  // Each pixel's colour times the light where it lies; its coverage stays.
  const std::vector<uint32_t>& light = LightMap(dpr);
  // The map holds a byte a channel in the order of the image's own bytes, 255 for alpha, so each byte of a
  // premultiplied pixel is its own times its factor over 255, rounded; a clear pixel stays clear.
  const int map_w = light_map_size_.width();
  const int map_h = light_map_size_.height();
  const int left = std::clamp(static_cast<int>(std::lround(area.x() * dpr)), 0, map_w - 1);
  const int top = static_cast<int>(std::lround(area.y() * dpr));
  const size_t bytes = 4 * static_cast<size_t>(std::min(pixels.width(), map_w - left));
  for (int y = 0; y < pixels.height(); ++y) {
    uint8_t* row = lit.scanLine(y);
    const auto* factors = reinterpret_cast<const uint8_t*>(
        light.data() + static_cast<size_t>(std::clamp(top + y, 0, map_h - 1)) * map_w + left);
    for (size_t i = 0; i < bytes; ++i) {
      const uint32_t product = uint32_t{row[i]} * factors[i] + 128;
      row[i] = static_cast<uint8_t>((product + (product >> 8)) >> 8);
    }
  }
  painter.save();
  painter.resetTransform();
  painter.drawImage(QRectF(area), lit);
  painter.restore();
}

const std::vector<uint32_t>& TZNGUI_PatchBayGL::LightMap(qreal dpr) {
  const QSize size(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
  if (size == light_map_size_ && alarm_ == light_map_alarm_ && !light_map_.empty()) return light_map_;
  // The light a device pixel gets, a byte a channel (255 = the colour as it is) packed as a pixel of the
  // lit image, for the control's size.
  const LIGHT_SET& set = alarm_ ? kAlarmLight : kNormalLight;
  const double centre_x = std::floor(width() / 2.0);
  const double centre_y = std::floor(height() / 2.0);
  light_map_.assign(static_cast<size_t>(std::max(size.width(), 1)) * std::max(size.height(), 1), 0);
  for (int y = 0; y < size.height(); ++y) {
    const double dy = (y + 0.5) / dpr - centre_y;
    const double depth = dy * dy + kLampDistance * kLampDistance;
    for (int x = 0; x < size.width(); ++x) {
      const double dx = (x + 0.5) / dpr - centre_x;
      const double facing = kLampDistance / std::sqrt(dx * dx + depth);
      std::array<int, 3> level{};
      for (size_t channel = 0; channel < 3; ++channel) {
        const double light =
            std::min(1.0, kAmbientGlow + set.ambient[channel] + facing * set.diffuse[channel]);
        level[channel] = static_cast<int>(std::lround(light * 255.0));
      }
      light_map_[static_cast<size_t>(y) * size.width() + x] = qRgba(level[0], level[1], level[2], 255);
    }
  }
  light_map_size_ = QSize(std::max(size.width(), 1), std::max(size.height(), 1));
  light_map_alarm_ = alarm_;
  return light_map_;
}

void TZNGUI_PatchBayGL::PaintFeedback(QPainter& painter) {
  painter.setPen(Dashed(CurrentTheme().feedback, 1.0));
  painter.setBrush(Qt::NoBrush);
  const auto attach = [](const TZNGUI_PatchPinGL* pin, uint32_t slot) {
    return QPointF(pin->SlotX(slot), pin->SlotY());
  };
  if (interaction_mode_ == IM_NEW_LINK && hit_.pin) {
    const TZNGUI_PatchPinGL* source = hit_.pin;
    const uint32_t s = hit_.slot;
    const bool multi = ModifierHeld();
    if (!target_pin_) {
      painter.drawLine(attach(source, s), mouse_world_);
      if (multi) {
        for (uint32_t k = s + 1; k < source->VisibleSlots; ++k)
          painter.drawLine(attach(source, k), mouse_world_);
      }
    } else {
      uint32_t pairs = 1;
      bool fan_out = false;
      bool fan_in = false;
      if (multi) {
        const uint32_t a = source->VisibleSlots - s;
        const uint32_t b = target_pin_->VisibleSlots - target_slot_;
        if (a == 1) {
          fan_out = true;
          pairs = b;
        } else if (b == 1) {
          fan_in = true;
          pairs = a;
        } else {
          pairs = a;
        }
      }
      for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t own = fan_out ? s : s + i;
        const uint32_t t = fan_in ? target_slot_ : target_slot_ + i;
        if (t >= target_pin_->VisibleSlots || t >= target_pin_->PortCount) continue;
        painter.drawLine(attach(source, own), attach(target_pin_, t));
      }
    }
  } else if (interaction_mode_ == IM_RUBBER_BAND) {
    const ART_QUAD& band = rubber_band_;
    painter.drawRect(QRectF(QPointF(band.left, band.bottom), QPointF(band.right, band.top)));
  } else if (interaction_mode_ == IM_MOVE_BOXES) {
    for (const MAGNETIC_LINK& link : magnetic_links_) {
      painter.drawLine(attach(link.own_pin, link.own_slot), attach(link.other_pin, link.other_slot));
    }
  }
}
