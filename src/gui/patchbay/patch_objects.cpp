/*
 * Builds the geometry of the bay's boxes, their pins and the links between them, and tells which
 * of these a world point hits. A box's position is in world units, while its quads and its pins'
 * positions are relative to its top left corner, with y falling below 0 towards the bottom.
 * Changing a pin's slot count goes through the box, which shifts the later pins, lets related pins
 * follow and then rebuilds its frame, because the width depends on where the last pin ends. Links
 * store no coordinates but ask their two pins for them, so they follow a moved box. Hit tests go
 * from the box to its pins and report through a PATCH_HIT.
 */
#include "gui/patchbay/patch_objects.h"

#include <algorithm>
#include <cmath>

#include "base/types.h"
#include "framework/audio_port.h"
#include "framework/module.h"
#include "framework/patch_list.h"
#include "modules/masters/master.h"

TextMeasure TZNGUI_PatchObjectGL::MeasureHook = nullptr;

namespace {

constexpr float kPinHeight = 20.0f;
constexpr float kSlotWidth = 16.0f;
constexpr float kFirstPinX = 18.0f;
constexpr float kPinSpacing = 4.0f;
constexpr float kMasterPinShift = 23.0f;

bool GroupMatches(uint32_t wanted, uint32_t group) { return wanted == kEveryPinGroup || wanted == group; }

// The description of an eight-port group whose module gives none: one slot at first, up to eight, the
// outputs following the inputs.
constexpr PIN_RANGE kEightPortGroup{1, 8, 1, 0, 1, 1, ZN_NONE, 0, 0, nullptr};

}  // namespace

// ---- Pins ----

TZNGUI_PatchPinGL::TZNGUI_PatchPinGL(uint32_t direction, TZNGUI_PatchObjectGL* owner, TModule& module,
                                     uint32_t group, bool compact)
    : Owner(owner),
      Group(group),
      Ports(direction == 0 ? &module.audioInputs : &module.audioOutputs),
      Direction(direction),
      Compact(compact) {
  bool first = true;
  // Slot k is looked up elsewhere as port FirstPort + k, so the ports of one group have to lie
  // next to each other in the list. The first description found among them serves the whole group.
  for (uint32_t i = 0; i < Ports->size(); ++i) {
    const TMod_APORT* port = (*Ports)[i].get();
    if (!port || port->group != Group) continue;
    if (first) FirstPort = i;
    first = false;
    if (!Range && port->groupDescription) Range = port->groupDescription;
    ++PortCount;
  }
  if (!Range && PortCount == kEightPortGroup.Max) Range = &kEightPortGroup;
  // A description whose Min equals its Max makes a fixed pin: it shows all its ports, and
  // PinHitTest gives it no add or remove ends.
  HasRange = Range && Range->Min != Range->Max;
  SlotHighlight.assign(PortCount, 0);
  SlotLit.assign(PortCount, 0);
  SlotLinks.assign(PortCount, 0);
  // A description that asks for more slots than the group has ports shows the ports there are.
  const uint32_t wanted = HasRange ? Range->Initial : PortCount;
  // At least one slot is shown, even for a group without ports. BuildBody relies on this, as its
  // unsigned n - 1 would wrap at 0.
  VisibleSlots = std::clamp<uint32_t>(wanted, 1, std::max<uint32_t>(PortCount, 1));
  BuildBody();
  BuildSlots();
}

