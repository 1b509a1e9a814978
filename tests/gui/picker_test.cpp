// The module and port picker: what it lists for each kind, what it lets be chosen, its caption, the mapping
// marks, modules with nothing listed, the global ports' root, the keys, and the embedded form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "framework/module.h"
#include "framework/module_list.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/forms/form_style.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

using namespace kd::picker;

// A module with a control port, a hidden one, a bypass port and presets.
class Picked : public TModule {
 public:
  // Fills the three allocated slots: Gain at 0, Target at 1, and the bypass port made with 2, the
  // index left free. With the presets port that makes four ports, one of them hidden.
  Picked(const kd::CoreCallback& host, std::string name) : TModule(host) {
    identity.name = std::move(name);
    CreatePresetsPort(3, 3, "ZN_TEST");
    AllocControlPorts(3);
    controlPorts[0] = TMod_CPORT::ConstructReal(host, CPT_REAL, TIMING_SAMPLE, "Gain", "", 0, 0, 1, 0, true);
    controlPorts[1] =
        TMod_CPORT::ConstructUInt(host, CPT_TARGET, TIMING_BLOCK, "Target", "", 0, 0, 9, 0, true);
    controlPorts[1]->flags |= CPF_HIDDEN;
    CreateCutPort(CPT_BYPASS, 2);
  }
};

// Three modules and one global port behind a PICKER_SOURCE. The modules are added as Reverb, Echo,
// Bare, so a sorted tree can be told from one in list order. Members are destroyed in reverse
// order of declaration: the source and the list go before the modules they point to, and the host
// goes after them.
struct Patch {
  Patch() {
    reverb = std::make_unique<Picked>(host.callback, "Reverb");
    echo = std::make_unique<Picked>(host.callback, "Echo");
    bare = std::make_unique<TModule>(host.callback);
    bare->identity.name = "Bare";
    list.AddModule(reverb.get(), MODLIST_INTERNAL, "REVERB", 0);
    list.AddModule(echo.get(), MODLIST_INTERNAL, "ECHO", 0);
    list.AddModule(bare.get(), MODLIST_INTERNAL, "BARE", 0);
    global = TMod_CPORT::ConstructReal(host.callback, CPT_REAL, TIMING_SAMPLE, "Tempo", "", 0, 0, 1, 0, true);
    source.modules = &list;
    // One index answers and the others give null, so the picker has to pass over gaps to reach
    // Tempo at 3.
    source.globalPort = [this](uint32_t index) { return index == 3 ? global.get() : nullptr; };
    // Compares addresses, not names: Reverb has a Gain too, and that one counts as unmapped.
    source.midiMapped = [this](const TMod_CPORT& port) { return &port == echo->controlPorts[0].get(); };
  }
  ~Patch() {
    // Release is called while the owning pointers still hold the modules, since members are
    // destroyed after this body. The casts give the braced list a single element type, without
    // which the loop would not compile.
    for (TModule* module :
         {static_cast<TModule*>(reverb.get()), static_cast<TModule*>(echo.get()), bare.get()})
      module->Release();
  }

  QApplication& application = kd::test::TestApplication();
  kd::test::HostRig host;
  std::unique_ptr<Picked> reverb, echo;
  std::unique_ptr<TModule> bare;
  std::unique_ptr<TMod_CPORT> global;
  TZN_ModuleList list;
  PICKER_SOURCE source;
};

// A null parent stands for the tree's top level; the text comes from column 0.
QStringList Texts(const QTreeWidgetItem* parent, const QTreeWidget& tree) {
  QStringList texts;
  const int count = parent ? parent->childCount() : tree.topLevelItemCount();
  for (int i = 0; i < count; ++i) texts << (parent ? parent->child(i) : tree.topLevelItem(i))->text(0);
  return texts;
}

