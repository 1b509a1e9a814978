// The panels of the remote surfaces and the LFO: their frames, assigning a target through the picker,
// following the Target ports, names cut to the captions' lengths, renames, and targets whose module is
// destroyed; gallery pictures unassigned and assigned.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <map>
#include <memory>
#include <string>

#include "base/core_requests.h"
#include "base/module_events.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/remotes/remote_panels.h"
#include "gui/widgets/label.h"
#include "gui/widgets/lcd.h"
#include "gui/widgets/lcd_list.h"
#include "gui/widgets/led.h"
#include "gui/widgets/xy_pad.h"
#include "modules/control/remotes/automation_lfo.h"
#include "modules/control/remotes/remote_surfaces.h"
#include "modules/control/remotes/target_word.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

using kd::ControlValue;
using kd::panels::RemotePanel;
using kd::remote::kNoTarget;
using kd::remote::TargetWord;

// A module to be driven: a real port and a presets port.
class Driven : public TModule {
 public:
  Driven(const kd::CoreCallback& host, std::string name) : TModule(host) {
    identity.name = std::move(name);
    CreatePresetsPort(1, 1, "ZN_TEST");
    AllocControlPorts(1);
    controlPorts[0] = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Decay Time", "", 0.5f, 0, 1,
                                                UNIT_NONE, true);
  }
};

// Posts reach the port's value at once, as the next block would take them.
void TakePostsAtOnce(TMod_CPORT& port) {
  port.postValue = [](TMod_CPORT& target, PostTime, ControlValue position) {
    target.curveToValue(target, position);
    target.SetValue(position);
  };
}

// A document with one driven module, the picker answering what the test chose, and the module events.
struct Document {
  Document() {
    host.Serve(kd::CCB_ADD_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { events.Add(l); });
    host.Serve(kd::CCB_REMOVE_MODULE_LISTENER, [this](MODULE_EVENT_LISTENER& l) { events.Remove(l); });
    host.Serve(kd::CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    host.Serve(kd::CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    host.Serve(kd::CCB_GET_CTRL_RATE_REFERENCE, [] { return uint32_t{800}; });
    host.Serve(kd::CCB_FIND_MODULE_BY_UID, [this](ModuleUid uid) -> TModule* {
      const auto found = modules.find(uid);
      return found == modules.end() ? nullptr : found->second;
    });
    host.Serve(kd::CCB_FIND_MODULE_BY_PORT, [this](const TMod_CPORT& port) -> TModule* {
      for (auto& [uid, module] : modules) {
        if (&port == module->presets.get() || &port == module->controlPorts[0].get()) return module;
      }
      return nullptr;
    });
    host.Serve(kd::CCB_GET_GLOBAL_PORT_INDEX, [this](const TMod_CPORT& port) -> std::optional<uint32_t> {
      if (&port == global.get()) return 3;
      return {};
    });
    host.Serve(kd::CCB_GET_GLOBAL_PORT,
               [this](uint32_t index) -> TMod_CPORT* { return index == 3 ? global.get() : nullptr; });
    host.Serve(kd::CCB_SHOW_MODULE_POPUP, [this](TMod_GUI&, SCREEN_POINT) { ++popups; });
    host.Serve(kd::CCB_FOCUS_MODULE, [](TModule&, TMod_GUI*) {});
    host.Serve(kd::CCB_PICK_PORT, [this](uint32_t selectable, uint32_t listed) -> PickedEntry {
      ++picks;
      masks = {selectable, listed};
      if (!choice) return std::monostate{};
      return choice;
    });
    global = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Global Ctrl 4", "", 0, 0, 1, UNIT_NONE,
                                       true);
    driven = std::make_unique<Driven>(host, "Reverb Hall Deluxe 2000");
    driven->identity.uniqueId = 9;
    modules[9] = driven.get();
    InstallPanelMakers();
  }
  ~Document() {
    if (driven) driven->Release();
  }

  QApplication& application = kd::test::TestApplication();
  kd::CoreCallback host;
  kd::ModuleEventListeners events;
  std::map<ModuleUid, TModule*> modules;
  std::unique_ptr<TMod_CPORT> global;  // global control port 3 of the meta sequencer
  std::unique_ptr<Driven> driven;
  TMod_CPORT* choice = nullptr;
  int picks = 0;
  int popups = 0;
  std::pair<uint32_t, uint32_t> masks;
};

// The LCD under a column's names: the widget whose companion label they are.
const TGUI_Compo* LcdOf(const RemotePanel& panel, size_t column) {
  for (const auto& widget : panel.Widgets()) {
    if (dynamic_cast<const TGUI_GLCD*>(widget.get()) && widget->Label() == &panel.ColumnLabel(column))
      return widget.get();
  }
  return nullptr;
}

// A click where the pointer is: on the child under it, as the window system delivers it.
void ClickAt(QWidget& panel, Qt::MouseButton button, QPoint at) {
  QWidget* under = panel.childAt(at);
  QWidget& target = under ? *under : panel;
  QTest::mouseClick(&target, button, {}, target.mapFrom(&panel, at));
}

template <typename Module>
struct Remote {
  explicit Remote(Document& doc) : module(std::make_unique<Module>(doc.host)) {
    for (auto& port : module->controlPorts) TakePostsAtOnce(*port);
    panel = &dynamic_cast<RemotePanel&>(*module->GetGUI());
    module->powered = true;
    panel->PowerOn();
  }
  ~Remote() { module->Release(); }
  void ClickAssign(size_t column, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(panel->AssignTrigger(column), button, {}, {4, 4});
  }
  void Tick() { panel->RefreshTick(0); }
  std::string Caption(size_t column) const { return panel->ColumnLabel(column).ShownCaption(); }

