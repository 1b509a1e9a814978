/*
 * Asks for a new name in a small fixed-size window and writes it back only when it is accepted and
 * different. ItemRenameCinematic holds the modal mode, runs the dialog and reads the field once
 * ShowModal has returned. Buttons and keys both finish through EndModal, whose result decides
 * whether the field is read at all.
 */
#include "gui/forms/item_rename_dialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

#include "base/guard.h"
#include "base/log.h"
#include "gui/skin/fonts.h"

TZNGUI_ItemRenameDlg::TZNGUI_ItemRenameDlg(const std::string& current_name, const std::string& kind)
    : Form(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  setFixedSize(kClientWidth, kClientHeight);
  setWindowTitle(QStringLiteral("Enter new ") + QString::fromStdString(kind) + QStringLiteral(" name..."));

  ed_NAME = new QLineEdit(this);
  ed_NAME->setGeometry(2, 2, 480, 51);
  ed_NAME->setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 37));
  ed_NAME->setText(QString::fromStdString(current_name));

  bvl_DECO = new QFrame(this);
  bvl_DECO->setGeometry(3, 55, 478, 23);
  bvl_DECO->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

  btn_OK = new QPushButton(QStringLiteral("OK"), this);
  btn_OK->setGeometry(327, 56, 74, 20);
  btn_CANCEL = new QPushButton(QStringLiteral("Cancel"), this);
  btn_CANCEL->setGeometry(405, 56, 74, 20);
  // Qt moves the default mark to an auto-default button when it gets the focus; with that off, the
  // mark stays on OK.
  btn_OK->setAutoDefault(false);
  btn_CANCEL->setAutoDefault(false);
  btn_OK->setDefault(true);
  setTabOrder(ed_NAME, btn_OK);
  setTabOrder(btn_OK, btn_CANCEL);
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
}

std::string TZNGUI_ItemRenameDlg::GetNewName() const { return ed_NAME->text().toStdString(); }

bool TZNGUI_ItemRenameDlg::PreviewKey(QKeyEvent& key) {
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    EndModal(kd::forms::kModalOk);
    return true;
  }
  if (key.key() == Qt::Key_Escape) {
    EndModal(kd::forms::kModalCancel);
    return true;
  }
  return false;
}

// The whole name is selected, so the first character typed replaces it.
void TZNGUI_ItemRenameDlg::Shown() {
  ed_NAME->setFocus(Qt::OtherFocusReason);
  ed_NAME->selectAll();
}

void ItemRenameCinematic(ITEM_RENAME_PARAMS& request, kd::forms::AppModalMode* mode) {
  // Cleared before anything can fail: a cancel, an unchanged name or a caught error all leave it
  // false.
  request.changed = false;
  try {
    // Declared before the dialog, so the mode is left only after the dialog is destroyed.
    const kd::forms::ModalModeScope scope(mode);
    TDELWIN::LogInfo("[GUI] ITEM RENAME CINEMATIC");
    TZNGUI_ItemRenameDlg dialog(request.name, request.kind);
    kd::forms::CenterOnPointerScreen(dialog);
    if (dialog.ShowModal() == kd::forms::kModalOk) {
      std::string renamed = dialog.GetNewName();
      if (renamed != request.name) {
        request.name = std::move(renamed);
        request.changed = true;
      }
    }
  } catch (const std::exception& error) {
    kd::LogFailure("[GUI] ITEM RENAME CINEMATIC", error);
  }
}
