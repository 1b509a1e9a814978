// The modules tree: its search with one cache file a prefix, the matching that keeps folders whole, the
// Delete key while the search field has the focus, and a patch built from nothing with the mouse through the
// bay's popup, the tree and a drop on the bay, then saved and opened again.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/master_requests.h"
#include "base/xml_gate.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/modules_tree.h"
#include "gui/main/patch_menus.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/widgets/knob.h"
#include "modules/masters/master.h"
#include "modules/masters/multichannel_masters.h"
#include "support/gui/application.h"
#include "support/gui/cut_texts.h"
#include "support/gui/gallery.h"
#include "support/gui/patchbay_rig.h"
#include "support/gui/widget_rig.h"

namespace kd::test {
namespace {

namespace cfg = kd::config;

// The tree as text, one line a node, indented by depth, collapsed nodes' children included.
void Outline(const QTreeWidgetItem* node, int depth, std::vector<std::string>& lines) {
  lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + node->text(0).toStdString());
  for (int i = 0; i < node->childCount(); ++i) Outline(node->child(i), depth + 1, lines);
}
std::vector<std::string> Outline(const QTreeWidget& tree) {
  std::vector<std::string> lines;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) Outline(tree.topLevelItem(i), 0, lines);
  return lines;
}

QTreeWidgetItem* Find(const QTreeWidget& tree, const QString& text) {
  const QList<QTreeWidgetItem*> found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

void Click(QWidget& widget, Qt::MouseButton button, QPoint at) {
  QTest::mouseClick(&widget, button, {}, at);
  QApplication::processEvents();
}

// Waits for a condition, the events running meanwhile.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) QTest::qWait(10);
  return condition();
}

class ModulesTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(application);
    core.vst_effects.Clear();
    core.vst_effects.Add({CATALOGUE_PLUGIN, "/vst/Dyn/comp.so", "Compressor", "VST_COMP", 1, 0});
    core.vst_instruments.Clear();
    core.vst_instruments.Add({CATALOGUE_PLUGIN, "/vst/organ.so", "Organ", "VST_ORGAN", 2, 0});
    window.SetCore(&core);
    window.PreCreateDialogs();
    tree = window.ModulesTreePanel();
  }
  void TearDown() override {
    window.CloseDocument();
    window.ReleaseDialogs();
    window.SetCore(nullptr);
  }

  QApplication& application{TestApplication()};
  ScopedSetting<cfg::Kind::Bool> vst_support{cfg::CORE_VSTSupport, true};
  ScopedSetting<cfg::Kind::Bool> no_scan{cfg::VST_AutoScanPlugins, false};
  ScopedSetting<cfg::Kind::String> effects{cfg::VST_FXpath, std::string("/vst")};
  ScopedSetting<cfg::Kind::UInt> wrapper{cfg::GUI_DefaultWrapperInternal, 0u};
  ScopedSetting<cfg::Kind::Bool> no_questions{cfg::GUI_DisableSaveConfirmations, true};
  ScopedSetting<cfg::Kind::Bool> shown{cfg::GUI_PatcherShowModulesTree, true};
  ScopedSetting<cfg::Kind::Bool> animations{cfg::GUI_PatcherAnimations, false};
  CoreCallback core_callback;
  MasterCallback master{core_callback};
  TZNGUI_MainMenu window{master, core_callback};
  TZarnow core{master, core_callback};
  ModulesTree* tree = nullptr;
};

