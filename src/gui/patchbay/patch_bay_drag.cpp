// The bay's drags and releases: boxes moved, rubber bands, pans, links drawn from pin to pin or proposed by a
// dropped box; the wheel's zoom, the keys, the pointer and the popups.
#include <QCursor>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/config.h"
#include "framework/module.h"
#include "gui/patchbay/patch_bay.h"

namespace {

// Gives 0 for the master, the uid under which AddPatchLink looks for the master's boxes.
uint32_t UidOf(const TZNGUI_PatchPinGL& pin) {
  if (pin.Owner->IsMaster() || !pin.Owner->Module) return 0;
  return pin.Owner->Module->identity.uniqueId;
}

// The link between two slots, its receiving end from whichever pin is the input pin.
PATCH_LINK LinkBetween(const TZNGUI_PatchPinGL& a, uint32_t a_slot, const TZNGUI_PatchPinGL& b,
                       uint32_t b_slot) {
  // The two pins must face opposite ways, as just a's direction is tested. If a is an output with
  // FirstPort 0 and slot 1, and b an input with FirstPort 2 and slot 0, then srcPin is 2 and
  // destPin is 1.
  const bool a_input = a.IsInput();
  const TZNGUI_PatchPinGL& input = a_input ? a : b;
  const TZNGUI_PatchPinGL& output = a_input ? b : a;
  PATCH_LINK link;
  link.srcUid = UidOf(input);
  link.srcPin = input.FirstPort + (a_input ? a_slot : b_slot);
  link.destUid = UidOf(output);
  link.destPin = output.FirstPort + (a_input ? b_slot : a_slot);
  return link;
}

}  // namespace

// ---- Moves ----

void TZNGUI_PatchBayGL::On_GlobalMouseMove(Qt::KeyboardModifiers shift, int x, int y) {
  // Carries on the gesture named by interaction_mode_, as long as the left button is down. Each
  // mode changes the bay a step at a time, and On_GlobalMouseUp completes it.
  if (!left_button_down_) return;
  current_modifiers_ = shift;
  QPointF world = mouse_world_;
  const bool converted = ScreenToWorld(x, y, true, world);
  switch (interaction_mode_) {
    case IM_PAN: {
      QPointF anchor;
      // When a conversion fails the anchor is left alone, so this travel is included in the next
      // event that succeeds.
      if (!converted || !ScreenToWorld(drag_anchor_.x(), drag_anchor_.y(), true, anchor)) break;
      // The patch follows the pointer, by the pixels' travel over the zoom rounded down as the screen counts
      // them (rightwards and downwards), so that upwards the world's y is rounded up.
      const QPointF delta = world - anchor;
      // For example, a delta of (2.7, 2.3) moves the pan by (2, 3), and one of (-2.7, -2.3) by
      // (-3, -2).
      pan_ += QPointF(std::floor(delta.x()), -std::floor(-delta.y()));
      drag_anchor_ = QPoint(x, y);
      // The pan is clamped before the scroll bars are updated, so that they follow the place
      // actually shown.
      ClampPan();
      UpdateScrollBars();
      Redraw(false);
      break;
    }
    case IM_MOVE_BOXES: {
      // The pointer's travel since the last event, in whole world units; what rounding leaves over is kept
      // for the next event.
      const QPointF step = TakeDragStep(x, y, true);
      MoveSelection(static_cast<int32_t>(step.x()), static_cast<int32_t>(step.y()));
      const std::vector<TZNGUI_PatchObjectGL*> boxes = selection_.Boxes();
      if (kd::Config().Get(kd::config::GUI_PatcherMagneticLinking) && boxes.size() == 1) {
        // Clearing has to come first: FindMagneticLinks passes over slots already in
        // magnetic_links_, so proposals left from the last event would block their own slots.
        ClearMagneticLinks();
        FindMagneticLinks(boxes.front());
      }
      UpdateModuleZone(false);
      Redraw(false);
      break;
    }
    case IM_ZONE_TOP_LEFT:
    case IM_ZONE_BOTTOM_RIGHT: {
      const QPointF step = TakeDragStep(x, y, false);
      if (interaction_mode_ == IM_ZONE_TOP_LEFT) {
        module_zone_.left += static_cast<float>(step.x());
        module_zone_.top += static_cast<float>(step.y());
        // The zone keeps at least 50 x 50 units.
        module_zone_.left = std::min(module_zone_.left, module_zone_.right - 50);
        module_zone_.top = std::max(module_zone_.top, module_zone_.bottom + 50);
      } else {
        module_zone_.right += static_cast<float>(step.x());
        module_zone_.bottom += static_cast<float>(step.y());
        module_zone_.right = std::max(module_zone_.right, module_zone_.left + 50);
        module_zone_.bottom = std::min(module_zone_.bottom, module_zone_.top - 50);
      }
      UpdateModuleZone(false);
      Redraw(false);
      break;
    }
    case IM_NEW_LINK:
      DragLink(x, y, ExtendsSelection(shift));
      break;
    case IM_RUBBER_BAND: {
      if (!converted) break;
      // By value: the two-argument form answers references, here to temporaries.
      const auto [x0, x1] = std::minmax({press_world_.x(), world.x()});
      const auto [y0, y1] = std::minmax({press_world_.y(), world.y()});
      // The larger y goes second. A press at (10, 40) with the pointer now at (5, 60) gives 5, 60,
      // 10, 40, so the band can be drawn in any direction.
      rubber_band_ = ART_QUAD{static_cast<float>(x0), static_cast<float>(y1), static_cast<float>(x1),
                              static_cast<float>(y0)};
      for (auto& box : patch_objects_) {
        const bool inside = ObjectInQuad(rubber_band_, *box);
        if (inside && !IsSelected(box.get())) AddToSelection(box.get());
        // Without the extending modifier, a box the band no longer covers is deselected again.
        // With it, boxes are added and none are taken away.
        if (!inside && !ExtendsSelection(shift) && IsSelected(box.get())) RemoveFromSelection(box.get());
      }
      NotifySelection();
      Redraw(false);
      break;
    }
    default:
      break;
  }
}