  std::unique_ptr<Module> module;
  RemotePanel* panel;
};

TEST(RemotePanels, FramesAndTheirColumns) {
  Document doc;
  struct Case {
    std::unique_ptr<TModule> module;
    QSize size;
    const char* background;
    size_t columns;
  };
  Case cases[] = {
      {std::make_unique<TModule_RMCKNOB1>(doc.host), {197, 42}, "MOD_RMC_KNOB1_BACK_BMP", 1},
      {std::make_unique<TModule_RMCKNOB4>(doc.host), {394, 84}, "MOD_RMC_KNOB4_BACK_BMP", 4},
      {std::make_unique<TModule_RMCSWITCH1>(doc.host), {197, 42}, "MOD_RMC_SWITCH1_BACK_BMP", 1},
      {std::make_unique<TModule_RMCSWITCH4>(doc.host), {394, 84}, "MOD_RMC_SWITCH4_BACK_BMP", 4},
      {std::make_unique<TModule_RBCLFO>(doc.host), {394, 42}, "MOD_RBC_LFO_BACK_BMP", 1},
      {std::make_unique<TModule_RMCFADER2>(doc.host), {197, 210}, "MOD_RMC_FADER2_BACK_BMP", 2},
      {std::make_unique<TModule_RMCLCD1>(doc.host), {197, 42}, "MOD_RMC_LCD1_BACK_BMP", 1},
      {std::make_unique<TModule_RMCPRESETS1>(doc.host), {394, 42}, "MOD_RMC_PRESETS1_BACK_BMP", 1},
      {std::make_unique<TModule_RMCXYPAD1>(doc.host), {197, 210}, "MOD_RMC_XYPAD1_BACK_BMP", 2},
      {std::make_unique<TModule_RMCXYPAD2>(doc.host), {394, 378}, "MOD_RMC_XYPAD2_BACK_BMP", 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.background);
    auto* panel = dynamic_cast<RemotePanel*>(c.module->GetGUI());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), c.size);
    EXPECT_EQ(panel->BackgroundName(), c.background);
    ASSERT_EQ(panel->ColumnCount(), c.columns);
    for (const auto& widget : panel->Widgets()) EXPECT_TRUE(panel->rect().contains(widget->geometry()));
    for (size_t n = 0; n < c.columns; ++n) {
      EXPECT_EQ(&panel->Column(n).TargetPort(), c.module->controlPorts[n].get());
      // A name shown on an LCD keeps clear of its two-pixel frame, descenders included.
      const TGUI_GLabel& label = panel->ColumnLabel(n);
      const QRect name(label.pos(), label.sizeHint());
      for (const QWidget* child : panel->findChildren<QWidget*>()) {
        const auto* lcd = dynamic_cast<const TGUI_GLCD*>(child);
        if (lcd && lcd->geometry().contains(name.topLeft()))
          EXPECT_TRUE(lcd->geometry().adjusted(2, 2, -2, -2).contains(name)) << "column " << n;
      }
    }
    c.module->Release();
  }
}

