// What the patch bay draws: a box per module, the two boxes of the master's device side, the pins that
// gather a module's audio ports of one group into a connector, and the links between pin slots. Each object
// keeps its geometry in world units (pixels at zoom 1, y upwards), rebuilt when it changes, and answers hit
// tests with a hit code that the bay dispatches. Only audio ports have pins. GUI thread only.
#pragma once

#include <QPointF>
#include <QRectF>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/patchbay/patch_art.h"

class QPixmap;
class TModule;
class TMod_APORT;
class TMaster;
struct PATCH_LINK;
struct PIN_RANGE;
class TZNGUI_PatchObjectGL;

// What the objects' hit tests answer.
enum PatchHitCode : uint32_t {
  HIT_NOTHING = 0,
  HIT_MODULE_ZONE = 1,
  HIT_AUDIO_INPUT_ZONE = 2,
  HIT_AUDIO_OUTPUT_ZONE = 3,
  HIT_CLOCK_ZONE = 4,
  HIT_MIDI_INPUT_ZONE = 5,
  HIT_MIDI_OUTPUT_ZONE = 6,
  HIT_MASTER_INPUTS = 7,
  HIT_MASTER_OUTPUTS = 8,
  HIT_MODULE_BOX = 9,
  HIT_INPUT_SLOT = 10,
  HIT_OUTPUT_SLOT = 11,
  HIT_LINK = 12,
  HIT_PIN_ADD = 13,
  HIT_PIN_REMOVE = 14,
  HIT_MASTER_INPUTS_ADD = 15,
  HIT_MASTER_INPUTS_REMOVE = 16,
  HIT_MASTER_OUTPUTS_ADD = 17,
  HIT_MASTER_OUTPUTS_REMOVE = 18,
  HIT_ZONE_TOP_LEFT = 19,
  HIT_ZONE_BOTTOM_RIGHT = 20,
};

// The group code of a `PIN_RANGE` that names every group.
inline constexpr uint32_t kEveryPinGroup = 0xDEADFACF;

class TZNGUI_PatchPinGL;
class TZNGUI_PatchLinkGL;

// What a hit test found: the code and, as the code says, the box, the pin with its slot, or the link.
struct PATCH_HIT {
  uint32_t code = HIT_NOTHING;
  TZNGUI_PatchObjectGL* box = nullptr;
  TZNGUI_PatchPinGL* pin = nullptr;
  TZNGUI_PatchLinkGL* link = nullptr;
  uint32_t slot = 0;
};

// Measures a text in one of the bay's four fonts: (width, height) in world units.
using TextMeasure = QPointF (*)(const std::string& text, uint32_t font);

// One connector: the consecutive audio ports of one group on one side of a box.
class TZNGUI_PatchPinGL {
 public:
  // The ports of the group among the module's audio inputs (direction 0) or outputs (1).
  TZNGUI_PatchPinGL(uint32_t direction, TZNGUI_PatchObjectGL* owner, TModule& module, uint32_t group,
                    bool compact);
  TZNGUI_PatchPinGL(const TZNGUI_PatchPinGL&) = delete;
  TZNGUI_PatchPinGL& operator=(const TZNGUI_PatchPinGL&) = delete;

  // A hit on a visible slot (code 10 or 11) or a button (13, 14); `point` in world units.
  bool PinHitTest(QPointF point, PATCH_HIT& hit);
  // World point where links attach to a slot, and the world x of the buttons' centres.
  float SlotX(uint32_t slot) const;
  float SlotY() const;
  float AddButtonX() const;
  float RemoveButtonX() const;

  void AddSlot();
  void RemoveSlot();
  void SetSlotLit(uint32_t slot, bool lit);
  void SetSlotHighlight(uint32_t slot, bool on);
  // Highlight flags of the slots from `first` to the last port, all set to `on`.
  void SetHighlightFrom(uint32_t first, bool on);
  void ClearLinkCounts();
  void AddLink(uint32_t slot);
  void ReleaseLink(uint32_t slot);
  // The sprite shown for a slot: the port's place in its group, modulo 8.
  uint32_t SpriteIndex(uint32_t slot) const;
  bool IsInput() const { return Direction == 0; }
  float Pitch() const { return 16.0f + Gap(); }
  float Margin() const { return HasRange ? 10.0f : 0.0f; }
  float Gap() const { return Compact ? 1.0f : 4.0f; }

