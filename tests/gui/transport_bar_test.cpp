// The transport bar bound to a real clock: what its displays read, which buttons grey under which input,
// the presses it refuses, the end mark and the commands of its two displays' menus.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "gui/console/time_signature_dialog.h"
#include "gui/console/transport_bar.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"
#include "transport_rig.h"

namespace {

using kd::test::F;
using kd::test::Mouse;
using kd::test::U;
using Bar = TZNGUI_TransportBarMLC;

// Press and release both happen at this point, so that a click begins and ends inside the widget.
const QPoint kAt(5, 5);

// A bar on a test rig that records what the bar posts and which steps it asks for. The bar is
// built unconnected and without power, so a test can change the rig before calling Live. It is
// declared after the rig because it uses the rig's callback and is destroyed first.
class TransportBar : public testing::Test {
 protected:
  QApplication& application = kd::test::TestApplication();
  kd::test::TransportRig rig;
  Bar bar{nullptr, rig.host.callback, rig.master};

  void Click(TGUI_Compo& widget, Qt::MouseButton button = Qt::LeftButton) {
    Mouse mouse(widget);
    mouse.Press(kAt, button);
    mouse.Release(kAt, button);
  }
  // Keeps the order of sending and drops posts to other ports. The posts pile up over a whole
  // test, so later checks look at the last one or compare counts.
  std::vector<uint32_t> TransportPosts() const {
    std::vector<uint32_t> values;
    for (const auto& post : rig.posts) {
      if (post.port == CLOCK_TRANSPORT) values.push_back(post.value.AsUInt());
    }
    return values;
  }
  void Live() {
    bar.ConnectClock();
    bar.PowerOn();
  }
};

TEST_F(TransportBar, WithoutAClockEveryButtonIsGreyedAndNoDisplayAnswers) {
  // Must be set before Live, which is where the bar looks for its clock.
  rig.has_clock = false;
  Live();
  EXPECT_EQ(bar.Clock(), nullptr);
  for (size_t role = 0; role < Bar::kButtonCount; ++role) {
    EXPECT_TRUE(bar.Button(static_cast<Bar::ButtonRole>(role)).Forced()) << role;
    EXPECT_EQ(bar.Button(static_cast<Bar::ButtonRole>(role)).Face(), 2) << role;
  }
  Click(bar.LocationDisplay());
  EXPECT_FALSE(bar.LocationPopup().isVisible());
  bar.PowerOff();
  // Turning the power off releases the forced state, even with no clock.
  EXPECT_FALSE(bar.Button(Bar::PLAY).Forced());
}

TEST_F(TransportBar, ConnectingBindsTheClockAndTheGlobalPortsAndDisconnectingLocks) {
  bar.ConnectClock();
  EXPECT_EQ(bar.Button(Bar::TEMPO_PLUS).BoundPort(), &rig.clock->Port(CLOCK_TEMPO));
  EXPECT_EQ(bar.Button(Bar::PLAY).BoundPort(), &rig.clock->Port(CLOCK_TRANSPORT));
  // The tap button, the sync offset and the two roles below bind to global ports, not to ports of
  // the clock.
  EXPECT_EQ(bar.Button(Bar::TAP).BoundPort(), rig.global[12]->port.get());
  EXPECT_EQ(bar.SyncOffsetKnob().BoundPort(), rig.global[13]->port.get());
  EXPECT_EQ(bar.Button(Bar::SKEW_TIME_UP).BoundPort(), rig.global[16]->port.get());
  EXPECT_EQ(bar.Button(Bar::SYNC_TO_PUSH).BoundPort(), rig.global[17]->port.get());
  EXPECT_EQ(bar.Button(Bar::END).HintText(), "Go to end");
  EXPECT_FALSE(bar.Button(Bar::END).Locked());

  // Disconnecting locks the sync offset as well, although its port is a global one.
  bar.DisconnectClock();
  EXPECT_EQ(bar.Clock(), nullptr);
  EXPECT_TRUE(bar.Button(Bar::PLAY).Locked());
  EXPECT_TRUE(bar.SyncOffsetKnob().Locked());
  EXPECT_EQ(bar.Button(Bar::PLAY).BoundPort(), nullptr);
  // The bias outlives documents.
  EXPECT_EQ(bar.Button(Bar::SKEW_TIME_UP).BoundPort(), rig.global[16]->port.get());
}

TEST_F(TransportBar, TheTempoDisplayReadsInEachOfItsFourModes) {
  struct Case {
    uint32_t mode, numerator, denominator;
    const char* text;
  };
  // 120 quarter notes a minute; a bias of 1.
  const Case cases[] = {{0, 6, 8, "120.00"}, {1, 6, 8, "240.00"}, {2, 6, 8, "080.00"},
                        {2, 4, 4, "120.00"}, {1, 3, 2, "060.00"}, {3, 4, 4, "1.0000"}};
  Live();
  rig.clock->Port(CLOCK_TEMPO).SetValue(F(120.0f));
  rig.clock->Port(CLOCK_BIAS).SetValue(F(1.0f));
  // Mode 0 counts quarter notes. Mode 1 counts the signature's own note, tempo * denominator / 4:
  // 120 * 8 / 4 = 240 in 6/8 and 120 * 2 / 4 = 60 in 3/2. Mode 2 counts 6/8 in groups of three
  // eighths, 240 / 3 = 80, but leaves 4/4 at 120. Mode 3 shows the bias.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CLOCK_LOCATION at;
    at.mode = LOCATION_SAMPLES;
    at.timeSignature = PackSignature(c.numerator, c.denominator);
    rig.Place(at, false);
    // The port gets the same signature as the clock, so that no change of signature is waiting
    // while the tempo is read.
    rig.clock->Port(CLOCK_TIME_SIGNATURE).SetValue(U(at.timeSignature));
    bar.SetTempoMode(c.mode);
    bar.OnRefreshTimer();
    EXPECT_EQ(bar.TempoLabel().ShownCaption(), c.text);
  }
  EXPECT_TRUE(bar.TempoPopup().actions()[3]->isChecked());
  EXPECT_FALSE(bar.TempoPopup().actions()[0]->isChecked());