// Sets the width for the visible slots and places the strips between them; each gap starts at m +
// 18 + k * Pitch(), where BuildSlots ends slot k. Three slots give two gaps and two end strips,
// four quads, which matches VertexCount = 4 * 2 + 8 = 16.
void TZNGUI_PatchPinGL::BuildBody() {
  const float m = Margin();
  const float gap = Gap();
  const uint32_t n = VisibleSlots;
  Width = 2 * m + Pitch() * static_cast<float>(n - 1) + 20;
  Height = kPinHeight;
  BodyVertices.clear();
  const bool in = IsInput();
  BodyVertices.push_back(Quad(m, 0, m + 2, -20, in ? ArtPiece::InputPinLeftEnd : ArtPiece::OutputPinLeftEnd));
  for (uint32_t k = 0; k + 1 < n; ++k) {
    const float s = m + 18 + static_cast<float>(k) * Pitch();
    BodyVertices.push_back(Quad(s, 0, s + gap, -20, in ? ArtPiece::InputPinLeftEnd : ArtPiece::OutputPinGap));
  }
  const float e = m + 18 + static_cast<float>(n - 1) * Pitch();
  BodyVertices.push_back(Quad(e, 0, e + 2, -20, in ? ArtPiece::InputPinRightEnd : ArtPiece::OutputPinGap));
  VertexCount = 4 * (n - 1) + 8;
  AddQuad = Quad(0, 0, 10, -20, ArtPiece::AddButton);
  RemoveQuad = Quad(Width - 10, 0, Width, -20, ArtPiece::RemoveButton);
}

// Quads are made for all ports, hidden slots included, so AddSlot and RemoveSlot only need to
// rebuild the body. Inputs have the slot above the plug and outputs the reverse; SlotY puts the
// link's end inside the slot part in both cases.
void TZNGUI_PatchPinGL::BuildSlots() {
  const float m = Margin();
  SlotQuads.clear();
  PlugQuads.clear();
  for (uint32_t k = 0; k < PortCount; ++k) {
    const float x = m + 2 + static_cast<float>(k) * Pitch();
    if (IsInput()) {
      SlotQuads.push_back(Quad(x, 0, x + kSlotWidth, -11, ArtPiece::SlotSprite));
      PlugQuads.push_back(Quad(x, -11, x + kSlotWidth, -20, ArtPiece::InputPlugOff));
    } else {
      PlugQuads.push_back(Quad(x, 0, x + kSlotWidth, -9, ArtPiece::OutputPlugOff));
      SlotQuads.push_back(Quad(x, -9, x + kSlotWidth, -20, ArtPiece::SlotSprite));
    }
  }
}

// Takes a world point, with the edges counting as inside. The hit may be partly filled even when
// the result is false, so a caller should pass a scratch object, as the box's HitTest does.
bool TZNGUI_PatchPinGL::PinHitTest(QPointF point, PATCH_HIT& hit) {
  const float left = Owner->X + X;
  const float top = Owner->Y + Y;
  if (point.x() < left || point.x() > left + Width || point.y() < top - Height || point.y() > top)
    return false;
  hit.pin = this;
  hit.box = Owner;
  double dx = point.x() - left;
  if (HasRange) {
    if (dx < 10) {
      hit.code = HIT_PIN_ADD;
      return true;
    }
    if (dx >= Width - 10) {
      hit.code = HIT_PIN_REMOVE;
      return true;
    }
    dx -= 10;
  }
  hit.code = IsInput() ? HIT_INPUT_SLOT : HIT_OUTPUT_SLOT;
  // Cutting the quotient gives the gap after a slot to that slot: if Pitch() were 18, a dx of 40
  // would give 38 / 18 = 2.1 and so slot 2. The last test rejects what lies beyond the visible
  // slots.
  const double slot = std::trunc((dx - 2) / Pitch());
  if (slot < 0) return false;
  hit.slot = static_cast<uint32_t>(slot);
  return hit.slot < VisibleSlots;
}

float TZNGUI_PatchPinGL::SlotX(uint32_t slot) const {
  return Owner->X + X + 2 + Margin() + 8 + Pitch() * static_cast<float>(slot);
}

float TZNGUI_PatchPinGL::SlotY() const { return IsInput() ? Owner->Y + Y - 4 : Owner->Y + Y - 20 + 4; }

float TZNGUI_PatchPinGL::AddButtonX() const { return Owner->X + X + 7; }

float TZNGUI_PatchPinGL::RemoveButtonX() const { return Owner->X + X + Width - 7; }

// Checks only the number of ports and moves no neighbouring pin. The limit from Range, the shift
// of later pins and the new box width are handled by AddPinSlot.
void TZNGUI_PatchPinGL::AddSlot() {
  if (VisibleSlots >= PortCount) return;
  ++VisibleSlots;
  BuildBody();
  Owner->Invalidate();
}