// Finds the slot a link would go to and highlights what a release would connect. hit_ holds the
// pin and slot where the drag began, and target_pin_ and target_slot_ carry the result on to
// ReleaseLink. Also called by the key handlers, since a change of modifier alters multi without
// any mouse movement.
void TZNGUI_PatchBayGL::DragLink(int x, int y, bool multi) {
  TZNGUI_PatchPinGL* source = hit_.pin;
  if (!source) return;
  const uint32_t s = hit_.slot;
  for (uint32_t k = s + 1; k < source->VisibleSlots; ++k) source->SetSlotHighlight(k, multi);
  // The old target is dropped before the conversion below can fail, so a failed event leaves no
  // stale target for the release.
  if (target_pin_) target_pin_->SetHighlightFrom(target_slot_, false);
  target_pin_ = nullptr;
  QPointF pointer = mouse_world_;
  if (!ScreenToWorld(x, y, true, pointer)) return;
  // The pointer covers the slot it aims at, so the search looks 40 to 10 pixels beyond it, towards the pins
  // that face the source.
  for (const double d : {40.0, 30.0, 20.0, 10.0}) {
    // Pixels become world units: 40 pixels at zoom 2 are 20 units. The lower limit on the zoom
    // keeps the division from being by zero.
    const double reach = d / std::max(static_cast<double>(zoom_), 1e-6);
    // From an input pin the search looks upwards, and from an output pin downwards. The farthest
    // probe comes first, and the first one that meets a fitting slot ends the search.
    const QPointF probe(pointer.x(), pointer.y() + (source->IsInput() ? reach : -reach));
    const PATCH_HIT found = FindObjectAt(probe, true);
    // A target needs the opposite direction, another box than the source's and a slot that is
    // visible.
    if ((found.code == HIT_INPUT_SLOT || found.code == HIT_OUTPUT_SLOT) && found.pin != source &&
        found.pin->Direction != source->Direction && found.pin->Owner != source->Owner &&
        found.slot < found.pin->VisibleSlots) {
      target_pin_ = found.pin;
      target_slot_ = found.slot;
      break;
    }
  }
  if (target_pin_) {
    target_pin_->SetSlotHighlight(target_slot_, true);
    uint32_t a = multi ? source->VisibleSlots - s : 1;
    uint32_t b = multi ? target_pin_->VisibleSlots - target_slot_ : 1;
    // With several slots left on both sides they pair up, as many as the shorter side has: 3 and 2
    // give 2. If one side has a single slot, the other keeps its full count, and all of its slots
    // go to that one.
    if (a > 1 && b > 1) a = b = std::min(a, b);
    for (uint32_t k = s + 1; k < s + a; ++k) source->SetSlotHighlight(k, true);
    // Takes back the highlights set at the top of this method on source slots that would get no
    // partner.
    source->SetHighlightFrom(s + a, false);
    for (uint32_t k = target_slot_ + 1; k < target_slot_ + b; ++k) target_pin_->SetSlotHighlight(k, true);
  }
  mouse_world_ = pointer;
  Redraw(false);
}

