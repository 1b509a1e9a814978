// The masters' output and input panels: their widget lists (the saved "idc"), the lights power-on sets, the
// transport and tempo keys, the external-synchronisation locks, the all-channel keys, the meters and running
// lights the refresh tick copies from the master, and pictures of every panel for the gallery.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <QApplication>
#include <QEvent>
#include <functional>

#include "gui/panels/masters/master_panel.h"
#include "gui/panels/panel_table.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "modules/masters/master_catalogue.h"
#include "modules/masters/multichannel_masters.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/master_panel_rig.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"

namespace {

using kd::panels::MasterRole;
using kd::test::F;
using kd::test::MasterPanelRig;
using kd::test::Mouse;
using kd::test::U;
using testing::ElementsAre;
using testing::IsEmpty;

using Maker = std::function<std::unique_ptr<TMod_GUI>(std::unique_ptr<MasterPanelSource>)>;

// Wraps a panel class as a factory, so that panels of unrelated types can sit in one table. Each
// call builds a new panel, which takes ownership of the source passed in; nothing is built while
// the table itself is initialised, when no application exists yet.
template <typename Panel>
Maker Make() {
  return [](std::unique_ptr<MasterPanelSource> source) { return std::make_unique<Panel>(std::move(source)); };
}

// One row per panel class. The channel count and the pairs flag go to the rig's constructor and
// have to suit the class that the maker builds, because the panel reads its ports and links from
// that rig.
struct PanelCase {
  const char* name;
  Maker make;
  uint32_t channels;
  bool pairs;
  size_t widgets;  // the length of the list the saved "idc" counts in
  QSize size;
};

// Rows 0 to 9 are output panels and rows 10 to 16 input panels. Two tests below refer to rows by
// position, the options test and the one that walks the master classes, so a row inserted in the
// middle shifts their numbers. The "_input" ending matters as well, since the title test selects
// its rows by it.
const PanelCase kPanels[] = {
    {"stereo_master", Make<TMaster_STMUSE_GUI>(), 2, true, 14, {788, 84}},
    {"stereo_clock_free_master", Make<TMaster_STCLKFREE_GUI>(), 2, false, 16, {788, 84}},
    {"dual_stereo_master", Make<TMaster_QUADMUSE_GUI>(), 4, true, 16, {788, 84}},
    {"quad_clock_free_master", Make<TMaster_QUADCLKFREE_GUI>(), 4, false, 20, {788, 84}},
    {"octo_master", Make<TMaster_OCTOMUSE_GUI>(), 8, false, 33, {788, 168}},
    {"octo_clock_free_master", Make<TMaster_OCTOCLKFREE_GUI>(), 8, false, 27, {788, 126}},
    {"16_channel_master", Make<TMaster_16MUSE_GUI>(), 16, false, 57, {788, 168}},
    {"16_channel_clock_free_master", Make<TMaster_16CLKFREE_GUI>(), 16, false, 51, {788, 126}},
    {"32_channel_master", Make<TMaster_32MUSE_GUI>(), 32, false, 108, {788, 210}},
    {"32_channel_clock_free_master", Make<TMaster_32CLKFREE_GUI>(), 32, false, 102, {788, 168}},
    {"stereo_master_input", Make<TMaster_STMUSE_INPUT_GUI>(), 2, true, 14, {788, 84}},
    {"stereo_clock_free_master_input", Make<TMaster_STCLKFREE_INPUT_GUI>(), 2, false, 14, {788, 84}},
    {"dual_stereo_master_input", Make<TMaster_QUADMUSE_INPUT_GUI>(), 4, true, 16, {788, 84}},
    {"quad_clock_free_master_input", Make<TMaster_QUADCLKFREE_INPUT_GUI>(), 4, false, 18, {788, 84}},
    {"octo_master_input", Make<TMaster_OCTOCLKFREE_INPUT_GUI>(), 8, false, 24, {788, 126}},
    {"16_channel_master_input", Make<TMaster_16CLKFREE_INPUT_GUI>(), 16, false, 48, {788, 126}},
    {"32_channel_master_input", Make<TMaster_32CLKFREE_INPUT_GUI>(), 32, false, 99, {788, 168}},
};

// One panel of a known class together with the rig that feeds it. The member order carries the
// set-up: the application has to exist before a widget is built, and the rig before the panel that
// takes its source. Destruction runs the other way, so the panel goes while its rig is still
// there.
template <typename Panel>
struct Fixture {
  explicit Fixture(uint32_t channels, bool pairs) : rig(channels, pairs), panel(rig.Source()) {}
  // Looks a widget up by its place in the list and checks its type. A place past the end throws
  // from at(), and a widget of another class throws here, so a shifted list ends the test with an
  // exception instead of a null dereference.
  template <typename Widget>
  Widget& At(size_t idc) {
    auto* widget = dynamic_cast<Widget*>(panel.Widgets().at(idc).get());
    if (!widget) throw std::logic_error("another widget at that idc");
    return *widget;
  }
  QApplication& application = kd::test::TestApplication();
  MasterPanelRig rig;
  Panel panel;
};

// Reads what the light last drew, which can differ from what it was asked to show. The cast is to
// a reference, so a widget that is no LED throws std::bad_cast.
bool Lit(TGUI_Compo& widget) { return dynamic_cast<TGUI_GLed&>(widget).DrawnLit(); }

TEST(MasterPanels, EveryPanelHasItsSizeOutlineAndWidgetList) {
  kd::test::TestApplication();
  for (const PanelCase& c : kPanels) {
    MasterPanelRig rig(c.channels, c.pairs);
    std::unique_ptr<TMod_GUI> panel = c.make(rig.Source());
    EXPECT_EQ(panel->size(), c.size) << c.name;
    EXPECT_EQ(panel->Widgets().size(), c.widgets) << c.name;
    // Needed beside the next check: an empty region also differs from the full rectangle and would
    // pass that one.
    EXPECT_FALSE(panel->Region().isEmpty()) << c.name;
    EXPECT_NE(panel->Region(), QRegion(panel->rect())) << c.name;  // shaped, not the whole rectangle
    for (const auto& widget : panel->Widgets())
      EXPECT_TRUE(panel->rect().contains(widget->geometry())) << c.name << " " << widget->geometry().x();
  }
}

// The one-row input panels print their title on one line at the foot, well inside the plate: the ink of the
// family's accent right of the knobs spans one line of capitals and keeps off the right and bottom edges.
TEST(MasterPanels, AOneRowInputPanelPrintsItsTitleOnOneLineInsideThePlate) {
  kd::test::TestApplication();
  for (const PanelCase& c : kPanels) {
    // Four rows pass this filter, 10 to 13. The larger input panels are 126 or 168 pixels high and
    // are skipped.
    if (c.size != QSize(788, 84) || !std::string_view(c.name).ends_with("_input")) continue;
    MasterPanelRig rig(c.channels, c.pairs);
    std::unique_ptr<TMod_GUI> panel = c.make(rig.Source());
    // With the widgets hidden, accent-coloured pixels of their own cannot be counted as title ink.
    for (const auto& widget : panel->Widgets()) widget->hide();
    const QImage picture = panel->grab().toImage();
    const QRgb accent = kd::skin::FamilyAccent(panel->BackgroundName()).rgb();
    QRect ink;
    for (int y = 0; y < picture.height(); ++y) {
      // Starting at half the width, x = 394 on a picture 788 pixels wide, leaves out whatever the
      // plate prints in the accent on the left.
      for (int x = picture.width() / 2; x < picture.width(); ++x) {
        // The mask drops the alpha byte, and the match is exact, so blended pixels at the edge of
        // a letter do not count. The rectangle starts out null, and uniting it with one pixel at a
        // time grows it into the bounding box of the ink.
        if ((picture.pixel(x, y) & 0xffffff) == (accent & 0xffffff)) ink |= QRect(x, y, 1, 1);
      }
    }
    // Has to stop the test here, because a null rectangle has height 0 and right edge -1 and would
    // satisfy the three limits below.
    ASSERT_FALSE(ink.isEmpty()) << c.name;
    EXPECT_LE(ink.height(), 16) << c.name;
    // QRect::right() is the last column inside the rectangle. On a plate 788 wide the ink may
    // reach column 782, which leaves columns 783 to 787 free; the bottom limit likewise leaves
    // rows 79 to 83 of 84 free.
    EXPECT_LE(ink.right(), picture.width() - 6) << c.name;
    EXPECT_LE(ink.bottom(), picture.height() - 6) << c.name;
  }
}

// Nothing the plate draws lies under a widget's corner: with the widgets hidden, each widget's four corners
// show the same plate as the middle of its left edge. A well drawn too wide shows as a dark corner.
TEST(MasterPanels, ThePlateDrawsNoWellUnderAWidget) {
  kd::test::TestApplication();
  for (const PanelCase& c : kPanels) {
    MasterPanelRig rig(c.channels, c.pairs);
    std::unique_ptr<TMod_GUI> panel = c.make(rig.Source());
    std::vector<QRect> keys;
    for (const auto& widget : panel->Widgets()) {
      // The check covers click buttons. Knobs, faders, meters and lights are neither hidden nor
      // sampled, so they stay visible in the grabbed picture.
      if (!dynamic_cast<TGUI_GClickBtn*>(widget.get())) continue;
      keys.push_back(widget->geometry());
      widget->hide();
    }
    const QImage plate = panel->grab().toImage();
    for (const QRect& key : keys) {
      // The reference is taken from the same plate, one pixel inside the key's left edge at half
      // its height, so the test needs no fixed colour per panel family. Lightness runs from 0 to
      // 255, and the tolerance of 12 lets mild shading between the sample points pass.
      const int ground = QColor(plate.pixel(key.left() + 1, key.center().y())).lightness();
      for (const QPoint corner : {key.topLeft(), key.topRight(), key.bottomLeft(), key.bottomRight()})
        EXPECT_NEAR(QColor(plate.pixel(corner)).lightness(), ground, 12)
            << c.name << " key at " << key.x() << "," << key.y();
    }
  }
}

// Saved settings are found again by list position, so these places are part of the file format and
// reordering a panel's widgets would attach old settings to other widgets. The test pins some
// places in three differently built lists.
TEST(MasterPanels, ListPlacesAreTheStoredIdc) {
  Fixture<TMaster_32CLKFREE_GUI> thirty_two(32, false);
  const auto& parts = thirty_two.panel.Parts();
  EXPECT_EQ(parts.All()[99].row->role, MasterRole::MaxAll);
  EXPECT_EQ(parts.All()[100].row->role, MasterRole::MinAll);
  EXPECT_EQ(parts.All()[101].row->role, MasterRole::MuteAll);
  // Three lights come first, then three widgets per channel with the volume as the third. Channel
  // 31 thus has its volume at 3 + 3 * 31 + 2 = 98, directly before the all-channel keys at 99.
  EXPECT_EQ(parts.All()[5 + 3 * 31].row->role, MasterRole::Volume);
  EXPECT_EQ(parts.All()[5 + 3 * 31].row->index, 31u);

  Fixture<TMaster_16CLKFREE_INPUT_GUI> sixteen(16, false);
  // This list runs in groups of six for two channels: two meters, two mutes, two volumes. Channels
  // 2 and 3 fill places 6 to 11, so the mute of channel 2 is at 8 and the volumes are at 10 and
  // 11. Index 1 of the rig's arrays is the input side, index 0 the output side.
  EXPECT_EQ(sixteen.panel.Widgets()[11]->BoundPort(), sixteen.rig.volumes[1][3]->port.get());
  EXPECT_EQ(sixteen.panel.Widgets()[10]->BoundPort(), sixteen.rig.volumes[1][2]->port.get());
  EXPECT_EQ(sixteen.panel.Widgets()[8]->BoundPort(), sixteen.rig.mutes[1][2]->port.get());

  Fixture<TMaster_STMUSE_GUI> stereo(2, true);
  EXPECT_EQ(stereo.panel.Widgets()[3]->BoundPort(), stereo.rig.volumes[0][0]->port.get());
  EXPECT_EQ(stereo.panel.Widgets()[4]->BoundPort(), stereo.rig.balances[0][0]->port.get());
  EXPECT_EQ(stereo.panel.Widgets()[13]->BoundPort(), stereo.rig.tempo->port.get());
}

// The options word of every list entry: 1 lets a right click open the control popup, 2 refreshes on every
// tick. Lights, the power switch, the tempo keys, the presets box and the all-channel keys have none.
TEST(MasterPanels, EveryWidgetHasItsOptions) {
  kd::test::TestApplication();
  // Builds the words of a panel made of equal strips: first as many zeros as there are leading
  // lights, then the strip repeated. strips(3, 8, {3, 1, 1}) gives 3 + 24 = 27 words, and the six
  // words added for row 4 bring it to the 33 widgets of that panel.
  const auto strips = [](size_t first, size_t count, std::vector<uint32_t> strip) {
    std::vector<uint32_t> words(first, 0u);
    for (size_t i = 0; i < count; ++i) words.insert(words.end(), strip.begin(), strip.end());
    return words;
  };
  const auto then = [](std::vector<uint32_t> words, std::vector<uint32_t> tail) {
    words.insert(words.end(), tail.begin(), tail.end());
    return words;
  };
  // A word of 3 is both bits together, as on the meters, which open the popup and refresh on each
  // tick. The running lights of the clock-free stereo panel have 2 alone. Comparing whole vectors
  // checks the length of the list as well.
  const struct {
    size_t panel;  // in kPanels
    std::vector<uint32_t> options;
  } cases[] = {
      {0, {0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 3, 3, 1}},
      {1, {0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 1, 0, 3, 3}},
      {2, {0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 3, 3, 3, 3, 1}},
      {4, then(strips(3, 8, {3, 1, 1}), {1, 1, 1, 1, 1, 1})},
      {6, then(strips(3, 8, {3, 3, 1, 1, 1, 1}), {1, 1, 1, 1, 1, 1})},
      {8, then(strips(3, 32, {3, 1, 1}), {0, 0, 0, 1, 1, 1, 1, 1, 1})},
      {9, then(strips(3, 32, {3, 1, 1}), {0, 0, 0})},
      {10, {0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 3, 3}},
      {16, then(strips(0, 32, {3, 1, 1}), {0, 0, 0})},
  };
  for (const auto& c : cases) {
    const PanelCase& made = kPanels[c.panel];
    MasterPanelRig rig(made.channels, made.pairs);
    std::unique_ptr<TMod_GUI> panel = made.make(rig.Source());
    std::vector<uint32_t> options;
    for (const auto& widget : panel->Widgets()) options.push_back(widget->Options());
    EXPECT_EQ(options, c.options) << made.name;
  }
}

TEST(MasterPanels, KnobAndFaderSettingsSurviveSaveAndLoadByIdc) {
  Fixture<TMaster_STMUSE_GUI> saved(2, true);
  EXPECT_FLOAT_EQ(saved.At<TGUI_GPot>(3).lms, 0.005f);
  EXPECT_FLOAT_EQ(saved.At<TGUI_GPot>(3).lds, 0.00002f);
  EXPECT_FLOAT_EQ(saved.At<TGUI_GPot>(4).lds, 0.00005f);
  // One knob is changed and its neighbour keeps the default, so the loaded panel shows both that
  // the value was stored and that it came back at the right place. A list shifted by one would put
  // 0.25 on another widget.
  saved.At<TGUI_GPot>(4).lms = 0.25f;
  std::unique_ptr<TiXmlElement> state = saved.panel.SaveXMLState();
  ASSERT_TRUE(state);

  Fixture<TMaster_STMUSE_GUI> loaded(2, true);
  ASSERT_EQ(loaded.panel.LoadXMLState(*state), 0);
  EXPECT_FLOAT_EQ(loaded.At<TGUI_GPot>(4).lms, 0.25f);
  EXPECT_FLOAT_EQ(loaded.At<TGUI_GPot>(3).lms, 0.005f);
}

TEST(MasterPanels, StereoLightsShowTheLinksOfTheLastConnectAtPowerOn) {
  Fixture<TMaster_STMUSE_GUI> output(2, true);
  // One linked channel out of two lights MONO, both together light STEREO. The links are set
  // before PowerOn because that is when the panel reads them.
  output.rig.linked[0] = {true, false};
  output.panel.PowerOn();
  EXPECT_TRUE(Lit(*output.panel.Widgets()[0]));   // MONO
  EXPECT_FALSE(Lit(*output.panel.Widgets()[1]));  // STEREO
  EXPECT_TRUE(Lit(*output.panel.Widgets()[2]));   // power
  output.rig.linked[0] = {true, true};
  output.panel.PowerOn();  // already powered: nothing changes
  EXPECT_TRUE(Lit(*output.panel.Widgets()[0]));
  // The power cycle is what makes the panel read the links again; the second PowerOn above, on a
  // panel already powered, left MONO lit although both channels were linked by then.
  output.panel.PowerOff();
  output.panel.PowerOn();
  EXPECT_FALSE(Lit(*output.panel.Widgets()[0]));
  EXPECT_TRUE(Lit(*output.panel.Widgets()[1]));

  // The input side keeps its lights while nothing comes in.
  Fixture<TMaster_STMUSE_INPUT_GUI> input(2, true);
  // Here the second channel is the linked one, and that also counts as MONO: the light depends on
  // how many channels are linked and not on which.
  input.rig.linked[1] = {false, true};
  input.panel.PowerOn();
  EXPECT_TRUE(Lit(*input.panel.Widgets()[0]));
  EXPECT_FALSE(Lit(*input.panel.Widgets()[1]));
  input.panel.PowerOff();
  // With no channel linked there is nothing to choose between the two lights, and the input panel
  // leaves MONO lit from the previous power-on.
  input.rig.linked[1] = {false, false};
  input.panel.PowerOn();
  EXPECT_TRUE(Lit(*input.panel.Widgets()[0]));
}

TEST(MasterPanels, ChannelLightsAndRunningLights) {
  Fixture<TMaster_QUADCLKFREE_GUI> quad(4, false);
  quad.rig.linked[0] = {false, true, true, false};
  quad.panel.PowerOn();
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Lit(*quad.panel.Widgets()[k]), k == 1 || k == 2) << k;

