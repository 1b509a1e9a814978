// The bay under real mouse, wheel and key events: links drawn from pin to pin (alone, several with Shift, or
// proposed by a dropped box), rubber bands, box drags, Space pans, wheel zoom, zone corners and the master's
// channel buttons.
#include <gmock/gmock.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QWheelEvent>

#include "base/config.h"
#include "gui/patchbay/patch_bay.h"
#include "support/gui/patchbay_rig.h"
#include "support/modules/patch_rig.h"

namespace {

namespace cfg = kd::config;
using kd::test::BayRig;
using kd::test::BoxModule;
using kd::test::ScopedSetting;
using testing::ElementsAre;

// Events as the window system delivers them, with the buttons held and the modifiers.
class Pointer {
 public:
  // The widget is kept by reference, so it has to outlive the pointer. The fixtures declare the
  // rig before the pointer for that reason.
  explicit Pointer(QWidget& widget) : widget_(widget) {}
  void Press(QPoint at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
    // The button joins the held set before the event goes out, because Qt counts the pressed
    // button among buttons() of a press but no longer among those of its release. Release
    // therefore takes it out first as well.
    held_ |= button;
    Send(QEvent::MouseButtonPress, at, button, mods);
  }
  // A move names no button of its own; the held set alone tells the widget whether this is a drag
  // or a hover.
  void Move(QPoint at, Qt::KeyboardModifiers mods = {}) { Send(QEvent::MouseMove, at, Qt::NoButton, mods); }
  void Release(QPoint at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton) {
    held_ &= ~button;
    Send(QEvent::MouseButtonRelease, at, button, mods);
  }
  // A press, moves in steps, and the release; the modifiers are held after the press.
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    Press(from);
    // Multiplying before dividing makes the fourth step land exactly on the target. A drag by (60,
    // 30) goes through (15, 8), (30, 15), (45, 23) and (60, 30), as QPoint rounds the halves.
    // Tests that count records or round per event depend on there being four moves.
    for (int i = 1; i <= 4; ++i) Move(from + (to - from) * i / 4, mods);
    Release(to, mods);
  }
  void Wheel(QPoint at, int delta) {
    // The turn is given as an angle only, with an empty pixel delta. One notch of a usual wheel is
    // 120, positive when turned away from the user.
    QWheelEvent event(QPointF(at), QPointF(widget_.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget_, &event);
  }
  void Key(int key, bool down) {
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier,
                    key == Qt::Key_Space ? " " : "");
    QApplication::sendEvent(&widget_, &event);
  }

 private:
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    QMouseEvent event(type, QPointF(at), QPointF(widget_.mapToGlobal(at)), button, held_, mods);
    // sendEvent returns once the widget has handled the event, so a test can check the outcome on
    // its next line without waiting.
    QApplication::sendEvent(&widget_, &event);
  }
  QWidget& widget_;
  Qt::MouseButtons held_;
};

// Box 1 receives on four inputs at the origin; box 2 feeds from three outputs above it.
struct Linking : testing::Test {
  Linking() : pointer(rig.Bay()) {
    receiver = &rig.AddBox(1, {0, 0, 0, 0}, {}, 0, 0);
    feeder = &rig.AddBox(2, {}, {0, 0, 0}, 0, 200);
    // A receiver with one input only, so that a Shift drag from it has no following input to pair.
    single = &rig.AddBox(3, {0}, {}, 200, 0);
    rig.Bay().FocusModule(receiver, false);
  }
  // The index picks a pin of the box, not a slot. The slots within a pin are told apart by the
  // second argument of SlotPixel.
  TZNGUI_PatchPinGL& In(TModule* module, size_t pin = 0) {
    return *rig.Bay().FindObjectOfModule(module)->InputPins[pin];
  }
  TZNGUI_PatchPinGL& Out(TModule* module, size_t pin = 0) {
    return *rig.Bay().FindObjectOfModule(module)->OutputPins[pin];
  }