TEST(RemotePanels, AssignPicksWritesTheWordAndTheTickBindsAndNamesTheTarget) {
  Document doc;
  Remote<TModule_RMCKNOB4> knobs(doc);
  doc.choice = doc.driven->controlPorts[0].get();
  knobs.ClickAssign(2, Qt::RightButton);
  EXPECT_EQ(doc.picks, 0);
  knobs.panel->Lock();
  knobs.ClickAssign(2);
  EXPECT_EQ(doc.picks, 0);
  knobs.panel->Unlock();

  knobs.ClickAssign(2);
  EXPECT_EQ(doc.picks, 1);
  EXPECT_EQ(doc.masks, std::make_pair(uint32_t{6}, uint32_t{6}));
  EXPECT_EQ(knobs.module->controlPorts[2]->Value().AsUInt(), TargetWord(9, 0));
  EXPECT_EQ(knobs.Caption(2), "Please select\r\na target");  // shown at the tick, not at the click
  knobs.panel->RefreshTick(0);
  EXPECT_EQ(knobs.Caption(2), "Reverb Hall Delux\r\nDecay Time");
  EXPECT_EQ(knobs.panel->ColumnLabel(2).toolTip().toStdString(), "Reverb Hall Deluxe 2000 : Decay Time");
  EXPECT_EQ(knobs.panel->Widgets()[2]->BoundPort(), doc.driven->controlPorts[0].get());
  EXPECT_EQ(knobs.panel->Widgets()[1]->BoundPort(), nullptr);
  EXPECT_EQ(knobs.Caption(1), "Please select\r\na target");

  // The presets port is a target too; a cancelled picker writes nothing.
  doc.choice = doc.driven->presets.get();
  knobs.ClickAssign(0);
  knobs.panel->RefreshTick(0);
  EXPECT_EQ(knobs.module->controlPorts[0]->Value().AsUInt(), TargetWord(9, 0xFFFF));
  EXPECT_EQ(knobs.panel->Widgets()[0]->BoundPort(), doc.driven->presets.get());
  doc.choice = nullptr;
  knobs.ClickAssign(0);
  EXPECT_EQ(knobs.module->controlPorts[0]->Value().AsUInt(), TargetWord(9, 0xFFFF));
}

TEST(RemotePanels, WordsNameAControlPortThePresetsPortOrAGlobalPortAndNothingElse) {
  Document doc;
  Remote<TModule_RMCKNOB1> knob(doc);
  TMod_CPORT& target = *knob.module->controlPorts[0];
  struct Case {
    uint32_t word;
    const TMod_CPORT* bound;  // null: the word names nothing, the column keeps its port
    const char* caption;
  };
  const Case cases[] = {
      {TargetWord(9, 0), doc.driven->controlPorts[0].get(), "Reverb Hall Delux\r\nDecay Time"},
      {TargetWord(9, 1), nullptr, nullptr},  // past the module's control ports
      {TargetWord(9, 0xFFFF), doc.driven->presets.get(), "Reverb Hall Delux\r\nPresets"},
      {TargetWord(10, 0), nullptr, nullptr},  // no such module
      {TargetWord(0xFFFF, 3), doc.global.get(), "Korvanda\r\nGlobal Ctrl 4"},
      {TargetWord(0xFFFF, 24), nullptr, nullptr},
  };
  const TMod_CPORT* last = nullptr;
  std::string last_caption = "Please select\r\na target";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    target.SetValue(ControlValue::FromUInt(c.word));
    knob.Tick();
    if (c.bound) {
      last = c.bound;
      last_caption = c.caption;
    }
    EXPECT_EQ(knob.panel->Widgets()[0]->BoundPort(), last);
    EXPECT_EQ(knob.Caption(0), last_caption);
  }
  EXPECT_EQ(knob.panel->Column(0).TargetModule(), nullptr);  // a global port has no module

  // The faders' picker offers the global ports: the word has 0xFFFF above the port's index.
  Remote<TModule_RMCFADER2> faders(doc);
  doc.choice = doc.global.get();
  faders.panel->AssignColumn(1);
  EXPECT_EQ(faders.module->controlPorts[1]->Value().AsUInt(), 0xFFFF0003u);
  faders.Tick();
  EXPECT_EQ(faders.Caption(1), "Global Ctr");
  EXPECT_EQ(faders.panel->ColumnLabel(1).toolTip().toStdString(), "Global Ctrl 4");
  EXPECT_EQ(faders.panel->Widgets()[1]->BoundPort(), doc.global.get());
}