  quad.rig.levels[0][0] = -3.0f;  // not linked: its meter keeps what it showed
  quad.rig.levels[0][1] = -3.0f;
  // The running lights arrive as a bit mask, bit i for the i-th of the six lights at places 4 to
  // 9, so 1 << 2 lights the one at place 6.
  quad.rig.lit_lights[0] = 1u << 2;
  quad.panel.RefreshTick(100);
  EXPECT_EQ(quad.At<TGUI_GVumeter>(16).DrawnCount(), 0u);
  EXPECT_EQ(quad.At<TGUI_GVumeter>(17).DrawnCount(), 10u);  // 11 at 0 dB, one fewer each 3 dB
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Lit(*quad.panel.Widgets()[4 + i]), i == 2) << i;

  // No refresh tick follows this PowerOff, so the check reads the requested state instead of the
  // drawn one.
  quad.panel.PowerOff();
  for (size_t i = 0; i < 6; ++i)
    EXPECT_FALSE(dynamic_cast<TGUI_GLed&>(*quad.panel.Widgets()[4 + i]).RequestedLit());
}

TEST(MasterPanels, ThirtyTwoChannelMetersShowTheMastersLightCount) {
  Fixture<TMaster_32MUSE_GUI> panel(32, false);
  panel.rig.linked[0][0] = panel.rig.linked[0][1] = true;
  // These counts go to the meters as they are, with no conversion from a level in decibels.
  // Channel 3 has a count of 3 too, yet its meter stays dark because its link is not set.
  panel.rig.lit_counts[0] = {3, 2, 3};
  panel.panel.PowerOn();
  panel.panel.RefreshTick(100);
  EXPECT_EQ(panel.At<TGUI_GVumeter>(3).DrawnCount(), 3u);
  EXPECT_EQ(panel.At<TGUI_GVumeter>(6).DrawnCount(), 2u);
  EXPECT_EQ(panel.At<TGUI_GVumeter>(9).DrawnCount(), 0u);  // channel 3 is not linked
}