  // Members are built in this order, and the pointer's initialiser already asks the rig for its
  // bay, so the rig has to stay first.
  BayRig rig;
  Pointer pointer;
  TModule* receiver;
  TModule* feeder;
  TModule* single;
};

TEST_F(Linking, ALinkFindsTheSlotTenToFortyPixelsBeyondThePointer) {
  const QPoint target = rig.SlotPixel(Out(feeder), 1);
  pointer.Drag(rig.SlotPixel(In(receiver), 0), target + QPoint(0, 25));
  // A request reads receiver:input<-feeder:output. The pointer was let go 25 pixels below the
  // slot's point, within the 10 to 40 pixels searched above it.
  EXPECT_THAT(rig.host.requests, ElementsAre("links 1:0<-2:1"));
  // Pointing at the slot's top edge: nothing of it lies 10 to 40 pixels above.
  rig.host.requests.clear();
  pointer.Drag(rig.SlotPixel(In(receiver), 0), target + QPoint(0, -14));
  EXPECT_TRUE(rig.host.requests.empty());
  // A drag that finds no slot must still end the linking mode, or the next press would be taken in
  // the wrong state.
  EXPECT_EQ(rig.Bay().InteractionMode(), IM_IDLE);
  // Nothing stays lit.
  EXPECT_THAT(In(receiver).SlotHighlight, testing::Each(0));
  EXPECT_THAT(Out(feeder).SlotHighlight, testing::Each(0));
}

TEST_F(Linking, ShiftJoinsTheFollowingSlotsPairwiseOrFansOut) {
  // Starting from input 2 of four, the pairs are 2 with 0 and 3 with 1. Then the inputs run out,
  // and the feeder's output 2 stays unlinked.
  pointer.Drag(rig.SlotPixel(In(receiver), 2), rig.SlotPixel(Out(feeder), 0) + QPoint(0, 25),
               Qt::ShiftModifier);
  EXPECT_THAT(rig.host.requests, ElementsAre("links 1:2<-2:0 1:3<-2:1"));
  rig.host.requests.clear();
  // With a single input there is nothing to pair, so the three outputs from the one pointed at
  // onwards all go to input 0.
  pointer.Drag(rig.SlotPixel(In(single), 0), rig.SlotPixel(Out(feeder), 0) + QPoint(0, 25),
               Qt::ShiftModifier);
  EXPECT_THAT(rig.host.requests, ElementsAre("links 3:0<-2:0 3:0<-2:1 3:0<-2:2"));
}

TEST_F(Linking, NoLinkBetweenPinsOfOneSideOrOfOneBox) {
  BoxModule& both = rig.AddBox(4, {0}, {0}, -300, 0);
  // Input to input.
  pointer.Drag(rig.SlotPixel(In(receiver), 0), rig.SlotPixel(In(single), 0) + QPoint(0, 25));
  // Input to the output of its own box, aimed from below.
  pointer.Drag(rig.SlotPixel(In(&both), 0), rig.SlotPixel(Out(&both), 0) + QPoint(0, 25));
  // Both drags are covered by this one check, as nothing clears the list between them. They end 25
  // pixels below a slot, where an allowed link would have been found, so it is the pairing that is
  // refused.
  EXPECT_TRUE(rig.host.requests.empty());
}

