/*
 * Drives the keyboard mapper's window and its two dialogs against a real key mapper, with a host
 * rig answering the requests they send. The fixture writes a small calibration file, builds the
 * mapper on it, then attaches the window as the mapper's view. The tests click keys and buttons or
 * feed key codes to the mapper, then read the result back both from the widgets' texts and from
 * the root map's cells. A key position is written {column, row} throughout, and virtual key 0x51
 * stands at {3, 1}, 0x41 at {3, 2}. An edit switches the mapper's active keys off until Ok or
 * Cancel ends it.
 */
#include <gmock/gmock.h>

#include <unistd.h>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/config.h"
#include "base/core_requests.h"
#include "framework/control_port.h"
#include "gui/dialogs/keyboard/kbd_mapper_window.h"
#include "gui/dialogs/keyboard/keyboard_type_dialog.h"
#include "gui/dialogs/keyboard/quick_key_map_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/forms/window_caption.h"
#include "support/framework/host_rig.h"
#include "support/framework/test_gain.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace kd::test {
namespace {

using keys::KeyPosition;

// Holds one mapper and one window per test, both made anew in SetUp, so a mapping made in one test
// is gone in the next.
class KeyboardDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    forms::ApplyProgramStyle(TestApplication());
    // Stored layout 1 is the second entry of the type dialog's list; the dialog test below relies
    // on it for "LAYOUT TYPE: 2".
    Config().Set(config::KBDM_KeyboardType, 1u);
    Config().Set(config::KBDM_NumpadMode, 0u);
    // The process id keeps test processes that run side by side from writing to each other's file.
    file = std::filesystem::path(::testing::TempDir()) /
           ("keyboard_dialogs_" + std::to_string(getpid()) + ".map");
    // 'Q' at column 3 of row 1 and 'A' at column 3 of row 2: enough for the window to name keys.
    std::ofstream out(file);
    // The table is 256 columns followed by 256 rows, both indexed by virtual key code. For 0x51
    // (81), entry 81 is 3 and entry 81 + 256 = 337 is 1, which gives {3, 1}. The space bar, 0x20,
    // gets {5, 4}, and every other code gets zeros.
    for (int n = 0; n < 512; ++n) {
      const int code = n % 256;
      const bool first = n < 256;
      out << (code == 0x51   ? (first ? 3 : 1)
              : code == 0x41 ? (first ? 3 : 2)
              : code == 0x20 ? (first ? 5 : 4)
                             : 0)
          << ' ';
    }
    // Closing flushes the table to disk before the mapper is given the path.
    out.close();
    host.callback.Serve(CCB_MESSAGE_BOX, [](MESSAGE_BOX_PARAMS& box) { box.Answer = MBA_OK; });
    // The lambda looks up the mapper when the request arrives, so it can be registered before the
    // mapper is made.
    host.callback.Serve(CCB_SET_KBD_MAP, [this](TZN_KBDMap* map) { mapper->SetCurrentMap(map); });
    mapper = std::make_unique<TZN_KBDMapper>(host.callback, master, file);
    window = std::make_unique<TZNGUI_KBDMapper>(*mapper, host.callback);
    mapper->AttachView(window.get());
    // Reset runs with the view already attached, so the window is there for whatever state it
    // sets.
    mapper->Reset();
  }
  // Goes backwards through SetUp: the mapper lets go of the view first, then the window is
  // destroyed, as it was built on a reference to the mapper, and the mapper last.
  void TearDown() override {
    mapper->AttachView(nullptr);
    window.reset();
    mapper.reset();
    std::filesystem::remove(file);
  }
  // Clicks 10 pixels inside the key's top left corner, in the coordinates of the key map widget
  // and not of the window.
  void Click(KeyPosition key) {
    const QPoint at = TZNGUI_KBDMapper::KeyOrigin(key) + QPoint(10, 10);
    QTest::mouseClick(window->vkey_map, Qt::LeftButton, {}, at);
  }

  std::filesystem::path file;
  HostRig host;
  // Takes a reference to the host's callback, so it must stay declared after the host.
  MasterCallback master{host.callback};
  std::unique_ptr<TZN_KBDMapper> mapper;
  std::unique_ptr<TZNGUI_KBDMapper> window;
};

