/*
 * Fills a list with the wrapper types allowed for one module and shows the description, preview
 * and default state of the selected one. Each selection passes through combo_TYPEChange, which
 * puts the type on the module just long enough to draw the preview and choose the form's height,
 * then restores the module's own. The selection is read back by name through TypeNamed. The
 * default lives in the configuration under a key chosen by module kind and is written only by
 * CommitDefault.
 */
#include "gui/dialogs/wrapper_selection_dialog.h"

#include <QKeyEvent>
#include <algorithm>

#include "base/config.h"
#include "base/types.h"
#include "framework/module.h"
#include "gui/forms/form_style.h"
#include "gui/panels/wrappers/wrapper_types.h"

namespace {

// Every kind other than plug-in shares the key for internal modules.
auto DefaultKey(uint32_t kind) {
  return kind == kCatalogueKindPlugin ? kd::config::GUI_DefaultWrapperVST
                                      : kd::config::GUI_DefaultWrapperInternal;
}

// List positions are not type numbers, since types that are not allowed are left out: if type 1 is
// missing, type 2 may sit at position 1. Names therefore have to be unique, as the first match
// wins. An empty list gives an empty text and normally ZN_NONE.
uint32_t TypeNamed(const QString& name) {
  const auto types = GUIWrapperTypes();
  for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type) {
    if (name == QString::fromUtf8(types[type].name)) return type;
  }
  return ZN_NONE;
}

}  // namespace

TZNGUI_GUIwrapperSelectionDlg::TZNGUI_GUIwrapperSelectionDlg(TModule& module, uint32_t module_kind)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      module_(module),
      module_kind_(module_kind) {
  setObjectName(QStringLiteral("ZNGUI_GUIwrapperSelectionDlg"));
  setWindowTitle(QStringLiteral("GUI Wrapper Selection"));
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);  // 8 points at 96 dpi, whatever the screen's own
  setFont(font);

  lbl_TYPE = kd::forms::PlainLabel(QStringLiteral("Select wrapper"), this);
  combo_TYPE = new QComboBox(this);
  combo_TYPE->setMaxVisibleItems(16);
  bvl_PREVIEW = new QFrame(this);
  bvl_PREVIEW->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  preview_view_ = new QLabel(bvl_PREVIEW);
  memo_DESC = new QPlainTextEdit(this);
  memo_DESC->setReadOnly(true);
  memo_DESC->setBackgroundRole(QPalette::Button);
  cb_USE_DEFAULT = new QCheckBox(this);
  lbl_NOTE = kd::forms::PlainLabel(QStringLiteral("NOTE: WRAPPER CAN BE CHANGED AFTERWARDS"), this);
  QFont note = font;
  note.setPixelSize(7);
  lbl_NOTE->setFont(note);
  bvl_BTNBORDER = new QFrame(this);
  bvl_BTNBORDER->setFrameStyle(QFrame::Box | QFrame::Raised);
  btn_OK = new QPushButton(QStringLiteral("Ok"), this);
  btn_CANCEL = new QPushButton(QStringLiteral("Cancel"), this);
  btn_OK->setDefault(true);
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
  setTabOrder(combo_TYPE, cb_USE_DEFAULT);
  setTabOrder(cb_USE_DEFAULT, btn_OK);
  setTabOrder(btn_OK, btn_CANCEL);
  setTabOrder(btn_CANCEL, memo_DESC);

  const auto types = GUIWrapperTypes();
  for (uint32_t type = 0; type < kGUIWrapperTypeCount; ++type) {
    if (IsGUIWrapperAllowed(module, type)) combo_TYPE->addItem(QString::fromUtf8(types[type].name));
  }
  int selected = 0;
  // The range check guards the table access. findText gives -1 when the module's present type is
  // not in the list, and the first entry is then selected.
  if (module.guiWrapperType < kGUIWrapperTypeCount)
    selected = std::max(0, combo_TYPE->findText(QString::fromUtf8(types[module.guiWrapperType].name)));
  combo_TYPE->setCurrentIndex(selected);
  setFixedSize(kClientWidth, kClientHeight);
  // Called directly because the signal is connected only afterwards; setting the index above
  // reached no handler.
  combo_TYPEChange(false);
  connect(combo_TYPE, &QComboBox::currentIndexChanged, this, [this] { combo_TYPEChange(true); });
  cb_USE_DEFAULT->setText(module_kind == kCatalogueKindPlugin
                              ? QStringLiteral("Use this value for all future VST modules")
                              : QStringLiteral("Use this value for all future internal modules"));
  // combo_TYPEChange returns before placing anything when no type is selected, so the controls are
  // placed here in any case.
  PlaceControls();
}

