// The wrapper types: sizes by the knob count, ids that are not positions, what a module may take and what
// it falls back to, the preview names, the panels built, and the blank wrappers' names and presets boxes.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <QApplication>

#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/panels/wrappers/blank_wrappers.h"
#include "gui/panels/wrappers/fader_box.h"
#include "gui/panels/wrappers/knob_rack.h"
#include "gui/panels/wrappers/popup_wrapper.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/preset_box.h"
#include "modules/control/midi/midi_gear.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

// A module of `controls` real control ports named "port 0", "port 1", ... from 0 to 1 at 0.25, one of which
// (the last unless told) is its mute cut port when `cut` is set.
class WrappedModule : public TModule {
 public:
  // Ports are built in index order and keep their index in the name even when one slot is given to
  // the cut port. With six controls and a cut at 3, the real ports are "port 0", "port 1", "port
  // 2", "port 4" and "port 5", so a test can tell from the name which port a knob was given.
  WrappedModule(const kd::CoreCallback& host, uint32_t controls, bool own_gui, bool cut = false,
                uint32_t cut_at = ZN_NONE)
      : TModule(host) {
    identity.name = "Wrapped Module";
    identity.kind = MODULE_PROCESSOR;
    identity.hasOwnPanel = own_gui;
    identity.ownPanelWidth = 3;
    identity.ownPanelHeight = 4;
    identity.smallBitmap = "MOD_DUBDELAY_SMALL_BMP";
    AllocControlPorts(controls);
    // With no controls the unsigned subtraction wraps to a huge index. It is never used then, as
    // the loop has no turns and the cut port is made only when there is at least one control.
    if (cut_at == ZN_NONE) cut_at = controls - 1;
    for (uint32_t p = 0; p < controls; ++p) {
      // The slot is left for CreateCutPort after the loop, so the total stays at `controls` with
      // the cut port counted in it.
      if (cut && p == cut_at) continue;
      controlPorts[p] = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_BLOCK, "port " + std::to_string(p),
                                                  "", 0.25f, 0.0f, 1.0f, UNIT_NONE, false);
    }
    if (cut && controls > 0) CreateCutPort(CPT_MUTE, cut_at);
  }
  ModulePanel* GetGUI() override { return identity.hasOwnPanel ? BuildPanel("WRAPPED GET GUI") : nullptr; }
};

// GoogleTest builds a new fixture for each test, so module events and served callbacks do not
// carry over from one test to the next. The rig is a member and therefore outlives the modules and
// panels that a test body puts on its stack.
struct Fixture : testing::Test {
  // Qt needs its application object before the first widget is built, and the test bodies build
  // panels directly.
  void SetUp() override { kd::test::TestApplication(); }
  kd::test::HostRig host;
};

using WrapperTypes = Fixture;

// A half-width rack holds 5 knobs, and a full-width one 13 for every two rows, up to 14 rows. 40
// ports overflow the 39 knobs of six rows and take eight; 78 fill twelve rows exactly and 79 need
// fourteen; 200 stay at fourteen. The cut port takes no knob, so six ports with a cut still fit
// the half rack. The number before U in the preview name is half the rows.
TEST_F(WrapperTypes, KnobRackSizeAndPreviewFollowTheKnobCount) {
  struct Case {
    uint32_t controls;
    bool cut;
    uint32_t columns, rows;
    const char* preview;
  } const cases[] = {
      {5, false, 2, 2, "WRAP_POTS_RED_HALF_SMALL_BMP"},  {6, true, 2, 2, "WRAP_POTS_RED_HALF_SMALL_BMP"},
      {6, false, 4, 2, "WRAP_POTS_RED_1U_SMALL_BMP"},    {13, false, 4, 2, "WRAP_POTS_RED_1U_SMALL_BMP"},
      {14, false, 4, 4, "WRAP_POTS_RED_2U_SMALL_BMP"},   {40, false, 4, 8, "WRAP_POTS_RED_4U_SMALL_BMP"},
      {78, false, 4, 12, "WRAP_POTS_RED_6U_SMALL_BMP"},  {79, false, 4, 14, "WRAP_POTS_RED_7U_SMALL_BMP"},
      {200, false, 4, 14, "WRAP_POTS_RED_7U_SMALL_BMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls);
    // A new module for each case keeps the size set by one case from passing for the result of the
    // next.
    WrappedModule module(host.callback, c.controls, false, c.cut);
    SetModuleGUIWrapper(&module, 9);
    EXPECT_EQ(module.identity.panelWidth, c.columns);
    EXPECT_EQ(module.identity.panelHeight, c.rows);
    EXPECT_EQ(GetWrapperBitmapName(&module, false), c.preview);
  }
}

TEST_F(WrapperTypes, FixedSizesAndAnUnknownTypeLeavesTheSize) {
  // Columns and rows, indexed by wrapper type. The first entry is the module's own 3 by 4 panel. A
  // pair of zeros marks a type without a fixed size to check here, such as the racks 7 to 9, whose
  // size follows the knob count.
  const uint32_t sizes[][2] = {{3, 4}, {0, 0}, {0, 0}, {0, 0}, {2, 1}, {2, 2}, {4, 2},
                               {0, 0}, {0, 0}, {0, 0}, {2, 6}, {4, 6}, {2, 2}, {1, 1}};
  WrappedModule module(host.callback, 3, true);
  for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type) {
    if (sizes[type][0] == 0) continue;
    SetModuleGUIWrapper(&module, type);
    EXPECT_EQ(module.identity.panelWidth, sizes[type][0]) << type;
    EXPECT_EQ(module.identity.panelHeight, sizes[type][1]) << type;
  }
  // The type is stored even though it is unknown, but the size is not touched: the 1 by 1 checked
  // below is what type 13, the last in the loop, left behind.
  SetModuleGUIWrapper(&module, ZN_NONE);
  EXPECT_EQ(module.guiWrapperType, ZN_NONE);
  EXPECT_EQ(module.identity.panelWidth, 1u);
  EXPECT_EQ(module.identity.panelHeight, 1u);
  SetModuleGUIWrapper(nullptr, 3);  // nothing happens
}