TEST_F(ModulesTreeTest, SearchKeepsMatchingFoldersWholeAndRestoresPrefixesFromItsCache) {
  QTreeWidget& list = *tree->list_LUM;
  const std::vector<std::string> whole = Outline(list);
  ASSERT_THAT(whole, testing::Contains("VST effects"));
  ASSERT_THAT(whole, testing::Contains("VST instruments"));
  for (uint32_t k = 0; k < 3; ++k) std::filesystem::remove(ModulesTree::CacheFile(k));

  // Upper case arrives lower-cased; each typed letter caches the tree it filters.
  QTest::keyClicks(tree->ed_LUM_SEARCH, QStringLiteral("VsT"));
  EXPECT_EQ(tree->ed_LUM_SEARCH->text(), "vst");
  for (uint32_t k = 0; k < 3; ++k) EXPECT_TRUE(std::filesystem::exists(ModulesTree::CacheFile(k))) << k;
  EXPECT_THAT(Outline(list),
              testing::ElementsAre("VST instruments", "  Organ", "VST effects", "  Dyn", "    Compressor"))
      << "the branches match, so they stay whole";

  // A name matches anywhere inside, and only what leads to it stays.
  tree->ed_LUM_SEARCH->clear();
  EXPECT_EQ(Outline(list), whole) << "clearing restores the tree as first cached";
  QTest::keyClicks(tree->ed_LUM_SEARCH, QStringLiteral("press"));
  EXPECT_THAT(Outline(list), testing::ElementsAre("VST effects", "  Dyn", "    Compressor"));
  const std::vector<std::string> after_pres = [&] {
    QTest::keyClick(tree->ed_LUM_SEARCH, Qt::Key_Backspace);
    return Outline(list);
  }();
  EXPECT_THAT(after_pres, testing::IsSupersetOf({"VST effects", "    Compressor", "    Presence Meter"}))
      << "the tree cached before the fifth letter";
  EXPECT_EQ(tree->SearchDepth(), 4u);
  // Changing the second letter goes back to the cache of one letter and filters forward from there.
  tree->ed_LUM_SEARCH->setText(QStringLiteral("prgan"));
  EXPECT_TRUE(Outline(list).empty());
  tree->ed_LUM_SEARCH->setText(QStringLiteral("organ"));
  EXPECT_THAT(Outline(list), testing::ElementsAre("VST instruments", "  Organ"));
  tree->ed_LUM_SEARCH->clear();
  EXPECT_EQ(Outline(list), whole);
  EXPECT_TRUE(list.topLevelItem(0)->isExpanded());
  // A leaf shows its catalogue kind's picture, also in a tree read back from a cache.
  const auto picture = [&](const char* text) {
    return Find(list, QString::fromLatin1(text))->icon(0).cacheKey();
  };
  EXPECT_EQ(picture("Compressor"), kd::picker::PictureIcon(CATALOGUE_PLUGIN).cacheKey());
  EXPECT_EQ(picture("Organ"), kd::picker::PictureIcon(CATALOGUE_PLUGIN).cacheKey());
  EXPECT_EQ(picture("White Noise WNG1"), kd::picker::PictureIcon(CATALOGUE_INTERNAL).cacheKey());
  EXPECT_EQ(picture("Stereo Multipurpose Master Module"),
            kd::picker::PictureIcon(CATALOGUE_MASTER).cacheKey());
}

// The plug-in branches come with the tree only while VST support is on and the plug-ins are not scanned at
// every start (a scan builds them itself).
TEST_F(ModulesTreeTest, ThePluginBranchesComeWithSupportWithoutAutomaticScanning) {
  const struct {
    bool support, scan, branches;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    ScopedSetting support(cfg::CORE_VSTSupport, c.support);
    ScopedSetting scan(cfg::VST_AutoScanPlugins, c.scan);
    tree->list_LUM->clear();
    tree->BuildModulesTree();
    std::vector<std::string> branches;
    for (int i = 0; i < tree->list_LUM->topLevelItemCount(); ++i)
      branches.push_back(tree->list_LUM->topLevelItem(i)->text(0).toStdString());
    const std::vector<std::string> internal{"KD masters", "KD controllers", "KD generators", "KD processors"};
    std::vector<std::string> expected = internal;
    if (c.branches) expected.insert(expected.end(), {"VST instruments", "VST effects"});
    EXPECT_EQ(branches, expected) << "support " << c.support << ", scan " << c.scan;
  }
}

// At the width it first has, the tree shows every master's name whole; a name cut at a narrower width the
// user chose is whole in its hint.
TEST_F(ModulesTreeTest, TheMastersNamesShowWholeAtTheFirstWidth) {
  window.resize(1200, 900);
  window.show();
  window.Items()["mit_FILE_NEW"].trigger();
  ASSERT_TRUE(WaitFor([&] { return tree->isVisible(); }));
  tree->list_LUM->expandAll();
  QApplication::processEvents();
  std::vector<std::string> cut_masters;
  for (const std::string& cut : kd::test::CutTexts(*tree))
    if (cut.find("Master Module") != std::string::npos) cut_masters.push_back(cut);
  EXPECT_THAT(cut_masters, testing::IsEmpty());
  SaveToGallery(*tree, "modules_tree");
  for (QTreeWidgetItemIterator it(tree->list_LUM); *it; ++it) EXPECT_EQ((*it)->toolTip(0), (*it)->text(0));
}