TEST(RemotePanels, FollowsWordsFromElsewhereKeepsTheLastTargetOnUnknownOnesAndLetsGoOnDestruction) {
  Document doc;
  Remote<TModule_RMCSWITCH1> remote(doc);
  TMod_CPORT& target = *remote.module->controlPorts[0];
  target.SetValue(ControlValue::FromUInt(TargetWord(9, 0)));  // a preset recall or a file
  remote.panel->RefreshTick(0);
  EXPECT_EQ(remote.panel->Widgets()[0]->BoundPort(), doc.driven->controlPorts[0].get());

  target.SetValue(ControlValue::FromUInt(TargetWord(77, 0)));
  remote.panel->RefreshTick(0);
  EXPECT_EQ(remote.panel->Widgets()[0]->BoundPort(), doc.driven->controlPorts[0].get());
  EXPECT_EQ(remote.panel->Column(0).TargetModule(), doc.driven.get());

  doc.driven->identity.name = "Plate";
  doc.events.Notify(kd::MODULE_RENAMED, *doc.driven);
  EXPECT_EQ(remote.Caption(0), "Plate\r\nDecay Time");

  doc.events.Notify(kd::MODULE_DESTROYING, *doc.driven);
  EXPECT_EQ(remote.Caption(0), "Please select\r\na target");
  EXPECT_EQ(remote.panel->Widgets()[0]->BoundPort(), nullptr);
  EXPECT_EQ(target.Value().AsUInt(), TargetWord(77, 0));  // the surface keeps its word
}

TEST(RemotePanels, LfoPanelNamesItsTargetBindsNothingAndResetsTargetOnDestruction) {
  Document doc;
  Remote<TModule_RBCLFO> lfo(doc);
  // The saved state numbers the widgets: knobs, lights, waveform, mode, presets box; the key comes last.
  // The lights and the presets box offer no control popup.
  const auto& widgets = lfo.panel->Widgets();
  ASSERT_EQ(widgets.size(), 9u);
  const auto port = [&](size_t n) { return lfo.module->controlPorts[n].get(); };
  const TMod_CPORT* bound[] = {
      port(2), port(3), port(4), nullptr, nullptr, port(5), port(6), lfo.module->presets.get(), nullptr};
  const uint32_t popup = CO_CONTROL_POPUP, always = CO_ALWAYS_REFRESH;
  const uint32_t options[] = {popup, popup, popup, always, always, popup, popup, 0, popup};
  for (size_t i = 0; i < widgets.size(); ++i) {
    EXPECT_EQ(widgets[i]->BoundPort(), bound[i]) << i;
    EXPECT_EQ(widgets[i]->Options(), options[i]) << i;
  }
  EXPECT_NE(dynamic_cast<const TGUI_GDropDownLCD*>(widgets[5].get()), nullptr);
  EXPECT_EQ(lfo.panel->AssignTrigger(0), widgets[8].get());
  doc.choice = doc.driven->controlPorts[0].get();
  lfo.ClickAssign(0);
  lfo.panel->RefreshTick(0);
  EXPECT_EQ(lfo.module->controlPorts[0]->Value().AsUInt(), TargetWord(9, 0));
  EXPECT_EQ(lfo.Caption(0), "Reverb Hall Delux\r\nDecay Time");
  for (const auto& widget : lfo.panel->Widgets())
    EXPECT_NE(widget->BoundPort(), doc.driven->controlPorts[0].get());

  doc.events.Notify(kd::MODULE_DESTROYING, *doc.driven);
  EXPECT_EQ(lfo.module->controlPorts[0]->Value().AsUInt(), kNoTarget);
  EXPECT_EQ(lfo.Caption(0), "Please select\r\na target");
}