TEST(MasterPanels, PowerSwitchAsksTheMasterAndShowsThePowerState) {
  // The click itself does not power the panel. It reports to the master through the handler and
  // changes the key's face; the panel's own state follows from PowerOn and PowerOff, which set the
  // face to 1 and 0. The handler is told "on" or "off" according to that state.
  Fixture<TMaster_STCLKFREE_GUI> panel(2, false);
  auto& power = panel.At<TGUI_GClickBtn>(13);
  power.resize(power.size());
  Mouse mouse(power);
  mouse.Press({20, 20});
  mouse.Release({20, 20});
  EXPECT_THAT(panel.rig.handlers, ElementsAre("power-released on"));
  EXPECT_EQ(power.Face(), 1);
  power.DrawUnlit();  // the master refused: the panel was never powered
  panel.panel.PowerOn();
  EXPECT_EQ(power.Face(), 1);
  mouse.Press({20, 20});
  mouse.Release({20, 20});
  EXPECT_THAT(panel.rig.handlers, ElementsAre("power-released on", "power-released off"));
  panel.panel.PowerOff();
  EXPECT_EQ(power.Face(), 0);
}

TEST(MasterPanels, PlayIsIgnoredWhileItShowsPlayAfterPowerOn) {
  Fixture<TMaster_STMUSE_GUI> panel(2, true);
  // The transport is already running when the panel is powered, and the tick then brings Play to
  // face 1. A press on Play in that state posts nothing, while Stop posts 0.
  panel.rig.transport->port->SetValue(U(1));
  panel.panel.PowerOn();
  panel.panel.RefreshTick(100);
  auto& play = panel.At<TGUI_GClickBtn>(9);
  auto& stop = panel.At<TGUI_GClickBtn>(8);
  EXPECT_EQ(play.Face(), 1);
  EXPECT_EQ(stop.Face(), 0);
  Mouse(play).Press({5, 5});
  Mouse(play).Release({5, 5});
  EXPECT_THAT(panel.rig.transport->posts, IsEmpty());
  Mouse(stop).Press({5, 5});
  Mouse(stop).Release({5, 5});
  EXPECT_THAT(panel.rig.transport->posts, ElementsAre(U(0)));
  panel.panel.PowerOff();
  // The port says "running" again, as at the start, but the panel is unpowered now and the press
  // does post. The value of the port alone therefore does not hold Play back.
  panel.rig.transport->port->SetValue(U(1));
  Mouse(play).Press({5, 5});
  Mouse(play).Release({5, 5});
  EXPECT_THAT(panel.rig.transport->posts, ElementsAre(U(0), U(1)));
}

