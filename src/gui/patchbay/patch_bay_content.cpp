// The bay's content: the master's two boxes, the modules' boxes and the links between their pins, found,
// added, moved and removed.
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "framework/module.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/patchbay/patch_bay.h"
#include "modules/masters/master.h"

// Keeps the bay's drawn content in step with the modules and links it stands for. Boxes live in
// patch_objects_, with boxes_of_modules_ as an index from module to box, and the master's two
// boxes are held apart from them. Links hold raw pointers to the pins at both ends, and gestures,
// proposals and the selection also point into boxes, so the removal code clears those references
// before a box is destroyed. A box's picture is acquired when the box is added and released when
// it is deleted, not when it is detached, so detaching and attaching again leaves the picture
// held.
int TZNGUI_PatchBayGL::CreateMasterObjects(TMaster* master) {
  if (!master) return 1;
  // One existing master box is enough to count as done, and the call then reports success without
  // rebuilding anything.
  if (master_inputs_ || master_outputs_) return 0;
  master_inputs_picture_ = GetWrapperBitmapName(master, true);
  master_outputs_picture_ = GetWrapperBitmapName(master, false);
  const QPixmap* inputs_picture = AcquireSharedTexture(master_inputs_picture_);
  const QPixmap* outputs_picture = AcquireSharedTexture(master_outputs_picture_);
  // Both pictures are needed. If one cannot be had, the other is given back, so a failed call
  // holds neither.
  if (!inputs_picture || !outputs_picture) {
    if (inputs_picture) ReleaseSharedTexture(master_inputs_picture_);
    if (outputs_picture) ReleaseSharedTexture(master_outputs_picture_);
    return 1;
  }
  master_inputs_ = std::make_unique<TZNGUI_MasterPatchObjectGL>(master, 0, inputs_picture);
  master_outputs_ = std::make_unique<TZNGUI_MasterPatchObjectGL>(master, 1, outputs_picture);
  LayoutZones();
  SetViewMode(view_mode_);
  return 0;
}

// The order matters: links go first because they point into the boxes' pins, then the selection
// and the gesture, then the boxes, and last the pictures the boxes were built with. The picture
// names are cleared at the end, once they have served for the release.
void TZNGUI_PatchBayGL::DeleteMasterObjects() {
  if (!master_inputs_ && !master_outputs_) return;
  kd::GuardedAction("COULD NOT DELETE MASTER PATCH OBJECTS", [&] {
    for (auto* box : {master_inputs_.get(), master_outputs_.get()}) {
      if (box) RemoveLinksOfObject(box);
    }
    if (selection_.Kind == SELECTION_MASTER) {
      ClearSelection(false, false);
      NotifySelection();
    }
    ForgetGestureOn(master_inputs_.get());
    ForgetGestureOn(master_outputs_.get());
    pictures_.erase(master_inputs_.get());
    pictures_.erase(master_outputs_.get());
    master_inputs_.reset();
    master_outputs_.reset();
    ReleaseSharedTexture(master_inputs_picture_);
    ReleaseSharedTexture(master_outputs_picture_);
    master_inputs_picture_.clear();
    master_outputs_picture_.clear();
    Redraw(true);
  });
}

void TZNGUI_PatchBayGL::ForgetGestureOn(const TZNGUI_PatchObjectGL* box) {
  // A box that leaves during a gesture ends the gesture: nothing may point into its pins afterwards.
  ClearMagneticLinks();
  // The box can be part of a gesture in three ways: it was hit itself, one of its pins was hit, or
  // one of its pins is the current target of a link being drawn.
  const bool involved =
      hit_.box == box || (hit_.pin && hit_.pin->Owner == box) || (target_pin_ && target_pin_->Owner == box);
  if (!involved) return;
  hit_ = PATCH_HIT{};
  target_pin_ = nullptr;
  // A pan or a rubber band needs no particular box, so it goes on. Any other mode is ended as if
  // the button had been released, and the pointer is shown again in case the drag had hidden it.
  if (interaction_mode_ != IM_PAN && interaction_mode_ != IM_RUBBER_BAND) {
    interaction_mode_ = IM_IDLE;
    left_button_down_ = false;
    HidePointer(false);
  }
}

