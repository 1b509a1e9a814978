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

#include "base/program_version.h"
#include "base/requests.h"
#include "gui/forms/form.h"

class QNetworkAccessManager;
class QNetworkReply;

// The version this program is, as the update server knows it.
struct UPDATE_VERSION {
  int32_t hi = kProgramVersionHi;
  int32_t lo = kProgramVersionLo;
  int32_t build = kProgramBuild;
};
inline constexpr UPDATE_VERSION kRunningVersion{};
inline constexpr const char* kUpdateProduct = "KD";

// What the server's answer says about the running version.
enum class UpdatePathOutcome {
  SpecialRelease,  // the answer does not list the running version (or is no XML at all)
  UpToDate,        // it is listed without a next update
  Found,           // a complete path to the newest version: the beacon was built
  Error,           // a bad number, a missing element, a path that does not reach its end
};

struct UPDATE_PATH {
  UpdatePathOutcome outcome = UpdatePathOutcome::SpecialRelease;
  std::string beacon;         // the text of "beacon.xml" when Found
  std::string release_notes;  // the notes of every version after the running one, newest first
  std::string last_version;   // "hi.lo<tag> (build n)" of the newest version
};

// Walks the answer from the running version along its chain of next updates. Any thread.
UPDATE_PATH WalkUpdatePath(std::string_view answer, UPDATE_VERSION running = kRunningVersion);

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