TEST(MasterPanels, TempoKeysStepTheTempo) {
  Fixture<TMaster_QUADMUSE_GUI> panel(4, true);
  panel.panel.PowerOn();
  Mouse up(panel.At<TGUI_GClickBtn>(6));
  up.Press({5, 5});
  up.Release({5, 5});
  Mouse down(panel.At<TGUI_GClickBtn>(5));
  down.Press({5, 5});
  down.Release({5, 5});
  // The second key starts from where the first one left the tempo: 120 + 1 = 121, then 121 - 1 =
  // 120. Had it stepped from the old value, the second post would be 119.
  EXPECT_THAT(panel.rig.tempo->posts, ElementsAre(F(121.0f), F(120.0f)));
}

TEST(MasterPanels, ExternalSyncLocksTheTempoAndTransportGroups) {
  struct Case {
    bool clock, timecode, control;
    bool tempo_locked, transport_locked;
  };
  // The tempo is locked by MIDI clock alone. The transport is locked when control is on together
  // with clock or timecode; control without a source locks nothing. The rows run on one panel in
  // this order, so the second has to release the tempo again and the fourth the transport.
  const Case cases[] = {
      {true, false, false, true, false},   {false, true, true, false, true},
      {true, false, true, true, true},     {false, false, true, false, false},
      {false, false, false, false, false},
  };
  Fixture<TMaster_OCTOMUSE_GUI> panel(8, false);
  // Locking the whole panel first shows that SetSyncLocks decides for its two groups in both
  // directions: rows that expect false have to lift this lock from them, and the fader checked
  // afterwards must still have it.
  panel.panel.Lock();
  for (const Case& c : cases) {
    panel.panel.SetSyncLocks(c.clock, c.timecode, c.control);
    EXPECT_EQ(panel.panel.Widgets()[32]->Locked(), c.tempo_locked) << c.clock << c.timecode << c.control;
    for (size_t idc = 27; idc <= 31; ++idc)
      EXPECT_EQ(panel.panel.Widgets()[idc]->Locked(), c.transport_locked) << idc;
  }
  EXPECT_TRUE(panel.panel.Widgets()[5]->Locked());  // the faders keep the panel's own lock

  // On MIDI clock alone the stereo panel's tempo keys ignore the mouse while Stop still works.
  Fixture<TMaster_STMUSE_GUI> stereo(2, true);
  stereo.panel.PowerOn();
  stereo.panel.SetSyncLocks(true, false, false);
  Mouse up(stereo.At<TGUI_GClickBtn>(6));
  up.Press({5, 5});
  up.Release({5, 5});
  EXPECT_THAT(stereo.rig.tempo->posts, IsEmpty());
  // The transport is put into the running state first, so that the 0 posted by Stop is a change.
  stereo.rig.transport->port->SetValue(U(1));
  Mouse stop(stereo.At<TGUI_GClickBtn>(8));
  stop.Press({5, 5});
  stop.Release({5, 5});
  EXPECT_THAT(stereo.rig.transport->posts, ElementsAre(U(0)));

  // A panel without a clock has nothing to lock.
  Fixture<TMaster_16CLKFREE_GUI> clock_free(16, false);
  clock_free.panel.SetSyncLocks(true, true, true);
  for (const auto& widget : clock_free.panel.Widgets()) EXPECT_FALSE(widget->Locked());
}