TEST_F(Linking, ADroppedBoxProposesTheLinksItsPinsMeet) {
  BoxModule& dropped = rig.AddBox(5, {}, {0}, 300, 300);
  TZNGUI_PatchObjectGL& box = *rig.Bay().FindObjectOfModule(&dropped);
  // Its output slot ends 19 units above the receiver's first input, straight over it.
  const QPointF grab(box.X + box.Width / 2, box.Y - 20);
  // The pointer moves by as much as the box's corner has to: from (300, 300) to (0, 72) that is
  // 300 left and 228 down. The place where the box was grabbed drops out of the sum.
  const QPointF drop = grab + QPointF(0 - box.X, 72 - box.Y);
  pointer.Drag(rig.Pixel(grab), rig.Pixel(drop));
  EXPECT_EQ(box.X, 0);
  EXPECT_EQ(box.Y, 72);
  // Only the last request is compared, since the drag itself leaves records of the moves before
  // it. The links of a dropped box are marked quiet, unlike those drawn from pin to pin.
  EXPECT_EQ(rig.host.requests.back(), "links 1:0<-5:0 quiet");
  EXPECT_TRUE(rig.Bay().MagneticLinks().empty());
  {
    ScopedSetting off(cfg::GUI_PatcherMagneticLinking, false);
    rig.host.requests.clear();
    // One unit up and back again, so that the second drop ends exactly where the links were
    // proposed before and only the setting differs.
    pointer.Drag(rig.Pixel(drop), rig.Pixel(drop + QPointF(0, 1)));
    pointer.Drag(rig.Pixel(drop + QPointF(0, 1)), rig.Pixel(drop));
    // The moves are still recorded, so the list is searched for links instead of being expected
    // empty.
    EXPECT_THAT(rig.host.requests, testing::Not(testing::Contains(testing::HasSubstr("links"))));
  }
}

TEST_F(Linking, CtrlClickOnAPinSlotDisconnectsIt) {
  const QPoint slot = rig.SlotPixel(In(receiver), 1);
  pointer.Press(slot, Qt::ControlModifier);
  pointer.Release(slot, Qt::ControlModifier);
  // The request names the module and then its input: box 1, input 1.
  EXPECT_THAT(rig.host.requests, ElementsAre("disconnect 1:1"));
}

struct Selecting : testing::Test {
  Selecting() : pointer(rig.Bay()) {
    a = &rig.AddBox(1, {0}, {0}, -200, 100);
    b = &rig.AddBox(2, {0}, {0}, 100, 100);
    // This box lies far below the band the tests draw, whose lower edge is at y 60, and so shows
    // that a band leaves out what it does not reach.
    rig.AddBox(3, {0}, {0}, 100, -200);
    rig.Bay().CentreViewOn(0, 0);
  }
  TZNGUI_PatchObjectGL* Box(TModule* m) { return rig.Bay().FindObjectOfModule(m); }
  // Y is a box's top edge and the world's y grows upwards, hence the minus. The place is worked
  // out from the box as it stands at the call, so it follows a box that has been moved.
  QPoint Centre(TModule* m) {
    const TZNGUI_PatchObjectGL* box = Box(m);
    return rig.Pixel(QPointF(box->X + box->Width / 2, box->Y - box->Height / 2));
  }
  BayRig rig;
  Pointer pointer;
  TModule* a;
  TModule* b;
};

TEST_F(Selecting, RubberBandSelectsTheBoxesItTouchesAndCtrlClickDropsOne) {
  // The band starts on the empty bay, above and left of the first box, and ends 50 units past the
  // left edge of the second. Touching a box is enough; it need not be enclosed.
  pointer.Drag(rig.Pixel(QPointF(-260, 130)), rig.Pixel(QPointF(150, 60)));
  EXPECT_THAT(rig.Bay().Selection().Boxes(), testing::UnorderedElementsAre(Box(a), Box(b)));
  EXPECT_EQ(rig.Bay().Selection().Caption, "module");
  EXPECT_TRUE(rig.Bay().Selection().CopyAction);
  pointer.Press(Centre(a), Qt::ControlModifier);
  pointer.Release(Centre(a), Qt::ControlModifier);
  EXPECT_THAT(rig.Bay().Selection().Boxes(), ElementsAre(Box(b)));
}