TEST_F(KeyboardDialogs, ClicksSelectTheKeyUnderThePointer) {
  // Each row has its own left offset: column 3 is hit at x 64 in row 1, at 77 in row 2 and at 52
  // in row 3. An empty position means that no key lies there.
  struct {
    QPoint at;
    KeyPosition key;
  } cases[] = {
      {{176 + 100, 170}, {5, 4}},  // the space bar
      {{170, 170}, {}},            // left of it
      {{1 + 5, 5}, {2, 0}},
      {{20 + 39 + 5, 45}, {3, 1}},
      {{39 + 33 + 5, 85}, {3, 2}},
      {{47 + 5, 125}, {3, 3}},
      {{1000, 5}, {}},  // past the last column
  };
  for (const auto& c : cases) EXPECT_EQ(TZNGUI_KBDMapper::KeyAt(c.at), c.key) << c.at.x() << "," << c.at.y();
  // KeyOrigin and KeyAt must agree: a point 19 pixels right of and below a key's origin still
  // belongs to that key.
  for (uint32_t row = 0; row < 4; ++row) {
    const KeyPosition key{5, row};
    EXPECT_EQ(TZNGUI_KBDMapper::KeyAt(TZNGUI_KBDMapper::KeyOrigin(key) + QPoint(19, 19)), key);
  }
}

TEST_F(KeyboardDialogs, AMappingIsMadeOnTheSelectedKeyAndFixedOnesStayAsTheyAre) {
  window->ShowWindow();
  Click({3, 1});
  EXPECT_EQ(window->SelectedKey(), (KeyPosition{3, 1}));
  EXPECT_EQ(window->lbl_KEY_NAME->text(), "Key name : Q");
  EXPECT_EQ(window->lbl_SCANCODE->text(), "Scancode : 0x51h");
  EXPECT_EQ(window->btn_NEW->text(), "New");
  window->btn_NEW->click();
  EXPECT_FALSE(mapper->keysActive);
  // The mapping type's value doubles as its index in the list. Setting an index in code does not
  // emit the combo's activated signal, as a user's choice does, so the test calls the change
  // handler itself.
  window->combo_MAP_TYPE->setCurrentIndex(KMT_SET_PERCENT);
  window->combo_MAP_TYPEChange();
  EXPECT_EQ(window->ed_CPORT->text(), "(leave blank to follow control focus)");
  window->ed_IVALUE->SetValue(40);
  window->btn_OK->click();
  EXPECT_TRUE(mapper->keysActive);
  EXPECT_TRUE(window->SelectedKey().IsNone());
  const KEY_MAPPING* made = mapper->RootMap()->At({3, 1});
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->type, KMT_SET_PERCENT);
  EXPECT_EQ(made->value, 40u);
  EXPECT_EQ(mapper->Cell({3, 1}), KCS_MAPPED);

  // A sub-map key: its map is made below the one shown, and the window goes there and back.
  Click({3, 2});
  window->btn_NEW->click();
  window->combo_MAP_TYPE->setCurrentIndex(KMT_SUBMAP);
  window->combo_MAP_TYPEChange();
  // The type alone is not enough for a sub-map key: Ok waits until the kind of map is chosen too.
  EXPECT_FALSE(window->btn_OK->isEnabled());
  window->combo_SUBMAP_TYPE->setCurrentIndex(2);
  window->combo_SUBMAP_TYPEChange();
  window->btn_OK->click();
  const KEY_MAPPING* key = mapper->RootMap()->At({3, 2});
  ASSERT_NE(key, nullptr);
  ASSERT_NE(key->submap, nullptr);
  EXPECT_EQ(key->submap->kind, KMK_PRESETS);
  EXPECT_EQ(key->submap->parent, mapper->RootMap());
  EXPECT_EQ(mapper->Cell({3, 2}), KCS_SUBMAP);
  // The map is changed on the mapper, not in the window; the window follows as the attached view.
  mapper->SetCurrentMap(key->submap);
  EXPECT_EQ(window->ed_SUBMAPNAME->text(), "PRESETS");
  EXPECT_TRUE(window->btn_SUBMAP_PARENT->isEnabled());
  SaveToGallery(*window, "keyboard_mapper");
  window->btn_SUBMAP_PARENT->click();
  EXPECT_EQ(mapper->CurrentMap(), mapper->RootMap());

  // A live-set's key can be looked at, not changed.
  mapper->RootMap()->slots[KeyPosition{3, 1}.Slot()]->fixed = true;
  Click({3, 1});
  // The button reads "Edit" because the key already has a mapping, and it is disabled because that
  // mapping is fixed.
  EXPECT_EQ(window->btn_NEW->text(), "Edit");
  EXPECT_FALSE(window->btn_NEW->isEnabled());
  EXPECT_FALSE(window->btn_DELETE->isEnabled());
  window->HideWindow();
}