TEST_F(WrapperTypes, EmbeddedEditorCellsLeaveRoomForTheFrame) {
  // A cell is 197 by 42 pixels. A width of 390 fits two cells (394) with 4 pixels over, while 391
  // already takes a third, so the frame needs 4 pixels across. A height of 110 would fit three
  // rows (126) but gets four, so the frame takes more than the 16 left there. A tiny editor still
  // gets 2 by 2.
  EXPECT_EQ(EmbeddedEditorCells({390, 110}, 1), QSize(2, 4));
  EXPECT_EQ(EmbeddedEditorCells({390, 110}, 3), QSize(2, 4));
  EXPECT_EQ(EmbeddedEditorCells({391, 125}, 2), QSize(3, 5));
  EXPECT_EQ(EmbeddedEditorCells({100, 10}, 1), QSize(2, 2));
}

TEST_F(WrapperTypes, IdsAreNotPositions) {
  // An id is a string with its own numbering: "13" is the type at position 6 and "4" the one at
  // position 7. Using an id as a position would pick another wrapper without any error.
  EXPECT_EQ(FindGUIWrapperById("13"), 6u);
  EXPECT_EQ(FindGUIWrapperById("4"), 7u);
  EXPECT_EQ(FindGUIWrapperById("8"), 4u);
  EXPECT_EQ(FindGUIWrapperById("12"), 11u);
  EXPECT_EQ(FindGUIWrapperById(""), ZN_NONE);
  EXPECT_EQ(FindGUIWrapperById("14"), ZN_NONE);
  // The match is exact, so a leading space is not trimmed away before the lookup.
  EXPECT_EQ(FindGUIWrapperById(" 4"), ZN_NONE);
  // The round trip also proves the ids distinct: if two types shared one, the lookup could return
  // only one of them and the other would fail here.
  for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type)
    EXPECT_EQ(FindGUIWrapperById(GUIWrapperId(type)), type);
}

TEST_F(WrapperTypes, AllowedTypesAndFallbacks) {
  WrappedModule bare(host.callback, 0, false);
  WrappedModule controls(host.callback, 4, false);
  WrappedModule own(host.callback, 4, true);
  WrappedModule own_bare(host.callback, 0, true);
  // Types 0 to 13, for each module: no plug-in module exists, so 1 to 3 are never allowed.
  const char* allowed[] = {"00000000000011", "00000001111111", "10001111111111", "10001000000011"};
  // The order must match the rows of `allowed`, where the column is the type. Types 12 and 13 are
  // open to all four modules. Controls add the racks and fader boxes, 7 to 11; an own panel adds 0
  // and 4; the popups with knobs, 5 and 6, need both.
  const WrappedModule* modules[] = {&bare, &controls, &own, &own_bare};
  for (int m = 0; m < 4; ++m) {
    for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type)
      EXPECT_EQ(IsGUIWrapperAllowed(*modules[m], type), allowed[m][type] == '1') << m << " " << type;
    // One past the last type, so a number out of range is refused instead of being looked up.
    EXPECT_FALSE(IsGUIWrapperAllowed(*modules[m], 14));
  }

  // The second argument is the wanted type and the third the one to try next. A module without
  // controls can take neither 7 nor 9, so it ends on 13, the 1 by 1 blank that the table allows to
  // every module here.
  ChooseGUIWrapper(bare, 7, 9);
  EXPECT_EQ(bare.guiWrapperType, 13u);
  EXPECT_EQ(bare.identity.panelWidth, 1u);
  // Type 0 is the module's own panel, which this module lacks, so the second choice is taken.
  ChooseGUIWrapper(controls, 0, 9);
  EXPECT_EQ(controls.guiWrapperType, 9u);
  // Id "7" stands for type 10. That type is allowed here, so the fallback 9 plays no part.
  ChooseGUIWrapper(controls, FindGUIWrapperById("7"), 9);
  EXPECT_EQ(controls.guiWrapperType, 10u);

  WrappedModule missing(host.callback, 4, false);
  // A missing module keeps the type asked for, but its size and preview come from its own
  // identity. Type 12 would otherwise be 2 by 2, yet the panel is 3 by 4 and the preview is the
  // module's small bitmap.
  missing.identity.kind = MODULE_MISSING;
  ChooseGUIWrapper(missing, 12, 9);
  EXPECT_EQ(missing.guiWrapperType, 12u);
  EXPECT_EQ(missing.identity.panelWidth, 3u);
  EXPECT_EQ(missing.identity.panelHeight, 4u);
  EXPECT_EQ(GetWrapperBitmapName(&missing, false), "MOD_DUBDELAY_SMALL_BMP");
}

TEST_F(WrapperTypes, PreviewNames) {
  WrappedModule module(host.callback, 4, true);
  EXPECT_EQ(GetWrapperBitmapName(nullptr, false), "UNSPECIFIED");
  EXPECT_EQ(GetWrapperBitmapName(&module, false), "MOD_DUBDELAY_SMALL_BMP");  // no type yet
  // Type and expected name. The module has four controls, so the racks 7 and 8 are of half width
  // here and their names say HALF.
  const std::pair<uint32_t, const char*> names[] = {
      {4, "WRAP_POPUP_COMPACT_SMALL_BMP"},  {6, "WRAP_POPUP_X8_SMALL_BMP"},
      {7, "WRAP_POTS_BLUE_HALF_SMALL_BMP"}, {8, "WRAP_POTS_GREEN_HALF_SMALL_BMP"},
      {11, "WRAP_FADERS_12_SMALL_BMP"},     {13, "WRAP_BLANK_MINI_SMALL_BMP"},
  };
  for (const auto& [type, name] : names) {
    SetModuleGUIWrapper(&module, type);
    EXPECT_EQ(GetWrapperBitmapName(&module, false), name);
  }
  module.identity.smallBitmap.clear();
  SetModuleGUIWrapper(&module, 0);
  EXPECT_EQ(GetWrapperBitmapName(&module, false), "DISPATCH_MBACK_NOPIX");
}

