// The XY pad under real mouse events: the travel area and its edges, both axes with and without ports, user
// bounds, the two-value hint, the cursor following the ports, power and lock, and the held pointer.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCursor>

#include "base/core_requests.h"
#include "gui/widgets/xy_pad.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

using kd::test::F;
using kd::test::Mouse;
using testing::ElementsAre;

constexpr const char* kCursor = "XYPAD_CURSOR_R_15";

// Each test gets its own host and two real ports over 0 to 1 that start at 0.5 and record what is
// posted to them. The ports are built on host.callback, so host is declared first: members are
// destroyed in reverse order, and the ports go before it.
class XYPad : public testing::Test {
 protected:
  QApplication& application = kd::test::TestApplication();
  kd::test::WidgetHost host;
  std::unique_ptr<kd::test::PostedPort> cutoff = kd::test::RealPort(host.callback, "Cutoff", 0.5f, 0, 1);
  std::unique_ptr<kd::test::PostedPort> depth = kd::test::RealPort(host.callback, "Depth", 0.5f, 0, 1);

  // The remote panel's pad: 174 x 174 pixels, margins 9, a 15-pixel cursor; travel 156 a side.
  std::unique_ptr<TGUI_GXYPad> Make(bool x = true, bool y = true) {
    auto pad = std::make_unique<TGUI_GXYPad>(kCursor, &host.callback, QRect(300, 200, 174, 174), 9, 9);
    if (x) pad->BindPort(cutoff->port.get());
    if (y) pad->BindPortY(depth->port.get());
    // Without power the pad would take no presses.
    pad->PowerOn();
    return pad;
  }
};

TEST_F(XYPad, TheTravelSpansTheMarginsAndTheTopEdgeIsTheYPortsLowerBound) {
  auto pad = Make();
  EXPECT_EQ(pad->geometry(), QRect(300, 200, 174, 174));
  EXPECT_EQ(pad->TravelWidth(), 156);
  // Both ports start at 0.5, so each coordinate is 9 + 0.5 x 156 = 87.
  EXPECT_EQ(pad->Cursor(), QPoint(87, 87));
  Mouse mouse(*pad);
  mouse.Press({9, 9});
  EXPECT_FLOAT_EQ(cutoff->posts.back().AsFloat(), 0.0f);
  EXPECT_FLOAT_EQ(depth->posts.back().AsFloat(), 0.0f);
  // 165 is 9 + 156, the far edge, so both ports reach their upper bound.
  mouse.Move({165, 165});
  EXPECT_FLOAT_EQ(cutoff->posts.back().AsFloat(), 1.0f);
  EXPECT_FLOAT_EQ(depth->posts.back().AsFloat(), 1.0f);
  mouse.Move({400, -50});  // held inside the travel area
  EXPECT_EQ(pad->Cursor(), QPoint(165, 9));
  EXPECT_FLOAT_EQ(depth->posts.back().AsFloat(), 0.0f);
  EXPECT_EQ(QCursor::pos(), pad->mapToGlobal(QPoint(165, 9)));  // and so is the pointer
  mouse.Move({48, 126});
  // 48 - 9 = 39 of 156 pixels is 0.25, and 126 - 9 = 117 of 156 is 0.75; the hint shows the same
  // two values.
  EXPECT_FLOAT_EQ(cutoff->posts.back().AsFloat(), 39.0f / 156);
  EXPECT_FLOAT_EQ(depth->posts.back().AsFloat(), 117.0f / 156);
  EXPECT_EQ(pad->HintShown(), "0.25 : 0.75");
  mouse.Release({48, 126});
  EXPECT_EQ(pad->HintShown(), "");
  EXPECT_EQ(QCursor::pos(), pad->mapToGlobal(QPoint(48, 126)));
  // One pair for the whole drag, whatever the number of moves in it.
  EXPECT_THAT(host.requests, ElementsAre("hide-hints", "show-hints"));
}