TEST(RemotePanels, FadersAssignFromTheZoneAboveThemAndShowTheTargetsValue) {
  Document doc;
  Remote<TModule_RMCFADER2> faders(doc);
  doc.choice = doc.driven->controlPorts[0].get();
  EXPECT_EQ(faders.panel->AssignTrigger(0), nullptr);
  ClickAt(*faders.panel, Qt::LeftButton, {100, 20});  // between the zones
  ClickAt(*faders.panel, Qt::LeftButton, {120, 40});  // below them
  EXPECT_EQ(doc.picks, 0);
  ClickAt(*faders.panel, Qt::LeftButton, {40, 20});
  EXPECT_EQ(doc.picks, 1);
  EXPECT_EQ(doc.masks, std::make_pair(uint32_t{0x86}, uint32_t{0x86}));
  faders.Tick();
  EXPECT_EQ(faders.Caption(0), "Decay Time");
  EXPECT_EQ(faders.panel->Widgets()[0]->BoundPort(), doc.driven->controlPorts[0].get());
  TMod_CPORT& decay = *doc.driven->controlPorts[0];
  decay.SetValue(ControlValue::FromFloat(0.25f));
  faders.Tick();
  EXPECT_EQ(faders.panel->ValueLabel(0)->ShownCaption(), decay.Text(decay.Value()).substr(0, 10));
  EXPECT_EQ(faders.panel->ValueLabel(1)->ShownCaption(), "");
  EXPECT_EQ(faders.Caption(1), "< Assign >");
}

TEST(RemotePanels, FaderNamesAssignOnTheirOwnPressWithoutThePanelsPopup) {
  Document doc;
  Remote<TModule_RMCFADER2> faders(doc);
  doc.choice = doc.driven->controlPorts[0].get();
  const QPoint name = faders.panel->ColumnLabel(1).geometry().center();
  ClickAt(*faders.panel, Qt::RightButton, name);
  EXPECT_EQ(doc.popups, 0);
  EXPECT_EQ(doc.picks, 0);
  // The rest of the zone is the plate's: a right press there opens the panel's popup.
  ClickAt(*faders.panel, Qt::RightButton, {110, 11});
  EXPECT_EQ(doc.popups, 1);
  EXPECT_EQ(doc.picks, 0);
  ClickAt(*faders.panel, Qt::LeftButton, name);
  EXPECT_EQ(doc.picks, 1);
  EXPECT_EQ(faders.module->controlPorts[1]->Value().AsUInt(), TargetWord(9, 0));
  // The pointer over the name finds its hint, the whole port name.
  faders.Tick();
  QWidget* under = faders.panel->childAt(name);
  ASSERT_NE(under, nullptr);
  EXPECT_EQ(under->toolTip().toStdString(), "Decay Time");
}

TEST(RemotePanels, LcdsRepeatTheTargetInTheirHintsAndTheirTextAssignsAsTheyDo) {
  Document doc;
  doc.choice = doc.driven->controlPorts[0].get();
  Remote<TModule_RMCKNOB4> knobs(doc);
  knobs.ClickAssign(2);
  knobs.Tick();
  ASSERT_NE(LcdOf(*knobs.panel, 2), nullptr);
  EXPECT_EQ(LcdOf(*knobs.panel, 2)->HintText().toStdString(), "Reverb Hall Deluxe 2000 : Decay Time");
  EXPECT_EQ(LcdOf(*knobs.panel, 0)->HintText().toStdString(), "Please select\r\na target");
  doc.events.Notify(kd::MODULE_DESTROYING, *doc.driven);
  EXPECT_EQ(LcdOf(*knobs.panel, 2)->HintText().toStdString(), "Please select\r\na target");

  Remote<TModule_RMCXYPAD2> pad(doc);
  ASSERT_NE(LcdOf(*pad.panel, 1), nullptr);
  EXPECT_EQ(LcdOf(*pad.panel, 1)->HintText().toStdString(), "< Assign >");
  // A release over the "< Assign >" text over the LCD assigns as a release over the LCD does.
  QTest::mouseClick(&pad.panel->ColumnLabel(1), Qt::LeftButton, {}, {2, 2});
  EXPECT_EQ(doc.picks, 2);
  pad.Tick();
  EXPECT_EQ(pad.module->controlPorts[1]->Value().AsUInt(), TargetWord(9, 0));
  EXPECT_EQ(pad.Caption(1), "Decay Time");
  EXPECT_EQ(LcdOf(*pad.panel, 1)->HintText().toStdString(), "Decay Time");
  EXPECT_EQ(LcdOf(*pad.panel, 0)->HintText().toStdString(), "< Assign >");
  // The pad heads the widget list, the presets box follows; the pad names the free axis in its own hint.
  const auto& widgets = pad.panel->Widgets();
  ASSERT_NE(dynamic_cast<const TGUI_GXYPad*>(widgets[0].get()), nullptr);
  EXPECT_EQ(widgets[0]->Options(), uint32_t{CO_CONTROL_POPUP});
  EXPECT_EQ(widgets[1]->BoundPort(), pad.module->presets.get());
  EXPECT_EQ(widgets[1]->pos(), QPoint(307, 7));
  EXPECT_EQ(widgets[1]->Options(), 0u);
  EXPECT_EQ(widgets[0]->HintText().toStdString(), "not assigned : Decay Time");
  QTest::mouseClick(&pad.panel->ColumnLabel(0), Qt::RightButton, {}, {2, 2});
  EXPECT_EQ(doc.picks, 2);
}