TEST_F(Selecting, DraggingASelectedBoxMovesTheWholeSelection) {
  pointer.Drag(rig.Pixel(QPointF(-260, 130)), rig.Pixel(QPointF(150, 60)));
  const QPointF before_a(Box(a)->X, Box(a)->Y);
  const QPointF before_b(Box(b)->X, Box(b)->Y);
  pointer.Drag(Centre(a), Centre(a) + QPoint(40, -20));
  // Pixels count downwards and world units upwards, so 20 pixels up on the screen add 20 to y.
  EXPECT_EQ(QPointF(Box(a)->X, Box(a)->Y), before_a + QPointF(40, 20));
  EXPECT_EQ(QPointF(Box(b)->X, Box(b)->Y), before_b + QPointF(40, 20));
  int moved_a = 0;
  // rfind with position 0 matches only at the start of the text, and the comparison adds 1 for
  // each match.
  for (const std::string& request : rig.host.requests) moved_a += request.rfind("moved 1 by", 0) == 0;
  EXPECT_EQ(moved_a, 4);  // one record a move event
  EXPECT_EQ(rig.Bay().Selection().Boxes().size(), 2u);
}

TEST_F(Selecting, SpaceDragPansOverBoxesAndMovesNothing) {
  // A patch wider than the view, so that the pan has room.
  rig.AddBox(8, {}, {}, -3000, 2000);
  rig.AddBox(9, {}, {}, 3000, -2000);
  TZNGUI_PatchBayGL& bay = rig.Bay();
  bay.CentreViewOn(0, 0);
  const QPointF pan = bay.Pan();
  const QPointF box(Box(a)->X, Box(a)->Y);
  pointer.Key(Qt::Key_Space, true);
  EXPECT_EQ(bay.cursor().shape(), Qt::SizeAllCursor);
  pointer.Drag(Centre(a), Centre(a) + QPoint(60, 30));
  pointer.Key(Qt::Key_Space, false);
  // The pan follows the pointer with y turned round. The box keeps its world position, as only the
  // view has moved.
  EXPECT_EQ(bay.Pan(), pan + QPointF(60, -30));
  EXPECT_EQ(QPointF(Box(a)->X, Box(a)->Y), box);
  EXPECT_TRUE(rig.host.requests.empty());
}

TEST_F(Selecting, SpacePanTakesWholeUnitsOfThePixelsOverTheZoomRoundedDown) {
  rig.AddBox(8, {}, {}, -3000, 2000);
  rig.AddBox(9, {}, {}, 3000, -2000);
  TZNGUI_PatchBayGL& bay = rig.Bay();
  rig.frame->ZoomBar().setValue(70);
  bay.CentreViewOn(0, 0);
  const QPointF pan = bay.Pan();
  pointer.Key(Qt::Key_Space, true);
  // Four events of one pixel right and one down: x += floor(1 / 0.7), y -= floor(1 / 0.7), each time.
  const QPoint from(300, 300);
  // Each event gives floor(1.43) = 1, so four give 4, where the whole way taken at once would give
  // floor(5.71) = 5. The rounding comes before the sign: floor(-1.43) would be -2 an event.
  pointer.Drag(from, from + QPoint(4, 4));
  pointer.Key(Qt::Key_Space, false);
  EXPECT_EQ(bay.Pan(), pan + QPointF(4, -4));
}

