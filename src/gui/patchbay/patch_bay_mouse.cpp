// The bay's mouse and keys as Qt delivers them, the hit test and the presses: selections, the start of box
// drags, rubber bands, pans and links, the pins' and the master boxes' buttons and the module zone's corners.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "base/config.h"
#include "base/master_requests.h"
#include "framework/module.h"
#include "gui/patchbay/patch_bay.h"

// Ctrl or Shift: a press adds to the selection, a drawn link becomes several.
bool TZNGUI_PatchBayGL::ExtendsSelection(Qt::KeyboardModifiers shift) {
  // The test asks for at least one of the two, so other modifiers held along with them make no
  // difference: Ctrl+Alt still extends.
  return (shift & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
}

// ---- Qt's events ----

void TZNGUI_PatchBayGL::mousePressEvent(QMouseEvent* event) {
  current_modifiers_ = event->modifiers();
  const QPoint p = event->position().toPoint();
  last_mouse_ = p;
  On_GlobalMouseDown(event->button(), event->modifiers(), p.x(), p.y(), false);
}

// Qt delivers the second press of a double click as this event in place of a press, so it has to
// go through On_GlobalMouseDown as well, or that press would start nothing.
void TZNGUI_PatchBayGL::mouseDoubleClickEvent(QMouseEvent* event) {
  current_modifiers_ = event->modifiers();
  const QPoint p = event->position().toPoint();
  last_mouse_ = p;
  On_GlobalMouseDown(event->button(), event->modifiers(), p.x(), p.y(), true);
}

void TZNGUI_PatchBayGL::mouseMoveEvent(QMouseEvent* event) {
  current_modifiers_ = event->modifiers();
  const QPoint p = event->position().toPoint();
  last_mouse_ = p;
  On_GlobalMouseMove(event->modifiers(), p.x(), p.y());
}

void TZNGUI_PatchBayGL::mouseReleaseEvent(QMouseEvent* event) {
  current_modifiers_ = event->modifiers();
  const QPoint p = event->position().toPoint();
  last_mouse_ = p;
  On_GlobalMouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

void TZNGUI_PatchBayGL::wheelEvent(QWheelEvent* event) {
  current_modifiers_ = event->modifiers();
  // The platform counts a wheel turned away from the user as positive, as the bay's rule does.
  On_MouseWheel(event->modifiers(), event->angleDelta().y(), event->globalPosition().toPoint());
  // An accepted wheel event is not passed on to the parent widget, which might otherwise scroll
  // too.
  event->accept();
}

void TZNGUI_PatchBayGL::keyPressEvent(QKeyEvent* event) {
  current_modifiers_ = event->modifiers();
  // A held key comes as a run of repeats. They still refresh the modifiers but go no further, here
  // and in keyReleaseEvent, so that one physical press counts as one press and one release.
  if (event->isAutoRepeat()) return;
  On_KeyDown(event->key(), event->modifiers());
}

void TZNGUI_PatchBayGL::keyReleaseEvent(QKeyEvent* event) {
  current_modifiers_ = event->modifiers();
  if (event->isAutoRepeat()) return;
  On_KeyUp(event->key(), event->modifiers());
}

// ---- Hit test ----

PATCH_HIT TZNGUI_PatchBayGL::FindObjectAt(QPointF point, bool include_zones) {
  PATCH_HIT hit;
  // Pins are drawn in the audio view alone, so elsewhere a point on a pin has to count as its box.
  const bool skip_pins = view_mode_ != VIEW_AUDIO;
  for (auto* box : {master_inputs_.get(), master_outputs_.get()}) {
    if (box && box->HitTest(skip_pins, point, hit)) return hit;
  }
  // PaintBoxes draws the list from first to last, so the last box lies on top. Searching backwards
  // finds the box that the user sees where several overlap.
  for (auto it = patch_objects_.rbegin(); it != patch_objects_.rend(); ++it) {
    if ((*it)->HitTest(skip_pins, point, hit)) return hit;
  }
  // The search goes on from a fresh result, so nothing that a missed box may have written into it
  // can reach the caller.
  hit = PATCH_HIT{};
  if (!include_zones) return hit;
  // The code is written only when the point lies inside, so calls can be chained with || and the
  // first match stands.
  const auto zone = [&](const ART_QUAD& quad, uint32_t code) {
    if (!PointInQuad(quad, point)) return false;
    hit.code = code;
    return true;
  };
  // Links come after the boxes, which are painted over them, and before the zones, which lie
  // beneath them and would otherwise take the press.
  if (view_mode_ == VIEW_AUDIO) {
    for (auto& link : patch_links_) {
      if (link->HitTest(point, hit)) return hit;
    }
    if (zone(audio_input_zone_, HIT_AUDIO_INPUT_ZONE) || zone(audio_output_zone_, HIT_AUDIO_OUTPUT_ZONE))
      return hit;
  } else if (view_mode_ == VIEW_CLOCK) {
    if (zone(clock_zone_, HIT_CLOCK_ZONE)) return hit;
  } else {
    if (zone(midi_input_zone_, HIT_MIDI_INPUT_ZONE) || zone(midi_output_zone_, HIT_MIDI_OUTPUT_ZONE))
      return hit;
  }
  if (!kd::Config().Get(kd::config::GUI_PatcherAutoShrink) && !patch_objects_.empty()) {
    const double x = point.x();
    const double y = point.y();
    const float L = module_zone_.left;
    const float T = module_zone_.top;
    // The handle is a right triangle with legs of 30 units, its right angle at (L + 10, T - 10),
    // as PaintZones draws it. The last term cuts the square along its diagonal. With L = 0 and T =
    // 100, the point (20, 80) gives 10 + 10 = 20 and hits; (35, 70) gives 25 + 20 = 45 and misses,
    // though it is inside the square.
    if (x >= L + 10 && x <= L + 40 && y >= T - 40 && y <= T - 10 && (x - (L + 10)) + ((T - 10) - y) <= 30) {
      hit.code = HIT_ZONE_TOP_LEFT;
      return hit;
    }
    const float R = module_zone_.right;
    const float B = module_zone_.bottom;
    // The same triangle turned round, with its right angle at (R - 10, B + 10). With R = 500 and B
    // = 0, the point (480, 20) gives 10 + 10 = 20 and hits.
    if (x >= R - 40 && x <= R - 10 && y >= B + 10 && y <= B + 40 && ((R - 10) - x) + (y - (B + 10)) <= 30) {
      hit.code = HIT_ZONE_BOTTOM_RIGHT;
      return hit;
    }
  }
  // The module zone comes last because the corner handles lie within it and would never be found
  // after it. The result can be ignored: on a miss the hit stays as it was reset above.
  zone(module_zone_, HIT_MODULE_ZONE);
  return hit;
}

// ---- Presses ----

void TZNGUI_PatchBayGL::On_GlobalMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y,
                                           bool double_click) {
  // A second button pressed during a gesture is dropped, because hit_, the anchors and the target
  // pin set below belong to the gesture that is running.
  if (interaction_mode_ != IM_IDLE) return;
  current_modifiers_ = shift;
  PRESS press{button, shift, x, y, double_click, QPointF()};
  ScreenToWorld(x, y, true, press.world);
  press_world_ = press.world;
  drag_rest_ = QPointF();
  // Without a target, PaintFeedback draws a new link to the pointer; a pin left from an earlier
  // gesture would draw it there instead.
  target_pin_ = nullptr;
  target_slot_ = 0;
  // The hit outlives the press: PaintFeedback reads the pin and slot of a link being drawn from
  // it.
  hit_ = FindObjectAt(press.world, true);
  // A locked bay, or one with the space key held, treats every press as one on the background,
  // whatever lies under the pointer.
  if (locked_ || space_held_) {
    On_BackgroundMouseDown(press);
  } else {
    switch (hit_.code) {
      case HIT_MASTER_INPUTS:
      case HIT_MASTER_OUTPUTS:
        On_MasterObjectMouseDown(press);
        break;
      case HIT_MODULE_BOX:
        On_PatchObjectMouseDown(press, hit_.box);
        break;
      case HIT_INPUT_SLOT:
      case HIT_OUTPUT_SLOT:
        On_PatchPinMouseDown(press, hit_.pin);
        break;
      case HIT_LINK:
        On_PatchLinkMouseDown(press, hit_.link);
        break;
      case HIT_PIN_ADD:
      case HIT_PIN_REMOVE:
        On_PatchPinButtonMouseDown(press, hit_.pin, hit_.code == HIT_PIN_ADD);
        break;
      case HIT_MASTER_INPUTS_ADD:
      case HIT_MASTER_INPUTS_REMOVE:
        On_MasterChannelMouseDown(press, 0, hit_.code == HIT_MASTER_INPUTS_ADD);
        break;
      case HIT_MASTER_OUTPUTS_ADD:
      case HIT_MASTER_OUTPUTS_REMOVE:
        On_MasterChannelMouseDown(press, 1, hit_.code == HIT_MASTER_OUTPUTS_ADD);
        break;
      case HIT_ZONE_TOP_LEFT:
      case HIT_ZONE_BOTTOM_RIGHT:
        On_PatchZoneCornerMouseDown(press, hit_.code == HIT_ZONE_TOP_LEFT);
        break;
      // Zones and empty space end up here, so a rubber band can start on a zone too.
      default:
        On_BackgroundMouseDown(press);
        break;
    }
  }
  SetInsertPoint(x, y);
  if (!show_logo_) setFocus(Qt::MouseFocusReason);
}

void TZNGUI_PatchBayGL::On_BackgroundMouseDown(const PRESS& press) {
  if (show_logo_) return;
  if (press.button == Qt::RightButton) {
    // A locked bay still opens its menu but keeps its selection.
    if (!locked_) {
      ClearSelection(true, true);
      Redraw(true);
    }
    ShowPopup(PatchPopup::Background, nullptr, nullptr);
    return;
  }
  if (press.button != Qt::LeftButton) return;
  left_button_down_ = true;
  drag_anchor_ = QPoint(press.x, press.y);
  // Panning is decided before the lock is looked at, so a locked bay can still be panned.
  if (space_held_) {
    interaction_mode_ = IM_PAN;
    setCursor(Qt::SizeAllCursor);
    return;
  }
  if (locked_) return;
  // Boxes join a selection of boxes only: a rubber band from links or the master starts a new one.
  if (!ExtendsSelection(press.shift) || selection_.Kind != SELECTION_MODULES) ClearSelection(true, true);
  Redraw(true);
  mouse_world_ = press.world;
  // The band starts as a single point, with all four sides at the press.
  rubber_band_ = ART_QUAD{static_cast<float>(press.world.x()), static_cast<float>(press.world.y()),
                          static_cast<float>(press.world.x()), static_cast<float>(press.world.y())};
  interaction_mode_ = IM_RUBBER_BAND;
}

void TZNGUI_PatchBayGL::On_PatchObjectMouseDown(const PRESS& press, TZNGUI_PatchObjectGL* box) {
  if (press.button == Qt::MiddleButton || !box) return;
  // A double click only focuses the box and leaves the selection alone; the first press of the
  // pair has already dealt with that.
  if (press.double_click) {
    FocusObject(box, false);
    return;
  }
  const CLICK_SELECTION decision = DecideClickSelection(box);
  if (decision.deselect) {
    RemoveFromSelection(box);
  } else {
    if (decision.clear_first) ClearSelection(true, true);
    if (decision.select) {
      // A selection holds one kind of object, so links or the master have to go even when the
      // decision did not ask for clearing.
      if (selection_.Kind != SELECTION_MODULES) ClearSelection(true, true);
      AddToSelection(box);
      BringToFront(box);
    }
  }
  NotifySelection();
  Redraw(true);
  // A click that has just taken the box out of the selection neither starts a drag nor opens a
  // menu.
  if (!IsSelected(box)) return;
  drag_anchor_ = QPoint(press.x, press.y);
  if (press.button == Qt::LeftButton) {
    hit_.box = box;
    // For a box drag this holds the grip, not a position: the offset between the box's corner and
    // the press, with y counted the other way. A box at (100, 200) pressed at (110, 190) gives
    // (-10, -10).
    mouse_world_ = QPointF(box->X - press.world.x(), press.world.y() - box->Y);
    interaction_mode_ = IM_MOVE_BOXES;
    left_button_down_ = true;
    HidePointer(true);
  } else if (press.button == Qt::RightButton) {
    ShowPopup(PatchPopup::Module, box->Module, nullptr);
  }
}

// The old selection goes whatever modifiers are held, since on a pin they mean disconnecting and
// not extending.
void TZNGUI_PatchBayGL::SelectPinOwner(TZNGUI_PatchPinGL* pin) {
  ClearSelection(false, false);
  if (pin->Owner->IsMaster()) {
    SelectMaster();
  } else {
    SetSelectionKind(SELECTION_MODULES);
    AddToSelection(pin->Owner);
    BringToFront(pin->Owner);
  }
  NotifySelection();
}

void TZNGUI_PatchBayGL::On_PatchPinMouseDown(const PRESS& press, TZNGUI_PatchPinGL* pin) {
  if (press.button == Qt::MiddleButton || !pin) return;
  if (press.button == Qt::RightButton) {
    // A right press on a pin counts as one on its box. The hit is rewritten first, so that it no
    // longer names a pin.
    hit_ = PATCH_HIT{HIT_MODULE_BOX, pin->Owner, nullptr, nullptr, 0};
    if (pin->Owner->IsMaster()) {
      On_MasterObjectMouseDown(press);
    } else {
      On_PatchObjectMouseDown(press, pin->Owner);
    }
    return;
  }
  SelectPinOwner(pin);
  // With a modifier already held the press disconnects and no gesture begins. To draw several
  // links at once, the modifier has to be pressed after the drag has started.
  if (ExtendsSelection(press.shift)) {
    if (host_) host_->DisconnectPinSlot(*pin, hit_.slot);
    return;
  }
  pin->SetSlotHighlight(hit_.slot, true);
  mouse_world_ = press.world;
  interaction_mode_ = IM_NEW_LINK;
  left_button_down_ = true;
  Redraw(true);
}

void TZNGUI_PatchBayGL::On_PatchPinButtonMouseDown(const PRESS& press, TZNGUI_PatchPinGL* pin, bool add) {
  if (press.button == Qt::MiddleButton || !pin) return;
  if (press.button == Qt::RightButton) {
    On_PatchPinMouseDown(press, pin);
    return;
  }
  if (add) {
    pin->AddPressed = 1;
    pin->Owner->AddPinSlot(*pin);
  } else {
    pin->RemovePressed = 1;
    pin->Owner->RemovePinSlot(*pin);
  }
  // The box is painted from a kept picture, so the pressed button and the changed slots show only
  // once that picture is out of date.
  pin->Owner->Invalidate();
  SelectPinOwner(pin);
  // While this mode lasts, On_GlobalMouseDown ignores further presses.
  interaction_mode_ = add ? IM_PIN_ADD : IM_PIN_REMOVE;
  UpdateModuleZone(false);
  Redraw(true);
  // The pointer stays on the button, which moves with the pin's new width.
  WarpPointer(WorldToScreen(QPointF(add ? pin->AddButtonX() : pin->RemoveButtonX(), pin->SlotY()), true));
}

void TZNGUI_PatchBayGL::On_PatchLinkMouseDown(const PRESS& press, TZNGUI_PatchLinkGL* link) {
  if (press.button == Qt::MiddleButton || !link) return;
  const CLICK_SELECTION decision = DecideClickSelection(link);
  if (decision.deselect) {
    RemoveFromSelection(link);
    // Links get no selection frame; PaintLinks shows them by this flag, so it has to be changed
    // together with the selection.
    link->SetHighlighted(false);
  } else {
    if (decision.clear_first) ClearSelection(false, false);
    if (decision.select) {
      if (selection_.Kind != SELECTION_LINKS) {
        ClearSelection(false, false);
        SetSelectionKind(SELECTION_LINKS);
      }
      AddToSelection(link);
      link->SetHighlighted(true);
    }
  }
  NotifySelection();
  Redraw(true);
  if (IsSelected(link) && press.button == Qt::RightButton) ShowPopup(PatchPopup::Link, nullptr, link->Link);
}

// Presses on either master box come here, and both stand for one selection. The menu gets the
// output box's module even when the input box was pressed.
void TZNGUI_PatchBayGL::On_MasterObjectMouseDown(const PRESS& press) {
  if (press.button == Qt::MiddleButton) return;
  SelectMaster();
  Redraw(true);
  if (press.button == Qt::RightButton) {
    ShowPopup(PatchPopup::Master, master_outputs_ ? master_outputs_->Module : nullptr, nullptr);
  }
}

void TZNGUI_PatchBayGL::On_MasterChannelMouseDown(const PRESS& press, uint32_t side, bool add) {
  TZNGUI_MasterPatchObjectGL* box = side == 0 ? master_inputs_.get() : master_outputs_.get();
  if (press.button == Qt::MiddleButton || !box) return;
  if (press.button == Qt::RightButton) {
    On_MasterObjectMouseDown(press);
    return;
  }
  SelectMaster();
  (add ? box->AddPressed : box->RemovePressed) = 1;
  box->Invalidate();
  // The mode is set before the callback and the host run, so a press that arrives while they are
  // at work is ignored.
  interaction_mode_ = side == 0 ? (add ? IM_MASTER_INPUTS_ADD : IM_MASTER_INPUTS_REMOVE)
                                : (add ? IM_MASTER_OUTPUTS_ADD : IM_MASTER_OUTPUTS_REMOVE);
  // The value travels both ways: a read-only call fills in the current offset, and a setting call
  // may leave another value than the one asked for.
  const auto offset = [this, side](uint32_t& value, bool read_only) {
    if (side == 0) {
      master_callback_(kd::MCB_SET_INPUT_CHANNEL_OFFSET, value, read_only);
    } else {
      master_callback_(kd::MCB_SET_OUTPUT_CHANNEL_OFFSET, value, read_only);
    }
  };
  uint32_t first = 0;
  offset(first, true);
  if (!box->ShowNumbers) {
    // The first press shows where the window stands.
    box->Renumber(first);
  } else if (add || first > 0) {
    // The condition above keeps an unsigned 0 from wrapping round on a remove. With first = 2, add
    // asks for 3 and remove for 1.
    uint32_t wanted = add ? first + 1 : first - 1;
    offset(wanted, false);
    // If the offset comes back unchanged, the box keeps its numbers and the host hears nothing.
    if (wanted != first) {
      box->Renumber(wanted);
      if (host_) host_->ChannelRangeChanged(side, wanted, first);
    }
  }
  Redraw(true);
  // A message shown meanwhile (a restart that could not bring the sound back) took the release.
  if (!(QGuiApplication::mouseButtons() & press.button))
    On_GlobalMouseUp(press.button, press.shift, press.x, press.y);
}

void TZNGUI_PatchBayGL::On_PatchZoneCornerMouseDown(const PRESS& press, bool top_left) {
  if (press.button == Qt::MiddleButton) return;
  drag_anchor_ = QPoint(press.x, press.y);
  left_button_down_ = true;
  // As with a dragged box, this is the grip: the distance from the zone's corner to the press, y
  // counted the other way. A corner at (0, 100) pressed at (20, 80) gives (-20, -20).
  mouse_world_ = top_left
                     ? QPointF(module_zone_.left - press.world.x(), press.world.y() - module_zone_.top)
                     : QPointF(module_zone_.right - press.world.x(), press.world.y() - module_zone_.bottom);
  HidePointer(true);
  interaction_mode_ = top_left ? IM_ZONE_TOP_LEFT : IM_ZONE_BOTTOM_RIGHT;
  Redraw(true);
}