TEST_F(WrapperTypes, ThumbnailTakesTheTallBackgroundPastSixRows) {
  // 30 ports need six rows (39 knobs) and 50 need eight (52 knobs), which puts the two modules on
  // either side of the limit.
  WrappedModule module(host.callback, 30, false);
  QPixmap target;
  SetModuleGUIWrapper(&module, 9);  // 4 x 6
  PaintWrapperThumbnail(module, target, false);
  // The logical size is compared because the pixel size of a pixmap grows with its device pixel
  // ratio.
  EXPECT_EQ(target.deviceIndependentSize().toSize(), QSize(248, 100));
  WrappedModule big(host.callback, 50, false);
  SetModuleGUIWrapper(&big, 9);  // 4 x 8
  PaintWrapperThumbnail(big, target, false);
  EXPECT_EQ(target.deviceIndependentSize().toSize(), QSize(248, 200));
}

TEST_F(WrapperTypes, BlankWrapperNameFollowsRenamesAndShowsNoPresets) {
  WrappedModule module(host.callback, 2, false);
  TModule_BLANK_WRAPPER_GUI panel(module, host.callback);
  EXPECT_EQ(panel.NameLabel().ShownCaption(), "Wrapped Module");
  EXPECT_TRUE(panel.PresetsBox().NoPresets());
  // The widget list holds the presets box alone. The name label is a part of the panel but not one
  // of its widgets, so code that goes by widget index does not count it.
  ASSERT_EQ(panel.Widgets().size(), 1u);
  // Two cells of 197 by two of 42.
  EXPECT_EQ(panel.size(), QSize(394, 84));
  EXPECT_EQ(panel.RegionName(), "RGN_WRAP_BLANK");
  EXPECT_EQ(panel.PresetsBox().pos(), QPoint(314, 32));
  EXPECT_EQ(panel.PresetsBox().Options(), 0u);  // a right click opens the panel's popup
  EXPECT_EQ(panel.NameLabel().pos(), QPoint(37, 4));
  EXPECT_EQ(panel.NameLabel().MaxLength(), 66);
  // The name is changed before the notice for the other module goes out. A panel that re-read its
  // name on any rename, whatever module it was for, would show "Renamed" too early and fail the
  // next check.
  module.identity.name = "Renamed";
  WrappedModule other(host.callback, 2, false);
  host.module_events.Notify(kd::MODULE_RENAMED, other);
  EXPECT_EQ(panel.NameLabel().ShownCaption(), "Wrapped Module");
  host.module_events.Notify(kd::MODULE_RENAMED, module);
  EXPECT_EQ(panel.NameLabel().ShownCaption(), "Renamed");
}

TEST_F(WrapperTypes, MiniWrapperShowsItsNameOnlyWhilePowered) {
  WrappedModule module(host.callback, 2, false);
  // Thirty characters in two runs of letters, so that the result shows which end was cut: the last
  // twenty remain behind three dots.
  module.identity.name = std::string(10, 'a') + std::string(20, 'z');
  TModule_BLANK_WRAPPER2_GUI panel(module, host.callback);
  const auto shown = [&] { return panel.NameLabel().text().toStdString(); };
  EXPECT_TRUE(panel.Widgets().empty());
  EXPECT_EQ(shown(), "");
  panel.PowerOn();
  EXPECT_EQ(shown(), "..." + std::string(20, 'z'));  // shortened to its tail
  panel.PowerOff();
  EXPECT_EQ(shown(), "");
  module.identity.name = "Renamed";
  // A rename while the panel is off must not light the label. The new name appears at the next
  // PowerOn.
  host.module_events.Notify(kd::MODULE_RENAMED, module);
  EXPECT_EQ(shown(), "");
  panel.PowerOn();
  EXPECT_EQ(shown(), "Renamed");
}

// `capacity` counts the knobs drawn and `bound` those with a port. They differ both ways: no ports
// still give a half rack of 5 unbound knobs, and of 100 ports only 91 find a knob. A cut port in
// the middle, at 3, must be stepped over just like one at the end.
TEST_F(WrapperTypes, KnobRackGivesEachPortButTheCutPortAKnob) {
  struct Case {
    uint32_t controls;
    bool cut;
    uint32_t cut_at;
    QSize size;
    uint32_t capacity, bound;
  } const cases[] = {
      {5, false, 0, {394, 84}, 5, 5},     {6, false, 0, {788, 84}, 13, 6},     {6, true, 0, {394, 84}, 5, 5},
      {6, true, 3, {394, 84}, 5, 5},      {100, false, 0, {788, 588}, 91, 91}, {0, false, 0, {394, 84}, 5, 0},
      {14, false, 0, {788, 168}, 26, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.controls << " ports, cut " << c.cut << " at " << c.cut_at);
    WrappedModule module(host.callback, c.controls, false, c.cut, c.cut ? c.cut_at : ZN_NONE);
    TModule_POTS_WRAPPER_GUI rack(module, host.callback, 9);
    EXPECT_EQ(rack.size(), c.size);
    ASSERT_EQ(rack.Capacity(), c.capacity);
    ASSERT_EQ(rack.Widgets().size(), 1 + c.capacity);  // presets box, then the knobs
    uint32_t bound = 0;
    for (uint32_t k = 0; k < c.capacity; ++k) {
      const uint32_t port = rack.SlotPort(k);
      // A knob beyond the last port has no name label at all, so callers must test SlotPort or the
      // pointer before using NameLabel.
      if (port == ZN_NONE) {
        EXPECT_EQ(rack.NameLabel(k), nullptr);
        continue;
      }
      ++bound;
      EXPECT_NE(module.controlPorts[port].get(), module.cutPort);
      // The rack was not powered, so the check reads the caption the label holds and not its
      // visible text. Names are put in capitals for the rack.
      EXPECT_EQ(rack.NameLabel(k)->PendingCaption(), "PORT " + std::to_string(port));
    }
    EXPECT_EQ(bound, c.bound);
    // Thirteen knobs stand in each band of two rows (84 pixels), so knob 13 is the first of the
    // second band. Racks with fewer knobs have no such index.
    if (c.capacity > 13) {
      EXPECT_EQ(rack.Knob(13).pos(), QPoint(52, 114));
    }
  }
}