  // Halves of the last decimal go up, as on every other fixed-point display.
  rig.clock->Port(CLOCK_BIAS).SetValue(F(1.03125f));
  // 1.03125 and 95.125 are exact in binary, so both are true ties. Rounding halves to even would
  // show 1.0312 and 095.12.
  bar.OnRefreshTimer();
  EXPECT_EQ(bar.TempoLabel().ShownCaption(), "1.0313");
  rig.clock->Port(CLOCK_TEMPO).SetValue(F(95.125f));
  bar.SetTempoMode(0);
  bar.OnRefreshTimer();
  EXPECT_EQ(bar.TempoLabel().ShownCaption(), "095.13");
}

TEST_F(TransportBar, LocationAndSignatureShowTheClockAndAWaitingSignatureBlinks) {
  Live();
  // Bars and beats count from 0 inside and from 1 on the display: bar 11, beat 2.5 reads
  // 12.03.500.
  CLOCK_LOCATION at = rig.Musical(11, 2.5f);
  at.timeSignature = PackSignature(4, 4);
  rig.Place(at, true);
  rig.clock->Port(CLOCK_TIME_SIGNATURE).SetValue(U(PackSignature(4, 4)));
  bar.OnRefreshTimer();
  EXPECT_EQ(bar.LocationLabel().ShownCaption(), "12.03.500 b");
  EXPECT_EQ(bar.SignatureLabel().ShownCaption(), "4/4");
  EXPECT_FALSE(bar.SignatureLabel().Blinking());

  bar.SetLocationMode(LOCATION_SAMPLES);
  EXPECT_TRUE(bar.LocationPopup().actions()[3]->isChecked());
  bar.OnRefreshTimer();
  std::string expected;
  PositionToText(rig.clock->BlockStart().positions[LOCATION_SAMPLES], expected);
  EXPECT_EQ(bar.LocationLabel().ShownCaption(), expected);

  // Asked for while playing: the clock keeps 4/4 until the next bar line and the label blinks 3/4.
  rig.BlockWith(CLOCK_TIME_SIGNATURE, U(PackSignature(3, 4)));
  ASSERT_EQ(rig.clock->BlockStart().timeSignature, PackSignature(4, 4));
  bar.OnRefreshTimer();
  EXPECT_TRUE(bar.SignatureLabel().Blinking());
  rig.Block();  // a block without news keeps it waiting
  bar.OnRefreshTimer();
  EXPECT_TRUE(bar.SignatureLabel().Blinking());
  // Now the clock itself runs in 3/4, the same as the port. The label blinks only while the two
  // differ.
  at.timeSignature = PackSignature(3, 4);
  rig.Place(at, true);
  bar.OnRefreshTimer();
  EXPECT_FALSE(bar.SignatureLabel().Blinking());
  EXPECT_EQ(bar.SignatureLabel().ShownCaption(), "3/4");
}