// The panel is not powered here, and the keys act all the same. A left click leaves one focus
// request with the host. The right press reaches the master's handler as well, and then asks for
// focus and the control popup, which the options word 1 of these keys allows.
TEST(MasterPanels, StepKeysAskTheMasterBeforeTheirOwnPress) {
  Fixture<TMaster_16MUSE_GUI> panel(16, false);
  Mouse rewind(panel.At<TGUI_GClickBtn>(52));
  rewind.Press({5, 5});
  rewind.Release({5, 5});
  Mouse forward(panel.At<TGUI_GClickBtn>(55));
  forward.Press({5, 5}, Qt::RightButton);
  EXPECT_THAT(panel.rig.handlers, ElementsAre("rewind left", "forward right"));
  EXPECT_THAT(panel.rig.host.requests, ElementsAre("focus", "focus", testing::StartsWith("module-popup")));
}

TEST(MasterPanels, AllChannelKeysActOnLinkedChannelsOfAPoweredPanel) {
  Fixture<TMaster_32CLKFREE_INPUT_GUI> panel(32, false);
  // Channels 0 and 4 of the input side are linked, with unlinked ones between and after them, so a
  // key that stopped at the first gap would be noticed.
  for (uint32_t c : {0u, 4u}) panel.rig.linked[1][c] = true;
  auto& max_all = panel.At<TGUI_GClickBtn>(96);
  auto& min_all = panel.At<TGUI_GClickBtn>(97);
  auto& mute_all = panel.At<TGUI_GClickBtn>(98);

  Mouse(max_all).Press({3, 3});  // unpowered
  Mouse(max_all).Release({3, 3});
  panel.panel.PowerOn();
  // A right press does not count as using the key, even on a powered panel. The loop below covers
  // this press and the unpowered click before it, as both must leave the volumes alone.
  Mouse(max_all).Press({3, 3}, Qt::RightButton);
  for (const auto& volume : panel.rig.volumes[1]) EXPECT_THAT(volume->posts, IsEmpty());

  // Minimum goes first, so each linked volume has to receive 0 and then 1 in that order.
  Mouse(min_all).Press({3, 3});
  Mouse(min_all).Release({3, 3});
  Mouse(max_all).Press({3, 3});
  Mouse(max_all).Release({3, 3});
  for (uint32_t c = 0; c < 32; ++c) {
    if (c == 0 || c == 4)
      EXPECT_THAT(panel.rig.volumes[1][c]->posts, ElementsAre(F(0.0f), F(1.0f))) << c;
    else
      EXPECT_THAT(panel.rig.volumes[1][c]->posts, IsEmpty()) << c;
  }

  // The key toggles: the first click mutes the linked channels and the second releases them.
  Mouse(mute_all).Press({3, 3});
  Mouse(mute_all).Release({3, 3});
  Mouse(mute_all).Press({3, 3});
  Mouse(mute_all).Release({3, 3});
  EXPECT_THAT(panel.rig.mutes[1][4]->posts, ElementsAre(U(1), U(0)));
  EXPECT_THAT(panel.rig.mutes[1][5]->posts, IsEmpty());
  EXPECT_THAT(panel.rig.volumes[0][0]->posts, IsEmpty());  // the output side is not this panel's
}

