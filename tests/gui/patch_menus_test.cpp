// The patch bay's menus in the main window: the new-module menus built from the catalogues (folders, numbered
// plug-in groups, hidden entries, the masters' spacer), the same-master question, the view options, the
// popups and the renaming of selected modules.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/dialogs/execution_order_dialog.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/modules_tree.h"
#include "gui/main/patch_menus.h"
#include "gui/patchbay/patch_bay.h"
#include "modules/masters/master.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"
#include "support/gui/patchbay_rig.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

namespace cfg = kd::config;

// A menu as text: "caption" for a leaf, "caption/" for a sub-menu followed by its items indented, "-" for a
// line.
void Outline(const QMenu& menu, std::vector<std::string>& lines, const std::string& indent = {}) {
  // Captions are taken as Qt stores them, so an ampersand escaped against becoming a shortcut mark
  // appears doubled in the outline.
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      lines.push_back(indent + "-");
    } else if (action->menu()) {
      lines.push_back(indent + action->text().toStdString() + "/");
      Outline(*action->menu(), lines, indent + "  ");
    } else {
      lines.push_back(indent + action->text().toStdString());
    }
  }
}
std::vector<std::string> Outline(const QMenu& menu) {
  std::vector<std::string> lines;
  Outline(menu, lines);
  return lines;
}

// Only path and name vary between entries; the class id follows from the name, so "A" becomes
// "VST_A".
PLUGLIST_ELEM Plugin(const std::string& path, const std::string& name) {
  return {CATALOGUE_PLUGIN, path, name, "VST_" + name, 1, 0};
}

// Members are built in the order they are declared and destroyed in reverse. The settings
// therefore hold before the window and the core are made, and return to their old values only
// after both have gone.
class PatchMenusTest : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    window.SetCore(&core);
    window.PreCreateDialogs();
  }
  void TearDown() override {
    // The dialogs go first, while the window still has its core. The core is declared after the
    // window and dies before it, so the window must let go of the pointer here.
    window.ReleaseDialogs();
    window.SetCore(nullptr);
  }
  QMenu& Menu(const char* item) { return *window.Items().Submenu(item); }

  QApplication& application{TestApplication()};
  ScopedSetting<cfg::Kind::Bool> vst_support{cfg::CORE_VSTSupport, true};
  ScopedSetting<cfg::Kind::UInt> wrapper{cfg::GUI_DefaultWrapperInternal, 0u};
  // Several tests close a document they have changed; a save question there would wait for an
  // answer that no test gives.
  ScopedSetting<cfg::Kind::Bool> no_questions{cfg::GUI_DisableSaveConfirmations, true};
  CoreCallback core_callback;
  MasterCallback master{core_callback};
  TZNGUI_MainMenu window{master, core_callback};
  TZarnow core{master, core_callback};
};