// Returns null, with nothing added, when there is no module or no picture. The bay owns the new
// box, and the returned pointer is good for as long as the box exists.
TZNGUI_PatchObjectGL* TZNGUI_PatchBayGL::AddPatchObject(TModule* module, int32_t x, int32_t y) {
  if (!module) return nullptr;
  const std::string picture_name = GetWrapperBitmapName(module, false);
  const QPixmap* picture = AcquireSharedTexture(picture_name);
  if (!picture) return nullptr;
  auto box = std::make_unique<TZNGUI_PatchObjectGL>(module, picture);
  box->X = static_cast<float>(x);
  box->Y = static_cast<float>(y);
  TZNGUI_PatchObjectGL* added = box.get();
  // emplace does not replace an existing entry, so when a module already has a box the index keeps
  // pointing to the first one.
  boxes_of_modules_.emplace(module, added);
  patch_objects_.push_back(std::move(box));
  UpdateModuleZone(false);
  Redraw(false);
  return added;
}

// Takes back a box that DetachPatchObject handed out. No picture is acquired here, because the box
// still holds the one from when it was added.
void TZNGUI_PatchBayGL::AttachPatchObject(std::unique_ptr<TZNGUI_PatchObjectGL> box) {
  if (!box) return;
  // Must come before the move below, which leaves box empty.
  if (box->Module) boxes_of_modules_.emplace(box->Module, box.get());
  patch_objects_.push_back(std::move(box));
  UpdateModuleZone(false);
  Redraw(false);
}

// Hands the box to the caller, or returns null if the bay does not hold it. Links are not touched
// here; RemoveLinksOfObject takes those off. The picture stays acquired until DeletePatchObject.
std::unique_ptr<TZNGUI_PatchObjectGL> TZNGUI_PatchBayGL::DetachPatchObject(TZNGUI_PatchObjectGL* box) {
  const auto found = std::find_if(patch_objects_.begin(), patch_objects_.end(),
                                  [box](const auto& held) { return held.get() == box; });
  if (found == patch_objects_.end()) return nullptr;
  std::unique_ptr<TZNGUI_PatchObjectGL> detached = std::move(*found);
  patch_objects_.erase(found);
  // The entry is dropped just when it names this very box; if it names another box of the same
  // module, it stays as it is.
  if (const auto indexed = boxes_of_modules_.find(box->Module);
      indexed != boxes_of_modules_.end() && indexed->second == box) {
    boxes_of_modules_.erase(indexed);
    // Another box of the same module, should there be one, is found again.
    for (const auto& other : patch_objects_) {
      if (other->Module == box->Module) {
        boxes_of_modules_.emplace(other->Module, other.get());
        break;
      }
    }
  }
  pictures_.erase(box);
  std::erase(selection_.Objects, ZN_SELECTION::Object(box));
  ForgetGestureOn(box);
  NotifySelection();
  // True when the last box has gone and automatic shrinking is turned off.
  const bool keep = !kd::Config().Get(kd::config::GUI_PatcherAutoShrink) && patch_objects_.empty();
  UpdateModuleZone(keep);
  Redraw(false);
  return detached;
}

void TZNGUI_PatchBayGL::DeletePatchObject(std::unique_ptr<TZNGUI_PatchObjectGL> box) {
  if (!box) return;
  // Undo actions delete their boxes from their destructors: nothing may leave this.
  kd::GuardedAction("COULD NOT DELETE PATCH OBJECT", [&] {
    // The name is worked out from the box's module, so it has to be read before the box is
    // destroyed. The picture is released after the box that used it.
    const std::string picture_name = GetWrapperBitmapName(box->Module, false);
    pictures_.erase(box.get());
    box.reset();
    ReleaseSharedTexture(picture_name);
  });
}

void TZNGUI_PatchBayGL::ChangeObjectPicture(TZNGUI_PatchObjectGL* box, const std::string& old_name,
                                            const std::string& new_name) {
  if (!box) return;
  // The new picture is acquired before the old one is released, so when that fails the box keeps
  // its old picture, still held.
  const QPixmap* picture = AcquireSharedTexture(new_name);
  if (!picture) return;
  box->SetThumbnail(picture);
  ReleaseSharedTexture(old_name);
  UpdateModuleZone(false);
  Redraw(false);
}

void TZNGUI_PatchBayGL::RefreshObjectCaption(TZNGUI_PatchObjectGL* box) {
  if (!box) return;
  box->LayoutCaption();
  box->Invalidate();
  Redraw(true);
}