// Counts the paint events of a panel's widgets.
class PaintCounter : public QObject {
 public:
  // The filter goes on the panel's widgets and not on the panel, so a repaint of the plate by
  // itself is not counted. A counter must be declared after its panel, so that it is destroyed
  // first.
  explicit PaintCounter(TMod_GUI& panel) {
    for (const auto& widget : panel.Widgets()) widget->installEventFilter(this);
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false passes the event on, so the widgets still paint as usual while they are
    // counted.
    return false;
  }
};

TEST(MasterPanels, ARefreshTickWithNothingChangedPaintsNothing) {
  kd::test::TestApplication();
  for (const PanelCase& c : kPanels) {
    MasterPanelRig rig(c.channels, c.pairs);
    std::unique_ptr<TMod_GUI> panel = c.make(rig.Source());
    // Both sides get steady values, because the loop covers output and input panels and each kind
    // reads its own side of the rig.
    rig.linked[0].fill(true);
    rig.linked[1].fill(true);
    rig.levels[0].fill(-9.0f);
    rig.levels[1].fill(-9.0f);
    rig.lit_lights = {1u, 1u};
    ASSERT_TRUE(kd::test::ShowSettled(*panel)) << c.name;
    panel->PowerOn();
    // The first tick brings the meters and lights to the rig's values and does repaint. Its paint
    // events have to be processed before the counter is installed, or they would be counted
    // against the idle ticks.
    panel->RefreshTick(100);
    QApplication::processEvents();
    PaintCounter counter(*panel);
    panel->RefreshTick(130);
    panel->RefreshTick(160);
    // A widget's update request becomes a paint event only in the event loop, so the count means
    // something only after the events were processed.
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << c.name;

    // The counterpart to the zero above: it proves that the counter sees paints and that the panel
    // is live. Level and light count both change, since some panels draw their meters from the one
    // and the 32-channel ones from the other.
    rig.levels[0][0] = rig.levels[1][0] = 0.0f;
    rig.lit_counts[0][0] = rig.lit_counts[1][0] = 3;
    panel->RefreshTick(190);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0) << c.name;
  }
}