// Ending an edit with the mouse disables the button clicked: the keyboard must go back to the keys, not on to
// the map's name, where the next key pressed would rename the map.
TEST_F(KeyboardDialogs, EndingAnEditGivesTheKeyboardBackToTheKeys) {
  window->ShowWindow();
  window->activateWindow();
  // Widgets have the keyboard focus only in an active window; without this wait the checks that
  // the name field lacks it would pass without proving anything.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const struct {
    const char* name;
    QPushButton* TZNGUI_KBDMapper::*button;
  } endings[] = {{"Ok", &TZNGUI_KBDMapper::btn_OK}, {"Cancel", &TZNGUI_KBDMapper::btn_CANCEL}};
  for (const auto& ending : endings) {
    Click({3, 2});
    // A real mouse press can move the focus to the button, which click() does not do, and the
    // focus then has to go elsewhere once the button is disabled.
    QTest::mouseClick(window->btn_NEW, Qt::LeftButton);
    window->combo_MAP_TYPE->setCurrentIndex(KMT_SEND_NOTE);
    window->combo_MAP_TYPEChange();
    QTest::mouseClick(window.get()->*ending.button, Qt::LeftButton);
    EXPECT_FALSE(window->ed_SUBMAPNAME->hasFocus()) << ending.name;
    EXPECT_TRUE(mapper->keysActive) << ending.name;
    // Sends Q to whichever widget has the focus. Had the focus moved on to the map's name, the
    // text would no longer be "MAIN".
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key_Q);
    EXPECT_EQ(window->ed_SUBMAPNAME->text(), "MAIN") << ending.name;
  }
  // Back on the root map the Parent button is disabled under the pointer.
  TZN_KBDMap* below = mapper->AddKeyMap(KMK_PRESETS);
  // No sub-map key leads to this map, so its parent is set by hand to give the Parent button
  // somewhere to go.
  below->parent = mapper->RootMap();
  mapper->SetCurrentMap(below);
  QTest::mouseClick(window->btn_SUBMAP_PARENT, Qt::LeftButton);
  ASSERT_EQ(mapper->CurrentMap(), mapper->RootMap());
  EXPECT_FALSE(window->ed_SUBMAPNAME->hasFocus());
  EXPECT_TRUE(mapper->keysActive);
  window->HideWindow();
}

// The window is placed once, when it is made: hiding and showing it again, or the place restored from the
// configuration, leave it where it was.
TEST_F(KeyboardDialogs, TheWindowIsPlacedOnceAndKeepsItsPlace) {
  const QRect monitor = QGuiApplication::primaryScreen()->geometry();
  {
    const TZNGUI_KBDMapper fresh(*mapper, host.callback);
    // Centred across, but high on the screen: an 800x600 window on a 1280x1024 monitor at the
    // origin would stand at 640 - 400 = 240 and 256 - 200 = 56.
    EXPECT_EQ(fresh.pos(), QPoint(monitor.left() + monitor.width() / 2 - fresh.width() / 2,
                                  monitor.top() + monitor.height() / 4 - fresh.height() / 3));
  }
  const QPoint restored = window->pos() + QPoint(37, 23);
  window->move(restored);
  window->ShowWindow();
  EXPECT_EQ(window->pos(), restored);
  window->HideWindow();
  window->ShowWindow();
  EXPECT_EQ(window->pos(), restored);
  window->HideWindow();
}