// Turns the pointer's travel since the last call into whole world units and keeps the remainder in
// drag_rest_, so that a slow drag loses nothing. If the view cannot be inverted, the step adds no
// travel, but the anchor still moves on.
QPointF TZNGUI_PatchBayGL::TakeDragStep(int x, int y, bool round_up) {
  // The view's own turn and scale, without its translations: a pixel step as a world step.
  QTransform linear = ViewTransform(false);
  linear.setMatrix(linear.m11(), linear.m12(), 0, linear.m21(), linear.m22(), 0, 0, 0, 1);
  bool invertible = false;
  const QTransform to_world = linear.inverted(&invertible);
  drag_rest_ += invertible ? to_world.map(QPointF(x - drag_anchor_.x(), y - drag_anchor_.y())) : QPointF();
  drag_anchor_ = QPoint(x, y);
  // The two ways of rounding differ on exact halves: 0.5 gives 0 with round_up and 1 without. At
  // zoom 2, two moves of one pixel to the right give 0 and then 1 with round_up, or 1 and then 0
  // without, which is one unit either way.
  const auto whole = [round_up](double v) { return round_up ? std::ceil(v - 0.5) : std::floor(v + 0.5); };
  const QPointF step(whole(drag_rest_.x()), whole(drag_rest_.y()));
  drag_rest_ -= step;
  return step;
}

// ---- Releases ----