// Returns 0 when the link is drawn and 1 when an end cannot be found, and all the checks come
// before the first change. The src end of a link is the receiving one, an input pin (direction 0),
// and the dest end is an output pin (direction 1).
int TZNGUI_PatchBayGL::AddPatchLink(PATCH_LINK* link) {
  if (!link) return 1;
  // Uid 0 stands for the master. Its outputs box receives signals, so it serves as the src end,
  // and its inputs box serves as the dest end.
  TZNGUI_PatchObjectGL* input_box =
      link->srcUid == 0 && master_outputs_ ? master_outputs_.get() : FindObjectByUID(link->srcUid);
  TZNGUI_PatchObjectGL* output_box =
      link->destUid == 0 && master_inputs_ ? master_inputs_.get() : FindObjectByUID(link->destUid);
  if (!input_box || !output_box) return 1;
  TZNGUI_PatchPinGL* input_pin = input_box->PinOfPort(link->srcPin, 0);
  TZNGUI_PatchPinGL* output_pin = output_box->PinOfPort(link->destPin, 1);
  if (!input_pin || !output_pin) return 1;
  // A port beyond its pin's ports would be drawn nowhere and counted outside the pin.
  if (link->srcPin < input_pin->FirstPort || link->srcPin >= input_pin->FirstPort + input_pin->PortCount ||
      link->destPin < output_pin->FirstPort ||
      link->destPin >= output_pin->FirstPort + output_pin->PortCount) {
    return 1;
  }
  patch_links_.push_back(std::make_unique<TZNGUI_PatchLinkGL>(link, input_pin, output_pin));
  // Links are counted per slot, from the pin's first port. With FirstPort 4, a link to port 6 is
  // counted on slot 2.
  input_pin->AddLink(link->srcPin - input_pin->FirstPort);
  output_pin->AddLink(link->destPin - output_pin->FirstPort);
  bool grown = false;
  for (const auto& [pin, port] : {std::pair{input_pin, link->srcPin}, std::pair{output_pin, link->destPin}}) {
    // Slots are opened until the linked port is visible. With FirstPort 4, two visible slots and
    // port 6, 4 + 2 <= 6 asks for more, and three slots are enough. The check on before ends the
    // loop when no slot could be added.
    while (pin->Range && pin->FirstPort + pin->VisibleSlots <= port) {
      const uint32_t before = pin->VisibleSlots;
      pin->Owner->AddPinSlot(*pin);
      if (pin->VisibleSlots == before) break;
      grown = true;
    }
  }
  if (grown) UpdateModuleZone(false);
  Redraw(false);
  return 0;
}

// The pointer is looked up among the held links before it is used, so one the bay does not hold
// changes nothing.
void TZNGUI_PatchBayGL::DeletePatchLink(TZNGUI_PatchLinkGL* link) {
  const auto found = std::find_if(patch_links_.begin(), patch_links_.end(),
                                  [link](const auto& held) { return held.get() == link; });
  if (found == patch_links_.end()) return;
  kd::GuardedAction("COULD NOT DELETE PATCH LINK", [&] {
    std::erase(selection_.Objects, ZN_SELECTION::Object(link));
    if (hit_.link == link) hit_ = PATCH_HIT{};
    NotifySelection();
    // The link's pins and slots are read here, before the erase below destroys the link.
    link->InputPin->ReleaseLink(link->InputSlot);
    link->OutputPin->ReleaseLink(link->OutputSlot);
    patch_links_.erase(found);
    Redraw(false);
  });
}

// Removes the links at either end of the box. The pins at the far ends give up their counts one by
// one, while the box's own counts are cleared together at the end. It neither redraws nor calls
// NotifySelection.
void TZNGUI_PatchBayGL::RemoveLinksOfObject(TZNGUI_PatchObjectGL* box) {
  if (!box) return;
  for (auto it = patch_links_.begin(); it != patch_links_.end();) {
    TZNGUI_PatchLinkGL* link = it->get();
    const bool on_input = link->InputPin->Owner == box;
    const bool on_output = link->OutputPin->Owner == box;
    if (!on_input && !on_output) {
      ++it;
      continue;
    }
    if (!on_input) link->InputPin->ReleaseLink(link->InputSlot);
    if (!on_output) link->OutputPin->ReleaseLink(link->OutputSlot);
    std::erase(selection_.Objects, ZN_SELECTION::Object(link));
    it = patch_links_.erase(it);
  }
  box->ClearLinkCounts();
}

TZNGUI_PatchObjectGL* TZNGUI_PatchBayGL::FindObjectOfModule(const TModule* module) const {
  if (!module) return nullptr;
  const auto found = boxes_of_modules_.find(module);
  return found == boxes_of_modules_.end() ? nullptr : found->second;
}

