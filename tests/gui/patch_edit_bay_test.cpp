// The patch bay's edit commands in the main window: moves and their merging, copy and cascading paste, cut,
// swap, disconnect, pin slots, channel windows, and the Edit menu that follows the selection.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QWindow>

#include "base/config.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/patch_menus.h"
#include "gui/patchbay/editing/bay_editor.h"
#include "gui/patchbay/patch_bay.h"
#include "modules/masters/master.h"
#include "support/gui/application.h"

namespace kd::test {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

// A real main window and core share one master callback. Modules and links are created through
// that callback, edits go through the window's bay and menus, and the results are read from the
// document.
class PatchEditBay : public testing::Test {
 protected:
  void SetUp() override {
    forms::ApplyProgramStyle(TestApplication());
    // Set before the window is built, so that its construction already finds the setting.
    Config().Set(config::GUI_DefaultWrapperInternal, 0u);
    window_ = std::make_unique<TZNGUI_MainMenu>(master, core_callback);
    core_ = std::make_unique<TZarnow>(master, core_callback);
    // The window must know the core before the new document is made, and the master is created
    // last because it needs a document to go into.
    window_->SetCore(core_.get());
    core_->NewDocument();
    ASSERT_NE(master(MCB_CREATE_MASTER, "MASTMUSE", false), nullptr);
  }

  TZN_Document& Document() { return *core_->Document(); }
  TZNGUI_PatchBayGL& Bay() { return window_->PatchBay(); }
  // Gives null when the catalogue has no such class or the creation fails, so the tests check the
  // result before using it.
  TModule* Add(std::string_view class_id = "AMPINVERT") {
    const PLUGLIST_ELEM* entry = core_->FindPluginByClass(CATALOGUE_INTERNAL, class_id, 0);
    return entry ? master(MCB_CREATE_MODULE, CATALOGUE_INTERNAL, *entry) : nullptr;
  }
  // The arguments read in signal order, but the link stores the feeder as its dest side and the
  // receiver as its src side. A uid of 0 stands for the master: its input as a feeder, its output
  // as a receiver.
  PATCH_LINK* Link(uint32_t feeder, uint32_t output, uint32_t receiver, uint32_t input) {
    auto link = std::make_unique<PATCH_LINK>();
    *link = PATCH_LINK{receiver, feeder, input, output, 0};
    return master(MCB_CREATE_LINK, std::move(link), true);
  }
  static uint32_t Uid(const TModule* module) { return module->identity.uniqueId; }
  // The module must have a box in the bay, because the found pointer is dereferenced at once.
  TZNGUI_PatchObjectGL& BoxOf(const TModule* module) { return *Bay().FindObjectOfModule(module); }
  // Replaces the selection and notifies once at the end, which is what lets the menu and the
  // status text follow it.
  void Select(std::initializer_list<const TModule*> modules) {
    Bay().ClearSelection(true, false);
    for (const TModule* module : modules) Bay().AddToSelection(&BoxOf(module));
    Bay().NotifySelection();
  }
  // The links as "feeder:output>receiver:input".
  std::vector<std::string> Links() {
    std::vector<std::string> texts;
    for (const auto& link : Document().links) {
      texts.push_back(std::to_string(link->destUid) + ":" + std::to_string(link->destPin) + ">" +
                      std::to_string(link->srcUid) + ":" + std::to_string(link->srcPin));
    }
    return texts;
  }
  // Writes an expected link in the same form as Links(). A null module becomes uid 0, the master,
  // so L(a, 0, nullptr, 0) is a's output 0 into the master's first input.
  static std::string L(const TModule* feeder, uint32_t output, const TModule* receiver, uint32_t input) {
    const auto uid = [](const TModule* m) { return m ? m->identity.uniqueId : 0u; };
    return std::to_string(uid(feeder)) + ":" + std::to_string(output) + ">" + std::to_string(uid(receiver)) +
           ":" + std::to_string(input);
  }
  QPointF Position(const TModule* module) { return {BoxOf(module).X, BoxOf(module).Y}; }
  // Read from the menu item rather than the history, so it also checks that the window renamed the
  // item after the edit.
  std::string UndoText() { return window_->Items()["mit_EDIT_UNDO"].text().toStdString(); }
  // Runs the step the history offers next; 0 means it succeeded.
  int Undo() { return window_->PatchEdits().UndoCommand(Document().history.UndoAction()); }
  int Redo() { return window_->PatchEdits().RedoCommand(Document().history.RedoAction()); }