void TZNGUI_PatchPinGL::RemoveSlot() {
  if (VisibleSlots <= 1) return;
  --VisibleSlots;
  BuildBody();
  Owner->Invalidate();
}

void TZNGUI_PatchPinGL::SetSlotLit(uint32_t slot, bool lit) {
  if (slot >= PortCount || SlotLit[slot] == lit) return;
  SlotLit[slot] = lit;
  Owner->Invalidate();
}

void TZNGUI_PatchPinGL::SetSlotHighlight(uint32_t slot, bool on) {
  if (slot >= PortCount || SlotHighlight[slot] == on) return;
  SlotHighlight[slot] = on;
  Owner->Invalidate();
}

void TZNGUI_PatchPinGL::SetHighlightFrom(uint32_t first, bool on) {
  for (uint32_t k = first; k < PortCount; ++k) SetSlotHighlight(k, on);
}

void TZNGUI_PatchPinGL::ClearLinkCounts() {
  std::fill(SlotLinks.begin(), SlotLinks.end(), 0);
  Owner->Invalidate();
}

void TZNGUI_PatchPinGL::AddLink(uint32_t slot) {
  if (slot >= PortCount) return;
  ++SlotLinks[slot];
  Owner->Invalidate();
}

void TZNGUI_PatchPinGL::ReleaseLink(uint32_t slot) {
  // The test for zero keeps an unmatched release from taking the count below nothing.
  if (slot >= PortCount || SlotLinks[slot] == 0) return;
  --SlotLinks[slot];
  Owner->Invalidate();
}

uint32_t TZNGUI_PatchPinGL::SpriteIndex(uint32_t slot) const {
  const uint32_t index = FirstPort + slot;
  if (index >= Ports->size() || !(*Ports)[index]) return 0;
  return (*Ports)[index]->channel % 8;
}

// ---- Module boxes ----

TZNGUI_PatchObjectGL::TZNGUI_PatchObjectGL(TModule* module, const QPixmap* thumbnail)
    : TZNGUI_PatchObjectGL(module, thumbnail, NoPins{}) {
  if (module) {
    CreatePins(0, true);
    CreatePins(1, true);
  }
  Rebuild();
}

// Builds neither pins nor geometry, so that a derived constructor can create the pins it wants and
// then call Rebuild itself.
TZNGUI_PatchObjectGL::TZNGUI_PatchObjectGL(TModule* module, const QPixmap* thumbnail, NoPins)
    : Thumbnail(thumbnail), Module(module) {}

TZNGUI_PatchObjectGL::~TZNGUI_PatchObjectGL() = default;

// Makes one pin per group in a single pass, counting groups from 0. Ports in groups 0, 0, 1, 1, 2
// give three pins; with 0, 0, 2 the last port gets none, because group 1 never turns up. Each pin
// is placed after the width of the one before it, so the list runs from left to right.
void TZNGUI_PatchObjectGL::CreatePins(uint32_t direction, bool compact) {
  const auto& ports = direction == 0 ? Module->audioInputs : Module->audioOutputs;
  auto& pins = PinsOf(direction);
  uint32_t group = 0;
  for (const auto& port : ports) {
    if (!port || port->group != group) continue;
    auto pin = std::make_unique<TZNGUI_PatchPinGL>(direction, this, *Module, group, compact);
    pin->X = pins.empty() ? kFirstPinX : pins.back()->X + pins.back()->Width + kPinSpacing;
    pins.push_back(std::move(pin));
    ++group;
  }
}