// A hint that does not fit its field is read from its start, and whole in the field's hint.
TEST_F(KeyboardDialogs, LongTargetTextsShowTheirStart) {
  window->ShowWindow();
  Click({3, 1});
  window->btn_NEW->click();
  window->combo_MAP_TYPE->setCurrentIndex(KMT_SEND_NOTE);
  window->combo_MAP_TYPEChange();
  const QString follow = "(leave blank to follow control focus)";
  EXPECT_EQ(window->ed_CPORT->text(), follow);
  // A line edit leaves its cursor at the end of a text set in code and scrolls to it; position 0
  // is what keeps the start in view.
  EXPECT_EQ(window->ed_CPORT->cursorPosition(), 0);
  EXPECT_EQ(window->ed_CPORT->toolTip(), follow);
  window->btn_CANCEL->click();
  EXPECT_TRUE(window->ed_CPORT->toolTip().isEmpty());
  window->HideWindow();
}

// The editor's hints are read whole in their fields: each hint, between the field's frame and the margin a
// line edit keeps inside it on either side, fits the field's width.
TEST_F(KeyboardDialogs, TheEditorsHintsFitTheirFields) {
  constexpr int kLineEditMargin = 2;
  window->ShowWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  Click({3, 1});
  for (const uint32_t type : {KMT_SELECT_MODULE, KMT_SELECT_PORT, KMT_SEND_NOTE}) {
    window->btn_NEW->click();
    window->combo_MAP_TYPE->setCurrentIndex(static_cast<int>(type));
    window->combo_MAP_TYPEChange();
    for (QLineEdit* field : {window->ed_CPORT, window->ed_MODULE}) {
      // A field without a hint for this mapping type has nothing to measure.
      if (field->text().isEmpty()) continue;
      SCOPED_TRACE(field->text().toStdString());
      const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
      // With a frame of 1 pixel, the text must leave 2 * (1 + 2) = 6 pixels of the field's width
      // free.
      EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()) + 2 * (frame + kLineEditMargin),
                field->width());
    }
    window->btn_CANCEL->click();
    // Selects the key again after Cancel, so that each turn starts from a selected key as the
    // first one does.
    Click({3, 1});
  }
  window->HideWindow();
}

TEST_F(KeyboardDialogs, TheTypeDialogOffersOkOnlyForTheStoredLayoutOfACalibratedKeyboard) {
  {
    TZNGUI_KBDMapperCfgDlg dialog(false);
    EXPECT_FALSE(dialog.btn_OK->isEnabled());
    EXPECT_TRUE(dialog.memo_DESC->toPlainText().startsWith("LAYOUT TYPE: 2"));
  }
  TZNGUI_KBDMapperCfgDlg dialog(true);
  EXPECT_TRUE(dialog.btn_OK->isEnabled());
  // Index 2 is not the stored layout 1, so Ok goes off even for a calibrated keyboard. The list
  // counts from 0 and the text from 1.
  dialog.combo_TYPE->setCurrentIndex(2);
  EXPECT_FALSE(dialog.btn_OK->isEnabled());
  EXPECT_EQ(dialog.memo_DESC->toPlainText(),
            "LAYOUT TYPE: 3\n\nStandard European keyboard layout.\n\nLook at the shape of your RETURN key to "
            "see if it "
            "matches.\n\nNote also the presence of an extra key right to the left shift key.");
  SaveToGallery(dialog, "keyboard_type_dialog");
  dialog.combo_NUMPAD_TYPE->setCurrentIndex(1);
  EXPECT_TRUE(dialog.memo_DESC->toPlainText().startsWith("NUMPAD TYPE: 2"));
  // The description follows the list changed last. Going back to the stored layout enables Ok
  // again, although the numpad list still differs from its stored 0.
  dialog.combo_TYPE->setCurrentIndex(1);
  EXPECT_TRUE(dialog.btn_OK->isEnabled());
  EXPECT_TRUE(dialog.memo_DESC->toPlainText().startsWith("LAYOUT TYPE: 2"));
}