TEST_F(PatchMenusTest, PluginMenusFileFoldersAndNumberGroupsOfLargeFolders) {
  ScopedSetting effects(cfg::VST_FXpath, std::string("/vst"));
  ScopedSetting instruments(cfg::VST_INSTpath, std::string());
  ScopedSetting grouped(cfg::VST_GroupModuleListings, true);
  // Two entries per group: "Small" holds exactly two and stays flat, while "Big" holds three and
  // splits into "1/" with C and D and "2/" with the third.
  ScopedSetting size(cfg::VST_ListingGroupsSize, 2u);
  core.vst_effects.Clear();
  core.vst_effects.Add(Plugin("/vst/Small/a.so", "A"));
  core.vst_effects.Add(Plugin("/vst/Small/b.so", "B"));
  core.vst_effects.Add(Plugin("/vst/Big/c.so", "C"));
  // The hidden entry stands between two entries of "Big" to show that it is left out and takes no
  // place in the numbering: C and D still share the first group.
  core.vst_effects.Add(Plugin("#HIDDEN#", "Hidden"));
  core.vst_effects.Add(Plugin("/vst/Big/d.so", "D"));
  core.vst_effects.Add(Plugin("/vst/big/e.so", "Rock & Roll"));
  core.vst_effects.Add(Plugin("/vst/top.so", "Top"));
  // A base folder that ends in a separator drops no letter; a folder beside it that shares its prefix is
  // not inside it.
  core.vst_effects.Add(Plugin("/vstextra/y.so", "Beside"));

  // "/vst/Big" and "/vst/big" become one folder under the spelling met first. A plug-in directly
  // in the base folder, or outside it, is listed at the top level.
  const std::vector<std::string> expected = {
      "Small/", "  A", "  B", "Big/", "  1/", "    C", "    D", "  2/", "    Rock && Roll", "Top", "Beside"};
  for (const char* base : {"/vst", "/vst/"}) {
    // This overrides the outer setting for one pass only; after the loop the base folder is "/vst"
    // again for the rebuild that follows.
    ScopedSetting folder(cfg::VST_FXpath, std::string(base));
    window.Menus().BuildNewModuleMenu(Menu("mit_PATCH_NEW_VST"), CATEGORY_PROCESSOR, CATALOGUE_PLUGIN);
    EXPECT_EQ(Outline(Menu("mit_PATCH_NEW_VST")), expected) << base;
  }
  // Built again, the same; without grouping the big folder lists its three directly.
  window.Menus().BuildPluginMenus();
  // Building again must replace the old items; if it appended to them, the outline would hold
  // every line twice. The popup's menu is refreshed by the same call.
  EXPECT_EQ(Outline(Menu("mit_PATCH_NEW_VST")), expected);
  EXPECT_EQ(Outline(*window.Menus().PopupItem("mit_PB_NEW_VST").menu()), expected);
  {
    // Grouping is off only inside this block, so the setting made at the top of the test applies
    // again when the tree is built.
    ScopedSetting flat(cfg::VST_GroupModuleListings, false);
    window.Menus().BuildNewModuleMenu(Menu("mit_PATCH_NEW_VST"), CATEGORY_PROCESSOR, CATALOGUE_PLUGIN);
    EXPECT_THAT(Outline(Menu("mit_PATCH_NEW_VST")),
                testing::ElementsAre("Small/", "  A", "  B", "Big/", "  C", "  D", "  Rock && Roll", "Top",
                                     "Beside"));
  }
  // The tree keeps "Big" and "big" apart and never groups.
  window.ModulesTreePanel()->BuildPluginBranches();
  QTreeWidget& tree = *window.ModulesTreePanel()->list_LUM;
  QTreeWidgetItem* branch = nullptr;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) {
    // The branch is looked up by its caption, so the test does not depend on where it stands among
    // the top-level items.
    if (tree.topLevelItem(i)->text(0) == "VST effects") branch = tree.topLevelItem(i);
  }
  ASSERT_NE(branch, nullptr);
  std::vector<std::string> children;
  for (int i = 0; i < branch->childCount(); ++i) children.push_back(branch->child(i)->text(0).toStdString());
  EXPECT_THAT(children, testing::ElementsAre("Small", "Big", "big", "Top", "Beside"));

  // An empty catalogue gives an empty, disabled menu.
  core.vst_effects.Clear();
  window.Menus().BuildPluginMenus();
  EXPECT_TRUE(Menu("mit_PATCH_NEW_VST").actions().isEmpty());
  EXPECT_FALSE(Menu("mit_PATCH_NEW_VST").menuAction()->isEnabled());
}