void TZNGUI_PatchObjectGL::ComputeThumbnailSize(bool use_master_input_size) {
  if (!Module) {
    ThumbW = 240;
    ThumbH = 56;
  } else if (Module->guiWrapperType >= 1 && Module->guiWrapperType <= 3 && Module->identity.kind != 0) {
    ThumbW = 120;
    ThumbH = 52;
  } else if (use_master_input_size && Module->identity.kind == MODULE_MASTER) {
    const auto* master = static_cast<const TMaster*>(Module);
    ThumbW = 60.0f * static_cast<float>(master->GetInputPanelWidth());
    ThumbH = 13.0f * static_cast<float>(master->GetInputPanelHeight());
  } else {
    ThumbW = 60.0f * static_cast<float>(Module->identity.panelWidth);
    ThumbH = 13.0f * static_cast<float>(Module->identity.panelHeight);
  }
  // A panel of no width would leave the frame without its two end pieces.
  ThumbW = std::max(ThumbW, 60.0f);
  ThumbH = std::max(ThumbH, 13.0f);
}

void TZNGUI_PatchObjectGL::Rebuild() {
  BuildGeometry(UseMasterInputSize);
  LayoutCaption();
  Invalidate();
}

// The left piece is 77 wide: the 17 of the side frame plus two tiles of 30, which is why two tiles
// are taken off the count. An inner width of 135 gives two full tiles and a rest of 15, ending at
// 77 + 60 + 15 = 152, where BuildGeometry sets the right side.
void TZNGUI_PatchObjectGL::BuildRow(float y_top, ArtPiece left, ArtPiece tile, std::vector<ART_QUAD>& into,
                                    float inner) {
  const int whole = static_cast<int>(inner);
  const int t = whole / 30 - 2;
  const int e = whole % 30;
  into.push_back(Quad(0, y_top, 77, y_top - 22, left));
  for (int i = 0; i < t; ++i) {
    const float x = 77.0f + 30.0f * static_cast<float>(i);
    into.push_back(Quad(x, y_top, x + 30, y_top - 22, tile));
  }
  if (e > 0) {
    const float x = 77.0f + 30.0f * static_cast<float>(t);
    into.push_back(Quad(x, y_top, x + static_cast<float>(e), y_top - 22, tile));
  }
}

// Divides the panel's height into steps of 13, with one step each for the top and bottom pieces. A
// height of 52 gives four steps, so two tiles fill -35 to -61. At 13 both pieces shrink to 6.5 and
// meet at -28.5. Height must already be set.
void TZNGUI_PatchObjectGL::BuildSide(float x, ArtPiece top, ArtPiece tile, ArtPiece bottom,
                                     std::vector<ART_QUAD>& into) {
  const int m = static_cast<int>(std::trunc(ThumbH)) / 13;
  const int s = m > 2 ? m - 2 : 0;
  const float d = m == 1 ? 6.5f : 0.0f;
  const float H = Height;
  into.push_back(Quad(x, -22, x + 17, -35 + d, top));
  into.push_back(Quad(x, 35 - d - H, x + 17, 22 - H, bottom));
  for (int i = 0; i < s; ++i) {
    const float y = -35.0f - 13.0f * static_cast<float>(i);
    into.push_back(Quad(x, y, x + 17, y - 13, tile));
  }
}

