// The update check: asks the update server over HTTPS which versions follow the running one, writes the
// update description ("beacon.xml") into the per-user updater folder when a path to a newer version exists,
// shows what changed and lets the user install now (the program then closes and starts the updater at
// exit). The main window runs it from its menus and once, silently, after start-up. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/requests.h"
#include "core/update_path.h"
#include "gui/forms/form.h"

class QNetworkAccessManager;
class QNetworkReply;

// The address of the request, or an empty text when the host is empty or not a plain host name[:port].
std::string UpdateRequestAddress(std::string_view host, UPDATE_VERSION running = kRunningVersion);

class TZNGUI_UpdateCheck : public kd::forms::Form {
 public:
  // The modal result that means: install now, close the program and start the updater.
  static constexpr kd::forms::ModalResult kModalInstall = 4;
  // Largest answer accepted from the server, and the time a request may take in all.
  static constexpr qint64 kMaxAnswerBytes = 1 << 20;
  static constexpr int kTransferTimeoutMs = 15000;

  // With check now the request is made and its answer handled before the constructor returns; otherwise the
  // memo reads "Ready.". Silent: no information boxes (the install question is still asked).
  TZNGUI_UpdateCheck(bool check_now, bool silent, kd::CoreCallback& core);
  ~TZNGUI_UpdateCheck() override;

  bool UpdateFound() const { return update_found_; }

  // The request, then the handling of its answer or failure; returns once both are done.
  void StartCheck();
  void OnCheckSuccess(std::string_view answer);
  void OnCheckFailure();
  // The host setting is empty or not a host with an optional port: no request was made.
  void OnNoUsableHost(const std::string& host);

  QPushButton* btn_CHECK;
  QPlainTextEdit* Memo;
  QCheckBox* cb_AUTO_CHECK;
  QFrame* bvl_BOTTOM;
  QPushButton* btn_DONE;

 protected:
  void CloseRequested() override;

 private:
  void AddLine(const std::string& line);
  int32_t Box(uint32_t flags, const std::string& text, const std::string& caption);
  void CheckClicked();
  void Install();
  void CancelRequest();

  kd::CoreCallback& core_;
  bool silent_;
  bool update_found_ = false;
  QNetworkAccessManager* network_;
  QPointer<QNetworkReply> reply_;
};