TEST_F(TransportBar, ExternalInputsGreyWhatTheyDrive) {
  using Role = Bar::ButtonRole;
  const std::vector<Role> tempo = {
      Bar::TEMPO_MINUS,     Bar::TEMPO_MININUS, Bar::TEMPO_PLUS, Bar::TEMPO_MINIPLUS,
      Bar::SKEW_TEMPO_DOWN, Bar::SKEW_TEMPO_UP, Bar::TAP};
  const std::vector<Role> skew_time = {Bar::SKEW_TIME_DOWN, Bar::SKEW_TIME_UP};
  const std::vector<Role> transport = {Bar::SYNC_TO_PUSH, Bar::START,    Bar::FREWIND, Bar::PLAY,
                                       Bar::PAUSE,        Bar::FFORWARD, Bar::END};
  struct Case {
    bool clock_in, mtc_in, control_in;
    bool tempo, skew_time, transport, locate;  // greyed, greyed, greyed, enabled
  };
  // The table comes down to three rules. Clock input greys the tempo buttons. Control input greys
  // the transport only together with clock or timecode, and "locate" is enabled exactly when the
  // transport is free. The time skew is greyed by timecode, or by clock and control together.
  // Clock and timecode at once is not covered.
  const Case cases[] = {
      {true, false, false, true, false, false, true},  {true, false, true, true, true, true, false},
      {false, true, false, false, true, false, true},  {false, true, true, false, true, true, false},
      {false, false, true, false, false, false, true}, {false, false, false, false, false, false, true},
  };
  Live();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clock_in << c.mtc_in << c.control_in);
    bar.UpdateButtonStates(c.clock_in, c.mtc_in, c.control_in);
    for (Role role : tempo) EXPECT_EQ(bar.Button(role).Forced(), c.tempo) << role;
    for (Role role : skew_time) EXPECT_EQ(bar.Button(role).Forced(), c.skew_time) << role;
    for (Role role : transport) EXPECT_EQ(bar.Button(role).Forced(), c.transport) << role;
    EXPECT_EQ(bar.LocateItem().isEnabled(), c.locate);
    // The sync offset follows the control input alone, even where that input does not yet grey the
    // transport.
    EXPECT_EQ(bar.SyncOffsetKnob().isVisibleTo(&bar), c.control_in);
    EXPECT_EQ(bar.SyncOffsetDisplay().Powered(), c.control_in);
  }
  // Unpowered, only the call that releases everything is carried out.
  bar.PowerOff();
  // With power, these inputs would grey PLAY, as in the table's second row.
  bar.UpdateButtonStates(true, false, true);
  EXPECT_FALSE(bar.Button(Bar::PLAY).Forced());
}

TEST_F(TransportBar, TheSyncOffsetReadsWithoutItsSign) {
  Live();
  bar.UpdateButtonStates(false, false, true);
  rig.global[13]->port->SetValue(F(-2.5f));
  bar.OnRefreshTimer();
  // The label shows the size only: -2.5 reads "002.5".
  EXPECT_EQ(bar.SyncOffsetLabel().ShownCaption(), "002.5");
}

TEST_F(TransportBar, PlayAndPauseDoNotSendTheSameTransportTwice) {
  Live();
  Click(bar.Button(Bar::PLAY));
  Click(bar.Button(Bar::PLAY));
  Click(bar.Button(Bar::PAUSE));
  Click(bar.Button(Bar::PAUSE));
  Click(bar.Button(Bar::PLAY));
  Click(bar.Button(Bar::START));
  // Six clicks give four posts: the second PLAY and the second PAUSE are dropped, and START sends
  // a reset.
  EXPECT_THAT(TransportPosts(),
              testing::ElementsAre(TRANSPORT_PLAY, TRANSPORT_STOP, TRANSPORT_PLAY, TRANSPORT_RESET));
  // Audio off and on again: the pause goes through at once.
  bar.PowerOff();
  bar.PowerOn();
  Click(bar.Button(Bar::PAUSE));
  EXPECT_EQ(TransportPosts().back(), TRANSPORT_STOP);
  // Started from elsewhere (a key, a controller, a loaded document): the pause still stops it.
  rig.clock->Port(CLOCK_TRANSPORT).SetValue(kd::ControlValue::FromUInt(TRANSPORT_PLAY));
  const size_t before = TransportPosts().size();
  // The last thing the bar sent was a stop. Comparing with that alone would drop this press, so
  // the bar has to take the port's present value into account.
  Click(bar.Button(Bar::PAUSE));
  ASSERT_EQ(TransportPosts().size(), before + 1);
  EXPECT_EQ(TransportPosts().back(), TRANSPORT_STOP);
}