TEST_F(ModulesTreeTest, DeleteEditsTheSearchWhileItHasTheFocus) {
  window.NewDocument();
  window.show();
  QApplication::setActiveWindow(&window);
  QAction& remove = window.Items()["mit_EDIT_DELETE"];
  tree->ed_LUM_SEARCH->setFocus();
  ASSERT_TRUE(WaitFor([&] { return tree->ed_LUM_SEARCH->hasFocus(); }));
  EXPECT_TRUE(remove.shortcut().isEmpty());
  window.PatchBay().setFocus();
  ASSERT_TRUE(WaitFor([&] { return !tree->ed_LUM_SEARCH->hasFocus(); }));
  window.Items().SetEnabled("mit_EDIT_DELETE", true);
  EXPECT_EQ(remove.shortcut(), QKeySequence(Qt::Key_Delete));
}

// In patch mode the bay sees the window's keys wherever the focus is: Space held pans.
TEST_F(ModulesTreeTest, TheBaySeesTheWindowsKeysInPatchMode) {
  window.NewDocument();
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(window.Mode(), GM_PATCH);
  tree->ed_LUM_SEARCH->setFocus();
  ASSERT_TRUE(WaitFor([&] { return tree->ed_LUM_SEARCH->hasFocus(); }));
  TZNGUI_PatchBayGL& bay = window.PatchBay();
  QTest::keyPress(window.windowHandle(), Qt::Key_Space);
  EXPECT_EQ(bay.cursor().shape(), Qt::SizeAllCursor);
  QTest::keyRelease(window.windowHandle(), Qt::Key_Space);
  EXPECT_EQ(bay.cursor().shape(), Qt::ArrowCursor);
}

