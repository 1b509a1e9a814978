// The presets links editor: the links of the document, each a name and the presets ports it ties together
// so that a preset number given to one member goes to all of them. It edits the copy of the links that the
// event sequencer hands out; the main window commits that copy on Ok and discards it otherwise. GUI thread
// only, modal.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include "base/request_types.h"
#include "base/requests.h"
#include "gui/forms/form.h"
#include "midi/presets_links.h"

class TZN_EventSequencer;

class TZNGUI_PresetsLinks : public kd::forms::Form {
 public:
  TZNGUI_PresetsLinks(TZN_EventSequencer& sequencer, const kd::MasterCallback& master);

  static constexpr QSize kClientSize{365, 442};

  PresetsLinkList& EditCopy() { return copy_; }
  CPORT_LINK* SelectedLink() const;
  // What "Add..." asks the picker for; replaceable for tests.
  std::function<PickedEntry()> pick_port;

  void FillLinks();
  void FillMembers();
  void btn_NEW_LINKClick();
  void btn_RENAME_LINKClick();
  void btn_DELETE_LINKClick();
  void btn_ADD_MEMBERClick();
  void btn_REMOVE_MEMBERClick();

  QPlainTextEdit* memo_HELP;
  QFrame* bvl_TOPBORDER;
  QPushButton* btn_NEW_LINK;
  QPushButton* btn_RENAME_LINK;
  QPushButton* btn_DELETE_LINK;
  QLabel* lbl_GROUP;
  QTreeWidget* list_LINKS;
  QLabel* lbl_MEMBERS;
  QTreeWidget* list_LINK_MEMBERS;
  QFrame* bvl_BTNBORDER;
  QPushButton* btn_ADD_MEMBER;
  QPushButton* btn_REMOVE_MEMBER;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;

 protected:
  bool PreviewKey(QKeyEvent& key) override;
  void ReturnPressed() override;
  void EscapePressed() override;

 private:
  void list_LINKSSelectItem();
  void list_LINKSEdited(QTreeWidgetItem* item);
  void SelectItem(QTreeWidgetItem* item);
  int32_t Ask(uint32_t flags, const char* text, const char* caption) const;
  static CPORT_LINK* LinkOf(const QTreeWidgetItem* item);

  TZN_EventSequencer& sequencer_;
  const kd::MasterCallback& master_;
  PresetsLinkList& copy_;
  bool editing_ = false;  // a name is typed in place
  bool filling_ = false;
};