// Asks the master for the module first and uses the index. If that gives no box, the boxes are
// searched one by one for a module with this uid.
TZNGUI_PatchObjectGL* TZNGUI_PatchBayGL::FindObjectByUID(uint32_t uid) const {
  if (TModule* module = master_callback_(kd::CCB_FIND_MODULE_BY_UID, ModuleUid{uid})) {
    if (TZNGUI_PatchObjectGL* box = FindObjectOfModule(module)) return box;
  }
  for (const auto& box : patch_objects_) {
    if (box->Module && box->Module->identity.uniqueId == uid) return box.get();
  }
  return nullptr;
}

TZNGUI_PatchLinkGL* TZNGUI_PatchBayGL::FindLinkObject(const PATCH_LINK* link) const {
  if (!link) return nullptr;
  // The same link by address wins over one that merely has equal ends, hence two passes instead of
  // one combined test.
  for (const auto& drawn : patch_links_) {
    if (drawn->Link == link) return drawn.get();
  }
  for (const auto& drawn : patch_links_) {
    const PATCH_LINK& r = *drawn->Link;
    if (r.srcUid == link->srcUid && r.srcPin == link->srcPin && r.destUid == link->destUid &&
        r.destPin == link->destPin) {
      return drawn.get();
    }
  }
  return nullptr;
}

// Each call returns the current point and shifts the next one, so boxes inserted in a row form a
// staircase. From (100, 50) the next is (125, 30), which is lower on the screen because the
// world's y grows upwards.
QPoint TZNGUI_PatchBayGL::NextInsertPoint() {
  const QPoint at(static_cast<int>(std::trunc(insert_point_.x())),
                  static_cast<int>(std::trunc(insert_point_.y())));
  insert_point_ += QPointF(25, -20);
  return at;
}

void TZNGUI_PatchBayGL::SetInsertPoint(int x, int y) {
  // The box's top-left corner goes 30 world units up and left of the clicked place, which then lies inside
  // the box near that corner.
  QPointF world = insert_point_;
  // The 30 units are scaled to pixels first: at zoom 2, a click at (200, 100) is converted from
  // pixel (140, 40). If the conversion fails, the old insert point stays.
  if (ScreenToWorld(std::trunc(x - 30 * zoom_), std::trunc(y - 30 * zoom_), true, world))
    insert_point_ = world;
}

void TZNGUI_PatchBayGL::RefreshActiveStates() {
  for (auto& box : patch_objects_) box->SetActive(box->Module && box->Module->powered.load());
  if (master_inputs_ && master_outputs_) {
    const auto* master = dynamic_cast<const TMaster*>(master_outputs_->Module);
    const bool powered = master && master->powered.load();
    // The inputs box needs more than a powered master: it is shown active just while the engine's
    // inputs are in use.
    master_inputs_->SetActive(powered && master->EngineInputsUsed());
    master_outputs_->SetActive(powered);
  }
  engine_running_ = master_callback_(kd::CCB_IS_ENGINE_RUNNING);
  Redraw(true);
}

void TZNGUI_PatchBayGL::SetObjectPosition(TZNGUI_PatchObjectGL* box, int32_t x, int32_t y) {
  if (!box) return;
  box->X = static_cast<float>(x);
  box->Y = static_cast<float>(y);
  // The proposed links were found for the box's earlier place, so they no longer hold.
  ClearMagneticLinks();
  UpdateModuleZone(false);
  Redraw(true);
}

// Changes the coordinates and nothing else. The caller has to update the module zone and redraw
// once all its boxes have moved.
void TZNGUI_PatchBayGL::MoveObject(TZNGUI_PatchObjectGL* box, int32_t dx, int32_t dy) {
  if (!box) return;
  box->X += static_cast<float>(dx);
  box->Y += static_cast<float>(dy);
}

void TZNGUI_PatchBayGL::MoveSelection(int32_t dx, int32_t dy) {
  // A step of zero returns early, so small drag events that round to nothing are not reported to
  // the host.
  if (selection_.Kind != SELECTION_MODULES || (dx == 0 && dy == 0)) return;
  std::vector<PATCH_BOX_MOVE> moves;
  for (TZNGUI_PatchObjectGL* box : selection_.Boxes()) {
    // The host gets whole numbers for the old and new places of each box, gathered into one call
    // for the whole selection.
    const auto old_x = static_cast<int32_t>(box->X);
    const auto old_y = static_cast<int32_t>(box->Y);
    MoveObject(box, dx, dy);
    moves.push_back(PATCH_BOX_MOVE{box, old_x, old_y, old_x + dx, old_y + dy});
  }
  if (host_ && !moves.empty()) host_->BoxesMoved(moves);
}
