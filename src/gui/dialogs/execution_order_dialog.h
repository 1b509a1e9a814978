// The execution-order dialog: the ring levels of the running patch and, in each, its modules in the order in
// which they run. The user raises or lowers the execution weight of single modules (within a ring the heavier
// run first); the caller restarts the engine afterwards, so that the master builds its execution list again
// from the new weights. Without running audio it offers only "Enable Audio". GUI thread only.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdint>

#include "base/requests.h"
#include "gui/forms/form.h"

class TMaster;
struct MODLIST_ELEM;

class TZNGUI_PatchOrderDlg : public kd::forms::Form {
 public:
  // The result of the "Enable Audio" button.
  static constexpr kd::forms::ModalResult kModalEnableAudio = kd::forms::kModalRetry;

  TZNGUI_PatchOrderDlg(TMaster& master, const kd::MasterCallback& master_callback);

  // Some weight was changed since the dialog was built.
  bool Modified() const { return modified_; }

  // The module nodes of a ring node, in the order shown (for the tests and the selection).
  QTreeWidgetItem* RingNode(uint32_t ring) const;
  static MODLIST_ELEM* ElementOf(const QTreeWidgetItem* node);

  QLabel* lbl_COMMENT1;
  QLabel* lbl_COMMENT2;
  QPushButton* btn_ENABLE_AUDIO;
  QTreeWidget* tree;
  QFrame* bvl_BTNBORDER;
  QPushButton* btn_INCREASE;
  QPushButton* btn_DECREASE;
  QPushButton* btn_DONE;

 protected:
  void ReturnPressed() override;

 private:
  void Fill(bool engine_running);
  QTreeWidgetItem* AddRing(const QString& caption, uint32_t ring);
  void AddMasterNode(QTreeWidgetItem* ring, const QString& name, int picture);
  void AddRingModules(QTreeWidgetItem* parent, uint32_t ring);
  void treeChange(QTreeWidgetItem* node);
  void ChangeWeight(bool increase);

  TMaster& master_;
  MODLIST_ELEM* selected_ = nullptr;  // the module whose weight the buttons change
  bool modified_ = false;
};