TEST_F(PatchMenusTest, BuiltInMenusShowCategoryFoldersAndTheMastersSpacer) {
  // The category paths keep a slash inside a folder's name.
  std::vector<std::string> sources = Outline(Menu("mit_PATCH_NEW_INST"));
  ASSERT_FALSE(sources.empty());
  EXPECT_THAT(sources, testing::Contains(testing::EndsWith("/")));
  const std::vector<std::string> masters = Outline(Menu("mit_PATCH_NEW_MASTER"));
  EXPECT_EQ(std::count(masters.begin(), masters.end(), "-"), 1) << "one spacer between the two families";
  // The spacer's own line is counted too: for a catalogue of 8 entries the menu would have 7 other
  // lines and the spacer.
  EXPECT_EQ(masters.size(), core.masters.Count());
  for (const PLUGLIST_ELEM& entry : core.sources) {
    // A hidden entry may not appear at any depth. The outline flattens the folders into lines, so
    // one search through them covers the sub-menus as well.
    if (entry.path == "#HIDDEN#") {
      EXPECT_THAT(sources, testing::Not(testing::Contains(testing::HasSubstr(entry.pname))));
    }
  }
}

TEST_F(PatchMenusTest, ChoosingTheMasterInUseAsksFirst) {
  window.NewDocument();
  TMaster* first = master(MCB_CREATE_MASTER, "MASTMUSE", false);
  ASSERT_NE(first, nullptr);
  // Triggering this item blocks in the question's own event loop, so the answers below are typed
  // by steps that run while the dialog is open.
  QAction* same = MasterMenuItem(Menu("mit_PATCH_NEW_MASTER"), core, "MASTMUSE");
  ASSERT_NE(same, nullptr);
  // Return takes the default answer, No: nothing changes.
  RunWhileModal([&] { same->trigger(); }, {[] { TypeKey(Qt::Key_Return); }});
  EXPECT_EQ(core.Document()->master, first);
  // Y confirms the change. The new master comes from the same menu item as before, so only its
  // address tells it from the first one.
  RunWhileModal([&] { same->trigger(); }, {[] { TypeKey(Qt::Key_Y, QStringLiteral("y")); }});
  EXPECT_NE(core.Document()->master, nullptr);
  EXPECT_NE(core.Document()->master, first);
  window.CloseDocument();
}

TEST_F(PatchMenusTest, ViewOptionsStoreTheirSettings) {
  const std::pair<const char*, cfg::Key<cfg::Kind::Bool>> options[] = {
      {"mit_PATCH_SHOW_GRID", cfg::GUI_PatcherShowGrid},
      {"mit_PATCH_SHOW_LATENCIES", cfg::GUI_PatcherShowLatencies},
      {"mit_PATCH_SHOW_NAMES", cfg::GUI_PatcherShowModuleNames},
      {"mit_PATCH_SHOW_TREE", cfg::GUI_PatcherShowModulesTree},
      {"mit_PATCH_SHOW_ZONES", cfg::GUI_PatcherShowZones},
      {"mit_PATCH_SHRINK", cfg::GUI_PatcherAutoShrink},
      {"mit_PATCH_ANIMATIONS", cfg::GUI_PatcherAnimations},
      {"mit_PATCH_INVERTED", cfg::GUI_PatcherInvertedMouseZoom},
      {"mit_PATCH_CENTRIC", cfg::GUI_PatcherMouseCentricZoom},
      {"mit_PATCH_MAGNETIC", cfg::GUI_PatcherMagneticLinking},
  };
  window.NewDocument();
  for (const auto& [item, key] : options) {
    // The current value is kept and put back at the end of each pass, whatever the two triggers
    // did to it.
    ScopedSetting keep(key, Config().Get(key));
    QAction& action = window.Items()[item];
    // A disabled action ignores trigger(), and the checks below would then fail without showing
    // why.
    ASSERT_TRUE(action.isEnabled()) << item;
    EXPECT_EQ(action.isChecked(), Config().Get(key)) << item;
    const bool before = Config().Get(key);
    // Two triggers test both directions from whatever value the setting starts with: false becomes
    // true and then false again.
    action.trigger();
    EXPECT_EQ(Config().Get(key), !before) << item;
    action.trigger();
    EXPECT_EQ(Config().Get(key), before) << item;
  }
  // The tree item shows and hides the tree.
  QAction& tree = window.Items()["mit_PATCH_SHOW_TREE"];
  // Setting and check mark are both brought to true first, so that the first trigger is the one
  // that hides the tree. setChecked() does not emit triggered, so it does not count as a click.
  ScopedSetting keep(cfg::GUI_PatcherShowModulesTree, true);
  tree.setChecked(true);
  tree.trigger();
  // isHidden() reads the panel's own state. isVisible() would also depend on the window, which
  // this test does not show.
  EXPECT_TRUE(window.ModulesTreePanel()->isHidden());
  tree.trigger();
  EXPECT_FALSE(window.ModulesTreePanel()->isHidden());
  // The patch modes: a report of the clock view checks both clock items.
  window.Menus().UpdatePatchViewChecks(VIEW_CLOCK);
  EXPECT_TRUE(window.Items()["mit_PATCH_MODE_CLOCK"].isChecked());
  EXPECT_TRUE(window.Menus().PopupItem("mit_PB_MODE_CLOCK").isChecked());
  EXPECT_FALSE(window.Items()["mit_PATCH_MODE_AUDIO"].isChecked());
  window.CloseDocument();
}