// Pin X positions must be final beforehand, since the last pin can widen the box beyond its
// thumbnail. With a module and a ThumbH of 52, Height is 96 and OutputRow is -76, so the output
// pins, 20 high, end exactly at the bottom edge.
void TZNGUI_PatchObjectGL::BuildGeometry(bool use_master_input_size) {
  ComputeThumbnailSize(use_master_input_size);
  Height = ThumbH + 44;
  Width = 34 + ThumbW;
  for (const auto* pins : {&InputPins, &OutputPins}) {
    if (!pins->empty()) Width = std::max(Width, pins->back()->X + pins->back()->Width + 53);
  }
  OutputRow = -((Module ? ThumbH : 52.0f) + 24);
  for (auto& pin : OutputPins) pin->Y = OutputRow;
  for (auto& pin : InputPins) pin->Y = 0;

  const float W = Width;
  const float H = Height;
  const float inner = W - 34;
  const float off = std::floor((W - 34 - ThumbW) / 2);
  ThumbQuad = Quad(17 + off, -22, 17 + off + ThumbW, -22 - ThumbH);
  BodyQuad = Quad(17, -22, W - 16, -22 - ThumbH, ArtPiece::BodyFill);

  FrameVertices.clear();
  BuildRow(0, ArtPiece::HeaderLeft, ArtPiece::HeaderTile, FrameVertices, inner);
  BuildRow(22 - H, ArtPiece::BottomLeft, ArtPiece::BottomTile, FrameVertices, inner);
  BuildSide(0, ArtPiece::LeftSideTop, ArtPiece::LeftSideTile, ArtPiece::LeftSideBottom, FrameVertices);
  FrameVertexCount = 4 * static_cast<uint32_t>(FrameVertices.size());

  const int whole = static_cast<int>(inner);
  const float r = 77.0f + 30.0f * static_cast<float>(whole / 30 - 2) + static_cast<float>(whole % 30);
  SideVertices.clear();
  SideVertices.push_back(Quad(r, 0, r + 17, -22, ArtPiece::RightCapTop));
  SideVertices.push_back(Quad(r, 22 - H, r + 17, -H, ArtPiece::RightCapBottom));
  BuildSide(r, ArtPiece::RightSideTop, ArtPiece::RightSideTile, ArtPiece::RightSideBottom, SideVertices);
  SideVertexCount = 4 * static_cast<uint32_t>(SideVertices.size());

  // Reading Active here lets a rebuild keep the lamp's state; SetActive itself only swaps the
  // piece.
  LampQuad = Quad(W - 39, -12, W - 25, -20, Active ? ArtPiece::LampOn : ArtPiece::LampOff);
}

// Centres the caption under the box, so Width and Height must be settled first. A box 154 wide
// with a text of 60 gets a caption from 37 to 117. Without a measuring hook the text counts as 0
// wide and 16 high.
void TZNGUI_PatchObjectGL::LayoutCaption() {
  const std::string name = Module ? Module->identity.name : std::string();
  const QPointF size = MeasureHook ? MeasureHook(name, 1) : QPointF(0, 16);
  const float wt = static_cast<float>(size.x());
  const float ht = static_cast<float>(size.y());
  const float x0 = std::floor(Width / 2 - (wt + 20) / 2);
  CaptionQuad = Quad(x0, -Height - 20, x0 + wt + 20, -Height - 34 - ht);
  CaptionX = x0 + 7;
  CaptionY = -Height - 27 - ht;
}

// Covers box and caption in world units. The rectangle's y() is the lower edge, and its height
// reaches up to the box's top at Y.
QRectF TZNGUI_PatchObjectGL::ExtendedRect() const {
  const float left = std::min(0.0f, CaptionQuad.left);
  const float right = std::max(Width, CaptionQuad.right);
  const float bottom = std::min(-Height, CaptionQuad.bottom);
  return QRectF(X + left, Y + bottom, right - left, -bottom);
}

void TZNGUI_PatchObjectGL::SetThumbnail(const QPixmap* thumbnail) {
  Thumbnail = thumbnail;
  Rebuild();
}

void TZNGUI_PatchObjectGL::SetActive(bool active) {
  for (auto* pins : {&InputPins, &OutputPins}) {
    for (auto& pin : *pins) {
      for (uint32_t k = 0; k < pin->VisibleSlots && k < pin->PortCount; ++k) {
        const auto& port = (*pin->Ports)[pin->FirstPort + k];
        pin->SetSlotLit(k, active && port && port->Connected());
      }
    }
  }
  Active = active;
  LampQuad.piece = active ? ArtPiece::LampOn : ArtPiece::LampOff;
  Invalidate();
}

bool TZNGUI_PatchObjectGL::HitTest(bool skip_pins, QPointF point, PATCH_HIT& hit) {
  if (point.x() < X || point.x() > X + Width || point.y() < Y - Height || point.y() > Y) return false;
  if (!skip_pins) {
    for (auto* pins : {&InputPins, &OutputPins}) {
      for (auto& pin : *pins) {
        // A separate object is used because a failed pin test may already have written to it.
        PATCH_HIT pin_hit;
        if (pin->PinHitTest(point, pin_hit)) {
          hit = pin_hit;
          return true;
        }
      }
    }
  }
  hit = PATCH_HIT{HIT_MODULE_BOX, this, nullptr, nullptr, 0};
  return true;
}