TZNGUI_GUIwrapperSelectionDlg::~TZNGUI_GUIwrapperSelectionDlg() = default;

uint32_t TZNGUI_GUIwrapperSelectionDlg::DefaultWrapper() const {
  return kd::Config().Get(DefaultKey(module_kind_));
}

void TZNGUI_GUIwrapperSelectionDlg::combo_TYPEChange(bool by_user) {
  const uint32_t type = TypeNamed(combo_TYPE->currentText());
  if (type == ZN_NONE) return;
  memo_DESC->setPlainText(QString::fromUtf8(GUIWrapperTypes()[type].description));

  // The preview and the size are those the module would have with the type; the module keeps its own.
  const uint32_t current = module_.guiWrapperType;
  // The module is changed for real during the preview, so no path may leave between here and the
  // restoring call.
  SetModuleGUIWrapper(&module_, type);
  PaintWrapperThumbnail(module_, preview_, false);
  // Read before the module's own type is restored. Types 1 to 3 keep the low form however high the
  // panel is.
  const bool tall = module_.identity.panelHeight > 6 && !(type >= 1 && type <= 3);
  SetModuleGUIWrapper(&module_, current);
  setFixedSize(kClientWidth, tall ? kTallClientHeight : kClientHeight);
  PlaceControls();  // a hidden form gets its resize event only when shown

  // The box is set anew on every selection, so a tick made for one type is lost on moving to
  // another, unless that one is the stored default.
  cb_USE_DEFAULT->setChecked(DefaultWrapper() == type);
  preview_view_->setPixmap(preview_);
  preview_view_->adjustSize();
  if (by_user) preview_view_->update();
}

uint32_t TZNGUI_GUIwrapperSelectionDlg::GetSelectedWrapper() const {
  return TypeNamed(combo_TYPE->currentText());
}

// A default belonging to another type survives a cleared box: with default 2 and type 4 selected
// nothing changes, while with type 2 selected the default becomes ZN_NONE. It reads the controls,
// so the dialog must still exist.
void TZNGUI_GUIwrapperSelectionDlg::CommitDefault() const {
  const uint32_t type = GetSelectedWrapper();
  if (cb_USE_DEFAULT->isChecked())
    kd::Config().Set(DefaultKey(module_kind_), type);
  else if (DefaultWrapper() == type)
    kd::Config().Set(DefaultKey(module_kind_), ZN_NONE);
}

bool TZNGUI_GUIwrapperSelectionDlg::PreviewKey(QKeyEvent& key) {
  // Focus is not looked at, so Enter means OK even from the Cancel button or the description.
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    EndModal(kd::forms::kModalOk);
    return true;
  }
  if (key.key() == Qt::Key_Escape) {
    // Escape counts as handled even when Cancel is disabled and the dialog stays open.
    if (btn_CANCEL->isEnabled()) EndModal(kd::forms::kModalCancel);
    return true;
  }
  return Form::PreviewKey(key);
}

void TZNGUI_GUIwrapperSelectionDlg::resizeEvent(QResizeEvent* event) {
  Form::resizeEvent(event);
  PlaceControls();
}

// The controls at their places for a client height of 288; the preview takes what the form grows by.
void TZNGUI_GUIwrapperSelectionDlg::PlaceControls() {
  // The tall form gives grow = 388 - 288 = 100: the preview becomes 202 high and the buttons move
  // from 266 to 366. The width is fixed at kClientWidth, which leaves wider at 0.
  const int grow = height() - kClientHeight;
  const int wider = width() - kClientWidth;
  lbl_TYPE->setGeometry(10, 7, 76, 13);
  combo_TYPE->setGeometry(88, 3, 165 + wider, 21);
  bvl_PREVIEW->setGeometry(3, 26, 250 + wider, 102 + grow);
  preview_view_->move(1, 1);
  memo_DESC->setGeometry(3, 131 + grow, 249 + wider, 92);
  cb_USE_DEFAULT->setGeometry(10, 227 + grow, 245 + wider, 17);
  // The note's small font needs a pixel more than its designed width on some font engines.
  const int note_width = std::max(156, lbl_NOTE->fontMetrics().horizontalAdvance(lbl_NOTE->text()));
  lbl_NOTE->setGeometry(44, 250 + grow, note_width, 8);
  bvl_BTNBORDER->setGeometry(1, 264 + grow, 256 + wider, 24);
  btn_OK->setGeometry(100 + wider, 266 + grow, 75, 20);
  btn_CANCEL->setGeometry(180 + wider, 266 + grow, 75, 20);
}