TEST_F(PatchMenusTest, PopupsOfferTheirItemsAsTheRequestSays) {
  window.NewDocument();
  PATCH_POPUP_REQUEST request{PatchPopup::Module, {}, nullptr, nullptr, false, false};
  // Preparing a popup fills in its items and returns the menu without running it, so the test can
  // read it with no modal loop.
  QMenu& module = window.Menus().PreparePopup(request);
  std::vector<std::string> items;
  for (const QAction* action : module.actions()) {
    // Separators are skipped; the test fixes the captions and their order but not the grouping.
    if (!action->isSeparator()) items.push_back(action->text().toStdString());
  }
  EXPECT_THAT(items, testing::ElementsAre("&Dispatch GUI...", "Select &GUI wrapper...", "Re&name...", "&Copy",
                                          "Cu&t", "&Swap", "D&isconnect", "&Delete"));
  EXPECT_EQ(module.defaultAction()->text(), "&Dispatch GUI...");
  EXPECT_FALSE(window.Menus().PopupItem("mit_PB_OBJECT_SWAP").isEnabled());
  // The popup's items persist between calls and take their state from the latest request, so
  // changing this one flag and preparing again is enough to enable Swap.
  request.swap_enabled = true;
  window.Menus().PreparePopup(request);
  EXPECT_TRUE(window.Menus().PopupItem("mit_PB_OBJECT_SWAP").isEnabled());

  // The background popup is prepared from a whole new request, so the swap flag set above is gone.
  request = {PatchPopup::Background, {}, nullptr, nullptr, true, false};
  window.Menus().PreparePopup(request);
  EXPECT_TRUE(window.Menus().PopupItem("mit_PB_PASTE").isEnabled());
  EXPECT_EQ(window.Menus().PopupItem("mit_PB_PASTE").text(), "&Paste");
  EXPECT_FALSE(window.Menus().PopupItem("mit_PB_UNLOCK").isVisible());
  EXPECT_TRUE(window.Menus().PopupItem("mit_PB_NEW_FX").isVisible());
  // The popup's new-module menus list what the Patch menu's list.
  EXPECT_EQ(Outline(*window.Menus().PopupItem("mit_PB_NEW_FX").menu()), Outline(Menu("mit_PATCH_NEW_FX")));
  window.CloseDocument();
}

