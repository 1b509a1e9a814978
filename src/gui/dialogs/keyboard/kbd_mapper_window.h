// The keyboard mapper's window: the current key map on a picture of the keyboard, every key drawn in its
// state, the selected key with its name and code, the editor of its mapping, the control focus, and the
// map's name with the way up to its parent. Created once, shown and hidden from the View menu. The mapper
// holds the key cells and the keys-active flag; the window draws them and edits the map. GUI thread only.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "base/requests.h"
#include "gui/forms/form.h"
#include "gui/forms/number_fields.h"
#include "midi/keyboard/kbd_mapper.h"

class TZNGUI_KBDMapper;

// The keyboard picture: the layout, the keys over it, a red frame round the selected key.
class TZNGUI_KeyPicture : public QWidget {
 public:
  TZNGUI_KeyPicture(TZNGUI_KBDMapper& window, QWidget* parent);
  void SetLayout(uint32_t type);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TZNGUI_KBDMapper& window_;
  uint32_t layout_ = 1;
};

class TZNGUI_KBDMapper : public kd::forms::Form, public KBDMapperView {
 public:
  // The top-left corner of a key's picture, and the key under a point (none when no key is there).
  static QPoint KeyOrigin(kd::keys::KeyPosition key);
  static kd::keys::KeyPosition KeyAt(QPoint point);

  TZNGUI_KBDMapper(TZN_KBDMapper& mapper, const kd::CoreCallback& core);
  ~TZNGUI_KBDMapper() override;

  // Told when the window closes: the owner id and false.
  void SetOwnerCallback(std::function<void(uint32_t id, bool visible)> callback, uint32_t id);

  // KBDMapperView.
  void ShowMap(TZN_KBDMap* map) override;
  void DrawKey(kd::keys::KeyPosition key) override;
  void RepaintKeys() override;
  void ClearSelection() override;
  void LoadLayout(uint32_t type) override;
  uint32_t Layout() const override { return layout_; }
  void SetMapNameText(std::string_view text) override;
  void SetFocusLabels(std::string_view module, std::string_view target) override;
  void SetKeyLabels(std::string_view name, std::string_view code) override;
  void ShowWindow() override;
  void HideWindow() override;
  KEYBOARD_CHOICE RunKeyboardDialog(bool calibrated) override;

  TZN_KBDMapper& Mapper() const { return mapper_; }
  TZN_KBDMap* ShownMap() const { return shown_; }
  kd::keys::KeyPosition SelectedKey() const { return selected_; }
  void SelectKey(QPoint point);  // a click on the picture
  // False while a mapping is being edited here, from New or Edit until OK or Cancel.
  bool Ready() const { return ready_; }
  // The selected key's name and scan code, shown again.
  void ShowSelectedKey();

  void btn_NEWClick();
  void btn_EDITClick();
  void btn_OKClick();
  void btn_DELETEClick();
  void btn_CANCELClick();
  void btn_SUBMAP_PARENTClick();
  void btn_SEL_CPORTClick();
  void btn_SEL_MODULEClick();
  void combo_MAP_TYPEChange();
  void combo_SUBMAP_TYPEChange();

  QGroupBox* group_MAPPING;
  QLabel* lbl_MAP_TYPE;
  QComboBox* combo_MAP_TYPE;
  QLabel* lbl_TARGET;
  QLineEdit* ed_CPORT;
  QPushButton* btn_SEL_CPORT;
  QLabel* lbl_MODULE;
  QLineEdit* ed_MODULE;
  QPushButton* btn_SEL_MODULE;
  QLabel* lbl_SUBMAP_TYPE;
  QComboBox* combo_SUBMAP_TYPE;
  QLabel* lbl_VALUE;
  kd::forms::IntField* ed_IVALUE;
  kd::forms::FloatField* ed_FVALUE;
  QPushButton* btn_NEW;
  QPushButton* btn_DELETE;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;
  QGroupBox* group_SELECTION;
  QLabel* lbl_KEY_NAME;
  QLabel* lbl_SCANCODE;
  QGroupBox* group_CONTROL_FOCUS;
  QLabel* lbl_FOCUSED_MODULE;
  QLabel* lbl_FOCUSED_PORT;
  QPushButton* btn_SUBMAP_PARENT;
  QLabel* lbl_SUBMAP;
  QLineEdit* ed_SUBMAPNAME;
  TZNGUI_KeyPicture* vkey_map;

 protected:
  void CloseRequested() override;
  void EscapePressed() override {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ResetEditor();
  void KeepKeyboardOffTheName(const QWidget* disabled);
  void ShowSelectedMapping();
  void ShowValueFor(uint32_t type, const TMod_CPORT* port, uint32_t value);
  void EnableValueFor(const TMod_CPORT* port);
  KEY_MAPPING* SelectedMapping() const;
  void DeleteSelected(bool from_button);
  void BeginEditing();
  void EndEditing();

  TZN_KBDMapper& mapper_;
  const kd::CoreCallback& core_;
  TZN_KBDMap* shown_ = nullptr;
  kd::keys::KeyPosition selected_;
  TModule* edited_module_ = nullptr;
  TMod_CPORT* edited_port_ = nullptr;
  bool editing_existing_ = false;
  bool ready_ = true;
  uint32_t layout_ = kd::keys::kLayoutCount;  // none yet
  std::function<void(uint32_t, bool)> owner_;
  uint32_t owner_id_ = ZN_NONE;
};
