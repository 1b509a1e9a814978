// The dispatch screen: the modal tool window that lists every module whose panel is on no screen, shows the
// selected one's preview and facts, lets the user choose the monitor and one of its eight screens (creating,
// deleting and reordering screens on a strip of eight slots), and on "DISPATCH" checks that the panel fits on
// that screen. The caller then lets the user drop the panel with the mouse. GUI thread only.
#pragma once

#include <QPixmap>
#include <cstdint>
#include <string>

#include "base/requests.h"
#include "gui/forms/form.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class TModule;
class TZN_ModuleList;
class TZNGUI_MetaScrSelect;
class TZNGUI_ScrSelect;

// The monitor the dispatch screen targets; it survives the dialog.
extern uint32_t DispatchMonitor;
// 0 no dispatch runs; 1 started from the dispatch screen; 2 a panel on a screen is moved; 3 after a wrapper
// change.
extern uint32_t GUIDispatchState;

inline constexpr const char* kMasterInputEntry = "Master Input Module";

class TZNGUI_DispatchScreen : public kd::forms::Form {
 public:
  static constexpr int kClientWidth = 581;
  static constexpr int kClientHeight = 335;
  // The result the dialog asks to be shown again with (after "No room for module").
  static constexpr kd::forms::ModalResult kShowAgain = kd::forms::kModalRetry;

  TZNGUI_DispatchScreen(TZNGUI_MetaScrSelect& screens, TZN_ModuleList& modules, const kd::CoreCallback& core);
  ~TZNGUI_DispatchScreen() override;

  // 0 when something is listed, ZN_NONE when nothing is; after "DISPATCH" the chosen module's UID, 1 for the
  // master's input panel.
  uint32_t ResultUID() const { return result_uid_; }

  void MoveToMonitor(uint32_t monitor);
  void NextMonitor();
  void PreviousMonitor();
  void Dispatch();
  // The strip: a press on slot `slot` (0..7).
  void SlotPressed(Qt::MouseButton button, uint32_t slot);
  // A slot dragged onto another.
  void SlotDropped(uint32_t source, uint32_t target);
  void RedrawSelector();

  QListWidget* lst_HMODULES = nullptr;
  QPlainTextEdit* lst_MINFO = nullptr;
  QLabel* Selector = nullptr;
  QLabel* img_PREVIEW = nullptr;
  QPushButton* btn_PREV2 = nullptr;
  QPushButton* btn_DISPATCH = nullptr;
  QPushButton* btn_NEXT2 = nullptr;
  QPushButton* btn_DONE = nullptr;

 protected:
  bool PreviewKey(QKeyEvent& key) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FillModuleList();
  void ShowModuleInfo();
  void UpdatePreview(TModule* module, bool master_input);
  TModule* SelectedModule(bool& master_input) const;

  TZNGUI_MetaScrSelect& screens_;
  TZN_ModuleList& modules_;
  const kd::CoreCallback& core_;
  TZNGUI_ScrSelect* selector_ = nullptr;
  QPixmap preview_;
  uint32_t result_uid_ = 0;
  bool dragging_ = false;
  uint32_t drag_source_ = 0;
  QPoint press_at_;
};