TEST_F(PatchMenusTest, RenamingSeveralModulesNumbersThemInOneUndoStep) {
  window.NewDocument();
  ASSERT_NE(master(MCB_CREATE_MASTER, "MASTMUSE", false), nullptr);
  std::vector<TModule*> modules;
  for (int i = 0; i < 3; ++i) {
    const PLUGLIST_ELEM* entry = core.processors.FindByClassName("AMPINVERT");
    ASSERT_NE(entry, nullptr);
    modules.push_back(master(MCB_CREATE_MODULE, CATALOGUE_INTERNAL, *entry));
    ASSERT_NE(modules.back(), nullptr);
  }
  TZNGUI_PatchBayGL& bay = window.PatchBay();
  // The count is taken after the master and the modules exist, so that only the renaming can
  // change it from here on.
  const size_t steps = core.Document()->history.Size();
  // Cancelled, empty or unchanged: nothing happens. Select all, as after a click on the empty bay.
  bay.ClearSelection(true, true);
  bay.SelectAll();
  RunWhileModal([&] { window.Menus().RenameSelection(); }, {[] { TypeKey(Qt::Key_Escape); }});
  EXPECT_EQ(core.Document()->history.Size(), steps);

  RunWhileModal([&] { window.Menus().RenameSelection(); }, {[] {
                  TypeText(QStringLiteral("Delay"));
                  TypeKey(Qt::Key_Return);
                }});
  std::vector<std::string> names;
  for (const TModule* module : modules) names.push_back(module->identity.name);
  // The first module takes the typed name bare and the later ones are numbered from 2, in the
  // order in which they were created.
  EXPECT_THAT(names, testing::ElementsAre("Delay", "Delay (2)", "Delay (3)"));
  // Three names change but the history grows by one, so the single undo below has to bring all
  // three old names back.
  EXPECT_EQ(core.Document()->history.Size(), steps + 1);
  window.Items()["mit_EDIT_UNDO"].trigger();
  // Searching backwards from position 0 can match only at the very start: the result is 0 for a
  // name that begins with "Delay" and npos for any other.
  for (const TModule* module : modules) EXPECT_NE(module->identity.name.rfind("Delay", 0), 0u);
  window.CloseDocument();
}

TEST_F(PatchMenusTest, AScanLeavesTheGuiAsItFoundItAndItsCountWrapsAroundTheBar) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "patch_menus_scan";
  std::filesystem::create_directories(folder);
  ScopedSetting effects(cfg::VST_FXpath, folder.string());
  ScopedSetting instruments(cfg::VST_INSTpath, folder.string());
  QProgressBar* bar = window.findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  // Starting from both states shows that the scan restores the one it found; a scan that simply
  // enabled the GUI at its end would fail the first pass.
  for (const bool enabled : {false, true}) {
    window.EnableGUI(enabled);
    window.ScanVSTPlugins(false);
    EXPECT_EQ(window.GUIEnabled(), enabled);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->value(), 0);
  }
  EXPECT_TRUE(Menu("mit_PATCH_NEW_VST").actions().isEmpty()) << "an empty folder lists nothing";
  // Counts past 100 start again from the left, so 250 shows 50. A count of exactly 100 shows a
  // full bar, where a plain remainder would give 0.
  window.SetProgress(250);
  EXPECT_EQ(bar->value(), 50);
  window.SetProgress(100);
  EXPECT_EQ(bar->value(), 100);
  window.HideProgress();
  std::filesystem::remove_all(folder);
}

// Records the value that a progress bar shows each time it paints.
class PaintedValues final : public QObject {
 public:
  // The filter sees an event before the bar does. Qt drops a filter object from the bar when it is
  // destroyed, so this recorder may go before the bar.
  explicit PaintedValues(QProgressBar& bar) : bar_(bar) { bar.installEventFilter(this); }
  std::vector<int> values;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The value is read as the paint arrives, so a value set and replaced between two paints is
    // not recorded, and one painted twice appears twice.
    if (event->type() == QEvent::Paint) values.push_back(bar_.value());
    // Returning false passes the event on; true would swallow it and the bar would no longer draw
    // itself.
    return false;
  }

 private:
  QProgressBar& bar_;
};