// Dereferences pin.Range, so the caller must have checked it. Followers are only looked up one
// level deep; their own rules are not consulted.
std::vector<TZNGUI_PatchPinGL*> TZNGUI_PatchObjectGL::FollowersOf(TZNGUI_PatchPinGL& pin, bool add) {
  std::vector<TZNGUI_PatchPinGL*> followers;
  const PIN_RANGE& range = *pin.Range;
  const bool opposite =
      range.OppositeGroup != ZN_NONE && (add ? range.OppositeFollowsAdd : range.OppositeFollowsRemove);
  if (opposite) {
    for (auto& other : PinsOf(1 - pin.Direction)) {
      if (GroupMatches(range.OppositeGroup, other->Group)) followers.push_back(other.get());
    }
  }
  const bool same = range.SameGroup != ZN_NONE && (add ? range.SameFollowsAdd : range.SameFollowsRemove);
  if (same) {
    for (auto& other : PinsOf(pin.Direction)) {
      if (other.get() != &pin && GroupMatches(range.SameGroup, other->Group))
        followers.push_back(other.get());
    }
  }
  return followers;
}

void TZNGUI_PatchObjectGL::ShiftLaterPins(TZNGUI_PatchPinGL& pin, float dx) {
  bool later = false;
  for (auto& other : PinsOf(pin.Direction)) {
    if (later) other->X += dx;
    if (other.get() == &pin) later = true;
  }
}

// The pin grows first, so followers are compared with its new count. When it goes from 2 to 3, a
// follower showing 2 grows as well and one showing 3 stays, as long as its own limits allow it.
// Rebuild comes last because all the shifts affect the box's width.
void TZNGUI_PatchObjectGL::AddPinSlot(TZNGUI_PatchPinGL& pin) {
  const auto can_grow = [](const TZNGUI_PatchPinGL& p) {
    return p.Range && p.VisibleSlots + 1 <= p.Range->Max && p.VisibleSlots < p.PortCount;
  };
  if (!can_grow(pin)) return;
  pin.AddSlot();
  ShiftLaterPins(pin, pin.Pitch());
  for (TZNGUI_PatchPinGL* other : FollowersOf(pin, true)) {
    if (can_grow(*other) && other->VisibleSlots < pin.VisibleSlots) {
      other->AddSlot();
      ShiftLaterPins(*other, other->Pitch());
    }
  }
  Rebuild();
}

// Takes away the last slot for the pin and its followers, or changes nothing: a link on the last
// slot of any pin due to shrink stops the whole step, so the checks must finish before the first
// removal. Going from 3 to 2, a follower already at 2 is left alone.
void TZNGUI_PatchObjectGL::RemovePinSlot(TZNGUI_PatchPinGL& pin) {
  if (!pin.Range || pin.VisibleSlots < pin.Range->Min + 1 || pin.VisibleSlots <= 1) return;
  if (pin.SlotLinks[pin.VisibleSlots - 1] != 0) return;
  const uint32_t remaining = pin.VisibleSlots - 1;
  std::vector<TZNGUI_PatchPinGL*> shrinking;
  for (TZNGUI_PatchPinGL* other : FollowersOf(pin, false)) {
    if (other->Range && other->VisibleSlots >= other->Range->Min + 1 && other->VisibleSlots > 1 &&
        other->VisibleSlots > remaining) {
      if (other->SlotLinks[other->VisibleSlots - 1] != 0) return;
      shrinking.push_back(other);
    }
  }
  for (TZNGUI_PatchPinGL* other : shrinking) {
    other->RemoveSlot();
    ShiftLaterPins(*other, -other->Pitch());
  }
  pin.RemoveSlot();
  ShiftLaterPins(pin, -pin.Pitch());
  Rebuild();
}

