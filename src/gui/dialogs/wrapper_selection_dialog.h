// The dialog in which the user picks the wrapper type of one module: the types the module may take, each
// with its description and a preview drawn for this module, and a check box that makes the choice the default
// for every later module of its kind (plug-ins or internal modules). The dialog changes nothing itself; on
// OK the caller takes the selected type and `CommitDefault` stores or clears the default. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdint>

#include "gui/forms/form.h"

class TModule;

// The catalogue kind of a plug-in module.
inline constexpr uint32_t kCatalogueKindPlugin = 3;

class TZNGUI_GUIwrapperSelectionDlg : public kd::forms::Form {
 public:
  static constexpr int kClientWidth = 257;
  static constexpr int kClientHeight = 288;
  static constexpr int kTallClientHeight = 388;  // for types taller than 6 rows

  TZNGUI_GUIwrapperSelectionDlg(TModule& module, uint32_t module_kind);
  ~TZNGUI_GUIwrapperSelectionDlg() override;

  // The type whose name is the selected item; ZN_NONE when none is.
  uint32_t GetSelectedWrapper() const;
  // After OK: a ticked box makes the selected type the default of the module's kind; a cleared one drops the
  // default when it was the selected type.
  void CommitDefault() const;
  const QPixmap& Preview() const { return preview_; }

  QLabel* lbl_TYPE;
  QComboBox* combo_TYPE;
  QFrame* bvl_PREVIEW;
  QPlainTextEdit* memo_DESC;
  QCheckBox* cb_USE_DEFAULT;
  QLabel* lbl_NOTE;
  QFrame* bvl_BTNBORDER;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;

 protected:
  bool PreviewKey(QKeyEvent& key) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void combo_TYPEChange(bool by_user);
  void PlaceControls();
  uint32_t DefaultWrapper() const;

  QLabel* preview_view_;
  QPixmap preview_;
  TModule& module_;
  uint32_t module_kind_;
};