TEST_F(PatchMenusTest, TheBarShowsTheScansProgressWhileItRuns) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "patch_menus_progress";
  // Files left by an interrupted run must go first, because copy_file throws when its target
  // already exists.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Four plug-ins make each one a quarter of the scan, hence the 25, 50 and 75 expected below.
  // Other values and repeats are allowed, and their order is not checked.
  for (const char* form : {"recorder", "chunks", "latency", "instrument"})
    std::filesystem::copy_file(TestPluginPath(form), folder / (std::string(form) + ".so"));
  ScopedSetting effects(cfg::VST_FXpath, folder.string());
  ScopedSetting instruments(cfg::VST_INSTpath, folder.string());
  ScopedSetting again(cfg::VST_ClearWhiteList, true);
  window.resize(900, 600);
  // A widget that is not on screen gets no paint events, so the window has to be shown before the
  // recorder can see anything.
  ASSERT_TRUE(kd::test::ShowSettled(window));
  QProgressBar* bar = window.findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  PaintedValues painted(*bar);
  window.ScanVSTPlugins(false);
  // The scan holds the GUI thread: what the bar showed meanwhile it painted at once.
  EXPECT_THAT(painted.values, testing::IsSupersetOf({25, 50, 75})) << testing::PrintToString(painted.values);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(Menu("mit_PATCH_NEW_VST").actions().isEmpty());
  window.hide();
  std::filesystem::remove_all(folder);
}

// Two noises feed the master; the second, raised in the execution-order dialog, runs first once the dialog
// has gone, even after Escape: the engine was restarted and the patch built again from the weights.
TEST_F(PatchMenusTest, AWeightChangedInTheExecutionOrderRestartsThePatch) {
  const FirstAudioDevices devices;
  window.NewDocument();
  TMaster* mixer = master(MCB_CREATE_MASTER, "MASTMUSE", false);
  ASSERT_NE(mixer, nullptr);
  std::vector<TModule*> noises;
  // Each noise feeds a different input of the master and neither feeds the other, so no link
  // decides which of the two runs first.
  for (uint32_t output = 0; output < 2; ++output) {
    const PLUGLIST_ELEM* entry = core.sources.FindByClassName("WHITENOISE1");
    ASSERT_NE(entry, nullptr);
    noises.push_back(master(MCB_CREATE_MODULE, CATALOGUE_INTERNAL, *entry));
    ASSERT_NE(noises.back(), nullptr);
    auto link = std::make_unique<PATCH_LINK>();
    link->srcUid = 0;  // the receiving master output
    link->srcPin = output;
    link->destUid = noises.back()->identity.uniqueId;
    link->destPin = 0;
    ASSERT_NE(master(MCB_CREATE_LINK, std::move(link), true), nullptr);
  }
  // Reads the master's current steps at each call and keeps only the two noises, so other steps in
  // the list do not disturb the comparison.
  const auto order = [&] {
    std::vector<const TModule*> modules;
    for (const EXEC_NODE* step : mixer->ExecutionSteps()) {
      if (step->module == noises[0] || step->module == noises[1]) modules.push_back(step->module);
    }
    return modules;
  };
  // There may be no engine object yet, so the pointer is tested before it is asked.
  const auto running = [&] { return core.Engine() && core.Engine()->IsRunning(); };
  window.Items()["mit_ENABLE_POWER"].trigger();
  // The wait processes events and ends as soon as the engine runs; five seconds is only the limit.
  // The order is read after it, when the patch is in use.
  ASSERT_TRUE(QTest::qWaitFor(running, 5000));
  ASSERT_THAT(order(), testing::ElementsAre(noises[0], noises[1]));

  // Opening the dialog blocks until it closes. The first step raises the weight, and the second
  // then presses Escape.
  RunWhileModal([&] { window.Items()["mit_PATCH_EXEC_ORDER"].trigger(); },
                {[&] {
                   auto* dialog = dynamic_cast<TZNGUI_PatchOrderDlg*>(ActiveModal());
                   // A failed ASSERT in here leaves only this step and not the test, so the Escape
                   // step remains to close the dialog.
                   ASSERT_NE(dialog, nullptr);
                   QTreeWidgetItem* ring = dialog->RingNode(5);  // generators and instruments
                   ASSERT_NE(ring, nullptr);
                   ASSERT_EQ(ring->childCount(), 2);
                   // The second row is the second noise, since with equal weights the two stand in
                   // the order they were created.
                   dialog->tree->setCurrentItem(ring->child(1));
                   dialog->btn_INCREASE->click();
                 },
                 [] { TypeKey(Qt::Key_Escape); }});
  // The click counts at once: the weight stays at 1 although the dialog was left with Escape, and
  // the heavier module now comes first.
  EXPECT_EQ(noises[1]->identity.executionWeight, 1u);
  EXPECT_THAT(order(), testing::ElementsAre(noises[1], noises[0]));
  // The restart may still be under way when the dialog has gone, so the test waits for the engine
  // again before the same item switches it off.
  EXPECT_TRUE(QTest::qWaitFor(running, 5000));
  window.Items()["mit_ENABLE_POWER"].trigger();
  window.CloseDocument();
}