// Port names are shown in capitals and cut to eight characters, with the full name kept as the
// tooltip. "resonance" has nine characters and loses its last letter.
TEST_F(WrapperTypes, KnobRackLabelsAndPositions) {
  WrappedModule module(host.callback, 3, false);
  module.controlPorts[0]->name = "resonance";
  module.controlPorts[1]->name = "Feedback Amount";
  module.controlPorts[2]->lower = kd::ControlValue::FromFloat(1.0f);  // an empty range: 0, not a NaN
  TModule_POTS_WRAPPER_GUI rack(module, host.callback, 7);
  rack.PowerOn();
  EXPECT_EQ(rack.NameLabel(0)->text().toStdString(), "RESONANC");
  EXPECT_EQ(rack.NameLabel(0)->toolTip().toStdString(), "resonance");
  EXPECT_EQ(rack.NameLabel(1)->text().toStdString(), "FEEDBACK");
  EXPECT_FLOAT_EQ(rack.Knob(0).Position(), 0.25f);
  EXPECT_EQ(rack.Knob(2).Position(), 0.0f);
  EXPECT_EQ(rack.Knob(4).Position(), 0.0f);  // no port
  EXPECT_EQ(rack.TitleLabel().text().toStdString(), "Wrapped Module");

  // Setting the port does not write to the label by itself. The new text arrives with RefreshTick,
  // so the old one is taken first to prove that it changed.
  const std::string before = rack.ValueLabel(0)->text().toStdString();
  module.controlPorts[0]->SetValue(kd::ControlValue::FromFloat(0.75f));
  rack.RefreshTick(1);
  const std::string after = rack.ValueLabel(0)->text().toStdString();
  EXPECT_NE(after, before);
  // The expected text is built as the rack shows it, from the port's own Text put in capitals and
  // cut to ten characters, so the test does not depend on how a value is formatted.
  EXPECT_EQ(after, QString::fromStdString(module.controlPorts[0]->Text(kd::ControlValue::FromFloat(0.75f)))
                       .toUpper()
                       .left(10)
                       .toStdString());
  rack.PowerOff();
  EXPECT_EQ(rack.ValueLabel(0)->text().toStdString(), "");
  EXPECT_EQ(rack.TitleLabel().text().toStdString(), "Wrapped Module");  // the title stays lit
}

// A fader box whose port picker answers the port the test names, and which records its refusals.
struct FaderBoxFixture : Fixture {
  // The base SetUp comes first because it brings up the application. Both handlers capture `this`
  // and look at the members when called, so a test changes the next pick by assigning `picked` and
  // may do so between two assignments.
  void SetUp() override {
    Fixture::SetUp();
    host.callback.Serve(kd::CCB_PICK_OWN_PORT, [this](TModule*) -> PickedEntry { return picked; });
    host.callback.Serve(kd::CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) { refusals.push_back(box); });
  }
  // It starts out without a port. A test must set it before expecting an assignment to succeed.
  PickedEntry picked;
  std::vector<MESSAGE_BOX_PARAMS> refusals;
};
using FaderBox = FaderBoxFixture;

// Ports are mapped in order only if there is a fader for each of them. Six ports fill the x6 box
// one to one; seven leave all six faders unassigned instead of mapping the first six. On the x12
// box the same seven ports fit, and faders 7 to 11 stay free.
TEST_F(FaderBox, SmallModulesAreMappedPortByPort) {
  WrappedModule six(host.callback, 6, false);
  TModule_FADERS_WRAPPER_GUI box(six, host.callback, 10);
  EXPECT_EQ(box.size(), QSize(394, 252));
  ASSERT_EQ(box.Widgets().size(), 7u);
  for (uint32_t s = 0; s < 6; ++s) EXPECT_EQ(box.MappedPort(s), s);

  WrappedModule seven(host.callback, 7, false);
  TModule_FADERS_WRAPPER_GUI unmapped(seven, host.callback, 10);
  unmapped.PowerOn();
  for (uint32_t s = 0; s < 6; ++s) {
    EXPECT_EQ(unmapped.MappedPort(s), ZN_NONE);
    EXPECT_EQ(unmapped.AssignLabel(s).text().toStdString(), "< Assign >");
  }
  TModule_FADERS_WRAPPER_GUI wide(seven, host.callback, 11);
  EXPECT_EQ(wide.size(), QSize(788, 252));
  EXPECT_EQ(wide.FaderCount(), 12u);
  EXPECT_EQ(wide.MappedPort(6), 6u);
  EXPECT_EQ(wide.MappedPort(7), ZN_NONE);
}

TEST_F(FaderBox, AssigningRefusesAPortAlreadyMapped) {
  // Eight ports are more than six faders, so the box starts unmapped and the mappings checked
  // below come from AssignControl alone.
  WrappedModule module(host.callback, 8, false);
  module.controlPorts[3]->name = "Cutoff Frequency";
  TModule_FADERS_WRAPPER_GUI box(module, host.callback, 10);
  box.PowerOn();
  picked = module.controlPorts[3].get();
  box.AssignControl(0);
  EXPECT_EQ(box.MappedPort(0), 3u);
  EXPECT_EQ(box.AssignLabel(0).text().toStdString(), "Cutoff Fre");
  EXPECT_EQ(box.AssignLabel(0).toolTip().toStdString(), "Cutoff Frequency");
  EXPECT_EQ(box.Fader(0).BoundPort(), module.controlPorts[3].get());
  EXPECT_TRUE(refusals.empty());

  // Choosing the port that the slot already has counts as a repeat too. Both attempts must raise
  // the notice and leave the mapping as it was.
  box.AssignControl(0);  // the port this slot carries
  box.AssignControl(1);  // and on another slot
  ASSERT_EQ(refusals.size(), 2u);
  EXPECT_EQ(refusals[0].Text, "This control port is already mapped!");
  EXPECT_EQ(refusals[0].Caption, "Control already mapped");
  EXPECT_EQ(refusals[0].Flags, 0x11u);
  EXPECT_EQ(box.MappedPort(1), ZN_NONE);

  picked = std::monostate();  // cancelled
  box.AssignControl(1);
  EXPECT_EQ(box.MappedPort(1), ZN_NONE);
  // Port 4 is still free, so only the slot number can stop this one. Slots run from 0 to 5, and a
  // slot outside them is ignored without a notice, which is why the count stays at 2.
  picked = module.controlPorts[4].get();
  box.AssignControl(6);  // no such slot
  EXPECT_EQ(refusals.size(), 2u);
}

