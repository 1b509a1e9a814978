/*
 * Builds a window of seven check boxes in two captioned groups, and the OK and Cancel row that the
 * thread priorities dialog uses too. The constructor only creates, names and arranges the widgets:
 * it checks no box and connects nothing to a box's changes. The buttons just end the modal run
 * with their result, so the choices stay in the boxes until the opener reads them.
 */
#include "gui/dialogs/settings/ticker_events_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The bold font also reaches the widgets placed in the group, which is why the check boxes reset
// their own weight.
QGroupBox* BoldGroup(const QString& caption, QWidget* parent) {
  auto* group = new QGroupBox(caption, parent);
  QFont font = group->font();
  font.setBold(true);
  group->setFont(font);
  return group;
}

}  // namespace

// The returned frame is a child of the form but is in no layout yet, so the caller has to add it
// to its own. The form is also the context object of both connections, so they end with it and the
// captured reference is not used afterwards.
QFrame* OkCancelBar(kd::forms::Form& form) {
  auto* ok = new QPushButton(QStringLiteral("OK"), &form);
  ok->setObjectName(QStringLiteral("btn_OK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &form);
  cancel->setObjectName(QStringLiteral("btn_CANCEL"));
  QObject::connect(ok, &QPushButton::clicked, &form, [&form] { form.EndModal(kd::forms::kModalOk); });
  QObject::connect(cancel, &QPushButton::clicked, &form, [&form] { form.EndModal(kd::forms::kModalCancel); });
  auto* deco = new QFrame(&form);
  deco->setFrameStyle(QFrame::Box | QFrame::Sunken);
  auto* buttons = new QHBoxLayout(deco);
  buttons->setContentsMargins(2, 2, 2, 2);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  return deco;
}

TZNGUI_MUDConfigDlg::TZNGUI_MUDConfigDlg()
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("ZNGUI_MUDConfigDlg"));
  setWindowTitle(QStringLiteral("Ticker Events Selection"));
  // Boxes appear in the order of the calls, which is not that of InKeyOrder: cb_LIVESET_SELECT is
  // second on screen but last there, and presets come before the bank here but after it there.
  auto box = [](QGroupBox* group, QVBoxLayout* rows, const char* name, const char* caption) {
    auto* check = new QCheckBox(QString::fromUtf8(caption), group);
    check->setObjectName(QString::fromUtf8(name));
    // The group's bold caption is not the boxes' weight.
    QFont font = check->font();
    font.setBold(false);
    check->setFont(font);
    rows->addWidget(check);
    return check;
  };
  QGroupBox* app = BoldGroup(QStringLiteral("Application Events"), this);
  app->setObjectName(QStringLiteral("group_APP_EVENTS"));
  auto* app_rows = new QVBoxLayout(app);
  cb_APP_MODE_CHANGE = box(app, app_rows, "cb_APP_MODE_CHANGE", "Mode change events (patch, edit, perform)");
  cb_LIVESET_SELECT = box(app, app_rows, "cb_LIVESET_SELECT", "Live-set document (pre)selection");
  QGroupBox* mapper = BoldGroup(QStringLiteral("Keyboard Mapper Events"), this);
  mapper->setObjectName(QStringLiteral("group_KBDM_EVENTS"));
  auto* mapper_rows = new QVBoxLayout(mapper);
  cb_KBDM_SUBMAP = box(mapper, mapper_rows, "cb_KBDM_SUBMAP", "SubMap navigation events");
  cb_KBDM_FOCUS = box(mapper, mapper_rows, "cb_KBDM_FOCUS", "Control focus target change events");
  cb_KBDM_PRESETS = box(mapper, mapper_rows, "cb_KBDM_PRESETS", "Preset recall events");
  cb_KBDM_BANK = box(mapper, mapper_rows, "cb_KBDM_BANK", "Preset bank change events");
  cb_KBDM_SNAPSHOT = box(mapper, mapper_rows, "cb_KBDM_SNAPSHOT", "Scene Snapshot recall events");

  QFrame* deco = OkCancelBar(*this);

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a tool window: as large as its contents, no more
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(2);
  layout->addWidget(app);
  layout->addWidget(mapper);
  layout->addWidget(deco);
  // The width is set on a group because the layout takes the window's size from its contents: 244
  // plus the side margins of 4 and 4 gives 252.
  app->setMinimumWidth(252 - 8);  // the client area is 252 wide with the margins
}