// A picker that a module or panel asks for runs inside the window's modal interaction, like every other
// modal question: the GUI is off, and posted messages wait, until it is answered.
TEST_F(PatchMenusTest, PickersAskedForThroughTheCoreRunInTheModalInteraction) {
  window.NewDocument();
  ASSERT_TRUE(window.GUIEnabled());
  // The requests are stored as functions because each one blocks until its picker is answered; the
  // loop must have its timer ready before it makes the call.
  const std::vector<std::pair<const char*, std::function<void()>>> requests = {
      {"presets port", [&] { core_callback(CCB_PICK_PRESETS_PORT); }},
      {"any port", [&] { core_callback(CCB_PICK_PORT, 0xC6u, 0xC6u); }},
      {"own port", [&] { core_callback(CCB_PICK_OWN_PORT, static_cast<TModule*>(nullptr)); }},
      {"clock", [&] { core_callback(CCB_PICK_CLOCK); }},
  };
  for (const auto& [what, request] : requests) {
    SCOPED_TRACE(what);
    bool picker = false;
    // Both flags start at the value that fails, so a picker that never appears cannot pass
    // unnoticed.
    bool gui_during = true;
    // The checks run inside the picker's own loop, once it shows.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* dialog = dynamic_cast<TZNGUI_ModListDlg*>(QApplication::activeModalWidget());
      // Until the picker is the active modal widget the cast gives null, and the timer simply
      // tries again 10 ms later.
      if (!dialog) return;
      // Stopping the timer first keeps it from firing again while the picker closes. Rejecting
      // then ends the picker's loop, and the blocked request returns.
      timer.stop();
      picker = true;
      gui_during = window.GUIEnabled();
      dialog->reject();
    });
    timer.start(10);
    request();
    EXPECT_TRUE(picker);
    EXPECT_FALSE(gui_during);
    EXPECT_TRUE(window.GUIEnabled());
  }
  window.CloseDocument();
}

TEST_F(PatchMenusTest, RecentFilesAreNumberedAndKeepTheirAmpersands) {
  Config().AddRecentFile("/shows/rock&roll.kdl");
  window.BuildRecentFilesMenu();
  QMenu& recent = Menu("mit_FILE_RECENT");
  ASSERT_FALSE(recent.actions().isEmpty());
  // The newest file stands first and numbering starts at 0. The ampersand is doubled because Qt
  // would otherwise take it as a shortcut mark and not show it.
  EXPECT_EQ(recent.actions().front()->text(), "0) /shows/rock&&roll.kdl");
  EXPECT_TRUE(window.Items()["mit_FILE_RECENT"].isEnabled());
}

}  // namespace
}  // namespace kd::test