TEST_F(XYPad, OnlyChangesArePostedAndOnlyTheLeftReleaseEndsTheDrag) {
  auto pad = Make();
  Mouse mouse(*pad);
  mouse.Press({50, 50});
  // Counted after the press, which has posted already; the two moves below both land on x = 9 and
  // add one post between them.
  const size_t posts = cutoff->posts.size();
  mouse.Move({0, 50});
  mouse.Move({2, 50});  // the same clamped point
  EXPECT_EQ(cutoff->posts.size(), posts + 1);
  mouse.Release({2, 50}, Qt::RightButton);
  EXPECT_TRUE(pad->Dragging());
  mouse.Release({2, 50});
  EXPECT_FALSE(pad->Dragging());
}

TEST_F(XYPad, HintsNameTheBoundPortsAndAnAxisWithoutAPortIsNeitherPostedNorShown) {
  auto none = Make(false, false);
  EXPECT_EQ(none->HintText(), "");
  Mouse none_mouse(*none);
  none_mouse.Press({30, 30});
  EXPECT_EQ(none->Cursor(), QPoint(30, 30));
  EXPECT_EQ(none->HintShown(), " : ");
  none_mouse.Release({30, 30});

  auto y_only = Make(false, true);
  EXPECT_EQ(y_only->HintText(), "not assigned : Depth");
  Mouse mouse(*y_only);
  mouse.Press({30, 48});
  // Covers the pad without ports as well: neither its press nor this one has reached the unbound
  // port.
  EXPECT_TRUE(cutoff->posts.empty());
  EXPECT_FLOAT_EQ(depth->posts.back().AsFloat(), 39.0f / 156);
  EXPECT_EQ(y_only->HintShown(), " : 0.25");
  mouse.Release({30, 48});
  y_only->BindPort(cutoff->port.get());
  EXPECT_EQ(y_only->HintText(), "Cutoff : Depth");
}

TEST_F(XYPad, UserBoundsLimitTheDragButNotWhatTheRefreshShows) {
  cutoff->port->userLower = F(0.25f);
  cutoff->port->userUpper = F(0.5f);
  auto pad = Make();
  Mouse mouse(*pad);
  mouse.Press({160, 100});
  // The upper bound 0.5 lies 78 pixels into the travel of 156, so the press at 160 is held at 87;
  // the lower bound 0.25 gives 39 in the same way and holds the move to 0 at 48.
  EXPECT_EQ(pad->Cursor().x(), 9 + 78);
  EXPECT_FLOAT_EQ(cutoff->posts.back().AsFloat(), 0.5f);
  mouse.Move({0, 100});
  EXPECT_EQ(pad->Cursor().x(), 9 + 39);
  mouse.Release({0, 100});

  cutoff->port->SetValue(F(1.0f));
  depth->port->SetValue(F(0.0f));
  pad->Tick(1000);
  EXPECT_EQ(pad->Cursor(), QPoint(48, 100));  // the drag's pause still holds off the refresh
  // A new pad has no drag behind it, so its refresh acts at once. It shows the port's 1.0 at 165,
  // though a drag could not get past 87.
  pad = Make();
  pad->Refresh();
  EXPECT_EQ(pad->Cursor(), QPoint(165, 9));
}

TEST_F(XYPad, DarkOrLockedPadsTakeNoPressesAndPowerActsOnce) {
  auto pad = Make();
  pad->PowerOff();
  Mouse mouse(*pad);
  mouse.Press({30, 30});
  EXPECT_FALSE(pad->Dragging());
  pad->PowerOn();
  pad->Lock();
  mouse.Press({30, 30});
  EXPECT_FALSE(pad->Dragging());
  EXPECT_TRUE(cutoff->posts.empty());
  // Unpowered, the refresh still moves the cursor it will show.
  pad->PowerOff();
  // A second switch-off in a row has to pass without effect.
  pad->PowerOff();
  cutoff->port->SetValue(F(0.0f));
  pad->Refresh();
  EXPECT_EQ(pad->Cursor().x(), 9);
}

TEST_F(XYPad, PostsCarryTheEventSequencersPosition) {
  host.callback.Serve(kd::CCB_GET_SAMPLE_POSITION, [] { return std::optional<StreamPosition>(48000); });
  std::vector<PostTime> times;
  cutoff->port->postValue = [&](TMod_CPORT&, PostTime time, kd::ControlValue) { times.push_back(time); };
  auto pad = Make(true, false);
  Mouse(*pad).Press({30, 30});
  // Only the X port is bound, so one press makes exactly one post, stamped with the position the
  // host answered.
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0], PostTime(48000));
}

}  // namespace