TEST_F(FaderBox, PressesOnTheStripAboveTheFadersStartAnAssignment) {
  WrappedModule module(host.callback, 8, false);
  TModule_FADERS_WRAPPER_GUI box(module, host.callback, 10);
  // sendEvent delivers the press before it returns, so the mapping can be checked on the next line
  // without running an event loop.
  const auto press = [&](QPoint at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, box.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&box, &event);
  };
  picked = module.controlPorts[5].get();
  // Columns start at x = 20 and are 59 wide, so 20 + 59 * 6 = 374 is the first pixel past the
  // sixth. The strip runs from y = 33 to 54: 55 is the first row below it.
  press({20 + 59 * 6, 33});  // past the last column
  press({20, 55});           // below the strip
  for (uint32_t s = 0; s < 6; ++s) EXPECT_EQ(box.MappedPort(s), ZN_NONE);
  press({20, 33});
  EXPECT_EQ(box.MappedPort(0), 5u);
  picked = module.controlPorts[6].get();
  // The far corner of column 2: 20 + 118 + 58 = 196 is its last pixel across and 54 the last row
  // of the strip. Together with the press at (20, 33) this pins both ends of the hit area.
  press({20 + 59 * 2 + 58, 54});
  EXPECT_EQ(box.MappedPort(2), 6u);
}

TEST_F(FaderBox, MappingSurvivesSaveAndLoad) {
  // Nine ports do not fit six faders, so neither box maps itself and what `loaded` shows can only
  // come from the saved state.
  WrappedModule module(host.callback, 9, false);
  TModule_FADERS_WRAPPER_GUI saved(module, host.callback, 10);
  saved.MapControl(1, 8);
  saved.MapControl(4, 0);
  std::unique_ptr<TiXmlElement> state = saved.SaveXMLState();
  ASSERT_NE(state, nullptr);
  std::vector<std::pair<std::string, std::string>> mappings;
  // Free slots are not written. The two mappings come out as slot and port number, in slot order.
  for (const TiXmlElement* m = state->FirstChildElement("mapping"); m; m = m->NextSiblingElement("mapping"))
    mappings.emplace_back(m->Attribute("controlid"), m->Attribute("cpid"));
  EXPECT_THAT(mappings, testing::ElementsAre(testing::Pair("1", "8"), testing::Pair("4", "0")));

  // LinkEndChild hands the element over to its parent, which deletes it along with the tree, so
  // these raw pointers must not be deleted here.
  auto* stray = new TiXmlElement("mapping");  // a slot the x6 box lacks, and a port the module lacks
  stray->SetAttribute("controlid", "7");
  stray->SetAttribute("cpid", "2");
  state->LinkEndChild(stray);
  auto* past = new TiXmlElement("mapping");
  past->SetAttribute("controlid", "2");
  past->SetAttribute("cpid", "9");
  state->LinkEndChild(past);
  TModule_FADERS_WRAPPER_GUI loaded(module, host.callback, 10);
  // Entries that do not fit are passed over and loading still reports success with 0. Slot 2 must
  // stay unassigned, since port 9 is one past the last of nine.
  EXPECT_EQ(loaded.LoadXMLState(*state), 0);
  for (uint32_t s = 0; s < 6; ++s) EXPECT_EQ(loaded.MappedPort(s), s == 1 ? 8u : s == 4 ? 0u : ZN_NONE) << s;
}

TEST_F(FaderBox, TheModulesNameIsLegibleOnThePlate) {
  WrappedModule module(host.callback, 2, false);
  TModule_FADERS_WRAPPER_GUI box(module, host.callback, 10);
  const QColor plate = QColor::fromRgba(kd::skin::kPlateTop);
  // Lightness runs from 0 to 255, so the text must be brighter than the plate by well over a third
  // of the scale. A change of skin colours that makes the name sink into the plate fails here.
  EXPECT_GT(box.NameLabel().palette().color(QPalette::WindowText).lightness() - plate.lightness(), 100);
}

// Ten characters of a port's name and of its value stay inside their own column's strip, so that
// neighbouring faders' texts read apart.
TEST_F(FaderBox, EachColumnsTextsStayInItsStrip) {
  WrappedModule module(host.callback, 12, false);
  for (const auto& port : module.controlPorts) port->name = "Master Volume";
  for (uint32_t type : {10u, 11u}) {
    TModule_FADERS_WRAPPER_GUI box(module, host.callback, type);
    // Labels show an empty text while the box is off, which would measure as zero width and let
    // the check pass without testing anything.
    box.PowerOn();
    // The first column starts further in on the x12 box. The step from one column to the next is
    // 59 pixels on both.
    const int start = type == 10 ? 20 : 40;
    for (uint32_t s = 0; s < box.FaderCount(); ++s) {
      const int column = start + 59 * static_cast<int>(s);
      for (TGUI_GLabel* label : {&box.AssignLabel(s), &box.ValueLabel(s)}) {
        label->SetCaption("Master Vol");
        const int right = label->x() + label->fontMetrics().horizontalAdvance(label->text());
        // The drawn text is measured, not the label's rectangle. Ending by 57 keeps it short of
        // the next column, which begins at 59.
        EXPECT_LE(right, column + 57) << type << " " << s << " " << label->y();
      }
    }
  }
}

