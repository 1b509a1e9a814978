// The updater's one window and its task: wait until Korvanda has ended, read the beacon, download every
// package, check its length, CRC-32 and signature, run the packages in order as silent installers, show the
// release notes and start Korvanda again. A state machine on the GUI thread, driven by timers and the
// network reply's signals; any failure ends the task with a status text and a "Done" button, and closing the
// window stops every later step.
#pragma once

#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/single_instance.h"
#include "updater/beacon.h"

class QFile;
class QNetworkReply;

class TOSTGUI_Updater : public QWidget {
 public:
  // How long each wait may last; tests shorten them.
  struct Limits {
    int task_delay_ms = 2000;
    int probe_interval_ms = 500;
    int probes = 60;  // 30 s for Korvanda to end
    int install_ms = 60000;
    int transfer_timeout_ms = 30000;   // silence that ends a download
    int download_ms = 15 * 60 * 1000;  // the longest one package may take, however it trickles in
  };

  enum class State {
    Delay,
    Waiting,
    Downloading,
    Verifying,
    Installing,
    ReleaseNotes,
    Relaunching,
    Finished,  // the task ended, well or not; "Done" is shown
    Closed,
  };

  explicit TOSTGUI_Updater(QWidget* parent = nullptr);
  TOSTGUI_Updater(const Limits& limits, QWidget* parent = nullptr);
  ~TOSTGUI_Updater() override;

  State CurrentState() const { return state_; }
  QString StatusText() const { return lbl_STATUS_TEXT->text(); }
  // Whether a status text fits its place without being cut.
  bool StatusFits(const QString& text) const;
  int Progress() const { return ProgressBar->value(); }
  // Installers that a stopped task left to finish on their own and that still run.
  static int InstallersLeftRunning();
  // Where a failure box would have gone; tests read it instead of answering a modal box.
  void SetBoxSink(std::function<void(const QString& caption, const QString& text)> sink) {
    box_sink_ = std::move(sink);
  }
  // Run once the window has closed. Qt does not count a tool window as the last window, so the program
  // ends there through this.
  void SetClosedAction(std::function<void()> action) { closed_action_ = std::move(action); }
  // Set when the release notes are to be shown without a modal loop (tests).
  void SetReleaseNotesSink(std::function<void(const QString& notes)> sink) { notes_sink_ = std::move(sink); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Icon { Warning, Error };

  void RunTask();
  bool TakeUpdaterLock();
  void ProbeApplication();
  void StartDownloads();
  void DownloadPackage();
  // Why a download was stopped before its reply ended.
  enum class Cut { None, Overlong, Failed };

  void OnDownloadData();
  void OnRemainingData(QNetworkReply& reply);
  void CutDownload(Cut cut);
  void OnDownloadFinished();
  void ProgressTimerTimer();
  void VerifyPackage();
  void InstallPackages();
  void InstallNext();
  void OnInstallerFinished(int exit_code, QProcess::ExitStatus status);
  void OnInstallerTick();
  void ShowReleaseNotes();
  void RelaunchApplication();
  void Fail(const QString& status, const QString& caption, const QString& text, Icon icon);
  void Finish(const QString& status);
  void SetStatus(const QString& text);
  void StopTransfers();
  void LogoClicked();

  Limits limits_;
  State state_ = State::Delay;
  UPDATE_BEACON beacon_;
  uint32_t current_package_ = 0;
  int probes_done_ = 0;
  int64_t received_ = 0;
  Cut cut_ = Cut::None;
  int install_elapsed_ms_ = 0;
  std::string public_key_;
  kd::platform::InstanceLock updater_lock_;  // one updater a home writes the package files

  QPushButton* img_LOGO;
  QLabel* lbl_STATUS;
  QLabel* lbl_STATUS_TEXT;
  QProgressBar* ProgressBar;
  QPushButton* btn_DONE;
  QTimer TaskDelayTimer;
  QTimer ProgressTimer;
  QTimer ProbeTimer;
  QTimer InstallTimer;
  QTimer DownloadLimitTimer;
  QNetworkAccessManager network_;
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QFile> package_file_;
  std::unique_ptr<QProcess> installer_;
  std::function<void(const QString&, const QString&)> box_sink_;
  std::function<void(const QString&)> notes_sink_;
  std::function<void()> closed_action_;
};