  // The core goes first: its document's history reaches the window as it closes.
  void TearDown() override {
    core_.reset();
    window_.reset();
  }

  CoreCallback core_callback;
  MasterCallback master{core_callback};
  std::unique_ptr<TZNGUI_MainMenu> window_;
  std::unique_ptr<TZarnow> core_;
};

TEST_F(PatchEditBay, TheStepsOfADragFoldIntoOneUndoStep) {
  TModule* module = Add();
  ASSERT_NE(module, nullptr);
  const QPointF start = Position(module);
  // Adding the module may have left steps of its own, so later sizes are compared with this one.
  const size_t history = Document().history.Size();
  Select({module});
  // Two moves of 10 become one step of 20: a single undo returns to the start and a single redo
  // goes the full 20.
  Bay().MoveSelection(10, 0);
  Bay().MoveSelection(10, 0);
  EXPECT_EQ(Document().history.Size(), history + 1);
  EXPECT_EQ(UndoText(), "Undo move module");
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Position(module), start);
  ASSERT_EQ(Redo(), 0);
  EXPECT_EQ(Position(module), start + QPointF(20, 0));

  Bay().MoveSelection(-20, 0);  // back where the step began: both go
  EXPECT_EQ(Document().history.Size(), history);

  // Moves along different axes fold together as well, so one undo takes back both.
  Bay().MoveSelection(10, 0);
  Bay().MoveSelection(0, 10);
  EXPECT_EQ(Document().history.Size(), history + 1);
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Position(module), start);

  TModule* other = Add();
  ASSERT_NE(other, nullptr);
  // The same folding holds for a selection of two boxes, and the label turns to the plural.
  Select({module, other});
  Bay().MoveSelection(5, 5);
  Bay().MoveSelection(5, 5);
  EXPECT_EQ(UndoText(), "Undo move modules");
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Position(module), start);
}

TEST_F(PatchEditBay, PastedCopiesCascadeFromTheLastCopiedBox) {
  TModule* a = Add();
  TModule* b = Add();
  TModule* c = Add();
  ASSERT_TRUE(a && b && c);
  a->identity.name = "Left";
  // The order counts: c is added last, and the pasted copies are placed relative to its box.
  Select({a, b, c});
  EXPECT_FALSE(window_->Items()["mit_EDIT_PASTE"].isEnabled());
  window_->Items()["mit_EDIT_COPY"].trigger();
  EXPECT_TRUE(window_->Items()["mit_EDIT_PASTE"].isEnabled());
  ASSERT_EQ(window_->BayEdits().Clipboard().size(), 3u);
  const QPointF last = Position(c);
  const size_t modules = Document().modules.Count();

  // Two pastes of three modules each. The second takes up the cascade where the first ended
  // instead of starting over on top of it.
  window_->Items()["mit_EDIT_PASTE"].trigger();
  window_->Items()["mit_EDIT_PASTE"].trigger();
  ASSERT_EQ(Document().modules.Count(), modules + 6);
  EXPECT_EQ(UndoText(), "Undo paste modules");
  std::vector<QPointF> pasted;
  std::vector<std::string> names;
  // New modules are appended to the list, so the ones past the old count are the pasted ones, in
  // order.
  for (size_t i = modules; i < Document().modules.Count(); ++i) {
    pasted.push_back(Position(Document().modules.At(i).module));
    names.push_back(Document().modules.At(i).module->identity.name);
  }
  for (size_t i = 0; i < pasted.size(); ++i) {
    // The first copy lies at +50, +50 from c and the second at +75, +30. The second paste begins
    // with copy 3, at +125, -10.
    EXPECT_EQ(pasted[i],
              last + QPointF(50 + 25.0 * static_cast<double>(i), 50 - 20.0 * static_cast<double>(i)))
        << i;
  }
  // "Left" is still in use by the original, so its first copy becomes "(2)" and the copy from the
  // second paste "(3)".
  EXPECT_EQ(names[0], "Left (2)");
  EXPECT_EQ(names[3], "Left (3)");

  // Takes away only the three modules of the last paste; the first three stay.
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Document().modules.Count(), modules + 3) << "one paste is one step";
}

