// The label's panel: one centred line of the user's text. A left click opens an edit box in its place (not
// in performance mode); Enter or another click on the panel takes the edited text, Escape drops it. While
// the box is open the keyboard hook is off, so that the keys reach the box and not the keyboard mappings.
// The text is the module's; the panel shows it and saves it, Base64, in its settings. GUI thread only.
#pragma once

#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <memory>

#include "gui/panels/panel.h"

class TModule_LABEL;

class TModule_LABEL_GUI final : public TMod_GUI {
 public:
  // `size`: 1, 2 or 4 grid cells wide; any other size is the 1-cell face.
  TModule_LABEL_GUI(TModule_LABEL& module, uint32_t size);
  ~TModule_LABEL_GUI() override;

  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  // Ends an edit: the keyboard hook comes back and, unless the edit was dropped, the text is taken.
  void CloseEditor();

  TGUI_GLabel& TextLabel() const { return *text_label_; }
  QLineEdit& EditBox() const { return *edit_box_; }
  bool Editing() const { return !edit_box_->isHidden(); }
  // The longest text: 15 characters a grid cell.
  int MaxLength() const { return max_length_; }

 protected:
  void On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) override;

 private:
  // The edit box, with the current text, and the keyboard hook off.
  void OpenEditor();

  TModule_LABEL& label_;
  int max_length_;
  TGUI_GLabel* text_label_ = nullptr;
  QLineEdit* edit_box_ = nullptr;  // a child of the panel
  bool cancelled_ = false;
};