TEST(RemotePanels, DisplayNamesPortThenModuleAndPresetsRemoteShowsTheCurrentPresetOrADash) {
  Document doc;
  Remote<TModule_RMCLCD1> display(doc);
  EXPECT_EQ(display.Caption(0), "Please,");
  // The LOAD key stands left of the two lines of text, clear of both.
  for (const TGUI_GLabel* line : {&display.panel->ColumnLabel(0), display.panel->ValueLabel(0)})
    EXPECT_FALSE(display.panel->AssignTrigger(0)->geometry().intersects(line->geometry()));
  EXPECT_EQ(display.panel->ValueLabel(0)->ShownCaption(), "select a target");
  doc.choice = doc.driven->controlPorts[0].get();
  display.ClickAssign(0);
  display.Tick();
  EXPECT_EQ(display.Caption(0), std::string("Decay Time - Reverb Hall Deluxe 2000").substr(0, 26));
  EXPECT_EQ(display.panel->ColumnLabel(0).toolTip().toStdString(), "Decay Time - Reverb Hall Deluxe 2000");

  Remote<TModule_RMCPRESETS1> remote(doc);
  // Their LOAD keys show only while the module is on.
  for (RemotePanel* panel : {display.panel, remote.panel}) {
    TGUI_Compo& load = *panel->AssignTrigger(0);
    EXPECT_TRUE(load.isVisibleTo(panel));
    panel->PowerOff();
    EXPECT_FALSE(load.isVisibleTo(panel));
    panel->PowerOn();
    EXPECT_TRUE(load.isVisibleTo(panel));
  }
  doc.choice = doc.driven->presets.get();
  remote.ClickAssign(0);
  EXPECT_EQ(doc.masks, std::make_pair(uint32_t{4}, uint32_t{4}));
  EXPECT_EQ(remote.module->controlPorts[0]->Value().AsUInt(), 9u);  // the bare id
  remote.Tick();
  EXPECT_EQ(remote.Caption(0), "Reverb Hall Deluxe 2000");
  EXPECT_EQ(remote.panel->ValueLabel(0)->ShownCaption(), "-");  // no preset in the current slot
  doc.driven->presets->SetValue(ControlValue::FromUInt(0));
  auto stored = doc.driven->StorePreset(STORE_INTO_SLOT, 0);
  remote.Tick();
  EXPECT_EQ(remote.panel->ValueLabel(0)->ShownCaption(), "Preset A0");
  // A preset whose deletion is asked for is gone at once.
  doc.driven->presets->Slot(0)->kind.fetch_or(PRESET_DELETION_REQUESTED);
  remote.Tick();
  EXPECT_EQ(remote.panel->ValueLabel(0)->ShownCaption(), "-");

  // An id naming a module without presets, or none, is no target.
  remote.module->controlPorts[0]->SetValue(ControlValue::FromUInt(1234));
  remote.Tick();
  EXPECT_EQ(remote.Caption(0), "Please,");
  EXPECT_EQ(remote.panel->ValueLabel(0)->ShownCaption(), "select a target");

  // The id is the module's whole id, not the half a packed word has room for.
  Driven late(doc.host, "Late Arrival");
  late.identity.uniqueId = 0x10009;
  doc.modules[0x10009] = &late;
  doc.choice = late.presets.get();
  remote.ClickAssign(0);
  EXPECT_EQ(remote.module->controlPorts[0]->Value().AsUInt(), 0x10009u);
  remote.Tick();
  EXPECT_EQ(remote.Caption(0), "Late Arrival");
  // Its destruction shows none; the Target port keeps the id.
  doc.events.Notify(kd::MODULE_DESTROYING, late);
  doc.modules.erase(0x10009);
  EXPECT_EQ(remote.Caption(0), "Please,");
  remote.Tick();
  EXPECT_EQ(remote.Caption(0), "Please,");
  EXPECT_EQ(remote.module->controlPorts[0]->Value().AsUInt(), 0x10009u);
  late.Release();
}

