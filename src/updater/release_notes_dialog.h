// The release notes of an installed update, shown once before Korvanda starts again. GUI thread.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

class TOSTGUI_ReleaseNotesDlg : public QDialog {
 public:
  explicit TOSTGUI_ReleaseNotesDlg(const QString& notes, QWidget* parent = nullptr);

  QString Text() const;

 private:
  QPlainTextEdit* Content;
};