TEST_F(PatchEditBay, CutOfOneBoxIsOneStepThatUndoPutsBack) {
  TModule* a = Add();
  ASSERT_NE(a, nullptr);
  // Gives the cut a link to remove, so that the undo has to restore both the module and its
  // connection.
  ASSERT_NE(Link(Uid(a), 0, 0, 0), nullptr);
  Select({a});
  window_->Items()["mit_EDIT_CUT"].trigger();
  EXPECT_EQ(Document().modules.FindModuleByUID(Uid(a)), nullptr);
  EXPECT_TRUE(Document().links.Count() == 0);
  EXPECT_EQ(UndoText(), "Undo cut module");
  ASSERT_EQ(Undo(), 0);
  // The undo must bring back the same module object under its old uid, not a copy, so pointers to
  // it remain usable.
  EXPECT_EQ(Document().modules.FindModuleByUID(Uid(a)), a);
  EXPECT_THAT(Links(), ElementsAre(L(a, 0, nullptr, 0)));
  // The bay is checked apart from the document: the box and the drawn link must be back as well.
  EXPECT_NE(Bay().FindObjectOfModule(a), nullptr);
  EXPECT_EQ(Bay().PatchLinks().size(), 1u);
}

TEST_F(PatchEditBay, SwapExchangesPlacesAndLinksThatFit) {
  TModule* a = Add();
  TModule* b = Add("WHITENOISE1");  // no inputs
  TModule* x = Add();
  ASSERT_TRUE(a && b && x);
  ASSERT_NE(Link(Uid(b), 0, Uid(a), 1), nullptr);  // between the two: a loop once swapped
  ASSERT_NE(Link(0, 0, Uid(a), 0), nullptr);       // into a's input: b has none
  ASSERT_NE(Link(Uid(a), 1, Uid(x), 0), nullptr);  // from a's output 1: b has one output
  ASSERT_NE(Link(Uid(b), 0, 0, 1), nullptr);
  const QPointF at_a = Position(a);
  const QPointF at_b = Position(b);
  Select({a, b});
  // The swap exchanges a and b at the ends of their links. Only b's output 0 into the master's
  // input 1 has a valid counterpart, a's output 0 into the same input. The other three would need
  // an input on b or a second output from it, so they are dropped.
  window_->BayEdits().SwapSelection();
  EXPECT_EQ(Position(a), at_b);
  EXPECT_EQ(Position(b), at_a);
  EXPECT_THAT(Links(), UnorderedElementsAre(L(a, 0, nullptr, 1)));
  EXPECT_EQ(UndoText(), "Undo swap modules");
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Position(a), at_a);
  // The three dropped links return together with the changed one. Their order in the list is left
  // open.
  EXPECT_THAT(Links(),
              UnorderedElementsAre(L(b, 0, a, 1), L(nullptr, 0, a, 0), L(a, 1, x, 0), L(b, 0, nullptr, 1)));
}

TEST_F(PatchEditBay, DisconnectBridgesTheModuleOutOrOnlyUnplugsIt) {
  TModule* x = Add();
  TModule* m = Add();
  TModule* y = Add();
  ASSERT_TRUE(x && m && y);
  ASSERT_NE(Link(Uid(x), 0, Uid(m), 0), nullptr);
  ASSERT_NE(Link(Uid(m), 0, Uid(y), 0), nullptr);
  ASSERT_NE(Link(Uid(m), 0, 0, 0), nullptr);
  ASSERT_NE(Link(Uid(x), 1, Uid(m), 1), nullptr);  // input 1 has no listener: it just goes
  Select({m});
  // The false bridges: what feeds an input of m is linked to whatever listened to the output of
  // the same number. Output 0 of x thus goes to both y and the master, and m ends up with no
  // links.
  window_->BayEdits().DisconnectSelection(false);
  EXPECT_THAT(Links(), UnorderedElementsAre(L(x, 0, y, 0), L(x, 0, nullptr, 0)));
  EXPECT_EQ(UndoText(), "Undo disconnect module");
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Links().size(), 4u);

  // The true only unplugs: all four links touch m, so none is left.
  window_->BayEdits().DisconnectSelection(true);
  EXPECT_TRUE(Links().empty());
  ASSERT_EQ(Undo(), 0);

  // A pin slot: the links of that port alone.
  TZNGUI_PatchPinGL& input = *BoxOf(m).PinOfPort(1, 0);
  // The slot is counted from the pin's first port, so port 1 becomes 1 less FirstPort. The link
  // into input 0 must survive.
  window_->BayEdits().DisconnectPinSlot(input, 1 - input.FirstPort);
  EXPECT_EQ(Links().size(), 3u);
  EXPECT_THAT(Links(), testing::Not(testing::Contains(L(x, 1, m, 1))));
}