void TZNGUI_PatchBayGL::On_GlobalMouseUp(Qt::MouseButton, Qt::KeyboardModifiers shift, int, int) {
  current_modifiers_ = shift;
  left_button_down_ = false;
  // While the space bar is held, its cursor stays; On_KeyUp takes it away later.
  if (!space_held_) unsetCursor();
  switch (interaction_mode_) {
    case IM_MOVE_BOXES: {
      if (TZNGUI_PatchObjectGL* box = hit_.box) {
        HidePointer(false);
        // During this gesture mouse_world_ serves as an offset from the box's corner, not as a
        // place. With the box at (100, 50) and an offset of (-10, -5), the pointer goes to (110,
        // 45), on the same spot of the box wherever it was dragged to.
        WarpPointer(WorldToScreen(QPointF(box->X - mouse_world_.x(), box->Y + mouse_world_.y()), true));
      }
      const std::vector<TZNGUI_PatchObjectGL*> boxes = selection_.Boxes();
      if (kd::Config().Get(kd::config::GUI_PatcherMagneticLinking) && boxes.size() == 1) {
        // The links are created from magnetic_links_ before the next line empties it.
        if (!magnetic_links_.empty()) CreateMagneticLinks();
        ClearMagneticLinks();
      }
      break;
    }
    case IM_ZONE_TOP_LEFT:
    case IM_ZONE_BOTTOM_RIGHT: {
      const bool top_left = interaction_mode_ == IM_ZONE_TOP_LEFT;
      const QPointF corner = top_left ? QPointF(module_zone_.left, module_zone_.top)
                                      : QPointF(module_zone_.right, module_zone_.bottom);
      HidePointer(false);
      WarpPointer(WorldToScreen(QPointF(corner.x() - mouse_world_.x(), corner.y() + mouse_world_.y()), true));
      break;
    }
    case IM_MASTER_INPUTS_ADD:
    case IM_MASTER_INPUTS_REMOVE:
    case IM_MASTER_OUTPUTS_ADD:
    case IM_MASTER_OUTPUTS_REMOVE: {
      // Relies on the order of the enumeration: the two input modes must come before the two
      // output modes.
      const bool inputs = interaction_mode_ <= IM_MASTER_INPUTS_REMOVE;
      if (TZNGUI_MasterPatchObjectGL* box = inputs ? master_inputs_.get() : master_outputs_.get()) {
        box->AddPressed = 0;
        box->RemovePressed = 0;
        box->Invalidate();
      }
      break;
    }
    case IM_PIN_ADD:
    case IM_PIN_REMOVE:
      if (hit_.pin) {
        hit_.pin->AddPressed = 0;
        hit_.pin->RemovePressed = 0;
        hit_.pin->Owner->Invalidate();
      }
      break;
    case IM_NEW_LINK:
      ReleaseLink(ExtendsSelection(shift));
      break;
    default:
      break;
  }
  interaction_mode_ = IM_IDLE;
  Redraw(true);
}

// Ends a link drag and asks the host for the links; it draws none itself. The modifiers held at
// the release decide between one link and several.
void TZNGUI_PatchBayGL::ReleaseLink(bool multi) {
  TZNGUI_PatchPinGL* source = hit_.pin;
  if (!source) return;
  const uint32_t s = hit_.slot;
  source->SetHighlightFrom(s, false);
  TZNGUI_PatchPinGL* target = target_pin_;
  const uint32_t t0 = target_slot_;
  target_pin_ = nullptr;
  if (!target || target->Direction == source->Direction || target->Owner == source->Owner ||
      t0 >= target->VisibleSlots) {
    return;
  }
  target->SetHighlightFrom(t0, false);
  // The gesture is closed before the host is called, so whatever the host does in return finds no
  // link drag under way.
  interaction_mode_ = IM_IDLE;
  Redraw(true);
  uint32_t n = 1;
  uint32_t source_step = 1;
  uint32_t target_step = 1;
  if (multi) {
    n = source->VisibleSlots - s;
    const uint32_t m = target->VisibleSlots - t0;
    // A step of 0 keeps one side on its slot while the other advances. One source slot and three
    // target slots give three links from the same source slot, and the reverse works alike.
    if (n == 1) {
      n = m;
      source_step = 0;
    } else if (m == 1) {
      target_step = 0;
    }
  }
  std::vector<PATCH_LINK> links;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t t = t0 + i * target_step;
    const uint32_t own = s + i * source_step;
    // With several slots on both sides n is the source's count, so pairs past the target's end are
    // skipped here. Three source slots and two target slots give two links, the same number that
    // DragLink highlighted.
    if (t >= target->VisibleSlots || t >= target->PortCount || own >= source->PortCount) continue;
    links.push_back(LinkBetween(*source, own, *target, t));
  }
  if (host_ && !links.empty()) host_->CreateLinks(links, false);
}

// ---- Magnetic linking ----