TEST(MasterPanels, EveryMasterGetsItsPanelsFromTheTable) {
  kd::test::TestApplication();
  InstallPanelMakers();
  // Each pair holds the kPanels rows of the output and the input panel. From eight channels up the
  // two masters of a size share one input panel: OCTOMUSE and OCTOCLKFREE both name row 14.
  const std::pair<const char*, std::pair<size_t, size_t>> masters[] = {
      {"MASTMUSE", {0, 10}}, {"STCLKFREE", {1, 11}},   {"QUADMUSE", {2, 12}}, {"QUADCLKFREE", {3, 13}},
      {"OCTOMUSE", {4, 14}}, {"OCTOCLKFREE", {5, 14}}, {"16MUSE", {6, 15}},   {"16CLKFREE", {7, 15}},
      {"32MUSE", {8, 16}},   {"32CLKFREE", {9, 16}},
  };
  for (const auto& [id, panels] : masters) {
    kd::test::PatchRig rig({}, FindMasterClass(id)->make);
    auto* master = dynamic_cast<TChannelMaster*>(rig.master.get());
    ASSERT_NE(master, nullptr) << id;
    auto* output = dynamic_cast<TMod_GUI*>(master->GetGUI());
    auto* input = dynamic_cast<TMod_GUI*>(master->GetInputGUI());
    ASSERT_TRUE(output && input) << id;
    EXPECT_EQ(output->Widgets().size(), kPanels[panels.first].widgets) << id;
    EXPECT_EQ(input->Widgets().size(), kPanels[panels.second].widgets) << id;
    EXPECT_EQ(output->size(), kPanels[panels.first].size) << id;
    EXPECT_EQ(input->size(), kPanels[panels.second].size) << id;
    // TMas_GUI marks the output panel alone, and the input panel must not be one. Both belong to
    // the same master, which the last check confirms for the input side.
    EXPECT_NE(dynamic_cast<TMas_GUI*>(output), nullptr) << id;
    EXPECT_EQ(dynamic_cast<TMas_GUI*>(input), nullptr) << id;
    EXPECT_EQ(&input->Module(), master) << id;
  }
}

