/*
 * Asks the configured server over HTTPS whether a newer version exists and leads the user to
 * install it. A check starts in the constructor or from the button; StartCheck waits for the
 * answer in a local event loop and then calls exactly one of OnNoUsableHost, OnCheckFailure and
 * OnCheckSuccess. Each of them enables the Done button that StartCheck disabled. When an update is
 * found, its description is saved, update_found_ gives the check button its second role, and
 * Install ends the dialog with kModalInstall. While a request is waiting, reply_ points to it so
 * that closing the form can abort it.
 */
#include "gui/dialogs/update_check_dialog.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "platform/certificates.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

namespace {

constexpr const char* kUnexpectedError =
    "An unexpected error occured, please retry and if problem persists contact technical support.";

}  // namespace

// Returns an empty string when the host is missing or not usable. The authority read back from the
// URL must equal the lower-cased input, so a name with an optional port passes, while one with a
// user or a path is refused.
std::string UpdateRequestAddress(std::string_view host, UPDATE_VERSION running) {
  if (host.empty()) return {};
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setAuthority(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())), QUrl::StrictMode);
  // Only a host and a port: no user, no path, nothing that changes where the request goes.
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
      url.authority() != QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())).toLower()) {
    return {};
  }
  url.setPath(QStringLiteral("/updates/usd.php"));
  // The two parameters that could identify the user and the installation are sent empty.
  url.setQuery(QStringLiteral("pid=%1%2&pvl=%3&pvb=%4&uid=&iid=")
                   .arg(QString::fromUtf8(kUpdateProduct))
                   .arg(running.hi)
                   .arg(running.lo)
                   .arg(running.build));
  return url.toString(QUrl::FullyEncoded).toStdString();
}

TZNGUI_UpdateCheck::TZNGUI_UpdateCheck(bool check_now, bool silent, kd::CoreCallback& core)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      core_(core),
      silent_(silent),
      network_(new QNetworkAccessManager(this)) {
  setObjectName(QStringLiteral("ZNGUI_UpdateCheck"));
  setWindowTitle(QStringLiteral("Application Updates"));
  // Under this policy a redirect is followed only after redirectAllowed, which StartCheck emits
  // for https targets alone.
  network_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);

  btn_CHECK = new QPushButton(QStringLiteral("Check Updates Online"), this);
  Memo = new QPlainTextEdit(this);
  Memo->setReadOnly(true);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The tab stop is as wide as the longest caption, so the colons of the "Current version" and
  // "Last version" lines stand under each other.
  Memo->setTabStopDistance(Memo->fontMetrics().horizontalAdvance(QStringLiteral("Current version ")));
  cb_AUTO_CHECK = new QCheckBox(QStringLiteral("Check for updates on application start"), this);
  bvl_BOTTOM = new QFrame(this);
  bvl_BOTTOM->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  btn_DONE = new QPushButton(QStringLiteral("Done"), bvl_BOTTOM);
  btn_DONE->setFixedWidth(125);
  connect(btn_CHECK, &QPushButton::clicked, this, [this] { CheckClicked(); });
  connect(btn_DONE, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });

  auto* bottom = new QHBoxLayout(bvl_BOTTOM);
  bottom->setContentsMargins(2, 2, 2, 2);
  bottom->addStretch();
  bottom->addWidget(btn_DONE);
  bottom->addStretch();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(3, 6, 3, 1);
  column->setSpacing(6);
  column->addWidget(btn_CHECK);
  column->addWidget(Memo, 1);
  column->addWidget(cb_AUTO_CHECK);
  column->addWidget(bvl_BOTTOM);
  setFixedSize(320, 339);  // a tool window: nothing to maximise or stretch

  // This comes last because StartCheck uses the buttons and the memo. It returns only when the
  // check is over, so the constructor takes as long as the request does.
  if (check_now) {
    StartCheck();
  } else {
    AddLine("Ready.");
  }
}

TZNGUI_UpdateCheck::~TZNGUI_UpdateCheck() { CancelRequest(); }

void TZNGUI_UpdateCheck::AddLine(const std::string& line) {
  Memo->appendPlainText(QString::fromStdString(line));
}

// The box is shown by the core through the callback. MBA_OK is filled in beforehand and is the
// result if the core leaves the answer alone.
int32_t TZNGUI_UpdateCheck::Box(uint32_t flags, const std::string& text, const std::string& caption) {
  MESSAGE_BOX_PARAMS box{MBA_OK, flags, text, caption};
  core_(kd::CCB_MESSAGE_BOX, box);
  return box.Answer;
}