void TZNGUI_PatchBayGL::FindMagneticLinks(TZNGUI_PatchObjectGL* box) {
  if (!box) return;
  for (uint32_t direction : {0u, 1u}) {
    const bool input = direction == 0;
    // The box's input pins are compared with the master's inputs box and its output pins with the
    // master's outputs box, since those hold the pins of the opposite direction.
    TZNGUI_MasterPatchObjectGL* master = input ? master_inputs_.get() : master_outputs_.get();
    const float reach = input ? 80.0f : 100.0f;
    for (auto& pin : box->PinsOf(direction)) {
      for (uint32_t c = 0; c < pin->VisibleSlots; ++c) {
        const float x = pin->SlotX(c);
        const float y = pin->SlotY();
        bool found = false;
        if (master) {
          for (auto& other : master->PinsOf(1 - direction)) {
            for (uint32_t d = 0; d < other->PortCount; ++d) {
              // The slots must nearly line up, within 8 units sideways, but may be up to 80 or 100
              // units apart in height. A slot already promised to another pin is passed over, so
              // it is not proposed twice.
              if (std::abs(other->SlotX(d) - x) <= 8 && std::abs(other->SlotY() - y) <= reach &&
                  !IsMagneticSlot(other.get(), d)) {
                magnetic_links_.push_back(MAGNETIC_LINK{pin.get(), other.get(), c, d});
                found = true;
                break;
              }
            }
          }
        }
        if (found) continue;
        for (const float d : {40.0f, 30.0f, 20.0f, 10.0f}) {
          // Looks up from an input and down from an output, as DragLink does, but these distances
          // are world units and so do not change with the zoom.
          const PATCH_HIT hit = FindObjectAt(QPointF(x, input ? y + d : y - d), false);
          const uint32_t wanted = input ? HIT_OUTPUT_SLOT : HIT_INPUT_SLOT;
          if (hit.code == wanted && hit.pin->Owner != box && !IsMagneticSlot(hit.pin, hit.slot)) {
            magnetic_links_.push_back(MAGNETIC_LINK{pin.get(), hit.pin, c, hit.slot});
            break;
          }
        }
      }
    }
  }
  for (const MAGNETIC_LINK& link : magnetic_links_) {
    link.own_pin->SetSlotHighlight(link.own_slot, true);
    link.other_pin->SetSlotHighlight(link.other_slot, true);
  }
}

// Writes to the pins at both ends, so it has to run while their boxes still exist. That is why
// ForgetGestureOn calls it before a box leaves.
void TZNGUI_PatchBayGL::ClearMagneticLinks() {
  for (const MAGNETIC_LINK& link : magnetic_links_) {
    link.own_pin->SetSlotHighlight(link.own_slot, false);
    link.other_pin->SetSlotHighlight(link.other_slot, false);
  }
  magnetic_links_.clear();
}

bool TZNGUI_PatchBayGL::IsMagneticSlot(const TZNGUI_PatchPinGL* pin, uint32_t slot) const {
  return std::any_of(magnetic_links_.begin(), magnetic_links_.end(), [&](const MAGNETIC_LINK& link) {
    return (link.own_pin == pin && link.own_slot == slot) ||
           (link.other_pin == pin && link.other_slot == slot);
  });
}

// Passes the proposals to the host in one call. The second argument is true here and false for
// links drawn by hand in ReleaseLink.
void TZNGUI_PatchBayGL::CreateMagneticLinks() {
  std::vector<PATCH_LINK> links;
  for (const MAGNETIC_LINK& link : magnetic_links_) {
    links.push_back(LinkBetween(*link.own_pin, link.own_slot, *link.other_pin, link.other_slot));
  }
  if (host_ && !links.empty()) host_->CreateLinks(links, true);
}

// ---- Wheel, keys, slider ----