TEST(MasterPanels, APoweredStereoMasterShowsWhatItsBlocksMeasure) {
  kd::test::TestApplication();
  InstallPanelMakers();
  kd::test::PatchRig rig({}, FindMasterClass("MASTMUSE")->make);
  auto& scale = rig.Add<kd::test::TestScale>(1.0f);
  // The patch runs from the master through one module and back on pin 0, so each side of the
  // master has one linked channel and the second stays free.
  rig.Link(0, 0, kd::test::PatchRig::Uid(scale), 0);
  rig.Link(kd::test::PatchRig::Uid(scale), 0, 0, 0);
  auto* panel = dynamic_cast<TMaster_STMUSE_GUI*>(rig.master->GetGUI());
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(rig.Build(), 0u);  // powers the patch, and the panel with it
  EXPECT_TRUE(panel->Powered());
  EXPECT_TRUE(Lit(*panel->Widgets()[0]));  // one channel: MONO
  EXPECT_FALSE(Lit(*panel->Widgets()[1]));
  // At exactly -6 dB nine LEDs would be lit, 11 - 2. The level of 0.5 lies just below that step at
  // -6.02 dB, so one more goes out and 8 remain.
  rig.EngineInput(0).assign(rig.token.frame_size, 0.5f);  // -6.02 dB: one LED fewer each 3 dB from 11
  // The block has to be processed before the tick, since the panel only copies what the master
  // measured.
  ASSERT_EQ(rig.Step(), 0);
  panel->RefreshTick(100);
  EXPECT_EQ(dynamic_cast<TGUI_GVumeter&>(*panel->Widgets()[11]).DrawnCount(), 8u);
  EXPECT_EQ(dynamic_cast<TGUI_GVumeter&>(*panel->Widgets()[12]).DrawnCount(), 0u);  // not linked
  ASSERT_EQ(rig.TakeDown(), 0);
  EXPECT_FALSE(panel->Powered());
}

TEST(MasterPanelGallery, GalleryMasterPanels) {
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  kd::test::TestApplication();
  for (const PanelCase& c : kPanels) {
    // Each panel is drawn twice, unpowered and powered, with a new rig and panel each time so that
    // no state carries over.
    for (bool powered : {false, true}) {
      MasterPanelRig rig(c.channels, c.pairs);
      std::unique_ptr<TMod_GUI> panel = c.make(rig.Source());
      for (int side = 0; side < 2; ++side) {
        for (uint32_t k = 0; k < c.channels; ++k) {
          // Channels 3, 8, 13 and so on are left unlinked, so panels with four or more channels
          // show a dark meter among the lit ones. The levels fall in steps of 3 dB from -2 to -23
          // and start again each eight channels, and the light counts cycle through 3, 2, 1.
          rig.linked[side][k] = k % 5 != 3;
          rig.levels[side][k] = -2.0f - 3.0f * static_cast<float>(k % 8);
          rig.lit_counts[side][k] = 3 - k % 3;
        }
        rig.lit_lights[side] = 1u << 2;
      }
      rig.transport->port->SetValue(U(1));
      if (c.channels >= 8) {
        for (uint32_t k = 0; k < c.channels; ++k) {
          // Output volumes rise from 0.2 to 0.9 across eight channels and input volumes fall from
          // 0.9 to 0.2, so the pictures show the faders at many heights and the two sides can be
          // told apart.
          rig.volumes[0][k]->port->SetValue(F(0.2f + 0.1f * static_cast<float>(k % 8)));
          rig.volumes[1][k]->port->SetValue(F(0.9f - 0.1f * static_cast<float>(k % 8)));
          rig.mutes[0][k]->port->SetValue(U(k % 4 == 1));
          rig.mutes[1][k]->port->SetValue(U(k % 4 == 1));
        }
      }
      if (powered) {
        panel->PowerOn();
        panel->RefreshTick(100);  // the screens tick powered panels only
      }
      panel->ApplyRegion();
      kd::test::SaveToGallery(*panel, std::string("master_panel_") + c.name + (powered ? "_on" : "_off"));
    }
  }
}

}  // namespace