TEST_F(TransportBar, TheEndMarkKeepsTheFurthestBarAndGoToEndLocatesThereWhilePlaying) {
  Live();
  // A later bar with an earlier beat moves the mark; an earlier bar does not.
  for (const CLOCK_LOCATION& at : {rig.Musical(3, 2.5f), rig.Musical(4, 0.5f), rig.Musical(2, 3.0f)}) {
    rig.Place(at, true);
    bar.OnRefreshTimer();
  }
  EXPECT_EQ(bar.EndMark().bar, 4u);
  EXPECT_FLOAT_EQ(bar.EndMark().beat, 0.5f);

  Click(bar.Button(Bar::END));
  // The click only hands the clock a request; the position moves when the next block runs.
  rig.Block();
  EXPECT_EQ(rig.clock->BlockStart().positions[LOCATION_MUSICAL].bar, 4u);
  EXPECT_TRUE(rig.clock->BlockStart().Running());

  // Stopped, the button does nothing at all.
  rig.Place(rig.Musical(1, 0.0f), false);
  Click(bar.Button(Bar::END));
  rig.Block();
  EXPECT_EQ(rig.clock->BlockStart().positions[LOCATION_MUSICAL].bar, 1u);

  // The mark starts over at bar 0, so the end reached with one clock is not carried to the next.
  bar.DisconnectClock();
  EXPECT_EQ(bar.EndMark().bar, 0u);
  EXPECT_EQ(bar.EndMark().flags, 0x38u);
}

TEST_F(TransportBar, FastButtonsAskTheMainWindowForAStepOnlyWithTheLeftButton) {
  Live();
  Click(bar.Button(Bar::FREWIND));
  Click(bar.Button(Bar::FFORWARD));
  Click(bar.Button(Bar::FFORWARD), Qt::RightButton);
  EXPECT_THAT(rig.steps, testing::ElementsAre("back", "forward"));
  bar.UpdateButtonStates(false, true, true);  // timecode and control in: the transport is driven
  Click(bar.Button(Bar::FFORWARD));
  EXPECT_EQ(rig.steps.size(), 2u);
}

TEST_F(TransportBar, LocateSendsWhatTheDialogGaveBack) {
  std::vector<CLOCK_LOCATION> asked;
  // Stands in for the dialog: it receives the location to start from, changes it in place and
  // returns true to accept. It answers in samples although it was asked in linear mode, so the bar
  // must send the mode it got back and not its own.
  rig.host.callback.Serve(kd::CCB_LOCATION_DIALOG, [&](CLOCK_LOCATION& location, bool lock) {
    EXPECT_FALSE(lock);
    asked.push_back(location);
    location.mode = LOCATION_SAMPLES;
    location.value = 44100.0;
    return true;
  });
  Live();
  bar.SetLocationMode(LOCATION_LINEAR);
  bar.LocateCommand();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].mode, LOCATION_LINEAR);
  EXPECT_EQ(asked[0].parameter, 3u);  // the document's timecode format
  rig.Block();
  EXPECT_DOUBLE_EQ(rig.clock->BlockStart().positions[LOCATION_SAMPLES].value, 44100.0);
}

TEST_F(TransportBar, TheSignatureDisplaySetsWhatTheDialogChose) {
  // This dialog has no result to return; the choice comes back only through the signature it was
  // given.
  rig.host.callback.Serve(kd::CCB_TIMESIG_DIALOG,
                          [](TIME_SIGNATURE& signature) { signature.packed = PackSignature(7, 8); });
  Live();
  rig.clock->Port(CLOCK_TIME_SIGNATURE).SetValue(U(PackSignature(4, 4)));
  Click(bar.SignatureDisplay(), Qt::MiddleButton);
  // Only the left button opens the dialog. The 4/4 above was set directly on the port, which the
  // rig does not record as a post, so the list is still empty.
  EXPECT_TRUE(rig.posts.empty());
  Click(bar.SignatureDisplay());
  ASSERT_EQ(rig.posts.size(), 1u);
  EXPECT_EQ(rig.posts[0].port, CLOCK_TIME_SIGNATURE);
  EXPECT_EQ(rig.posts[0].value.AsUInt(), PackSignature(7, 8));
}

}  // namespace