void TZNGUI_PatchObjectGL::ClearLinkCounts() {
  for (auto* pins : {&InputPins, &OutputPins}) {
    for (auto& pin : *pins) pin->ClearLinkCounts();
  }
}

// Returns the first pin whose end lies beyond the index, which relies on pins being in port order.
// With pins over ports 0 to 1 and 2 to 5, port 3 finds the second; port 9 falls back to the last
// pin.
TZNGUI_PatchPinGL* TZNGUI_PatchObjectGL::PinOfPort(uint32_t port_index, uint32_t direction) {
  auto& pins = PinsOf(direction);
  for (auto& pin : pins) {
    if (pin->FirstPort + pin->PortCount > port_index) return pin.get();
  }
  return pins.empty() ? nullptr : pins.back().get();
}

// ---- Master boxes ----

TZNGUI_MasterPatchObjectGL::TZNGUI_MasterPatchObjectGL(TMaster* master, uint32_t side,
                                                       const QPixmap* thumbnail)
    : TZNGUI_PatchObjectGL(master, thumbnail, NoPins{}), Side(side), master_(master) {
  UseMasterInputSize = side == 0;
  if (master) {
    // Side 0, the master inputs, gets output pins, because these signals enter the bay there; side
    // 1 gets input pins.
    const uint32_t direction = 1 - side;
    CreatePins(direction, false);
    // Moves the first pin from 18 to 41, which leaves the add button at 31 to 41, clear of the cap
    // that covers 0 to 26. The shift has to precede Rebuild, which derives the width from it.
    for (auto& pin : PinsOf(direction)) pin->X += kMasterPinShift;
  }
  Rebuild();
}

TZNGUI_MasterPatchObjectGL::~TZNGUI_MasterPatchObjectGL() = default;

void TZNGUI_MasterPatchObjectGL::Rebuild() {
  TZNGUI_PatchObjectGL::Rebuild();
  const float W = Width;
  const float H = Height;
  OverlayVertices = {Quad(0, 0, 26, -22, ArtPiece::MasterLeftCapTop),
                     Quad(0, 22 - H, 26, -H, ArtPiece::MasterLeftCapBottom),
                     Quad(W - 26, 0, W, -22, ArtPiece::MasterRightCapTop),
                     Quad(W - 26, 22 - H, W, -H, ArtPiece::MasterRightCapBottom)};
  BuildChannels();
}

// Puts the strip of channel cells on the edge opposite the pins: at the top for side 0, at the
// bottom for side 1. Cells are made for all ports, and the numbers run on from one pin to the
// next.
void TZNGUI_MasterPatchObjectGL::BuildChannels() {
  const float b = Side == 0 ? -1.0f : 20.0f - Height;
  ChannelQuads.clear();
  DigitQuads.clear();
  Digits.clear();
  auto& pins = PinsOf(1 - Side);
  uint32_t channel = 0;
  for (auto& pin : pins) {
    for (uint32_t k = 0; k < pin->PortCount; ++k) {
      const float x = pin->X + 20.0f * static_cast<float>(k);
      ChannelQuads.push_back(Quad(x, b, x + 20, b - 19, ArtPiece::MasterChannelCell));
      DigitQuads.push_back({Quad(x + 1, b - 6, x + 10, b - 15, ArtPiece::MasterDigit),
                            Quad(x + 10, b - 6, x + 19, b - 15, ArtPiece::MasterDigit)});
      // With first_channel_ 8 the third cell shows 8 + 1 + 2 = 11. Only two digits fit, so 100
      // appears as 00.
      const uint32_t shown = (first_channel_ + 1 + channel) % 100;
      Digits.push_back({static_cast<uint8_t>(shown / 10), static_cast<uint8_t>(shown % 10)});
      ++channel;
    }
  }
  if (pins.empty()) {
    AddQuad = RemoveQuad = ART_QUAD{};
    return;
  }
  const float first_x = pins.front()->X;
  const float last = pins.back()->X + 1 + 18.0f * static_cast<float>(pins.back()->PortCount);
  AddQuad = Quad(first_x - 10, b, first_x, b - 20, ArtPiece::AddButton);
  RemoveQuad = Quad(last, b, last + 10, b - 20, ArtPiece::RemoveButton);
}