TEST_F(Selecting, APressPutsTheNextBoxThirtyPixelsUpAndLeftOfIt) {
  TZNGUI_PatchBayGL& bay = rig.Bay();
  for (const int slider : {100, 50}) {
    rig.frame->ZoomBar().setValue(slider);
    const QPoint at = rig.Pixel(QPointF(-400, -350));  // the empty bay
    pointer.Press(at);
    pointer.Release(at);
    // The world point under the pixel (x - 30 zoom, y - 30 zoom), through scale, centre offset and pan.
    const double z = bay.Zoom();
    // Clearing the lowest bit makes the size even, so that its half is a whole pixel: 801 counts
    // as 800.
    const double w = bay.width() & ~1;
    const double h = bay.height() & ~1;
    // The 30 units are scaled by the zoom: at 0.5 they are 15 pixels on the screen, yet still 30
    // in the world.
    const double px = std::trunc(at.x() - 30 * z);
    const double py = std::trunc(at.y() - 30 * z);
    const double wx = (px - w / 2) / z - bay.CentreOffset().x() - bay.Pan().x();
    const double wy = (h / 2 - py) / z - bay.CentreOffset().y() - bay.Pan().y();
    // Asking for the point also moves it on, so the first answer has to be kept for both
    // comparisons.
    const QPoint next = bay.NextInsertPoint();
    EXPECT_EQ(next, QPoint(static_cast<int>(std::trunc(wx)), static_cast<int>(std::trunc(wy)))) << slider;
    // Boxes added one after another cascade from there.
    EXPECT_EQ(bay.NextInsertPoint(), next + QPoint(25, -20));
  }
}

TEST(SelectAll, TakesEveryBoxOrEveryLinkKeepsTheMasterAndLeavesNothingAsItIs) {
  BayRig rig;
  kd::test::PatchRig patch(kd::test::PatchRigOptions{2, 2});
  TZNGUI_PatchBayGL& bay = rig.Bay();
  ASSERT_EQ(bay.CreateMasterObjects(patch.master.get()), 0);
  rig.AddBox(1, {0}, {0}, 0, 0);
  rig.AddBox(2, {0}, {0}, 200, 0);
  // The fields are receiver, feeder, input, output: box 2 feeds box 1.
  PATCH_LINK record{1, 2, 0, 0, 0};
  ASSERT_EQ(bay.AddPatchLink(&record), 0);

  bay.ClearSelection(false, false);
  bay.SelectAll();
  // SelectAll goes by the kind of the present selection, so with none it has nothing to extend.
  EXPECT_EQ(bay.Selection().Kind, SELECTION_NOTHING);
  EXPECT_TRUE(bay.Selection().Objects.empty());

  bay.SelectMaster();
  bay.SelectAll();
  EXPECT_EQ(bay.Selection().Kind, SELECTION_MASTER);
  EXPECT_THAT(bay.Selection().Boxes(), ElementsAre(bay.MasterOutputsObject()));

  bay.ClearSelection(true, false);
  // One selected box is enough to make the kind modules; SelectAll then adds the other.
  bay.AddToSelection(bay.PatchObjects().back().get());
  bay.SelectAll();
  EXPECT_THAT(bay.Selection().Boxes(), ElementsAre(bay.PatchObjects()[0].get(), bay.PatchObjects()[1].get()));

  bay.ClearSelection(false, false);
  // The kind is set while no link is selected yet, which is all SelectAll needs to gather links
  // instead of boxes.
  bay.SetSelectionKind(SELECTION_LINKS);
  bay.SelectAll();
  ASSERT_THAT(bay.Selection().Links(), ElementsAre(bay.PatchLinks().front().get()));
  EXPECT_TRUE(bay.PatchLinks().front()->Highlighted);
}

TEST_F(Selecting, WheelZoomsAboutThePointer) {
  rig.AddBox(8, {}, {}, -3000, 2000);
  rig.AddBox(9, {}, {}, 3000, -2000);
  TZNGUI_PatchBayGL& bay = rig.Bay();
  bay.CentreViewOn(0, 0);
  const QPointF pan = bay.Pan();
  const QPoint at(700, 200);
  // At 1.00 the wheel towards zoom-in changes nothing.
  pointer.Wheel(at, -120);
  EXPECT_EQ(bay.Zoom(), 1.0f);
  EXPECT_EQ(bay.Pan(), pan);
  QPointF focus;
  // The world point under the pointer is taken before the wheel turns, because the zoom changes
  // what lies there.
  ASSERT_TRUE(bay.ScreenToWorld(at.x(), at.y(), false, focus));
  pointer.Wheel(at, 120);
  EXPECT_FLOAT_EQ(bay.Zoom(), 0.95f);
  EXPECT_EQ(rig.frame->ZoomBar().value(), 95);
  // The pan goes a tenth of the way towards the point that would centre the focus, then is rounded
  // down on each axis. From pan 0 with the focus at (305, 100) that is (-30.5, -10), so (-31,
  // -10).
  const QPointF expected = pan + 0.1 * (-focus - pan);
  EXPECT_EQ(bay.Pan(), QPointF(std::floor(expected.x()), std::floor(expected.y())));
}