// The user builds a patch with the mouse: a master from the bay's popup, a generator by a double-click in
// the tree, an effect dropped on the bay, a link drawn; then saves it and opens it again.
TEST_F(ModulesTreeTest, APatchIsBuiltWithTheMouseThroughThePopupAndTheTree) {
  ScopedSetting unpowered(cfg::CORE_AutoPowerOnLoad, false);
  ScopedSetting patch_mode(cfg::GUI_AutoEditModeOnLoad, false);
  ScopedSetting no_perform(cfg::CORE_AutoPerfModeOnLoad, false);
  InstallPanelMakers();  // as the program does at start-up
  window.resize(1200, 900);
  window.show();
  QApplication::processEvents();
  window.Items()["mit_FILE_NEW"].trigger();
  ASSERT_NE(core.Document(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return tree->isVisible(); }));
  TZNGUI_PatchBayGL& bay = window.PatchBay();

  // Right-click on the empty bay: the popup, its master menu, the stereo master.
  Click(bay, Qt::RightButton, QPoint(bay.width() - 40, 40));
  QMenu& popup = window.Menus().Popup(PatchPopup::Background);
  ASSERT_TRUE(WaitFor([&] { return popup.isVisible(); }));
  SaveToGallery(popup, "patchbay_popup_background");
  QAction& masters = window.Menus().PopupItem("mit_PB_NEW_MASTER");
  Click(popup, Qt::LeftButton, popup.actionGeometry(&masters).center());
  QMenu& master_menu = *masters.menu();
  ASSERT_TRUE(WaitFor([&] { return master_menu.isVisible(); }));
  QAction* stereo = MasterMenuItem(master_menu, core, "MASTMUSE");
  ASSERT_NE(stereo, nullptr);
  Click(master_menu, Qt::LeftButton, master_menu.actionGeometry(stereo).center());
  ASSERT_TRUE(WaitFor([&] { return core.Document()->master != nullptr; }));
  ASSERT_NE(bay.MasterInputsObject(), nullptr);

  // A generator by a double-click on its leaf; a folder's double-click creates nothing.
  QTreeWidget& list = *tree->list_LUM;
  QTreeWidgetItem* folder = Find(list, QStringLiteral("KD generators"));
  ASSERT_NE(folder, nullptr);
  const size_t before = core.Document()->modules.Count();
  list.setCurrentItem(folder);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(folder).center());
  QTreeWidgetItem* noise = Find(list, QStringLiteral("White Noise WNG1"));
  ASSERT_NE(noise, nullptr);
  list.scrollToItem(noise);
  const QPoint leaf = list.visualItemRect(noise).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, leaf);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, leaf);
  // The folder's double-click came first: had it created a module, the leaf's would be the second.
  ASSERT_TRUE(WaitFor([&] { return core.Document()->modules.Count() > before; }));
  EXPECT_EQ(core.Document()->modules.Count(), before + 1);
  TModule* generator = core.Document()->modules.At(core.Document()->modules.Count() - 1).module;
  ASSERT_NE(generator, nullptr);
  EXPECT_EQ(generator->identity.name, "White Noise WNG1");

  // An effect dropped on the bay lands where it was dropped.
  // What the tree's drag of that leaf carries.
  QTreeWidgetItem* inverter = Find(list, QStringLiteral("Amplitude Inverter"));
  ASSERT_NE(inverter, nullptr);
  std::unique_ptr<QMimeData> dragged(list.model()->mimeData({list.indexFromItem(inverter)}));
  ASSERT_NE(dragged, nullptr);
  EXPECT_EQ(dragged->data(QString::fromLatin1(ModulesTree::kDragFormat)), "Amplitude Inverter");
  EXPECT_EQ(list.model()->mimeData({list.indexFromItem(folder)}), nullptr) << "a branch is not dragged";
  const QPoint drop_at(bay.width() / 2 + 120, bay.height() / 2);
  QMimeData data;
  data.setData(QString::fromLatin1(ModulesTree::kDragFormat), QByteArray("Amplitude Inverter"));
  QDragEnterEvent enter(drop_at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&bay, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QPointF world;
  ASSERT_TRUE(bay.ScreenToWorld(drop_at.x(), drop_at.y(), true, world));
  QDropEvent drop(QPointF(drop_at), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(&bay, &drop);
  ASSERT_TRUE(WaitFor([&] { return core.Document()->modules.Count() == before + 2; }));
  TModule* effect = core.Document()->modules.At(core.Document()->modules.Count() - 1).module;
  const TZNGUI_PatchObjectGL* box = bay.FindObjectOfModule(effect);
  ASSERT_NE(box, nullptr);
  // Its top-left corner 30 pixels at zoom 1 up and left of the drop.
  EXPECT_NEAR(box->X, world.x() - 30, 1.5);
  EXPECT_NEAR(box->Y, world.y() + 30, 1.5);

  // The generator's output to the master's first device output.
  bay.CentreViewOn(0, 0);
  const TZNGUI_PatchPinGL& output = *bay.FindObjectOfModule(generator)->OutputPins[0];
  const TZNGUI_PatchPinGL& speakers = *bay.MasterOutputsObject()->InputPins[0];
  const QPoint from = bay.WorldToScreen(QPointF(output.SlotX(0), output.SlotY()), true);
  const QPoint to = bay.WorldToScreen(QPointF(speakers.SlotX(0), speakers.SlotY()), true) - QPoint(0, 25);
  QTest::mousePress(&bay, Qt::LeftButton, {}, from);
  for (int i = 1; i <= 4; ++i) QTest::mouseMove(&bay, from + (to - from) * i / 4);
  QTest::mouseRelease(&bay, Qt::LeftButton, {}, to);
  ASSERT_EQ(core.Document()->links.Count(), 1u);

  // Powered on from the menu, the noise reaches the master's first output; nothing lights the master's
  // inputs, which no link uses. Without a sound server the device is the silent, clock-paced one.
  const FirstAudioDevices devices;
  window.Items()["mit_ENABLE_POWER"].trigger();
  ASSERT_TRUE(WaitFor([&] { return core.Engine() && core.Engine()->IsRunning(); }));
  auto* stereo_master = dynamic_cast<TChannelMaster*>(core.Document()->master);
  ASSERT_NE(stereo_master, nullptr);
  // The master's volume starts down; double clicks on its knob jump to the lower end, then to the upper.
  auto* panel = dynamic_cast<TMod_GUI*>(stereo_master->panel.get());
  ASSERT_NE(panel, nullptr);
  TGUI_GPot* volume = nullptr;
  for (const auto& widget : panel->Widgets()) {
    auto* knob = dynamic_cast<TGUI_GPot*>(widget.get());
    if (knob && knob->BoundPort() == &stereo_master->VolumePort(SIDE_OUTPUT, 0)) volume = knob;
  }
  ASSERT_NE(volume, nullptr);
  Mouse(*volume).FullDoubleClick(volume->rect().center());
  Mouse(*volume).FullDoubleClick(volume->rect().center());
  ASSERT_TRUE(WaitFor([&] { return stereo_master->MeterLevel(SIDE_OUTPUT, 0) > -60.0f; }))
      << stereo_master->MeterLevel(SIDE_OUTPUT, 0) << " at volume "
      << stereo_master->VolumePort(SIDE_OUTPUT, 0).Value().AsFloat();
  EXPECT_LE(stereo_master->MeterLevel(SIDE_OUTPUT, 1), -140.0f) << "nothing is linked to the second output";
  EXPECT_TRUE(window.Items()["mit_ENABLE_POWER"].isChecked());
  EXPECT_TRUE(bay.FindObjectOfModule(generator)->Active);
  EXPECT_TRUE(bay.MasterOutputsObject()->Active);
  EXPECT_FALSE(bay.MasterInputsObject()->Active);
  SaveToGallery(window, "modules_tree_patch");
  window.Items()["mit_ENABLE_POWER"].trigger();
  ASSERT_TRUE(WaitFor([&] { return !core.Engine() || !core.Engine()->IsRunning(); }));

  // Saved and opened again: the same master, modules and link.
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "modules_tree_test.kdl";
  ASSERT_TRUE(window.SaveDocumentTo(path.string()));
  // A new document's first save already holds the twelve-tone scale at 440 Hz, as a reloaded one does.
  {
    TXMLGate gate;
    ASSERT_EQ(gate.LoadFile(path), 0);
    const TiXmlElement* scale =
        TXMLGate::FirstChild(TXMLGate::FirstChild(gate.Root(), "KD-data-section"), "musical-scale");
    ASSERT_NE(scale, nullptr) << "no scale in the first save";
    for (const auto& [name, value] : {std::pair{"root", "3"}, std::pair{"notes", "12"},
                                      std::pair{"total", "128"}, std::pair{"root4", "60"}})
      EXPECT_STREQ(scale->Attribute(name), value) << name;
    EXPECT_DOUBLE_EQ(std::stod(scale->Attribute("a4")), 440.0);
    EXPECT_STREQ(TXMLGate::FirstChild(scale, "musical-mode")->Attribute("mask"), "111111111111");
    std::vector<std::string> names;
    for (const TiXmlElement* note = TXMLGate::FirstChild(TXMLGate::FirstChild(scale, "notes"), "note"); note;
         note = TXMLGate::NextSibling(note, "note"))
      names.emplace_back(note->Attribute("name"));
    ASSERT_EQ(names.size(), 128u);
    EXPECT_EQ(names[0], "C-1");
    EXPECT_EQ(names[69], "A4");
    EXPECT_EQ(names[127], "G9");
  }
  ASSERT_EQ(window.OpenFile(path.string()), 0);
  const TZN_Document& reopened = *core.Document();
  ASSERT_NE(reopened.master, nullptr);
  std::vector<std::string> names;
  uint32_t noise_uid = ZN_NONE;
  for (const auto& element : reopened.modules) {
    if (element->module == reopened.master) continue;
    names.push_back(element->module->identity.name);
    if (names.back() == "White Noise WNG1") noise_uid = element->module->identity.uniqueId;
  }
  EXPECT_THAT(names, testing::ElementsAre("White Noise WNG1", "Amplitude Inverter"));
  ASSERT_EQ(reopened.links.Count(), 1u);
  EXPECT_EQ(reopened.links.At(0).destUid, noise_uid) << "the sending output";
  EXPECT_EQ(reopened.links.At(0).srcUid, 0u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kd::test