void TZNGUI_UpdateCheck::StartCheck() {
  // The check button comes back after a failure or, as the install button, after an update is
  // found. It stays disabled when the program is up to date or a special release.
  btn_CHECK->setEnabled(false);
  btn_DONE->setEnabled(false);
  TDELWIN::LogInfo("[GUI] CHECKING FOR UPDATES...");
  const std::string host = kd::Config().Get(kd::config::CORE_UpdateHost);
  const std::string address = UpdateRequestAddress(host);
  // Without a usable host no request leaves the machine, and the dialog says so rather than blame a
  // connection.
  if (address.empty()) {
    OnNoUsableHost(host);
    return;
  }
  AddLine("Retrieving update information from " + host + "...");
  AddLine("");
  QNetworkRequest request(QUrl(QString::fromStdString(address)));
  request.setTransferTimeout(kTransferTimeoutMs);
  // Authorities named by SSL_CERT_FILE are trusted beside the system's.
  if (const std::optional<std::filesystem::path> bundle = kd::platform::CertificateBundleFromEnvironment()) {
    QSslConfiguration ssl = request.sslConfiguration();
    // setCaCertificates replaces the whole list, so the system's authorities have to be put in
    // again next to the extra ones.
    ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + ssl.caCertificates() +
                          QSslCertificate::fromPath(QString::fromStdString(bundle->string())));
    request.setSslConfiguration(ssl);
  }
  reply_ = network_->get(request);
  QNetworkReply* reply = reply_;
  QByteArray answer;
  bool too_long = false;
  // A redirect to anything but https aborts the request, which then ends as a failed check.
  connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    if (target.scheme() == QLatin1String("https")) {
      Q_EMIT reply->redirectAllowed();
    } else {
      reply->abort();
    }
  });
  // The lambda refers to local variables of StartCheck. That holds because StartCheck does not go
  // on to return before the reply has finished.
  connect(reply, &QNetworkReply::readyRead, reply, [reply, &answer, &too_long] {
    answer += reply->readAll();
    if (answer.size() > kMaxAnswerBytes) {
      // The flag makes the check fail by itself, whatever error the abort leaves on the reply.
      too_long = true;
      reply->abort();
    }
  });
  // The transfer time-out above counts silence only; a server that trickles its answer is cut off here.
  QTimer whole_transfer;
  whole_transfer.setSingleShot(true);
  connect(&whole_transfer, &QTimer::timeout, reply, &QNetworkReply::abort);
  whole_transfer.start(kTransferTimeoutMs);
  QEventLoop wait;
  connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
  // The loop is skipped for a reply that has already finished, since no further signal would come
  // to end it. User input is held back during the wait, so a click cannot start a second check
  // inside this one.
  if (!reply->isFinished()) wait.exec(QEventLoop::ExcludeUserInputEvents);
  // A loop that ended early (the program is quitting) leaves the request unanswered.
  if (!reply->isFinished()) reply->abort();
  // An aborted or timed-out request is closed, with nothing left to read.
  if (reply->isOpen()) answer += reply->readAll();
  // Without any HTTP answer the attribute is empty and gives 0, which fails the range test below.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool ok = reply->error() == QNetworkReply::NoError && !too_long && status >= 200 && status < 300;
  // Cleared before the handlers run, because they can open message boxes. If the form is closed
  // meanwhile, CancelRequest must not touch a reply that is due for deletion.
  reply_ = nullptr;
  reply->deleteLater();
  if (ok) {
    // The view points into the local answer, so it must not be kept beyond this call.
    OnCheckSuccess(std::string_view(answer.constData(), static_cast<size_t>(answer.size())));
  } else {
    OnCheckFailure();
  }
}