TEST_F(Selecting, ZoneCornersWidenTheZoneButNeverCutABoxOff) {
  ScopedSetting grow(cfg::GUI_PatcherAutoShrink, false);
  TZNGUI_PatchBayGL& bay = rig.Bay();
  const ART_QUAD zone = bay.ModuleZone();
  // The corner is gripped 15 units inside the zone; plus on the bottom edge points inwards, as y
  // grows upwards.
  const QPointF corner(zone.right - 15, zone.bottom + 15);
  pointer.Drag(rig.Pixel(corner), rig.Pixel(corner) + QPoint(300, 200));
  EXPECT_EQ(bay.ModuleZone().right, zone.right + 300);
  EXPECT_EQ(bay.ModuleZone().bottom, zone.bottom - 200);
  EXPECT_EQ(bay.ModuleZone().left, zone.left);
  // Dragged far inwards, the corner stops where the boxes' margins begin.
  const QPointF moved(bay.ModuleZone().right - 15, bay.ModuleZone().bottom + 15);
  pointer.Drag(rig.Pixel(moved), rig.Pixel(moved) + QPoint(-3000, -3000));
  // The zone is back at its first size, though the pointer went much further: that size already
  // fitted the boxes with their margins.
  EXPECT_EQ(bay.ModuleZone().right, zone.right);
  EXPECT_EQ(bay.ModuleZone().bottom, zone.bottom);
}

TEST(MasterButtons, ChannelWindowMovesWithinItsLimits) {
  BayRig rig;
  kd::test::PatchRig patch(kd::test::PatchRigOptions{2, 2});
  TZNGUI_PatchBayGL& bay = rig.Bay();
  ASSERT_EQ(bay.CreateMasterObjects(patch.master.get()), 0);
  bay.LayoutZones();
  TZNGUI_MasterPatchObjectGL& inputs = *bay.MasterInputsObject();
  Pointer pointer(bay);
  // The button's rectangle is relative to the box's corner, so the box's position is added to its
  // middle.
  const auto click = [&](const ART_QUAD& button) {
    const QPoint at = rig.Pixel(
        QPointF(inputs.X + (button.left + button.right) / 2, inputs.Y + (button.top + button.bottom) / 2));
    pointer.Press(at);
    pointer.Release(at);
  };
  click(inputs.RemoveQuad);  // the first press shows the numbers
  EXPECT_TRUE(inputs.ShowNumbers);
  click(inputs.RemoveQuad);  // already at 0
  click(inputs.AddQuad);
  // Three clicks leave one request: the first only showed the numbers, the second found the window
  // at 0 already, and the third moved it from 0 to 1.
  EXPECT_THAT(rig.host.requests, ElementsAre("range 0 1<-0"));
  EXPECT_EQ(inputs.Digits[0][1], 2);
  // The rig's own value is set directly, which saves clicking up to the limit. The next step would
  // start at 31, and 31 + 2 = 33 is more than 32, so the list stays as it was.
  rig.first_channel[0] = 30;
  click(inputs.AddQuad);  // 31 + 2 channels would pass 32
  EXPECT_THAT(rig.host.requests, ElementsAre("range 0 1<-0"));
  EXPECT_EQ(bay.Selection().Kind, SELECTION_MASTER);
}