// The MIDI gear's shortcut ports hold the index of another of its ports, or the none value while unset: as
// target selectors their value reads "target", never the index or the none value as a number.
TEST_F(FaderBox, TheGearsShortcutPortsReadAsTargetsOnTheRackAndTheBox) {
  TModule_EXTMIDIGEAR gear(host.callback);
  // One shortcut is set and the others keep their unset value, so both cases pass through the same
  // check below.
  gear.controlPorts[GEAR_SHORTCUT_FIRST + 2]->SetValue(kd::ControlValue::FromUInt(GEAR_PITCH_BEND));
  TModule_POTS_WRAPPER_GUI rack(gear, host.callback, 7);
  rack.PowerOn();
  rack.RefreshTick(1);
  // No cut port shifts the knobs here, so a knob has the same index as its port. The rack shows
  // the word in capitals, while the fader box further down leaves it in small letters.
  for (uint32_t k = 0; k < 8; ++k)
    EXPECT_EQ(rack.ValueLabel(GEAR_SHORTCUT_FIRST + k)->text().toStdString(), "TARGET") << k;
  // The port that the shortcut points to still reads as a plain number: the wording depends on the
  // kind of port, not on being a target.
  EXPECT_EQ(rack.ValueLabel(GEAR_PITCH_BEND)->text().toStdString(), "8192");

  TModule_FADERS_WRAPPER_GUI box(gear, host.callback, 10);
  box.MapControl(0, GEAR_SHORTCUT_FIRST);
  box.MapControl(1, GEAR_SHORTCUT_FIRST + 2);
  box.PowerOn();
  box.RefreshTick(1);
  EXPECT_EQ(box.ValueLabel(0).text().toStdString(), "target");
  EXPECT_EQ(box.ValueLabel(1).text().toStdString(), "target");
}

TEST_F(FaderBox, ValueStripsRefreshOnlyWhilePowered) {
  WrappedModule module(host.callback, 2, false);
  TModule_FADERS_WRAPPER_GUI box(module, host.callback, 10);
  const auto text = [&](float v) {
    return module.controlPorts[0]->Text(kd::ControlValue::FromFloat(v)).substr(0, 10);
  };
  // The port moves from 0.25 to 0.5 while the box is off. The refresh made then is not remembered,
  // so PowerOn brings up the text from the time of mapping and the next tick brings the new value.
  module.controlPorts[0]->SetValue(kd::ControlValue::FromFloat(0.5f));
  box.RefreshTick(1);
  EXPECT_EQ(box.ValueLabel(0).text().toStdString(), "");
  box.PowerOn();
  EXPECT_EQ(box.ValueLabel(0).text().toStdString(), text(0.25f));  // the value when it was mapped
  box.RefreshTick(2);
  EXPECT_EQ(box.ValueLabel(0).text().toStdString(), text(0.5f));
  box.PowerOff();
  EXPECT_EQ(box.ValueLabel(0).text().toStdString(), "");
}

// A popup wrapper whose module's own panel is the blank mini wrapper; the picker and notices as for the fader
// box.
struct PopupFixture : FaderBoxFixture {
  void SetUp() override {
    FaderBoxFixture::SetUp();
    // The panel maker is shared by the whole program, so it is saved here and put back in
    // TearDown. Otherwise later tests would get this fixture's mini panel too.
    saved_maker = GetPanelMaker();
    SetPanelMaker([](TModule& module) -> std::unique_ptr<ModulePanel> {
      return std::make_unique<TModule_BLANK_WRAPPER2_GUI>(module, module.hostCallback);
    });
    // The calls are logged in order, which lets a test check that taking the keyboard hook away
    // and giving it back alternate.
    host.callback.Serve(kd::CCB_REMOVE_KEYBOARD_HOOK, [this] { hooks.push_back("remove"); });
    host.callback.Serve(kd::CCB_INSTALL_KEYBOARD_HOOK, [this] { hooks.push_back("install"); });
  }
  void TearDown() override { SetPanelMaker(saved_maker); }
  // A full click is sent as a press followed by a release, as a button needs both. The release
  // carries no held buttons because the one let go is already up by then.
  void Release(TGUI_Compo& button, Qt::MouseButton which) {
    const QPoint at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, button.mapToGlobal(at), which, which, Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button.mapToGlobal(at), which, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&button, &release);
  }
  PanelMaker saved_maker;
  std::vector<std::string> hooks;
};
using PopupWrapper = PopupFixture;

TEST_F(PopupWrapper, EveryWrapperTypeBuildsForAnyControlCount) {
  for (uint32_t controls : {0u, 1u, 200u}) {
    for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type) {  // 1 to 3: the own panel
      SCOPED_TRACE(testing::Message() << controls << " controls, type " << type);
      // A new module for each type is needed because CreateWrapperGUI returns the panel a module
      // already has and would not build another for the next type.
      WrappedModule module(host.callback, controls, true);
      SetModuleGUIWrapper(&module, type);
      TMod_GUI* panel = CreateWrapperGUI(&module);
      ASSERT_NE(panel, nullptr);
      // The module owns the panel, and the returned pointer is a plain view of it that must not be
      // deleted by the caller.
      EXPECT_EQ(module.panel.get(), panel);
      EXPECT_FALSE(panel->isVisible());
      if (type >= 4) {  // a wrapper has the size of its type; an own panel its own
        EXPECT_EQ(panel->size(), QSize(197 * module.identity.panelWidth, 42 * module.identity.panelHeight));
      }
      EXPECT_EQ(CreateWrapperGUI(&module), panel);  // the one it has
    }
  }
  WrappedModule none(host.callback, 1, false);
  EXPECT_EQ(CreateWrapperGUI(&none), nullptr);  // no type chosen
  EXPECT_EQ(CreateWrapperGUI(nullptr), nullptr);
}

