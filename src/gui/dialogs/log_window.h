// The log window: the general log's entries as they are written, the latest at the bottom, at most 200
// lines, long ones wrapped. A user-visible error is written in red and brings the window up, showing that
// line at the top and the lines that follow it below; they do not scroll it away until the user scrolls or
// closes the window, unless a later user-visible error needs its place to be seen. Its
// mail button sends the logs (the main window binds it). The window listens to the logs from its
// construction to its destruction. GUI thread, except OnLogEntry (the logs' thread).
#pragma once

#include <QTextCursor>
#include <QWidget>
#include <string_view>

#include "base/log.h"

class QPlainTextEdit;
class QPushButton;

class TZNGUI_LogWindow : public QWidget, public LogListener {
 public:
  static constexpr int kMaximumLines = 200;

  explicit TZNGUI_LogWindow(QWidget* parent = nullptr);
  ~TZNGUI_LogWindow() override;

  void OnLogEntry(LogType type, std::string_view text) noexcept override;

  // Shows or hides the window, as the View menu and the floating-window registry ask. The registry is told
  // only when the window comes up on an error and when the user closes it.
  void SetShown(bool shown);

  QPlainTextEdit* Lines() const { return memo_LOG; }
  QPushButton* btn_MAIL;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Append(LogType type, const QString& line);
  // A line of the view, with its text to tell whether it is still there.
  struct HeldLine {
    QTextCursor line;
    QString text;
  };
  static HeldLine Hold(const QTextCursor& at, const QString& text);
  static bool StillThere(HeldLine& held);
  void ShowErrorLines();

  QPlainTextEdit* memo_LOG;
  HeldLine error_line_;    // the line the window came up for, while it holds the view
  HeldLine latest_error_;  // the last error written since, if any
  QPushButton* btn_CLOSE;
};