// The box popup's Disconnect reads Ctrl and Shift as the user holds them when choosing it: a chain from the
// master's input through a and b to its output, a disconnected with a key held, keeps only b's output link.
TEST_F(PatchEditBay, ThePopupsDisconnectWithCtrlOrShiftHeldOnlyUnplugs) {
  // Asking for the id makes Qt create the native window. Without it windowHandle() would be null,
  // as the window was never shown.
  window_->winId();
  QWindow* window = window_->windowHandle();
  ASSERT_NE(window, nullptr);
  // Key_unknown stands for the round with no key held, which must bridge as usual.
  for (const Qt::Key key : {Qt::Key_unknown, Qt::Key_Control, Qt::Key_Shift}) {
    SCOPED_TRACE(key);
    TModule* a = Add();
    TModule* b = Add();
    ASSERT_TRUE(a && b);
    ASSERT_NE(Link(0, 0, Uid(a), 0), nullptr);
    ASSERT_NE(Link(Uid(a), 0, Uid(b), 0), nullptr);
    ASSERT_NE(Link(Uid(b), 0, 0, 0), nullptr);
    const Qt::KeyboardModifier held = key == Qt::Key_Control ? Qt::ControlModifier
                                      : key == Qt::Key_Shift ? Qt::ShiftModifier
                                                             : Qt::NoModifier;
    // Triggering an action carries no modifiers, so the key has to be really down at that moment.
    // It goes to the native window for the application to register it.
    if (held != Qt::NoModifier) QTest::keyPress(window, key, held);
    Select({a});
    window_->Menus().PopupItem("mit_PB_OBJECT_DISCONNECT").trigger();
    // Released before the next round, so that no held key leaks into its disconnect.
    if (held != Qt::NoModifier) QTest::keyRelease(window, key, Qt::NoModifier);
    if (held == Qt::NoModifier) {
      // With a out of the chain, the master's input feeds b directly, and b's link to the output
      // is untouched.
      EXPECT_THAT(Links(), UnorderedElementsAre(L(nullptr, 0, b, 0), L(b, 0, nullptr, 0)));
    } else {
      EXPECT_THAT(Links(), ElementsAre(L(b, 0, nullptr, 0)));
    }
    // Deletes both modules along with their links, because each round compares the full list of
    // links.
    Select({a, b});
    window_->BayEdits().DeleteSelection();
    ASSERT_TRUE(Links().empty());
  }
}

TEST_F(PatchEditBay, TheEditMenuFollowsTheSelection) {
  TModule* a = Add();
  TModule* b = Add();
  ASSERT_TRUE(a && b);
  MenuItems& items = window_->Items();
  Select({a});
  EXPECT_EQ(window_->StatusText().toStdString(), "1 module selected");
  EXPECT_EQ(items["mit_EDIT_SELECT_ALL"].text().toStdString(), "Select all modules");
  EXPECT_TRUE(items["mit_EDIT_COPY"].isEnabled());
  EXPECT_TRUE(items["mit_EDIT_DELETE"].isEnabled());
  Select({a, b});
  EXPECT_EQ(window_->StatusText().toStdString(), "2 modules selected");

  // The master can be deleted but neither copied nor cut, and selecting it turns the wording to
  // master modules.
  Bay().SelectMaster();
  EXPECT_EQ(items["mit_EDIT_SELECT_ALL"].text().toStdString(), "Select all master modules");
  EXPECT_FALSE(items["mit_EDIT_SELECT_ALL"].isEnabled());
  EXPECT_FALSE(items["mit_EDIT_COPY"].isEnabled());
  EXPECT_FALSE(items["mit_EDIT_CUT"].isEnabled());
  EXPECT_TRUE(items["mit_EDIT_DELETE"].isEnabled());

  // With nothing selected even "Select all" is off, and the paste is off because nothing has been
  // copied.
  Bay().ClearSelection(false, true);
  EXPECT_EQ(window_->StatusText().toStdString(), "Ready");
  EXPECT_EQ(items["mit_EDIT_SELECT_ALL"].text().toStdString(), "Select all");
  for (const char* item :
       {"mit_EDIT_COPY", "mit_EDIT_CUT", "mit_EDIT_PASTE", "mit_EDIT_DELETE", "mit_EDIT_SELECT_ALL"})
    EXPECT_FALSE(items[item].isEnabled()) << item;

  // Delete from the menu, and Undo and Redo from it, never in performance mode.
  Select({b});
  items["mit_EDIT_DELETE"].trigger();
  EXPECT_EQ(Document().modules.FindModuleByUID(Uid(b)), nullptr);
  EXPECT_EQ(items["mit_EDIT_UNDO"].text().toStdString(), "Undo delete module");
  EXPECT_TRUE(items["mit_EDIT_UNDO"].isEnabled());
  // Performance mode only withholds the undo. The step stays in the history and is offered again
  // after the mode ends.
  ASSERT_EQ(window_->EnterPerformMode(), 0);
  EXPECT_FALSE(items["mit_EDIT_UNDO"].isEnabled());
  ASSERT_EQ(window_->ExitPerformMode(false), 0);
  ASSERT_TRUE(items["mit_EDIT_UNDO"].isEnabled());
  items["mit_EDIT_UNDO"].trigger();
  // The deleted module comes back as the same object, and the step moves over to Redo.
  EXPECT_EQ(Document().modules.FindModuleByUID(Uid(b)), b);
  EXPECT_EQ(items["mit_EDIT_REDO"].text().toStdString(), "Redo delete module");
}