TEST_F(PopupWrapper, VariantsAndTheirAutomaticMapping) {
  // Three ports fit the four knobs of type 5, so they are mapped by themselves and the fourth knob
  // stays free. The compact type 4 has no knobs and saves no mapping.
  WrappedModule three(host.callback, 3, true);
  TModule_POPUP_WRAPPER_GUI compact(three, host.callback, 4);
  EXPECT_EQ(compact.size(), QSize(394, 42));
  EXPECT_EQ(compact.Widgets().size(), 2u);  // presets box and EDIT
  std::unique_ptr<TiXmlElement> state = compact.SaveXMLState();
  EXPECT_EQ(state->FirstChildElement("mapping"), nullptr);

  TModule_POPUP_WRAPPER_GUI x4(three, host.callback, 5);
  EXPECT_EQ(x4.size(), QSize(394, 84));
  // Ten widgets are the presets box, the EDIT button and four pairs of knob and assign button.
  // Knob s therefore stands at 2 + 2s and its button right after it, an order that code using
  // widget indexes relies on.
  ASSERT_EQ(x4.Widgets().size(), 10u);
  x4.PowerOn();
  for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(x4.MappedPort(s), s);
  EXPECT_EQ(x4.MappedPort(3), ZN_NONE);
  EXPECT_EQ(x4.KnobLabel(3).text().toStdString(), "<Assign>");
  EXPECT_EQ(x4.Widgets()[2].get(), &x4.Knob(0));
  EXPECT_EQ(x4.Widgets()[3].get(), &x4.AssignButton(0));

  // Five ports on four knobs leave all of them unmapped, as with the fader box. The x8 has room
  // for the five and maps them.
  WrappedModule five(host.callback, 5, true);
  TModule_POPUP_WRAPPER_GUI unmapped(five, host.callback, 5);
  for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(unmapped.MappedPort(s), ZN_NONE);
  TModule_POPUP_WRAPPER_GUI x8(five, host.callback, 6);
  EXPECT_EQ(x8.size(), QSize(788, 84));
  EXPECT_EQ(x8.MappedPort(4), 4u);
}

TEST_F(PopupWrapper, NoControlStandsOnAnother) {
  // Each knob has its assign key beside it; neither reaches into the next column or off the plate.
  WrappedModule module(host.callback, 8, true);
  for (uint32_t type : {4u, 5u, 6u}) {
    TModule_POPUP_WRAPPER_GUI popup(module, host.callback, type);
    const QColor plate = QColor::fromRgba(kd::skin::kPlateTop);
    EXPECT_GT(popup.NameLabel().palette().color(QPalette::WindowText).lightness() - plate.lightness(), 100);
    const auto& widgets = popup.Widgets();
    for (size_t a = 0; a < widgets.size(); ++a) {
      EXPECT_TRUE(popup.rect().contains(widgets[a]->geometry())) << type << " widget " << a;
      // Starting at a + 1 compares each pair once and no widget with itself. Rectangles that
      // merely touch share no pixel and so pass.
      for (size_t b = a + 1; b < widgets.size(); ++b)
        EXPECT_FALSE(widgets[a]->geometry().intersects(widgets[b]->geometry()))
            << type << ": " << a << ", " << b;
    }
  }
}

TEST_F(PopupWrapper, AssignButtonsPickAPortForTheirKnob) {
  // Six ports are more than four knobs, so the knobs start out free and wait for the assign
  // buttons.
  WrappedModule module(host.callback, 6, true);
  module.controlPorts[2]->name = "Depth of Modulation";
  TModule_POPUP_WRAPPER_GUI x4(module, host.callback, 5);
  x4.PowerOn();
  picked = module.controlPorts[2].get();
  Release(x4.AssignButton(1), Qt::RightButton);  // any button
  EXPECT_EQ(x4.MappedPort(1), 2u);
  EXPECT_EQ(x4.KnobLabel(1).text().toStdString(), "Depth of");
  EXPECT_EQ(x4.Knob(1).BoundPort(), module.controlPorts[2].get());
  // Port 2 is still the one picked and already belongs to knob 1, so this click ends in a notice
  // and knob 0 stays free.
  Release(x4.AssignButton(0), Qt::LeftButton);
  EXPECT_EQ(refusals.size(), 1u);
  EXPECT_EQ(x4.MappedPort(0), ZN_NONE);
}