  uint32_t VertexCount = 0;
  ART_QUAD AddQuad;
  ART_QUAD RemoveQuad;
  std::vector<ART_QUAD> SlotQuads;
  std::vector<ART_QUAD> PlugQuads;
  std::vector<ART_QUAD> BodyVertices;  // the body: left end, gap pieces, right end
  std::vector<uint8_t> SlotHighlight;
  std::vector<uint8_t> SlotLit;
  std::vector<uint32_t> SlotLinks;
  uint8_t AddPressed = 0;
  uint8_t RemovePressed = 0;
  TZNGUI_PatchObjectGL* Owner;
  const PIN_RANGE* Range = nullptr;
  uint32_t VisibleSlots = 1;
  uint32_t Group;
  uint32_t PortCount = 0;
  uint32_t FirstPort = 0;
  const std::vector<std::unique_ptr<TMod_APORT>>* Ports;
  uint32_t Direction;  // 0 input pin (top row), 1 output pin (bottom row)
  bool HasRange = false;
  bool Compact;
  float Width = 0;
  float Height = 20;
  float X = 0;  // inside the box: top-left of the pin
  float Y = 0;

 private:
  void BuildBody();
  void BuildSlots();
};

// A module's box.
class TZNGUI_PatchObjectGL {
 public:
  // `thumbnail` is the shared picture of the module's panel (may be null).
  TZNGUI_PatchObjectGL(TModule* module, const QPixmap* thumbnail);
  virtual ~TZNGUI_PatchObjectGL();
  TZNGUI_PatchObjectGL(const TZNGUI_PatchObjectGL&) = delete;
  TZNGUI_PatchObjectGL& operator=(const TZNGUI_PatchObjectGL&) = delete;

  virtual void SetActive(bool active);
  // A hit on the box (code 9) or, unless `skip_pins`, on one of its pins; `point` in world units.
  virtual bool HitTest(bool skip_pins, QPointF point, PATCH_HIT& hit);
  virtual bool IsMaster() const { return false; }

  // Size, frame and caption again, after the pins or the picture changed.
  virtual void Rebuild();
  void BuildGeometry(bool use_master_input_size = false);
  void LayoutCaption();
  void SetThumbnail(const QPixmap* thumbnail);
  void AddPinSlot(TZNGUI_PatchPinGL& pin);
  void RemovePinSlot(TZNGUI_PatchPinGL& pin);
  void ClearLinkCounts();
  // The pin of that direction whose ports include the port; the last one when none does; null without pins.
  TZNGUI_PatchPinGL* PinOfPort(uint32_t port_index, uint32_t direction);
  std::vector<std::unique_ptr<TZNGUI_PatchPinGL>>& PinsOf(uint32_t direction) {
    return direction == 0 ? InputPins : OutputPins;
  }
  QRectF WorldRect() const { return QRectF(X, Y - Height, Width, Height); }
  // The box with its name plate, in world units.
  QRectF ExtendedRect() const;
  // The picture's size (tw, th) and the output row's y.
  QPointF ThumbnailSize() const { return {ThumbW, ThumbH}; }
  float OutputRowY() const { return OutputRow; }
  // Drawing state changed: the bay repaints the box's cached picture.
  void Invalidate() { Revision++; }

