// Boxes, pins, master boxes and links: their geometry, hit tests and slot changes, against the layout rules
// worked out by hand.
#include <gmock/gmock.h>

#include "base/types.h"
#include "gui/patchbay/patch_art.h"
#include "gui/patchbay/patch_objects.h"
#include "support/gui/patchbay_rig.h"
#include "support/modules/patch_rig.h"

namespace {

using kd::test::BoxModule;

struct Objects : testing::Test {
  void SetUp() override {
    TZNGUI_PatchObjectGL::MeasureHook = [](const std::string& t, uint32_t f) {
      return kd::patchbay::MeasureText(t, f);
    };
  }
  kd::CoreCallback core;
};

TEST_F(Objects, PortsOfOneGroupShareOnePinAndPinsFollowEachOther) {
  BoxModule module(core, 1, {0, 0, 1, 1}, {});
  TZNGUI_PatchObjectGL box(&module, nullptr);
  ASSERT_EQ(box.InputPins.size(), 2u);
  EXPECT_EQ(box.InputPins[0]->X, 18);
  EXPECT_EQ(box.InputPins[0]->Width, 37);  // two slots, gap 1: 17 + 20
  EXPECT_EQ(box.InputPins[0]->PortCount, 2u);
  EXPECT_EQ(box.InputPins[1]->X, 59);  // 18 + 37 + 4
  EXPECT_EQ(box.InputPins[1]->FirstPort, 2u);
  EXPECT_TRUE(box.OutputPins.empty());
}

TEST_F(Objects, SmallestBoxHasTheEndPiecesOnly) {
  BoxModule module(core, 1, {}, {});
  TZNGUI_PatchObjectGL box(&module, nullptr);
  EXPECT_EQ(box.Width, 94);
  EXPECT_EQ(box.Height, 57);
  EXPECT_EQ(box.OutputRowY(), -37);
  EXPECT_EQ(box.FrameVertexCount, 16u);
  EXPECT_EQ(box.SideVertexCount, 16u);
  // Header: the left piece, then the right cap from 77 to 94.
  EXPECT_EQ(box.FrameVertices[0].left, 0);
  EXPECT_EQ(box.FrameVertices[0].right, 77);
  EXPECT_EQ(box.SideVertices[0].left, 77);
  EXPECT_EQ(box.SideVertices[0].right, 94);
  // Left side: the half-height pieces meet at -28.5.
  const ART_QUAD& top = box.FrameVertices[2];
  const ART_QUAD& bottom = box.FrameVertices[3];
  EXPECT_EQ(top.top, -22);
  EXPECT_EQ(top.bottom, -28.5);
  EXPECT_EQ(bottom.top, -28.5);
  EXPECT_EQ(bottom.bottom, -35);
}

TEST_F(Objects, WiderPinsWidenTheBoxWithALastShortTile) {
  BoxModule module(core, 1, {0, 0}, {});
  TZNGUI_PatchObjectGL box(&module, nullptr);
  EXPECT_EQ(box.InputPins[0]->X, 18);
  EXPECT_EQ(box.InputPins[0]->Width, 37);
  EXPECT_EQ(box.Width, 108);
  // Header: left piece and one tile 14 wide (77..91), the cap from 91 to 108.
  ASSERT_EQ(box.FrameVertexCount, 24u);
  EXPECT_EQ(box.FrameVertices[1].left, 77);
  EXPECT_EQ(box.FrameVertices[1].right, 91);
  EXPECT_EQ(box.SideVertices[0].left, 91);
  EXPECT_EQ(box.SideVertices[0].right, 108);
}

TEST_F(Objects, TallPanelsTileTheSides) {
  BoxModule module(core, 1, {}, {}, 2, 4);  // thumbnail 120 x 52
  TZNGUI_PatchObjectGL box(&module, nullptr);
  EXPECT_EQ(box.Width, 154);
  EXPECT_EQ(box.Height, 96);
  // m = 4: two tiles of 13 between the two full pieces, on both sides.
  EXPECT_EQ(box.SideVertexCount, 16u + 8u);
  // inner 120: two header tiles of 30 and none short, twice (header and bottom), plus two side tiles.
  EXPECT_EQ(box.FrameVertexCount, 16u + 16u + 8u);
  EXPECT_EQ(box.ThumbQuad.left, 17);
  EXPECT_EQ(box.ThumbQuad.bottom, -74);
  EXPECT_EQ(box.OutputRowY(), -76);
}

TEST_F(Objects, SlotsAttachAtTheirCentresAndAreHitOnlyWhileVisible) {
  BoxModule module(core, 1, {0, 0}, {0});
  TZNGUI_PatchObjectGL box(&module, nullptr);
  box.X = 100;
  box.Y = 200;
  const TZNGUI_PatchPinGL& in = *box.InputPins[0];
  EXPECT_EQ(in.SlotX(0), 100 + 18 + 2 + 8);
  EXPECT_EQ(in.SlotX(1), 100 + 18 + 2 + 8 + 17);
  EXPECT_EQ(in.SlotY(), 196);
  const TZNGUI_PatchPinGL& out = *box.OutputPins[0];
  EXPECT_EQ(out.SlotY(), 200 - 37 - 20 + 4);

  PATCH_HIT hit;
  ASSERT_TRUE(box.HitTest(false, QPointF(100 + 18 + 20, 190), hit));
  EXPECT_EQ(hit.code, HIT_INPUT_SLOT);
  EXPECT_EQ(hit.slot, 1u);
  EXPECT_EQ(hit.pin, box.InputPins[0].get());
  // The right end piece, beyond the last slot, belongs to the box.
  ASSERT_TRUE(box.HitTest(false, QPointF(100 + 18 + 36, 190), hit));
  EXPECT_EQ(hit.code, HIT_MODULE_BOX);
  // Pins are skipped on request, and nothing outside the box is hit.
  ASSERT_TRUE(box.HitTest(true, QPointF(100 + 18 + 20, 190), hit));
  EXPECT_EQ(hit.code, HIT_MODULE_BOX);
  EXPECT_FALSE(box.HitTest(false, QPointF(99, 190), hit));
}

TEST_F(Objects, RangedPinsGrowAndShrinkWithinTheirRangeAndKeepLinkedSlots) {
  const PIN_RANGE range{2, 8, 2, ZN_NONE, 0, 0, ZN_NONE, 0, 0, nullptr};
  BoxModule module(core, 1, std::vector<uint32_t>(8, 0), {}, 1, 1, &range);
  TZNGUI_PatchObjectGL box(&module, nullptr);
  TZNGUI_PatchPinGL& pin = *box.InputPins[0];
  EXPECT_TRUE(pin.HasRange);
  EXPECT_EQ(pin.VisibleSlots, 2u);
  EXPECT_EQ(pin.Width, 20 + 17 + 20);  // buttons 10 each side
  box.RemovePinSlot(pin);
  EXPECT_EQ(pin.VisibleSlots, 2u);  // at its minimum
  box.AddPinSlot(pin);
  EXPECT_EQ(pin.VisibleSlots, 3u);
  pin.AddLink(2);
  box.RemovePinSlot(pin);
  EXPECT_EQ(pin.VisibleSlots, 3u);  // the last visible slot carries a link
  pin.ReleaseLink(2);
  box.RemovePinSlot(pin);
  EXPECT_EQ(pin.VisibleSlots, 2u);
  for (int i = 0; i < 10; ++i) box.AddPinSlot(pin);
  EXPECT_EQ(pin.VisibleSlots, 8u);

  PATCH_HIT hit;
  ASSERT_TRUE(box.HitTest(false, QPointF(box.X + pin.X + 5, -10), hit));
  EXPECT_EQ(hit.code, HIT_PIN_ADD);
  ASSERT_TRUE(box.HitTest(false, QPointF(box.X + pin.X + pin.Width - 3, -10), hit));
  EXPECT_EQ(hit.code, HIT_PIN_REMOVE);
}

TEST_F(Objects, LinkedGroupsFollowAddingAndRemoving) {
  // Inputs and outputs of group 0 follow each other; the second output group does not.
  const PIN_RANGE range{1, 4, 1, 0, 1, 1, ZN_NONE, 0, 0, nullptr};
  BoxModule module(core, 1, {0, 0, 0, 0}, {0, 0, 0, 0, 1}, 1, 1, &range);
  TZNGUI_PatchObjectGL box(&module, nullptr);
  TZNGUI_PatchPinGL& in = *box.InputPins[0];
  TZNGUI_PatchPinGL& out = *box.OutputPins[0];
  TZNGUI_PatchPinGL& other = *box.OutputPins[1];
  const float other_x = other.X;
  box.AddPinSlot(in);
  EXPECT_EQ(in.VisibleSlots, 2u);
  EXPECT_EQ(out.VisibleSlots, 2u);
  EXPECT_EQ(other.X, other_x + 17);  // moved right by one compact slot
  out.AddLink(1);
  box.RemovePinSlot(in);  // the follower's last slot is linked: nothing changes
  EXPECT_EQ(in.VisibleSlots, 2u);
  out.ReleaseLink(1);
  box.RemovePinSlot(in);
  EXPECT_EQ(in.VisibleSlots, 1u);
  EXPECT_EQ(out.VisibleSlots, 1u);
  EXPECT_EQ(other.X, other_x);
}

TEST_F(Objects, LinksAreHitNearTheirSegmentOnly) {
  BoxModule a(core, 1, {0}, {});
  BoxModule b(core, 2, {}, {0});
  TZNGUI_PatchObjectGL receiving(&a, nullptr);
  TZNGUI_PatchObjectGL feeding(&b, nullptr);
  feeding.X = 0;
  feeding.Y = 200;
  PATCH_LINK record{1, 2, 0, 0, 0};
  TZNGUI_PatchLinkGL link(&record, receiving.InputPins[0].get(), feeding.OutputPins[0].get());
  const auto [p, q] = link.GetEndPoints();
  EXPECT_EQ(p, QPointF(28, -4));
  EXPECT_EQ(q, QPointF(28, 200 - 37 - 16));
  PATCH_HIT hit;
  EXPECT_TRUE(link.HitTest(QPointF(31, 50), hit));
  EXPECT_EQ(hit.code, HIT_LINK);
  EXPECT_FALSE(link.HitTest(QPointF(31.6, 50), hit));
  EXPECT_FALSE(link.HitTest(QPointF(28, 151), hit));  // on the line, past its end and its margin
  // Two ends on one spot: a point at that spot is on the link.
  TZNGUI_PatchLinkGL point(&record, receiving.InputPins[0].get(), receiving.InputPins[0].get());
  EXPECT_TRUE(point.HitTest(QPointF(28, -4), hit));
  EXPECT_FALSE(point.HitTest(QPointF(33, -4), hit));
  link.SetHighlighted(true);
  EXPECT_FLOAT_EQ(link.LineWidth, 1.8f);
}

TEST_F(Objects, MasterBoxesNumberTheirChannelsAndAnswerTheirButtonsFirst) {
  kd::test::PatchRig rig(kd::test::PatchRigOptions{4, 2});
  TMaster* master = rig.master.get();
  ASSERT_NE(master, nullptr);
  TZNGUI_MasterPatchObjectGL outputs(master, 1, nullptr);  // the device outputs: input pins
  ASSERT_FALSE(outputs.InputPins.empty());
  EXPECT_TRUE(outputs.OutputPins.empty());
  EXPECT_EQ(outputs.InputPins[0]->X, 18 + 23);
  EXPECT_EQ(outputs.ChannelQuads.size(), 4u);
  EXPECT_EQ(outputs.Digits[3][0], 0);
  EXPECT_EQ(outputs.Digits[3][1], 4);
  outputs.Renumber(9);
  EXPECT_EQ(outputs.Digits[0][0], 1);
  EXPECT_EQ(outputs.Digits[0][1], 0);
  EXPECT_TRUE(outputs.ShowNumbers);

  PATCH_HIT hit;
  const ART_QUAD& add = outputs.AddQuad;
  ASSERT_TRUE(outputs.HitTest(true, QPointF(add.left + 5, add.top - 5), hit));
  EXPECT_EQ(hit.code, HIT_MASTER_OUTPUTS_ADD);
  const ART_QUAD& remove = outputs.RemoveQuad;
  ASSERT_TRUE(outputs.HitTest(false, QPointF(remove.left + 5, remove.top - 5), hit));
  EXPECT_EQ(hit.code, HIT_MASTER_OUTPUTS_REMOVE);
  ASSERT_TRUE(outputs.HitTest(true, QPointF(outputs.Width / 2, -outputs.Height / 2), hit));
  EXPECT_EQ(hit.code, HIT_MASTER_OUTPUTS);

  TZNGUI_MasterPatchObjectGL inputs(master, 0, nullptr);
  ASSERT_FALSE(inputs.OutputPins.empty());
  EXPECT_EQ(inputs.ChannelQuads.size(), 2u);
  EXPECT_EQ(inputs.ChannelQuads[0].top, -1);  // the numbers face the device side
}

TEST(BayFonts, MeasureFromTheirAdvanceTables) {
  using kd::patchbay::MeasureText;
  EXPECT_EQ(MeasureText("AB", 1), QPointF(18, 16));
  EXPECT_EQ(MeasureText("AB", 0), QPointF(32, 32));
  EXPECT_EQ(MeasureText("042", 2), QPointF(33, 16));
  EXPECT_EQ(MeasureText("AB", 7), QPointF(0, 16));
  // A character outside the font measures as its fallback glyph, '?' (7 + 2).
  EXPECT_EQ(MeasureText("\xc3\xa9", 1), QPointF(9, 16));
  EXPECT_EQ(MeasureText("\x01", 1), QPointF(9, 16));
  EXPECT_EQ(MeasureText("", 1), QPointF(0, 16));
}

}  // namespace