TEST(Picker, ListsTheKindsAskedForSortedWithoutHiddenPortsOrEmptyModules) {
  Patch patch;
  TZNGUI_ModListDlg picker(patch.source, 0x86, 0x86);
  const QTreeWidget& tree = picker.Tree();
  // Korvanda, the root of the global ports, stands first although E sorts before K; the modules
  // below it are in order although Reverb was added before Echo.
  EXPECT_EQ(Texts(nullptr, tree), (QStringList{"Korvanda", "Echo", "Reverb"}));  // "Bare" lists nothing
  EXPECT_EQ(Texts(tree.topLevelItem(0), tree), QStringList{"Tempo"});
  const QTreeWidgetItem* echo = tree.topLevelItem(1);
  // Presets, Gain and bypass; the hidden Target would have been a fourth.
  ASSERT_EQ(echo->childCount(), 3);
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*echo->child(0)), PICTURE_PRESETS);
  EXPECT_EQ(echo->child(1)->text(0), "Gain");
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*echo->child(1)), PICTURE_CONTROL + 2);  // MIDI-mapped
  EXPECT_EQ(TZNGUI_ModListDlg::PictureOf(*echo->child(2)), PICTURE_CUT);
  EXPECT_EQ(picker.windowTitle(), "Please select an item...");

  // Here the modules themselves are the choice, so Bare stays although it has nothing to list. The
  // global root is absent because PICK_GLOBAL_PORTS is not among the listed kinds.
  TZNGUI_ModListDlg modules(patch.source, kPickModule, PICK_PRESETS_PORT);
  EXPECT_EQ(Texts(nullptr, modules.Tree()), (QStringList{"Bare", "Echo", "Reverb"}));
  EXPECT_EQ(modules.windowTitle(), "Please select a module...");
}

// Alphabetical order, as users read it: a name's letter case does not put it after every capitalised one.
TEST(Picker, SortsModulesAndGlobalPortsAlphabeticallyWhateverTheirCase) {
  Patch patch;
  // By character code 'e' (101) follows 'R' (82) and 's' (115) follows 'T' (84), so a
  // case-sensitive sort would give Bare, Reverb, echo and Tempo, swing.
  patch.echo->identity.name = "echo";
  auto swing =
      TMod_CPORT::ConstructReal(patch.host.callback, CPT_REAL, TIMING_SAMPLE, "swing", "", 0, 0, 1, 0, true);
  // Replaces the fixture's lookup with two ports and a gap at 4. Index order would put Tempo (3)
  // before swing (5), so the expected order can come from the names alone.
  patch.source.globalPort = [&](uint32_t index) {
    return index == 3 ? patch.global.get() : index == 5 ? swing.get() : nullptr;
  };
  TZNGUI_ModListDlg picker(patch.source, kPickModule, PICK_PRESETS_PORT | PICK_GLOBAL_PORTS);
  const QTreeWidget& tree = picker.Tree();
  EXPECT_EQ(Texts(nullptr, tree), (QStringList{"Korvanda", "Bare", "echo", "Reverb"}));
  EXPECT_EQ(Texts(tree.topLevelItem(0), tree), (QStringList{"swing", "Tempo"}));
}

TEST(Picker, AcceptsOnlyTheSelectableKindsAndAnswersTheirObjects) {
  Patch patch;
  // The second argument says what may be chosen, the third what is listed: control ports are shown
  // here, but the presets port is what can be taken.
  TZNGUI_ModListDlg picker(patch.source, PICK_PRESETS_PORT, 0x86);
  QTreeWidget& tree = picker.Tree();
  QTreeWidgetItem* reverb = tree.topLevelItem(2);
  tree.setCurrentItem(reverb->child(1));  // a control port
  EXPECT_FALSE(picker.OkButton().isEnabled());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(picker.Result()));
  tree.setCurrentItem(tree.topLevelItem(0));  // the global root, never
  EXPECT_FALSE(picker.OkButton().isEnabled());
  tree.setCurrentItem(reverb->child(0));
  ASSERT_TRUE(picker.OkButton().isEnabled());
  ASSERT_TRUE(std::holds_alternative<TMod_PRESETS*>(picker.Result()));
  EXPECT_EQ(std::get<TMod_PRESETS*>(picker.Result()), patch.reverb->presets.get());

  TZNGUI_ModListDlg ports(patch.source, PICK_CONTROL_PORTS, PICK_CONTROL_PORTS);
  // With control ports alone listed there is no global root and no presets row, so Echo is at row
  // 0, its Gain at child 0 and its bypass port at child 1.
  QTreeWidgetItem* echo = ports.Tree().topLevelItem(0);
  ports.Tree().setCurrentItem(echo->child(0));  // mapped ports are chosen like any other
  ASSERT_TRUE(std::holds_alternative<TMod_CPORT*>(ports.Result()));
  EXPECT_EQ(std::get<TMod_CPORT*>(ports.Result()), patch.echo->controlPorts[0].get());
  ports.Tree().setCurrentItem(echo->child(1));  // the bypass port
  EXPECT_EQ(std::get<TMod_CPORT*>(ports.Result()), patch.echo->cutPort);
}