void TZNGUI_PatchBayGL::On_MouseWheel(Qt::KeyboardModifiers, int delta, QPoint global) {
  if (!zoom_bar_ || delta == 0) return;
  const bool inverted = kd::Config().Get(kd::config::GUI_PatcherInvertedMouseZoom);
  const bool zoom_in = inverted ? delta > 0 : delta < 0;
  // When the zoom is already at its limit in this direction, the view must not drift towards the
  // pointer either.
  const bool can_change =
      zoom_in ? zoom_bar_->value() < zoom_bar_->maximum() : zoom_bar_->value() > zoom_bar_->minimum();
  if (kd::Config().Get(kd::config::GUI_PatcherMouseCentricZoom) && can_change) {
    const QPoint client = mapFromGlobal(global);
    QPointF focus = wheel_focus_;
    if (ScreenToWorld(client.x(), client.y(), false, focus)) {
      wheel_focus_ = focus;
      // Moves the pan a tenth of the way towards centring the focus on each turn of the wheel.
      // With pan x at 0 and focus x at 100, it becomes -10, then -19 if the focus stays the same.
      pan_ += 0.1 * (-wheel_focus_ - pan_);
    }
  }
  // Just the bar is moved here; zoom_ itself is set in On_ZoomChange.
  zoom_bar_->setValue(zoom_bar_->value() + (zoom_in ? zoom_bar_->pageStep() : -zoom_bar_->pageStep()));
}

// The position is a percentage, so 150 gives a zoom of 1.5. The pan is clamped again at the new
// zoom before the scroll bars are updated.
void TZNGUI_PatchBayGL::On_ZoomChange(int position) {
  zoom_ = static_cast<float>(position) * 0.01f;
  ClampPan();
  UpdateScrollBars();
  Redraw(false);
}

void TZNGUI_PatchBayGL::On_KeyDown(int key, Qt::KeyboardModifiers shift) {
  current_modifiers_ = shift;
  if (key == Qt::Key_Space) {
    space_held_ = true;
    setCursor(Qt::SizeAllCursor);
  } else if ((key == Qt::Key_Shift || key == Qt::Key_Control) && interaction_mode_ == IM_NEW_LINK) {
    // Runs the drag again at the last known pointer position, so the highlights switch between one
    // link and several as soon as the key goes down.
    DragLink(last_mouse_.x(), last_mouse_.y(), ExtendsSelection(shift));
  }
}

void TZNGUI_PatchBayGL::On_KeyUp(int key, Qt::KeyboardModifiers shift) {
  current_modifiers_ = shift;
  if (key == Qt::Key_Space) {
    space_held_ = false;
    // If the space bar is let go in the middle of a pan, the cursor stays until the button is
    // released, when On_GlobalMouseUp removes it.
    if (interaction_mode_ != IM_PAN) unsetCursor();
  } else if ((key == Qt::Key_Shift || key == Qt::Key_Control) && interaction_mode_ == IM_NEW_LINK) {
    DragLink(last_mouse_.x(), last_mouse_.y(), ExtendsSelection(shift));
  }
}

// ---- Pointer and popups ----

void TZNGUI_PatchBayGL::HidePointer(bool hidden) {
  // A call that changes nothing must return here: unsetting the cursor when the pointer was not
  // hidden would also remove one set elsewhere, such as the space bar's.
  if (hidden == pointer_hidden_) return;
  pointer_hidden_ = hidden;
  if (hidden) {
    setCursor(Qt::BlankCursor);
  } else {
    unsetCursor();
  }
}

void TZNGUI_PatchBayGL::WarpPointer(QPoint client) {
  // Only where the platform can place the pointer (X11); elsewhere it stays where the user left it.
  if (QGuiApplication::platformName() == "xcb") QCursor::setPos(mapToGlobal(client));
  last_mouse_ = client;
}

// Gathers what the popup needs and leaves showing it to the host. Without a host, or with popups
// turned off, nothing happens.
void TZNGUI_PatchBayGL::ShowPopup(PatchPopup which, TModule* module, PATCH_LINK* link) {
  if (!host_ || !popups_enabled_) return;
  PATCH_POPUP_REQUEST request{which, QCursor::pos(), module, link, false, false};
  request.paste_enabled = !host_->ClipboardEmpty();
  // Swapping is offered when exactly two boxes are selected.
  request.swap_enabled = selection_.Boxes().size() == 2;
  host_->ShowPopup(request);
}