// The screens never see the bay, so a selection made there must not stay within reach of the Edit menu's keys
// after the bay is left; back in the bay, and after performance mode, the module commands are offered again.
TEST_F(PatchEditBay, LeavingTheBayOrPerformanceModeDropsTheSelection) {
  TModule* a = Add();
  ASSERT_NE(a, nullptr);
  MenuItems& items = window_->Items();
  // Lists the enabled commands in a fixed order, so one comparison covers both those offered and
  // those withheld. Paste is absent throughout because these steps copy nothing.
  const auto commands_offered = [&] {
    std::vector<std::string> offered;
    for (const char* item :
         {"mit_EDIT_COPY", "mit_EDIT_CUT", "mit_EDIT_PASTE", "mit_EDIT_DELETE", "mit_EDIT_SELECT_ALL"}) {
      if (items[item].isEnabled()) offered.emplace_back(item);
    }
    return offered;
  };
  Select({a});
  ASSERT_THAT(commands_offered(),
              ElementsAre("mit_EDIT_COPY", "mit_EDIT_CUT", "mit_EDIT_DELETE", "mit_EDIT_SELECT_ALL"));

  window_->EnterEditMode();
  EXPECT_TRUE(Bay().Selection().Objects.empty());
  EXPECT_THAT(commands_offered(), ElementsAre());
  // Triggers Delete directly, as a key would, while the bay is out of sight; module a must survive
  // it.
  items["mit_EDIT_DELETE"].trigger();
  EXPECT_EQ(Document().modules.FindModuleByUID(Uid(a)), a);

  // Coming back to the bay does not restore the old selection, so only "Select all" is offered.
  window_->EnterPatchMode();
  EXPECT_TRUE(Bay().Selection().Objects.empty());
  EXPECT_THAT(commands_offered(), ElementsAre("mit_EDIT_SELECT_ALL"));

  Select({a});
  // A selection made in the bay is dropped by performance mode too, and leaving the mode does not
  // bring it back.
  ASSERT_EQ(window_->EnterPerformMode(), 0);
  EXPECT_THAT(commands_offered(), ElementsAre());
  ASSERT_EQ(window_->ExitPerformMode(false), 0);
  EXPECT_TRUE(Bay().Selection().Objects.empty());
  EXPECT_THAT(commands_offered(), ElementsAre("mit_EDIT_SELECT_ALL"));
  window_->hide();
}

TEST_F(PatchEditBay, AChannelWindowShiftIsUndone) {
  uint32_t first = 6;
  // The offset is changed first and the bay editor told afterwards, with the new offset before the
  // old one: 6 from 0, then 8 from 6.
  master(MCB_SET_INPUT_CHANNEL_OFFSET, first, false);
  window_->BayEdits().ChannelRangeChanged(0, 6, 0);
  first = 8;
  master(MCB_SET_INPUT_CHANNEL_OFFSET, first, false);
  window_->BayEdits().ChannelRangeChanged(0, 8, 6);
  EXPECT_EQ(UndoText(), "Undo change input range");
  const size_t history = Document().history.Size();
  // The shifts 0 to 6 and 6 to 8 fold into one step from 0 to 8, so one undo lands on 0 and not on
  // 6. The history keeps its size because the undone step stays for the redo, which goes straight
  // to 8.
  ASSERT_EQ(Undo(), 0);
  EXPECT_EQ(Document().grid.input_offset, 0u) << "the two shifts are one step";
  EXPECT_EQ(Document().history.Size(), history);
  ASSERT_EQ(Redo(), 0);
  EXPECT_EQ(Document().grid.input_offset, 8u);
}

}  // namespace
}  // namespace kd::test