TEST_F(KeyboardDialogs, QuickMappingLearnsAFreeKeyAndMovesAnExistingMapping) {
  TestGain module(host.callback, 2);
  module.identity.name = "Drive";
  // Answers with the same module for any port asked about, which is where the name "Drive" in the
  // dialog comes from.
  host.callback.Serve(CCB_FIND_MODULE_BY_PORT, [&module](const TMod_CPORT&) -> TModule* { return &module; });
  TMod_CPORT& port = *module.controlPorts[0];
  {
    TZNGUI_QuickKBDmapDlg dialog(*mapper, host.callback, &port, KMT_INCREMENT_VALUE);
    EXPECT_TRUE(dialog.cb_AUTO_LEARN->isChecked());
    EXPECT_EQ(dialog.lbl_KEYNAME->text(), "please press a key....");
    EXPECT_FALSE(dialog.btn_OK->isEnabled());
    EXPECT_EQ(dialog.lbl_TARGET_MODULE->text(), "Target module : Drive");
    EXPECT_EQ(dialog.combo_MAPPING_TYPE->currentText(), "Control port: increment");
    // The dialog is not shown yet, so its layout is run by hand before the width is read.
    dialog.layout()->activate();
    EXPECT_GE(dialog.width(), kd::forms::CaptionWidth(dialog)) << "the title bar cuts the caption";
    SaveToGallery(dialog, "keyboard_quick_mapping");
    // The port has no mapping yet, so the dialog opened in learning mode. One press and release of
    // a free key makes the mapping without a click on Ok.
    mapper->ProcessKey({.VirtualKey = 0x51});
    mapper->ProcessKey({.Released = true, .VirtualKey = 0x51});
  }
  const KEY_MAPPING* made = mapper->RootMap()->At({3, 1});
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->type, KMT_INCREMENT_VALUE);
  // For an increment the value field holds the bits of a float, 0x3F800000 for 1.0, and not the
  // integer 1.
  EXPECT_EQ(made->value, std::bit_cast<uint32_t>(1.0f));  // one unit of a real port
  EXPECT_FALSE(mapper->learn);

  // The port is now mapped to Q, so a second dialog opens with learning off and shows that key.
  TZNGUI_QuickKBDmapDlg again(*mapper, host.callback, &port, KMT_INCREMENT_VALUE);
  EXPECT_FALSE(again.cb_AUTO_LEARN->isChecked());
  EXPECT_EQ(again.lbl_KEYNAME->text(), "Q (0x51h)");
  EXPECT_EQ(again.lbl_SUBMAPNAME->text(), "MAIN");
  EXPECT_TRUE(again.btn_OK->isEnabled());
  again.cb_AUTO_LEARN->click();
  // This prompt ends in three dots, while the one shown when the dialog opens has four.
  EXPECT_EQ(again.lbl_KEYNAME->text(), "please press a key...");
  EXPECT_TRUE(again.lbl_SUBMAPNAME->text().isEmpty());
  EXPECT_FALSE(again.btn_OK->isEnabled());
  mapper->ProcessKey({.VirtualKey = 0x51});  // taken: shown, and played
  EXPECT_EQ(again.lbl_KEYNAME->text(), "key already mapped");
  EXPECT_FALSE(again.btn_OK->isEnabled());
  mapper->ProcessKey({.Released = true, .VirtualKey = 0x51});
  mapper->ProcessKey({.VirtualKey = 0x41});
  // Learning the free key A moves the mapping: {3, 1} is emptied and {3, 2} now targets the port,
  // so the port does not end up on both keys.
  EXPECT_EQ(mapper->RootMap()->At({3, 1}), nullptr);
  ASSERT_NE(mapper->RootMap()->At({3, 2}), nullptr);
  EXPECT_EQ(mapper->RootMap()->At({3, 2})->target, &port);
}

}  // namespace
}  // namespace kd::test