TEST(RemotePanels, PadAxesBindTheirTargetsAndLetGoOfADestroyedOne) {
  Document doc;
  Remote<TModule_RMCXYPAD1> pad(doc);
  doc.choice = doc.driven->controlPorts[0].get();
  pad.ClickAssign(1);
  EXPECT_EQ(doc.masks, std::make_pair(uint32_t{0x86}, uint32_t{0x86}));
  pad.Tick();
  auto& xy = dynamic_cast<TGUI_GXYPad&>(*pad.panel->Widgets()[0]);
  EXPECT_EQ(xy.PortY(), doc.driven->controlPorts[0].get());
  EXPECT_EQ(xy.BoundPort(), nullptr);
  EXPECT_EQ(pad.Caption(1), "Decay Time");
  EXPECT_EQ(pad.Caption(0), "< Assign >");

  doc.events.Notify(kd::MODULE_DESTROYING, *doc.driven);
  EXPECT_EQ(pad.module->controlPorts[1]->Value().AsUInt(), kNoTarget);
  EXPECT_EQ(xy.PortY(), nullptr);
  EXPECT_EQ(pad.Caption(1), "< Assign >");
}

// The Mk1 pad: the LCDs and labels name each axis's target, the words the picker's choices store, and codes
// that name nothing yet.
TEST(RemotePanels, PadAxesNameTheirTargetsAndRetryWordsThatNameNothing) {
  Document doc;
  TMod_CPORT& decay = *doc.driven->controlPorts[0];
  decay.name = "Decay Time Left";
  std::unique_ptr<TMod_CPORT> global = TMod_CPORT::ConstructReal(doc.host, CPT_REAL, TIMING_SAMPLE,
                                                                 "Global 5", "", 0.5f, 0, 1, UNIT_NONE, true);
  doc.host.Serve(kd::CCB_GET_GLOBAL_PORT_INDEX, [&](const TMod_CPORT& port) -> std::optional<uint32_t> {
    if (&port == global.get()) return 5u;
    return {};
  });
  doc.host.Serve(kd::CCB_GET_GLOBAL_PORT,
                 [&](uint32_t index) -> TMod_CPORT* { return index == 5 ? global.get() : nullptr; });
  Remote<TModule_RMCXYPAD1> pad(doc);
  auto& xy = dynamic_cast<TGUI_GXYPad&>(*pad.panel->Widgets()[0]);
  const auto lcd_hint = [&](size_t axis) { return pad.panel->AssignTrigger(axis)->HintText().toStdString(); };
  const auto label_hint = [&](size_t axis) { return pad.panel->ColumnLabel(axis).toolTip().toStdString(); };

  pad.Tick();
  for (size_t axis = 0; axis < 2; ++axis) {
    EXPECT_EQ(pad.Caption(axis), "< Assign >");
    EXPECT_EQ(label_hint(axis), "< Assign >");
    EXPECT_EQ(lcd_hint(axis), "< Assign >");
  }
  EXPECT_EQ(xy.BoundPort(), nullptr);
  EXPECT_EQ(xy.PortY(), nullptr);

  // Unpowered, locked or with the right button: no picker.
  doc.choice = &decay;
  pad.ClickAssign(0, Qt::RightButton);
  pad.panel->Lock();
  pad.ClickAssign(0);
  pad.panel->Unlock();
  pad.panel->PowerOff();
  pad.ClickAssign(0);
  EXPECT_EQ(doc.picks, 0);
  pad.panel->PowerOn();

  // A name longer than ten characters: its first ten on the label, all of it in both hints.
  QTest::mouseClick(&pad.panel->ColumnLabel(0), Qt::LeftButton, {}, {2, 2});  // the name acts as its LCD
  EXPECT_EQ(doc.picks, 1);
  EXPECT_EQ(pad.module->controlPorts[0]->Value().AsUInt(), 0x00090000u);
  pad.Tick();
  EXPECT_EQ(xy.BoundPort(), &decay);
  EXPECT_EQ(pad.Caption(0), "Decay Time");
  EXPECT_EQ(label_hint(0), "Decay Time Left");
  EXPECT_EQ(lcd_hint(0), "Decay Time Left");
  EXPECT_EQ(pad.Caption(1), "< Assign >");

  // The presets port stores (id x 65536) + 0xFFFF; global port 5 stores 0xFFFF in the module part.
  doc.choice = doc.driven->presets.get();
  pad.ClickAssign(1);
  EXPECT_EQ(pad.module->controlPorts[1]->Value().AsUInt(), 0x0009FFFFu);
  doc.choice = global.get();
  pad.ClickAssign(1);
  EXPECT_EQ(pad.module->controlPorts[1]->Value().AsUInt(), 0xFFFF0005u);
  pad.Tick();
  EXPECT_EQ(xy.PortY(), global.get());
  EXPECT_EQ(lcd_hint(1), "Global 5");

  // A word naming a module that is not there keeps the axis as it was, and is tried again at each tick.
  pad.module->controlPorts[0]->SetValue(ControlValue::FromUInt(0x004D0000u));
  pad.Tick();
  pad.Tick();
  EXPECT_EQ(xy.BoundPort(), &decay);
  EXPECT_EQ(pad.Caption(0), "Decay Time");
  Driven later(doc.host, "Later");
  later.identity.uniqueId = 77;
  later.controlPorts[0]->name = "Cutoff";
  doc.modules[77] = &later;
  pad.Tick();
  EXPECT_EQ(xy.BoundPort(), later.controlPorts[0].get());
  EXPECT_EQ(pad.Caption(0), "Cutoff");
  EXPECT_EQ(lcd_hint(0), "Cutoff");

  // Its module about to go: the axis lets go and its Target port goes back to none; the other stays.
  doc.events.Notify(kd::MODULE_DESTROYING, later);
  doc.modules.erase(77);
  EXPECT_EQ(pad.module->controlPorts[0]->Value().AsUInt(), kNoTarget);
  EXPECT_EQ(xy.BoundPort(), nullptr);
  EXPECT_EQ(lcd_hint(0), "< Assign >");
  EXPECT_EQ(xy.PortY(), global.get());
  later.Release();
}