// Cases that return are complete; those that break share the error ending below the switch.
void TZNGUI_UpdateCheck::OnCheckSuccess(std::string_view answer) {
  btn_DONE->setEnabled(true);
  const UPDATE_PATH path = WalkUpdatePath(answer);
  switch (path.outcome) {
    case UpdatePathOutcome::SpecialRelease:
      AddLine("Special releases can't be updated.");
      return;
    case UpdatePathOutcome::UpToDate:
      if (!silent_) Box(MBF_OK | MBF_ICON_INFORMATION, "Application is up-to-date.", "No new version");
      return;
    case UpdatePathOutcome::Error:
      break;
    case UpdatePathOutcome::Found: {
      // The updater must find this beacon and no older one: a failed write is a failed check.
      kd::platform::FileWriteResult written;
      try {
        const std::filesystem::path folder =
            kd::platform::UserFolder(kd::platform::UserFolderKind::Updater, true);
        written = kd::platform::ReplaceFile(folder / "beacon.xml", path.beacon);
      } catch (const kd::platform::FolderError& error) {
        // A folder error is put in the same result as a write error, so one test below handles
        // both. This needs a result that was never assigned to test as failed.
        written.error = error.what();
      }
      if (!written) {
        TDELWIN::LogError("UPDATE DESCRIPTION NOT SAVED: " + written.error);
        break;
      }
      AddLine("Information downloaded.");
      AddLine("");
      std::string current = "Current version\t: ";
      current.append(kProgramVersion).append(" (build ");
      current.append(std::to_string(kRunningVersion.build)).append(")");
      AddLine(current);
      AddLine("Last version\t: " + path.last_version);
      AddLine("");
      // Set before the question is asked, so after a "No" the button still offers the installation
      // and needs no new request.
      update_found_ = true;
      btn_CHECK->setText(QStringLiteral("Install Updates"));
      btn_CHECK->setEnabled(true);
      AddLine(path.release_notes);
      // Silent mode leaves out the notices but not this question, because an installation needs
      // the user's consent.
      if (Box(MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_1, "A new version is available, install it now?",
              "New version") == MBA_YES) {
        Install();
      }
      return;
    }
  }
  // Reached when the answer could not be used or the description could not be saved. The button is
  // enabled for another try.
  AddLine(kUnexpectedError);
  TDELWIN::LogUXError("CHECKING UPDATES FAILED");
  btn_CHECK->setEnabled(true);
}

// Tells a missing setting from a malformed one. In silent mode the text still goes to the memo and
// only the box is left out.
void TZNGUI_UpdateCheck::OnNoUsableHost(const std::string& host) {
  btn_DONE->setEnabled(true);
  btn_CHECK->setEnabled(true);
  TDELWIN::LogInfo("[ERROR] NO USABLE UPDATE SERVER SET");
  if (host.empty()) {
    AddLine(
        "No update server is set: name one in the setting \"CORE-UpdateHost\" of the configuration file.");
    if (!silent_) Box(MBF_OK | MBF_ICON_INFORMATION, "No update server is set.", "No update server");
  } else {
    AddLine("The update server \"" + host +
            "\" set in \"CORE-UpdateHost\" is not a host name with an optional port.");
    if (!silent_)
      Box(MBF_OK | MBF_ICON_WARNING, "The update server setting is not usable.", "No update server");
  }
}

// The same message covers a network error, a time-out, a refused redirect, an answer that is too
// long and a status outside 200 to 299.
void TZNGUI_UpdateCheck::OnCheckFailure() {
  btn_DONE->setEnabled(true);
  btn_CHECK->setEnabled(true);
  TDELWIN::LogInfo("[ERROR] COULD NOT RETRIEVE UPDATE INFO");
  AddLine(
      "Could not connect to update server, please check your internet connection and/or firewall and try "
      "again.");
  if (!silent_) Box(MBF_OK | MBF_ICON_WARNING, "Could not retrieve update info.", "Connection error");
}

// The button has two roles: once an update has been found, a click installs it instead of asking
// the server again.
void TZNGUI_UpdateCheck::CheckClicked() {
  if (update_found_) {
    Install();
  } else {
    StartCheck();
  }
}

// Nothing is installed here: the result code passes the request on to whoever ran the dialog.
void TZNGUI_UpdateCheck::Install() {
  if (!silent_) {
    Box(MBF_OK | MBF_ICON_INFORMATION,
        "Application is going to restart.\r\n\r\nDon't forget to save your work.", "Restart pending");
  }
  EndModal(kModalInstall);
}

// Aborting makes the reply finish, which also ends the wait in StartCheck.
void TZNGUI_UpdateCheck::CancelRequest() {
  if (reply_) reply_->abort();
}

// The request is stopped before the base class handles the closing.
void TZNGUI_UpdateCheck::CloseRequested() {
  CancelRequest();
  Form::CloseRequested();
}