TEST(Picker, EnterTakesOnlyAnAcceptedNodeAndEscapeCancels) {
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  Patch patch;
  TZNGUI_ModListDlg picker(patch.source, PICK_CONTROL_PORTS, PICK_CONTROL_PORTS);
  picker.show();
  // No port has been chosen yet, so Return must leave the picker open.
  QTest::keyClick(&picker, Qt::Key_Return);
  EXPECT_TRUE(picker.isVisible());
  picker.Tree().setCurrentItem(picker.Tree().topLevelItem(1)->child(0));
  QTest::keyClick(&picker, Qt::Key_Return);
  EXPECT_EQ(picker.result(), QDialog::Accepted);

  TZNGUI_ModListDlg other(patch.source, PICK_CONTROL_PORTS, PICK_CONTROL_PORTS);
  other.show();
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_EQ(other.result(), QDialog::Rejected);
  kd::test::SaveToGallery(picker, "picker_control_ports");
}

TEST(Picker, TheOwnPortQuestionListsThatModuleAloneOpenedAndAModuleOutsideTheListGetsNothing) {
  Patch patch;
  // The checks run inside the picker's own loop, once it shows; a picker left open is cancelled.
  QTimer timer;
  // Set inside the callback, so the test fails if the picker never showed and the checks below
  // never ran.
  bool checked = false;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Null until the picker is the active modal window; the next tick, 10 ms later, tries again.
    auto* picker = dynamic_cast<TZNGUI_ModListDlg*>(QApplication::activeModalWidget());
    if (!picker) return;
    timer.stop();
    checked = true;
    QTreeWidget& tree = picker->Tree();
    EXPECT_EQ(Texts(nullptr, tree), QStringList{"Echo"});
    QTreeWidgetItem* echo = tree.topLevelItem(0);
    // Ends the picker's loop before leaving: the timer is stopped by now, so PickOwnPort would
    // otherwise never return.
    if (!echo) return picker->reject();
    EXPECT_TRUE(echo->isExpanded());
    EXPECT_EQ(echo->childCount(), 2);  // Gain and the bypass port; the hidden port and presets stay out
    tree.setCurrentItem(echo->child(0));
    if (picker->OkButton().isEnabled()) picker->OkButton().click();
    if (picker->isVisible()) picker->reject();
  });
  timer.start(10);
  const PickedEntry picked = PickOwnPort(patch.source, patch.echo.get(), nullptr);
  EXPECT_TRUE(checked);
  ASSERT_TRUE(std::holds_alternative<TMod_CPORT*>(picked));
  EXPECT_EQ(std::get<TMod_CPORT*>(picked), patch.echo->controlPorts[0].get());

  Picked stranger(patch.host.callback, "Stranger");
  // The timer no longer runs, so this call has to return without opening a picker; nothing here
  // would close one.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(PickOwnPort(patch.source, &stranger, nullptr)));
  stranger.Release();
}

TEST(Picker, OneModuleOpensExpandedAndTheEmbeddedFormIsTheBareTree) {
  Patch patch;
  TZN_ModuleList one;
  one.AddModule(patch.reverb.get(), MODLIST_INTERNAL, "REVERB", 0);
  // Apart from the module list the source is empty, so the tree has to be built without a global
  // port lookup or a MIDI mapping test.
  PICKER_SOURCE source{&one, {}, {}, {}};
  QWidget window;  // owns the embedded picker
  window.resize(300, 200);
  // Allocated without a parent; EmbedInto makes the window its parent, and Qt then deletes it with
  // the window.
  auto* picker = new TZNGUI_ModListDlg(source, PICK_CONTROL_PORTS, PICK_CONTROL_PORTS);
  EXPECT_TRUE(picker->Tree().topLevelItem(0)->isExpanded());
  picker->EmbedInto(window);
  EXPECT_EQ(picker->parentWidget(), &window);
  // The window is never shown, so isVisible() would be false for these buttons in any case;
  // isHidden() tells that they were really hidden.
  EXPECT_TRUE(picker->OkButton().isHidden());
  EXPECT_TRUE(picker->CancelButton().isHidden());
}

}  // namespace
