// The live-set manager: the songs of the live-set in their order, the one that is loaded marked "(*) ",
// those whose file is gone marked "(missing) ". Every edit goes to a working copy; the dialog ends with a
// code that tells its caller what to do next (save, save as, switch to, edit the mappings, choose a file
// to add or to replace an entry, cancel). GUI thread only.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/types.h"
#include "core/liveset/document_set.h"
#include "gui/forms/form.h"

// The manager's results besides Ok (save), Cancel and Retry (save as).
inline constexpr kd::forms::ModalResult kLiveSetSwitchTo = 6;
inline constexpr kd::forms::ModalResult kLiveSetEditMappings = 8;
inline constexpr kd::forms::ModalResult kLiveSetAddFile = ZN_NONE - 1;
// ZN_NONE + n: choose a file for entry n. Every code from kLiveSetAddFile on asks for a file.
inline constexpr kd::forms::ModalResult kLiveSetEditFile = ZN_NONE;

class TZNGUI_LivesetManager : public kd::forms::Form {
 public:
  explicit TZNGUI_LivesetManager(const TZN_DocumentSet& set);

  void AddLiveFile(const std::string& path);
  void ReplaceLiveFile(const std::string& path, uint32_t n);
  // The working copy; the caller takes it once the dialog has closed.
  TZN_DocumentSet& Copy() { return *copy_; }
  std::unique_ptr<TZN_DocumentSet> TakeCopy() { return std::move(copy_); }
  std::optional<uint32_t> SelectedRow() const;

  void RefreshList();
  void list_LIVE_FILESSelectItem();
  void btn_EDITClick();
  void btn_REMOVEClick();
  void btn_SWITCHClick();
  void btn_UPClick();
  void btn_DOWNClick();

  QPlainTextEdit* memo_HELP;
  QLabel* lbl_INFO;
  QPushButton* btn_MAPPINGS;
  QFrame* bvl_TOPBORDER;
  QPushButton* btn_ADD;
  QPushButton* btn_EDIT;
  QPushButton* btn_REMOVE;
  QPushButton* btn_SWITCH;
  QPushButton* btn_UP;
  QPushButton* btn_DOWN;
  QTreeWidget* list_LIVE_FILES;
  QFrame* bvl_BTNBORDER;
  QPushButton* btn_SAVE;
  QPushButton* btn_SAVE_AS;
  QPushButton* btn_CANCEL;

 protected:
  void ReturnPressed() override;
  void EscapePressed() override;

 private:
  void SelectRow(uint32_t n);

  std::unique_ptr<TZN_DocumentSet> copy_;
};
