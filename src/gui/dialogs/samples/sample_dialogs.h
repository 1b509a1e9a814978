// The sample manager's questions: what to do about a sample file that a live file names but that cannot be
// found, in which mode to load a sample, and which sample file to open (a file dialog with an information
// panel on the selected file). `InstallSampleDialogs` puts them behind the sample manager. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <string>

#include "gui/forms/form.h"

class TZN_SampleManager;

class TZNGUI_SampleManagerFindDialog final : public kd::forms::Form {
 public:
  explicit TZNGUI_SampleManagerFindDialog(const std::string& path);

  QLabel* lbl_TITLE;
  QPlainTextEdit* memo;
  QFrame* bvl_DELIMIT;
  QPushButton* btn_AUTO_FIND;
  QPushButton* btn_MANUAL_FIND;
  QPushButton* btn_SKIP_FILE;
  QPushButton* btn_SKIP_ALL;
};

class TZNGUI_SampleManagerModeSelDialog final : public kd::forms::Form {
 public:
  TZNGUI_SampleManagerModeSelDialog(uint64_t memorySize, uint64_t mixedSize, uint64_t realtimeSize);

  void btn_LOADClick();

  QRadioButton* rb_MEM_MODE;
  QRadioButton* rb_MIX_MODE;
  QRadioButton* rb_RT_MODE;
  QFrame* Bevel1;
  QPushButton* btn_LOAD;

 protected:
  void ReturnPressed() override { btn_LOADClick(); }
  void EscapePressed() override {}  // it cannot be left without a choice
  void CloseRequested() override {}
};

// The open-audio dialog: Qt's own file dialog (the same on every desktop) with the "File Infos" panel below
// it. "Open" stays disabled until the selection is a file the sample manager can read.
class TZNGUI_OpenAudioDlg final : public QFileDialog {
 public:
  TZNGUI_OpenAudioDlg();

  // The chosen file, or empty after Cancel.
  std::string Run(const std::string& folder);
  // Fills the panel for a selected name.
  void ShowFileInfo(const QString& name);

  QPushButton* OpenButton() const;

  // Return in the name field accepts without the "Open" button: a file the panel cannot read is refused
  // there too, and described in the panel.
  void accept() override;

  QGroupBox* group_INFOS;
  QLabel* lbl_TYPE;
  QLabel* lbl_FORMAT;
  QLabel* lbl_LENGTH;
  QLabel* lbl_SIZE;
  QLabel* lbl_CHANNELS;
  QComboBox* combo_FAVORITES;
  QCheckBox* cb_AUTO_PLAY;
  QPushButton* btn_PLAY;

 private:
  bool readable_ = false;
};

// The filter list of both open dialogs, with "All Files" at the end when asked.
QStringList SampleFileFilters(bool allFiles);
// "1.50 Mbytes" as the mode dialog appends it.
QString ModeSizeText(uint64_t bytes);

void InstallSampleDialogs(TZN_SampleManager& samples);