TEST(RemotePanels, GalleryPictures) {
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  Document doc;
  doc.choice = doc.driven->controlPorts[0].get();
  Remote<TModule_RMCKNOB1> knob(doc);
  kd::test::SaveToGallery(*knob.panel, "remote_knob1_unassigned");
  knob.ClickAssign(0);
  knob.panel->RefreshTick(0);
  kd::test::SaveToGallery(*knob.panel, "remote_knob1_assigned");
  Remote<TModule_RMCKNOB4> knobs(doc);
  knobs.ClickAssign(1);
  knobs.panel->RefreshTick(0);
  kd::test::SaveToGallery(*knobs.panel, "remote_knob4");
  Remote<TModule_RMCSWITCH1> switch1(doc);
  kd::test::SaveToGallery(*switch1.panel, "remote_switch1");
  Remote<TModule_RMCSWITCH4> switches(doc);
  switches.ClickAssign(3);
  switches.panel->RefreshTick(0);
  kd::test::SaveToGallery(*switches.panel, "remote_switch4");
  Remote<TModule_RBCLFO> lfo(doc);
  lfo.ClickAssign(0);
  lfo.panel->RefreshTick(0);
  kd::test::SaveToGallery(*lfo.panel, "remote_lfo");
  Remote<TModule_RMCFADER2> faders(doc);
  faders.panel->AssignColumn(0);
  faders.Tick();
  kd::test::SaveToGallery(*faders.panel, "remote_fader2");
  Remote<TModule_RMCLCD1> display(doc);
  kd::test::SaveToGallery(*display.panel, "remote_display_unassigned");
  display.ClickAssign(0);
  display.Tick();
  kd::test::SaveToGallery(*display.panel, "remote_display");
  Remote<TModule_RMCPRESETS1> presets(doc);
  doc.choice = doc.driven->presets.get();
  presets.ClickAssign(0);
  presets.Tick();
  kd::test::SaveToGallery(*presets.panel, "remote_presets");
  Remote<TModule_RMCXYPAD1> pad1(doc);
  pad1.ClickAssign(1);
  pad1.Tick();
  kd::test::SaveToGallery(*pad1.panel, "remote_xypad1");
  Remote<TModule_RMCXYPAD2> pad2(doc);
  kd::test::SaveToGallery(*pad2.panel, "remote_xypad2");
}

}  // namespace
