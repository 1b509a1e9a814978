/*
 * Runs the rename dialog through scripted key presses and clicks, and checks the name and the
 * changed flag handed back to the caller. Small factories return steps, closures that act on
 * whichever modal dialog is open when they run, so a table row can spell out a user's whole
 * session. RunWhileModal takes the call that opens the dialog together with the steps to play
 * meanwhile. The caption and gallery cases skip the modal loop and build the dialog directly.
 */
#include <gmock/gmock.h>

#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "gui/forms/form_style.h"
#include "gui/forms/item_rename_dialog.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"

namespace {

using kd::test::ModalStep;

class RenameDialog : public testing::Test {
 protected:
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }
};

// Looks the dialog up afresh at each call. The cast gives null both for no modal window and for
// one of another type, and the throw stops the step before it uses that null.
TZNGUI_ItemRenameDlg& Dialog() {
  auto* dialog = dynamic_cast<TZNGUI_ItemRenameDlg*>(kd::test::ActiveModal());
  if (!dialog) throw std::runtime_error("no rename dialog");
  return *dialog;
}

// The closure keeps the pointer, not a copy of the text, so the text must outlive the step; string
// literals do.
ModalStep Type(const char* text) {
  return [text] { kd::test::TypeText(QString::fromUtf8(text)); };
}
ModalStep Press(Qt::Key key) {
  return [key] { kd::test::TypeKey(key); };
}
ModalStep Clear() {
  return [] { Dialog().NameField()->clear(); };
}
// Picks the button by its place among the dialog's children, OK at 0 and Cancel at 1, so a button
// created ahead of them would shift both.
ModalStep Click(bool ok) {
  return [ok] { Dialog().findChildren<QPushButton*>()[ok ? 0 : 1]->click(); };
}

TEST_F(RenameDialog, TheCaptionNamesTheKindAndTheFieldHoldsTheName) {
  TZNGUI_ItemRenameDlg dialog("Lead Synth", "preset");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter new preset name..."));
  EXPECT_EQ(dialog.GetNewName(), "Lead Synth");
  EXPECT_EQ(dialog.size(), QSize(484, 79));
}

TEST_F(RenameDialog, TheNameChangesOnlyOnARealChangeConfirmed) {
  struct Row {
    const char* what;
    std::vector<ModalStep> steps;
    const char* name;
    bool changed;
  };
  const Row rows[] = {
      // The field starts with the whole name selected, so typing replaces it.
      {"OK with the name as it was", {Press(Qt::Key_Return)}, "Bass", false},
      {"a new name and Return", {Type("Drums"), Press(Qt::Key_Return)}, "Drums", true},
      {"only the letter case differs", {Type("bass"), Press(Qt::Key_Enter)}, "bass", true},
      {"retyped the same", {Type("Bass"), Click(true)}, "Bass", false},
      {"an emptied field", {Clear(), Click(true)}, "", true},
      {"Escape after editing", {Type("Keys"), Press(Qt::Key_Escape)}, "Bass", false},
      {"Cancel after editing", {Type("Keys"), Click(false)}, "Bass", false},
      {"the close icon", {Type("Keys"), [] { Dialog().close(); }}, "Bass", false},
      {"UTF-8 text", {Type("Kontrabaß"), Press(Qt::Key_Return)}, "Kontrabaß", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The flag goes in as true, so a row expecting false passes only if the call clears it.
    ITEM_RENAME_PARAMS request{"channel", "Bass", true};
    kd::test::RunWhileModal([&] { ItemRenameCinematic(request, nullptr); }, row.steps);
    EXPECT_EQ(request.name, row.name);
    EXPECT_EQ(request.changed, row.changed);
  }
}

TEST_F(RenameDialog, TheCinematicHoldsTheModalMode) {
  struct Mode : kd::forms::AppModalMode {
    int entered = 0, left = 0;
    void Enter() override { ++entered; }
    void Leave() override { ++left; }
  } mode;
  ITEM_RENAME_PARAMS request{"program", "Init", false};
  // A difference of 1 while the dialog is open shows that Enter came before it and Leave has yet
  // to come.
  kd::test::RunWhileModal([&] { ItemRenameCinematic(request, &mode); },
                          {[&] { EXPECT_EQ(mode.entered - mode.left, 1); }, Press(Qt::Key_Escape)});
  EXPECT_EQ(mode.entered, 1);
  EXPECT_EQ(mode.left, 1);
}

TEST_F(RenameDialog, GalleryRenameDialog) {
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  TZNGUI_ItemRenameDlg dialog("Drums & Percussion", "channel");
  dialog.show();
  kd::test::SaveToGallery(dialog, "rename_dialog");
  dialog.hide();
}

}  // namespace