void TZNGUI_MasterPatchObjectGL::Renumber(uint32_t first_channel) {
  first_channel_ = first_channel;
  BuildChannels();
  ShowNumbers = 1;
  Invalidate();
}

void TZNGUI_MasterPatchObjectGL::SetActive(bool active) {
  TZNGUI_PatchObjectGL::SetActive(active);
  ShowNumbers = active;
}

// The two buttons are tried before the base test, so they win over the box beneath them, even with
// skip_pins. A plain box hit is renamed for its side, while pin hits pass through unchanged.
bool TZNGUI_MasterPatchObjectGL::HitTest(bool skip_pins, QPointF point, PATCH_HIT& hit) {
  const QPointF local(point.x() - X, point.y() - Y);
  if (!OutputPins.empty() || !InputPins.empty()) {
    if (AddQuad.Contains(local)) {
      hit = PATCH_HIT{Side == 0 ? HIT_MASTER_INPUTS_ADD : HIT_MASTER_OUTPUTS_ADD, this, nullptr, nullptr, 0};
      return true;
    }
    if (RemoveQuad.Contains(local)) {
      hit = PATCH_HIT{Side == 0 ? HIT_MASTER_INPUTS_REMOVE : HIT_MASTER_OUTPUTS_REMOVE, this, nullptr,
                      nullptr, 0};
      return true;
    }
  }
  if (!TZNGUI_PatchObjectGL::HitTest(skip_pins, point, hit)) return false;
  if (hit.code == HIT_MODULE_BOX) hit.code = Side == 0 ? HIT_MASTER_INPUTS : HIT_MASTER_OUTPUTS;
  return true;
}

// ---- Links ----

TZNGUI_PatchLinkGL::TZNGUI_PatchLinkGL(PATCH_LINK* link, TZNGUI_PatchPinGL* input_pin,
                                       TZNGUI_PatchPinGL* output_pin)
    : Link(link),
      InputPin(input_pin),
      OutputPin(output_pin),
      InputSlot(link->srcPin - input_pin->FirstPort),
      OutputSlot(link->destPin - output_pin->FirstPort) {}

void TZNGUI_PatchLinkGL::SetHighlighted(bool on) {
  Highlighted = on;
  LineWidth = on ? 1.8f : 1.0f;
}

// The link's srcPin belongs to the input pin and its destPin to the output pin. Both are port
// indices, so a srcPin of 10 on a pin whose FirstPort is 8 is slot 2.
std::array<QPointF, 2> TZNGUI_PatchLinkGL::GetEndPoints() const {
  return {QPointF(InputPin->SlotX(InputSlot), InputPin->SlotY()),
          QPointF(OutputPin->SlotX(OutputSlot), OutputPin->SlotY())};
}

// Measures the distance to the endless line through both ends, so the box test before it is what
// stops hits beyond the ends. For a link from (0, 0) to (30, 40), the point (15, 25) gives |600 -
// 750| / 50 = 3 and is a hit.
bool TZNGUI_PatchLinkGL::HitTest(QPointF point, PATCH_HIT& hit) {
  constexpr double kReach = 3.5;
  const auto [a, b] = GetEndPoints();
  if (point.x() < std::min(a.x(), b.x()) - kReach || point.x() > std::max(a.x(), b.x()) + kReach ||
      point.y() < std::min(a.y(), b.y()) - kReach || point.y() > std::max(a.y(), b.y()) + kReach) {
    return false;
  }
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const double length = std::hypot(dx, dy);
  // Two attach points on one spot make a link of no length: the distance is the one to that spot.
  const double distance = length < 1e-9
                              ? std::hypot(point.x() - a.x(), point.y() - a.y())
                              : std::abs(dy * (point.x() - a.x()) - dx * (point.y() - a.y())) / length;
  if (distance >= kReach) return false;
  hit = PATCH_HIT{HIT_LINK, nullptr, nullptr, this, 0};
  return true;
}
