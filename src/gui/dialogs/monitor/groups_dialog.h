// The modal editor of the monitor's or the recorder's groups: named lists of tap points. Manager mode
// creates, copies, renames and deletes groups and adds and removes tap points; add-slot mode only picks the
// group that receives one tap point. It edits a working copy and hands it over on Ok while audio may run.
// GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

#include "audio/hook_groups.h"
#include "base/requests.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeWidget;

// What tells the two editors apart.
struct TAP_GROUPS_DIALOG {
  const char* title;           // manager mode, after the product name
  const char* new_group_name;  // a new group's name
  const char* slot_column;     // the heading of the slot names
  const char* help;
};
extern const TAP_GROUPS_DIALOG kMonitorGroupsDialog;
extern const TAP_GROUPS_DIALOG kRecordGroupsDialog;

class TZNGUI_TapGroups : public QDialog {
 public:
  // Manager mode; with a slot, add-slot mode for that slot.
  TZNGUI_TapGroups(const TAP_GROUPS_DIALOG& kind, kd::audio::HookSources& target,
                   const kd::CoreCallback& core, MONITOR_HOOK_SLOT* slot = nullptr,
                   QWidget* parent = nullptr);
  ~TZNGUI_TapGroups() override;

  // After Ok: the working copy becomes the target's group list.
  void CommitGroups();

  // Type code of a slot by its kind: "PPL" inputs, "APL" outputs, "INT" custom.
  static const char* TypeCode(uint32_t kind);

  QListWidget& GroupList() const { return *list_GROUPS; }
  QTreeWidget& SlotList() const { return *list_GROUP_CONTENTS; }
  QPushButton& Button(const char* name) const;
  const kd::audio::HookGroupList& WorkingCopy() const { return working_; }
  // What "Add..." asks the picker for; replaceable for tests.
  std::function<MONITOR_HOOK_SLOT*()> pick_slot;

 protected:
  // Enter acts as "Ok" and Escape as "Cancel", each only while that button is enabled.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FillGroupList();
  void FillSlotList();
  void GroupSelectionChanged();
  void StartRename(QListWidgetItem* row);
  void GroupRenamed(QListWidgetItem* row);
  void NewGroup();
  void CopyGroup();
  void DeleteGroup();
  void AddSlot();
  void RemoveSlot();
  void Confirm();
  kd::audio::HOOK_GROUP* SelectedGroup() const;
  QListWidgetItem* RowOf(const kd::audio::HOOK_GROUP* group) const;
  int Ask(uint32_t flags, const char* text, const char* caption);

  const TAP_GROUPS_DIALOG& kind_;
  kd::audio::HookSources& target_;
  const kd::CoreCallback& core_;
  MONITOR_HOOK_SLOT* slot_;
  bool rename_allowed_ = false;
  bool filling_ = false;
  kd::audio::HookGroupList working_;
  QListWidget* list_GROUPS;
  QTreeWidget* list_GROUP_CONTENTS;
  QPushButton* btn_NEW_GROUP;
  QPushButton* btn_RENAME_GROUP;
  QPushButton* btn_COPY_GROUP;
  QPushButton* btn_DELETE_GROUP;
  QPushButton* btn_ADD_MHS;
  QPushButton* btn_REMOVE_MHS;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;
};