TEST_F(Selecting, RightClicksOpenTheirPopupsAndADoubleClickCentresTheBox) {
  rig.host.clipboard_empty = false;
  pointer.Press(rig.Pixel(QPointF(-400, -350)), {}, Qt::RightButton);
  pointer.Release(rig.Pixel(QPointF(-400, -350)), {}, Qt::RightButton);
  // The band selects both upper boxes, so the next right-click falls on one box of a selection of
  // two.
  pointer.Drag(rig.Pixel(QPointF(-260, 130)), rig.Pixel(QPointF(150, 60)));
  pointer.Press(Centre(a), {}, Qt::RightButton);
  pointer.Release(Centre(a), {}, Qt::RightButton);
  EXPECT_THAT(rig.host.requests, ElementsAre("popup background paste", "popup module swap paste"));
  rig.Bay().SetPopupsEnabled(false);
  pointer.Press(Centre(a), {}, Qt::RightButton);
  pointer.Release(Centre(a), {}, Qt::RightButton);
  // The count is unchanged: with popups disabled the same click asks for none.
  EXPECT_EQ(rig.host.requests.size(), 2u);
  rig.Bay().SetPopupsEnabled(true);

  // A double click on a box brings it to the front and into the middle of a view that has room to move.
  rig.AddBox(8, {}, {}, -3000, 2000);
  rig.AddBox(9, {}, {}, 3000, -2000);
  TZNGUI_PatchObjectGL* box = Box(a);
  const QPoint at = Centre(box->Module);
  // Qt delivers a double click as press, release, double click and release, so the first click is
  // played in full. The double click is built by hand, and the last release finds no held button
  // to take away, which does no harm.
  pointer.Press(at);
  pointer.Release(at);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), QPointF(rig.Bay().mapToGlobal(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&rig.Bay(), &twice);
  pointer.Release(at);
  // The last box in the list is the one in front.
  EXPECT_EQ(rig.Bay().PatchObjects().back().get(), box);
  QPointF middle;
  ASSERT_TRUE(rig.Bay().ScreenToWorld(rig.Bay().width() / 2.0, rig.Bay().height() / 2.0, true, middle));
  EXPECT_NEAR(middle.x(), box->X + std::floor(box->Width / 2), 1.0);
  EXPECT_NEAR(middle.y(), box->Y - std::floor(box->Height / 2), 1.0);
}

TEST(PinButtons, AddAndRemoveShowOneSlotMoreOrLessWhileTheButtonLooksPressed) {
  BayRig rig;
  const PIN_RANGE range{1, 4, 1, ZN_NONE, 0, 0, ZN_NONE, 0, 0, nullptr};
  BoxModule& module = rig.AddBox(1, {0, 0, 0, 0}, {}, 0, 0, 1, 1, &range);
  rig.Bay().CentreViewOn(0, 0);
  TZNGUI_PatchPinGL& pin = *rig.Bay().FindObjectOfModule(&module)->InputPins[0];
  Pointer pointer(rig.Bay());
  // The position is read from the pin at each call, so a release uses the place the button has
  // after the press changed the slots.
  const auto button = [&](bool add) {
    return rig.Pixel(QPointF(add ? pin.AddButtonX() : pin.RemoveButtonX(), pin.SlotY() - 6));
  };
  pointer.Press(button(true));
  // The slot count changes on the press already; the release only ends the pressed look.
  EXPECT_EQ(pin.VisibleSlots, 2u);
  EXPECT_TRUE(pin.AddPressed);
  pointer.Release(button(true));
  EXPECT_FALSE(pin.AddPressed);
  pointer.Press(button(true));
  pointer.Release(button(true));
  EXPECT_EQ(pin.VisibleSlots, 3u);
  pointer.Press(button(false));
  EXPECT_TRUE(pin.RemovePressed);
  pointer.Release(button(false));
  EXPECT_EQ(pin.VisibleSlots, 2u);
  // Pressing a pin's buttons has also selected the box they belong to.
  EXPECT_EQ(rig.Bay().Selection().Boxes().size(), 1u);
}

}  // namespace