  uint32_t FrameVertexCount = 0;
  uint32_t SideVertexCount = 0;
  const QPixmap* Thumbnail = nullptr;
  ART_QUAD ThumbQuad;
  ART_QUAD BodyQuad;
  ART_QUAD CaptionQuad;
  ART_QUAD LampQuad;
  std::vector<ART_QUAD> FrameVertices;  // header row, bottom row, left side
  std::vector<ART_QUAD> SideVertices;   // right cap and right side
  uint8_t Active = 0;
  TModule* Module;
  std::vector<std::unique_ptr<TZNGUI_PatchPinGL>> InputPins;
  std::vector<std::unique_ptr<TZNGUI_PatchPinGL>> OutputPins;
  float Width = 0;
  float Height = 0;
  float X = 0;  // world position of the top-left corner
  float Y = 0;
  float CaptionX = 0;  // box-local lower-left point of the name
  float CaptionY = 0;
  uint64_t Revision = 1;  // counts changes of what the box shows

  // The bay's text measure, for the name plate; set by the bay.
  static TextMeasure MeasureHook;

 protected:
  // For the master's boxes: built without pins, then as the side asks.
  struct NoPins {};
  TZNGUI_PatchObjectGL(TModule* module, const QPixmap* thumbnail, NoPins);
  void ComputeThumbnailSize(bool use_master_input_size);
  void CreatePins(uint32_t direction, bool compact);
  void BuildRow(float y_top, ArtPiece left, ArtPiece tile, std::vector<ART_QUAD>& into, float inner);
  void BuildSide(float x, ArtPiece top, ArtPiece tile, ArtPiece bottom, std::vector<ART_QUAD>& into);
  // The pins of a linked group that follow `pin` on its side and on the other one.
  std::vector<TZNGUI_PatchPinGL*> FollowersOf(TZNGUI_PatchPinGL& pin, bool add);
  void ShiftLaterPins(TZNGUI_PatchPinGL& pin, float dx);

  float ThumbW = 0;
  float ThumbH = 0;
  float OutputRow = 0;
  bool UseMasterInputSize = false;
};

// One of the master's two device-side boxes: side 0 the master's device inputs (at the top of the patch
// area; output pins), side 1 its device outputs (at the bottom; input pins).
class TZNGUI_MasterPatchObjectGL : public TZNGUI_PatchObjectGL {
 public:
  TZNGUI_MasterPatchObjectGL(TMaster* master, uint32_t side, const QPixmap* thumbnail);
  ~TZNGUI_MasterPatchObjectGL() override;

  void SetActive(bool active) override;
  bool HitTest(bool skip_pins, QPointF point, PATCH_HIT& hit) override;
  bool IsMaster() const override { return true; }
  void Rebuild() override;
  TMaster* Master() const { return master_; }
  // Channel n shows first_channel + 1 + n; the numbers are drawn from then on.
  void Renumber(uint32_t first_channel);

  static constexpr uint32_t OverlayVertexCount = 16;
  std::array<ART_QUAD, 4> OverlayVertices;  // the four caps
  std::vector<ART_QUAD> ChannelQuads;
  std::vector<std::array<ART_QUAD, 2>> DigitQuads;
  ART_QUAD AddQuad;
  ART_QUAD RemoveQuad;
  uint32_t Side;
  std::vector<std::array<uint8_t, 2>> Digits;  // tens, units
  uint8_t AddPressed = 0;
  uint8_t RemovePressed = 0;
  uint8_t ShowNumbers = 0;

 private:
  void BuildChannels();
  TMaster* master_;
  uint32_t first_channel_ = 0;
};

// One drawn link. `Link` is the document's record: its source end names the receiving input, its destination
// end the sending output; unique id 0 is the master.
class TZNGUI_PatchLinkGL {
 public:
  TZNGUI_PatchLinkGL(PATCH_LINK* link, TZNGUI_PatchPinGL* input_pin, TZNGUI_PatchPinGL* output_pin);

  void SetHighlighted(bool on);
  // The attach points of the input end and of the output end, in world units.
  std::array<QPointF, 2> GetEndPoints() const;
  bool HitTest(QPointF point, PATCH_HIT& hit);

  float LineWidth = 1.0f;
  uint8_t Highlighted = 0;
  PATCH_LINK* Link;
  TZNGUI_PatchPinGL* InputPin;
  TZNGUI_PatchPinGL* OutputPin;
  uint32_t InputSlot;
  uint32_t OutputSlot;
};