TEST_F(PopupWrapper, TheEditWindowIsMadeOnceAndReused) {
  WrappedModule module(host.callback, 2, true);
  // The window takes its size from the module's own panel, here one cell, which gives the 197 by
  // 42 checked below.
  module.identity.ownPanelWidth = 1;
  module.identity.ownPanelHeight = 1;
  TModule_POPUP_WRAPPER_GUI compact(module, host.callback, 4);
  compact.PowerOn();
  // Unlike the assign buttons, EDIT answers to the left button only.
  Release(compact.PopupButton(), Qt::RightButton);
  EXPECT_EQ(compact.PopupWindow(), nullptr);
  Release(compact.PopupButton(), Qt::LeftButton);
  QWidget* window = compact.PopupWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  ASSERT_NE(compact.HostedPanel(), nullptr);
  EXPECT_TRUE(compact.HostedPanel()->Powered());
  EXPECT_TRUE(compact.HostedPanel()->Options() & PO_NO_FOCUS);
  EXPECT_EQ(window->size(), QSize(197, 42));
  EXPECT_EQ(module.panel, nullptr);  // the module keeps what it had as its panel
  // The program's other windows wait for it.
  EXPECT_EQ(QApplication::activeModalWidget(), window);

  // Escape hides the window and ends its hold on the other windows, but destroys neither it nor
  // the hosted panel. The same pointers must come back when EDIT is clicked again.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(window, &escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  TMod_GUI* hosted = compact.HostedPanel();
  Release(compact.PopupButton(), Qt::LeftButton);
  EXPECT_EQ(compact.PopupWindow(), window);
  EXPECT_EQ(compact.HostedPanel(), hosted);
  EXPECT_TRUE(window->isVisible());
  // Opening removes the keyboard hook and closing installs it, so after open, close and open the
  // hook is still out.
  EXPECT_THAT(hooks, testing::ElementsAre("remove", "install", "remove"));
  // Taken away while shown, it gives the keys back and leaves no window waited for.
  compact.ClosePopup();
  EXPECT_EQ(compact.PopupWindow(), nullptr);
  EXPECT_THAT(hooks, testing::ElementsAre("remove", "install", "remove", "install"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PopupWrapper, PresetLineOfTheX4) {
  WrappedModule module(host.callback, 2, true);
  module.CreatePresetsPort(1, 0, "test");
  TModule_POPUP_WRAPPER_GUI x4(module, host.callback, 5);
  x4.PowerOn();
  ASSERT_NE(x4.PresetName(), nullptr);
  // With no preset chosen the line shows a dash, so it can be told apart from a line that was not
  // refreshed.
  module.presets->SetValue(kd::ControlValue::FromUInt(kNoPreset));
  x4.RefreshTick(1);
  EXPECT_EQ(x4.PresetName()->text().toStdString(), "-");
  auto record = TMod_PRESETS::NewPresetSlot(1, 5);
  record->name = "Warm Pad";
  ASSERT_EQ(module.PlacePreset(record, 5), 0);
  module.presets->SetValue(kd::ControlValue::FromUInt(5));
  x4.RefreshTick(2);
  EXPECT_EQ(x4.PresetName()->text().toStdString(), "Warm Pad");
  // The flag is added with an OR so the other bits of the kind are kept. The port's value stays at
  // 5, so the refresh must look at the preset's own data and not just at a change of number to
  // show the mark.
  module.presets->Slot(5)->kind |= PRESET_MARKED;
  x4.RefreshTick(3);
  EXPECT_EQ(x4.PresetName()->text().toStdString(), "(*) Warm Pad");
}

// Which widgets offer the control popup on a right press: every control does, the presets box (which opens
// its own presets popup) and a knob without a port do not. The index is the widget's place in the saved
// state.
TEST_F(WrapperTypes, OnlyTheControlsOfTheWrappersOfferTheControlPopup) {
  WrappedModule six(host.callback, 6, false);
  WrappedModule three(host.callback, 3, false);
  TModule_FADERS_WRAPPER_GUI box(six, host.callback, 10);
  TModule_POTS_WRAPPER_GUI rack(six, host.callback, 8);
  TModule_POPUP_WRAPPER_GUI popup(three, host.callback, 5);
  struct Case {
    const char* name;
    // Held by reference because the panels are widgets and cannot be copied. They are declared
    // before the table and so outlive it.
    const TMod_GUI& panel;
    std::vector<uint32_t> options;
  };
  const uint32_t p = CO_CONTROL_POPUP;
  // The expected options follow the order of the widget list. The rack has 13 knobs for six ports,
  // so seven give 0. The popup's fourth knob has no port either, with three ports for four knobs,
  // yet it keeps the option along with its assign button.
  const Case cases[] = {
      {"fader box", box, {0, p, p, p, p, p, p}},  // presets box, six faders
      {"knob rack",
       rack,
       {0, p, p, p, p, p, p, 0, 0, 0, 0, 0, 0, 0}},      // presets box, six knobs, seven without port
      {"popup", popup, {0, p, p, p, p, p, p, p, p, p}},  // presets box, POPUP, four knob-ASSIGN pairs
  };
  for (const Case& c : cases) {
    // Sizes are compared first with an ASSERT, as the loop uses one index for both lists and would
    // run past the end of a shorter one.
    ASSERT_EQ(c.panel.Widgets().size(), c.options.size());
    for (size_t i = 0; i < c.options.size(); ++i)
      EXPECT_EQ(c.panel.Widgets()[i]->Options(), c.options[i]) << c.name << " " << i;
  }
}

TEST_F(WrapperTypes, GalleryWrappers) {
  // These pictures are for looking at and check nothing, so the test is skipped unless the gallery
  // is turned on.
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  // Five ports with the mute cut port last, at index 4, so the ports renamed below, 1 to 3, are
  // ordinary ones. The racks show four bound knobs.
  WrappedModule module(host.callback, 5, false, true);
  module.identity.name = "Tape Echo";
  module.controlPorts[1]->name = "Feedback";
  module.controlPorts[2]->name = "Amplitude";
  module.controlPorts[3]->name = "Frequency";
  // Every panel is saved once off and once on. Type and power state are part of the file name, so
  // one picture does not overwrite another.
  for (bool powered : {false, true}) {
    for (uint32_t type : {7u, 8u, 9u}) {
      TModule_POTS_WRAPPER_GUI rack(module, host.callback, type);
      if (powered) rack.PowerOn();
      // Refreshed in both states. A panel that is off must come out dark even after a tick.
      rack.RefreshTick(0);
      kd::test::SaveToGallery(rack, "wrapper_knob_rack_" + std::to_string(type) + (powered ? "_on" : "_off"));
    }
    for (uint32_t type : {10u, 11u}) {
      TModule_FADERS_WRAPPER_GUI box(module, host.callback, type);
      if (powered) box.PowerOn();
      box.RefreshTick(0);
      kd::test::SaveToGallery(box, "wrapper_fader_box_" + std::to_string(type) + (powered ? "_on" : "_off"));
    }
    for (uint32_t type : {4u, 5u, 6u}) {
      TModule_POPUP_WRAPPER_GUI popup(module, host.callback, type);
      if (powered) popup.PowerOn();
      popup.RefreshTick(0);
      kd::test::SaveToGallery(popup, "wrapper_popup_" + std::to_string(type) + (powered ? "_on" : "_off"));
    }
    TModule_BLANK_WRAPPER_GUI half(module, host.callback);
    TModule_BLANK_WRAPPER2_GUI mini(module, host.callback);
    if (powered) {
      half.PowerOn();
      mini.PowerOn();
    }
    const char* suffix = powered ? "_on" : "_off";
    kd::test::SaveToGallery(half, std::string("wrapper_blank") + suffix);
    kd::test::SaveToGallery(mini, std::string("wrapper_blank_mini") + suffix);
  }
}

}  // namespace
