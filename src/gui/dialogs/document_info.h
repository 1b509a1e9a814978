// The live file's summary: its file, title, author and creation date, its module, link and channel counts,
// the internal and output audio formats and the latency chain from converter to converter as the current
// wave engine reports it, with a button that powers the audio on. Every text is filled once, when it is
// built; the document is written only by StoreFields. GUI thread only.
#pragma once

#include <string>

#include "gui/forms/form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TWaveEngine;
class TZN_Document;

class TZNGUI_DocumentInfo : public kd::forms::Form {
 public:
  static constexpr kd::forms::ModalResult kEnableAudio = 4;
  static constexpr int kClientWidth = 530;
  static constexpr int kClientHeight = 287;
  static constexpr int kFileNameWidth = 204;  // what the path is shortened to, in pixels

  TZNGUI_DocumentInfo(TZN_Document& document, const TWaveEngine* engine);

  // The author becomes the default author of new live files, then title, author and date go to the document.
  void StoreFields();

  QLabel* lbl_FILENAME;
  QLineEdit* ed_TITLE;
  QLineEdit* ed_AUTHOR;
  QLineEdit* ed_DATE;
  QPushButton* btn_COMMENTS;
  QGroupBox* group_MODULES;
  QLabel* lbl_INT;
  QLabel* lbl_VST;
  QLabel* lbl_INPUTS;
  QLabel* lbl_OUTPUTS;
  QLabel* lbl_LINKS;
  QLabel* lbl_CONTROL_RATE;
  QLabel* lbl_ADC_LATENCY;
  QLabel* lbl_IN_LATENCY;
  QLabel* lbl_PATCH_LATENCY;
  QLabel* lbl_OUT_LATENCY;
  QLabel* lbl_DAC_LATENCY;
  QLabel* lbl_TOTAL_LATENCY;
  QPushButton* btn_ENABLE_AUDIO;
  QLabel* lbl_FORMAT_INT;
  QLabel* lbl_FORMAT_OUT;
  QPushButton* btn_OK;

 protected:
  bool PreviewKey(QKeyEvent& key) override;

 private:
  void FillEngineFigures(const TWaveEngine& engine);
  void ShowComments();
  bool Editing() const;

  TZN_Document& document_;
};

// A path shortened to fit `width` pixels of the font: leading folders give way to "..." one by one, the
// first and the file name stay.
std::string ShortenPathToWidth(const std::string& path, const QFont& font, int width);
