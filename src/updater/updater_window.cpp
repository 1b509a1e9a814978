/*
 * Runs an update as a chain of states driven by timers and signals: a delay, the wait for the
 * application to end, download and verification of each package in turn, installation in the same
 * order, the notes, and the relaunch. state_ names the current step, and late timer or queued
 * calls return when it has moved on. beacon_ and current_package_ tell the steps what to work on,
 * while received_ and cut_ carry the result of a transfer to OnDownloadFinished. Finish and Fail
 * stop the chain and leave the window open with its button, and closing the window stops it as
 * well.
 */
#include "updater/updater_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "base/config.h"
#include "platform/certificates.h"
#include "platform/folders.h"
#include "platform/single_instance.h"
#include "updater/package_check.h"
#include "updater/release_notes_dialog.h"
#include "updater/updater_places.h"

namespace fs = std::filesystem;

namespace {

// Installers that outlived the window that started them. StopTransfers raises the count, and the
// end of the process object lowers it again.
int installers_left_running = 0;

const QString kDownloadFailed =
    QStringLiteral("Download failed, please try to download\nthe update directly from website.");

const QString kAlreadyRunning = QStringLiteral("Already running");
const QString kAnotherUpdater = QStringLiteral(
    "Another updater is already installing the update.\nThis one ends and leaves the update to it.");

// The maker's mark, drawn: a ring crossed by one period of a wave.
QPixmap Logo() {
  QPixmap pixmap(100, 100);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x32, 0x38, 0x43), 7));
  painter.drawEllipse(QRectF(20, 20, 60, 60));
  // The two curves meet at (50, 50), the centre of the ring, and run from 28 to 72, within its
  // span of 20 to 80.
  QPainterPath wave(QPointF(28, 50));
  wave.cubicTo(QPointF(40, 26), QPointF(45, 26), QPointF(50, 50));
  wave.cubicTo(QPointF(55, 74), QPointF(60, 74), QPointF(72, 50));
  painter.setPen(QPen(QColor(0x4c, 0xc9, 0xf0), 6, Qt::SolidLine, Qt::RoundCap));
  painter.drawPath(wave);
  return pixmap;
}

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Without this Qt guesses the format and would render a text that looks like markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The user's configuration as Korvanda saved it; defaults where there is none.
std::unique_ptr<TZN_ConfigObject> UserConfiguration() {
  // When the folder lookup throws, the object goes back as it was constructed, so callers need no
  // null check.
  auto config = std::make_unique<TZN_ConfigObject>();
  try {
    config->LoadConfigFrom(kd::platform::UserFolder(kd::platform::UserFolderKind::Config, false) /
                           "KD_config.xml");
  } catch (const kd::platform::FolderError&) {
  }
  return config;
}

}  // namespace

TOSTGUI_Updater::TOSTGUI_Updater(QWidget* parent) : TOSTGUI_Updater(Limits{}, parent) {}

TOSTGUI_Updater::TOSTGUI_Updater(const Limits& limits, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), limits_(limits) {
  // The constructor builds the widgets and wires the timers but starts none of them; showEvent
  // sets the chain going.
  setWindowTitle(QStringLiteral("Ostrel Updater v1.3"));
  setFixedSize(407, 96);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);
  setAutoFillBackground(true);

  img_LOGO = new QPushButton(this);
  img_LOGO->setGeometry(307, -5, 100, 100);
  img_LOGO->setFlat(true);
  img_LOGO->setIcon(QIcon(Logo()));
  img_LOGO->setIconSize(QSize(100, 100));
  img_LOGO->setCursor(Qt::PointingHandCursor);
  img_LOGO->setFocusPolicy(Qt::NoFocus);
  connect(img_LOGO, &QPushButton::clicked, this, &TOSTGUI_Updater::LogoClicked);
  lbl_STATUS = PlainLabel(QStringLiteral("Status:"), this);
  lbl_STATUS->setGeometry(15, 60, 44, 16);
  lbl_STATUS_TEXT = PlainLabel(QStringLiteral("loading..."), this);
  lbl_STATUS_TEXT->setGeometry(62, 60, 168, 32);
  lbl_STATUS_TEXT->setWordWrap(true);
  lbl_STATUS_TEXT->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setGeometry(5, 10, 300, 30);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  btn_DONE = new QPushButton(QStringLiteral("Done"), this);
  btn_DONE->setGeometry(235, 55, 70, 25);
  btn_DONE->hide();
  connect(btn_DONE, &QPushButton::clicked, this, &QWidget::close);

  TaskDelayTimer.setSingleShot(true);
  TaskDelayTimer.setInterval(limits_.task_delay_ms);
  connect(&TaskDelayTimer, &QTimer::timeout, this, &TOSTGUI_Updater::RunTask);
  ProgressTimer.setInterval(100);
  connect(&ProgressTimer, &QTimer::timeout, this, &TOSTGUI_Updater::ProgressTimerTimer);
  ProbeTimer.setInterval(limits_.probe_interval_ms);
  connect(&ProbeTimer, &QTimer::timeout, this, &TOSTGUI_Updater::ProbeApplication);
  DownloadLimitTimer.setSingleShot(true);
  connect(&DownloadLimitTimer, &QTimer::timeout, this, [this] { CutDownload(Cut::Failed); });
  InstallTimer.setInterval(500);
  connect(&InstallTimer, &QTimer::timeout, this, &TOSTGUI_Updater::OnInstallerTick);
  // The redirect policy refuses anything but https; see DownloadPackage.
  network_.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Both centres are relative to their own rectangles. On a 1920 by 1080 screen at the origin
    // they are (959, 539) and (203, 47), so the window goes to (756, 492).
    move(screen->geometry().center() - rect().center());
  }
}

// A window can be destroyed without a close event, so the transfers are stopped here too.
TOSTGUI_Updater::~TOSTGUI_Updater() { StopTransfers(); }

int TOSTGUI_Updater::InstallersLeftRunning() { return installers_left_running; }

void TOSTGUI_Updater::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window can be shown more than once. The two conditions keep a second show from restarting
  // the delay or the whole update.
  if (state_ == State::Delay && !TaskDelayTimer.isActive()) TaskDelayTimer.start();
}

void TOSTGUI_Updater::closeEvent(QCloseEvent* event) {
  StopTransfers();
  // Set before the closed action runs, so that single shots and queued calls still on their way
  // find the state changed and return.
  state_ = State::Closed;
  event->accept();
  if (closed_action_) closed_action_();
}

// Stops whatever step is active and may be called when nothing is: Finish, closeEvent and the
// destructor all use it, often one after another for the same window.
void TOSTGUI_Updater::StopTransfers() {
  TaskDelayTimer.stop();
  ProgressTimer.stop();
  ProbeTimer.stop();
  InstallTimer.stop();
  DownloadLimitTimer.stop();
  if (reply_) {
    // Disconnected first, because abort emits "finished", which would otherwise queue
    // OnDownloadFinished for a transfer that is being given up.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
  if (installer_) {
    installer_->disconnect(this);
    // A running installer is left to finish on its own; killing it midway would leave a half update. Its
    // process object goes once the installer has ended, or with the program, which must not end it.
    QProcess* left = installer_.release();
    // A process that has already ended emits no further "finished", so its object is scheduled for
    // deletion directly.
    if (left->state() == QProcess::NotRunning) {
      left->deleteLater();
    } else {
      ++installers_left_running;
      // Neither connection refers to this window, which may be gone long before the installer
      // ends.
      connect(left, &QObject::destroyed, [] { --installers_left_running; });
      connect(left, &QProcess::finished, left, &QObject::deleteLater);
    }
  }
  package_file_.reset();
}

void TOSTGUI_Updater::SetStatus(const QString& text) { lbl_STATUS_TEXT->setText(text); }

// Measures the text as the label would wrap it, without changing the label. The label is 168 by 32
// pixels, so a text that wraps to a height of 48 does not fit.
bool TOSTGUI_Updater::StatusFits(const QString& text) const {
  const QRect place = lbl_STATUS_TEXT->contentsRect();
  const QRect needed = lbl_STATUS_TEXT->fontMetrics().boundingRect(place, Qt::TextWordWrap, text);
  return place.contains(needed);
}

// The common end for an update that failed and for one with nothing to do. The window stays open
// until the user closes it, and no step leaves State::Finished except by closing.
void TOSTGUI_Updater::Finish(const QString& status) {
  StopTransfers();
  SetStatus(status);
  btn_DONE->show();
  state_ = State::Finished;
}

void TOSTGUI_Updater::Fail(const QString& status, const QString& caption, const QString& text, Icon icon) {
  // Must come before the box: exec runs an event loop of its own, in which timers and queued calls
  // would otherwise carry the update on behind the message. Callers return right after Fail.
  Finish(status);
  if (box_sink_) {
    box_sink_(caption, text);
    return;
  }
  QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Critical, caption, text,
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Two updaters in one home would write the same package files: the later one says so and ends. When the
// lock cannot be had for another reason (a folder that cannot be made), the updater goes on without it.
bool TOSTGUI_Updater::TakeUpdaterLock() {
  const fs::path lock = UpdaterLockPath();
  std::error_code error;
  fs::create_directories(lock.parent_path(), error);
  updater_lock_ = kd::platform::InstanceLock::Acquire(lock);
  // A failed Acquire does not say why it failed, so InstanceRunning decides. Only a lock that is
  // in use ends this updater.
  if (updater_lock_ || !kd::platform::InstanceRunning(lock)) return true;
  Finish(QStringLiteral("another updater is running."));
  if (box_sink_) {
    box_sink_(kAlreadyRunning, kAnotherUpdater);
  } else {
    QMessageBox box(QMessageBox::Information, kAlreadyRunning, kAnotherUpdater, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }
  close();
  return false;
}

void TOSTGUI_Updater::RunTask() {
  if (state_ != State::Delay) return;
  std::error_code error;
  // Checked before the lock is taken, so an updater with nothing to install neither creates the
  // folder nor competes for the lock. An error while looking counts as no beacon.
  if (!fs::exists(GetBeaconPath(), error)) {
    ProgressBar->setValue(100);
    Finish(QStringLiteral("nothing to install."));
    return;
  }
  if (!TakeUpdaterLock()) return;
  state_ = State::Waiting;
  SetStatus(QStringLiteral("waiting for application termination..."));
  probes_done_ = 0;
  // The first probe runs at once, so an application that has already ended costs no waiting
  // interval.
  ProbeApplication();
}

void TOSTGUI_Updater::ProbeApplication() {
  if (state_ != State::Waiting) return;
  if (!kd::platform::InstanceRunning(kd::platform::InstanceLockPath())) {
    ProbeTimer.stop();
    SetStatus(QStringLiteral("synchronization complete."));
    StartDownloads();
    return;
  }
  // The first probe counts too. With a limit of 3, the third probe that still finds the
  // application running gives up, two intervals after the first.
  if (++probes_done_ >= limits_.probes) {
    Fail(QStringLiteral("wait time out."), QStringLiteral("Wait time out"),
         QStringLiteral("Application did not quit properly.\nPlease terminate the application and retry."),
         Icon::Warning);
    return;
  }
  // The timer repeats by itself and is started only once, after the first probe that finds the
  // application running.
  if (!ProbeTimer.isActive()) ProbeTimer.start();
}

void TOSTGUI_Updater::StartDownloads() {
  // Read only after the application's lock is free, so a beacon replaced during the wait is the
  // one that counts.
  std::optional<UPDATE_BEACON> beacon = ReadBeacon(GetBeaconPath());
  if (!beacon) {
    Fail(QStringLiteral("unexpected error."), QStringLiteral("Unexpected error"),
         QStringLiteral("An unexpected error occurred.\nPlease contact technical support."), Icon::Error);
    return;
  }
  beacon_ = std::move(*beacon);
  // The publisher's key is a setting of the user's configuration; without one nothing will be run.
  public_key_ = UserConfiguration()->Get(kd::config::CORE_UpdatePublicKey);
  // Only the user may read the folder the packages wait in before they run.
  std::error_code error;
  fs::permissions(GetUpdaterBaseFolder() / "updater", fs::perms::owner_all, fs::perm_options::replace, error);
  // Index 0 exists, because ReadBeacon returns no beacon without at least one package.
  current_package_ = 0;
  DownloadPackage();
}

// Starts the transfer of the package at current_package_ and returns. The rest happens in
// OnDownloadData and OnDownloadFinished, and the verification calls this again for the next
// package.
void TOSTGUI_Updater::DownloadPackage() {
  state_ = State::Downloading;
  const UPDATE_PACKAGE& package = beacon_.packages[current_package_];
  const fs::path path = GetPackagePath(current_package_);
  std::error_code error;
  // A file left from an earlier run has to go first, since NewOnly below refuses to open a name
  // that exists.
  fs::remove(path, error);
  fs::remove(GetUpdaterBaseFolder() / "updater" / "_dldata.tmp", error);
  received_ = 0;
  SetStatus(QStringLiteral("downloading package... (%1/%2) - 0%")
                .arg(current_package_ + 1)
                .arg(beacon_.packages.size()));

  const QUrl url(QString::fromStdString(package.url), QUrl::StrictMode);
  package_file_ = std::make_unique<QFile>(QString::fromStdString(path.string()));
  // NewOnly also fails when something took the name after the removal. The file gets no execute
  // permission until InstallNext grants it.
  const bool created = package_file_->open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                       package_file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // A bad address and a file that could not be created end the same way, before any request is
  // sent.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !created) {
    Fail(QStringLiteral("could not download update package."), QStringLiteral("Download failed"),
         kDownloadFailed, Icon::Warning);
    return;
  }
  QNetworkRequest request(url);
  request.setTransferTimeout(limits_.transfer_timeout_ms);
  // Authorities named by SSL_CERT_FILE are trusted beside the system's.
  if (const std::optional<std::filesystem::path> bundle = kd::platform::CertificateBundleFromEnvironment()) {
    QSslConfiguration ssl = request.sslConfiguration();
    ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + ssl.caCertificates() +
                          QSslCertificate::fromPath(QString::fromStdString(bundle->string())));
    request.setSslConfiguration(ssl);
  }
  reply_ = network_.get(request);
  // The network thread reads no further ahead than this; the rest waits in the connection.
  reply_->setReadBufferSize(64 * 1024);
  // Under the user-verified policy Qt follows a redirect only after redirectAllowed, so each hop
  // is checked in turn. A hop to plain http aborts the reply, and its "finished" then reports the
  // failure.
  connect(reply_, &QNetworkReply::redirected, reply_, [reply = reply_.data()](const QUrl& target) {
    if (target.scheme() == QLatin1String("https")) {
      Q_EMIT reply->redirectAllowed();
    } else {
      reply->abort();
    }
  });
  connect(reply_, &QNetworkReply::readyRead, this, &TOSTGUI_Updater::OnDownloadData);
  // Queued: a reply emits "finished" from inside its abort, before the network thread has been told to stop,
  // and what follows the download (a box, the next download) must not run inside that.
  connect(reply_, &QNetworkReply::finished, this, &TOSTGUI_Updater::OnDownloadFinished, Qt::QueuedConnection);
  // Bounds the download as a whole. The transfer timeout of the request only catches a connection
  // on which nothing moves, so a server that sends a few bytes now and then would pass it.
  DownloadLimitTimer.start(limits_.download_ms);
  ProgressTimer.start();
}

void TOSTGUI_Updater::OnDownloadData() {
  if (!reply_ || !package_file_ || cut_ != Cut::None) return;
  const int64_t size = beacon_.packages[current_package_].size;
  // Asks for one byte more than is still due, which is enough to notice an overlong body. With 900
  // of 1000 bytes received it reads at most 101, and a full read makes received_ 1001.
  const QByteArray data = reply_->read(std::max<int64_t>(0, size - received_) + 1);
  received_ += data.size();
  // More than announced can never verify: the download ends the moment it passes its size.
  if (received_ > size) {
    CutDownload(Cut::Overlong);
    return;
  }
  if (package_file_->write(data) != data.size()) CutDownload(Cut::Failed);
}

// Ends a transfer early and notes why in cut_, which also makes OnDownloadData ignore later data.
// The reply is disconnected before its abort, so the call posted at the end takes the place of its
// "finished" signal. That call is queued and runs after the current slot has returned.
void TOSTGUI_Updater::CutDownload(Cut cut) {
  cut_ = cut;
  DownloadLimitTimer.stop();
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
  QMetaObject::invokeMethod(this, &TOSTGUI_Updater::OnDownloadFinished, Qt::QueuedConnection);
}

void TOSTGUI_Updater::ProgressTimerTimer() {
  if (!ProgressTimer.isActive() || state_ != State::Downloading) return;
  const auto size = static_cast<uint32_t>(beacon_.packages[current_package_].size);
  // The size is above 0 in any beacon that ReadBeacon returns, so the division holds. 1500 of 4000
  // bytes give 37.5, shown as 37.
  const float share = static_cast<float>(static_cast<double>(received_) / size * 100.0);
  // The clamp matters when one byte too many has arrived: 2 of 1 would give 200.
  ProgressBar->setValue(std::clamp(static_cast<int>(std::trunc(share)), 0, 100));
  SetStatus(QStringLiteral("downloading package... (%1/%2) - %3%")
                .arg(current_package_ + 1)
                .arg(beacon_.packages.size())
                .arg(ProgressBar->value()));
}

void TOSTGUI_Updater::OnDownloadFinished() {
  if (state_ != State::Downloading) return;
  ProgressTimer.stop();
  DownloadLimitTimer.stop();
  QNetworkReply* reply = reply_;
  // Cleared before anything below can call Fail, whose StopTransfers would otherwise abort this
  // reply again.
  reply_ = nullptr;
  if (reply) {
    reply->disconnect(this);
    reply->deleteLater();
  }
  if (cut_ == Cut::None) {
    // Only a whole answer of the package itself counts: not a redirect left over when the server sent the
    // client round in circles, nor an error page.
    const bool delivered = reply && reply->error() == QNetworkReply::NoError &&
                           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 2 &&
                           !reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
    if (delivered) {
      // A reply can finish with bytes still unread, so they are fetched before the file is closed.
      OnRemainingData(*reply);
    } else {
      cut_ = Cut::Failed;
    }
  }
  // An overlong body is written up to its size and fails the verification.
  const bool written =
      std::exchange(cut_, Cut::None) != Cut::Failed && package_file_ && package_file_->flush();
  // Closed here because VerifyPackage opens the file again by its path. cut_ is back at None by
  // now, so the next package does not inherit the reason of this one.
  package_file_.reset();
  if (!written) {
    Fail(QStringLiteral("could not download update package."), QStringLiteral("Download failed"),
         kDownloadFailed, Icon::Warning);
    return;
  }
  VerifyPackage();
}

// What is left in a finished reply, written as OnDownloadData writes it; it marks an overlong or unwritable
// rest in cut_.
void TOSTGUI_Updater::OnRemainingData(QNetworkReply& reply) {
  const int64_t size = beacon_.packages[current_package_].size;
  // The loop ends at the first cut, so it takes at most one byte beyond the announced size,
  // however much the reply still holds.
  while (reply.bytesAvailable() > 0 && cut_ == Cut::None) {
    const QByteArray data = reply.read(std::max<int64_t>(0, size - received_) + 1);
    received_ += data.size();
    if (received_ > size) {
      cut_ = Cut::Overlong;
    } else if (!package_file_ || package_file_->write(data) != data.size()) {
      cut_ = Cut::Failed;
    }
  }
}

void TOSTGUI_Updater::VerifyPackage() {
  state_ = State::Verifying;
  ProgressBar->setValue(0);
  SetStatus(QStringLiteral("verifying package..."));
  const UPDATE_PACKAGE& package = beacon_.packages[current_package_];
  const fs::path path = GetPackagePath(current_package_);
  std::error_code error;
  const auto size = fs::file_size(path, error);
  const std::optional<uint32_t> crc = FileCrc32(path);
  // received_ is compared as well as the size on disk, because an overlong body leaves received_
  // one above the announced size while the surplus never reaches the file.
  if (error || received_ != package.size || size != static_cast<uintmax_t>(package.size) || !crc ||
      *crc != package.crc) {
    Fail(QStringLiteral("incorrect package size or CRC"), QStringLiteral("Download failed"), kDownloadFailed,
         Icon::Warning);
    return;
  }
  // Covers the file under the same path that InstallNext later runs. Without a usable key the
  // update ends here, before anything is installed.
  if (!VerifyPackageSignature(path, package.signature, public_key_)) {
    Fail(QStringLiteral("incorrect package signature"), QStringLiteral("Download failed"), kDownloadFailed,
         Icon::Warning);
    return;
  }
  // The next step starts from the event loop, not from within this call. If the window was closed
  // in the meantime, state_ is no longer Verifying and nothing follows.
  QTimer::singleShot(500, this, [this] {
    if (state_ != State::Verifying) return;
    if (++current_package_ < beacon_.packages.size()) {
      DownloadPackage();
    } else {
      // Reached only when the last package has passed, so a bad one at the end of the list stops
      // the update before the first installer runs.
      InstallPackages();
    }
  });
}

void TOSTGUI_Updater::InstallPackages() {
  state_ = State::Installing;
  SetStatus(QStringLiteral("installing package(s)..."));
  current_package_ = 0;
  InstallNext();
}

// Starts one installer and returns. OnInstallerFinished moves the index on and calls this again,
// so two packages never install at the same time.
void TOSTGUI_Updater::InstallNext() {
  if (state_ != State::Installing) return;
  if (current_package_ >= beacon_.packages.size()) {
    ProgressBar->setValue(100);
    SetStatus(QStringLiteral("update complete."));
    // The state stays Installing during this second, as ShowReleaseNotes expects; closing the
    // window meanwhile cancels the notes and the relaunch.
    QTimer::singleShot(1000, this, &TOSTGUI_Updater::ShowReleaseNotes);
    return;
  }
  const fs::path path = GetPackagePath(current_package_);
  std::error_code error;
  // Only a verified package becomes executable.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec,
                  fs::perm_options::replace, error);
  // Created without a parent, so that StopTransfers can let it outlive the window.
  installer_ = std::make_unique<QProcess>();
  installer_->setProgram(QString::fromStdString(path.string()));
  installer_->setArguments({QStringLiteral("/S")});
  installer_->setProcessChannelMode(QProcess::ForwardedChannels);
  connect(installer_.get(), &QProcess::finished, this, &TOSTGUI_Updater::OnInstallerFinished);
  // A process that never started emits no "finished", so this error is passed on as a crash. Other
  // errors are ignored here, since a crash also emits "finished" and would be handled twice.
  connect(installer_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError failure) {
    if (failure == QProcess::FailedToStart) OnInstallerFinished(-1, QProcess::CrashExit);
  });
  install_elapsed_ms_ = 0;
  // Started before the process, so that a failure reported from within start still finds the timer
  // running and stops it.
  InstallTimer.start();
  installer_->start();
}

void TOSTGUI_Updater::OnInstallerTick() {
  if (state_ != State::Installing) return;
  // Time is counted in ticks, so this step has to match the interval of InstallTimer set in the
  // constructor.
  install_elapsed_ms_ += 500;
  // The length of an installation is unknown, so the bar only shows movement: after 95 it starts
  // again at 0.
  ProgressBar->setValue((ProgressBar->value() + 5) % 100);
  // Giving up does not end the installer. Fail reaches StopTransfers, which lets it run on by
  // itself.
  if (install_elapsed_ms_ >= limits_.install_ms) {
    Fail(QStringLiteral("could not install package."), QStringLiteral("Install failed"),
         QStringLiteral("Install failed, please try to download\nthe update directly from website."),
         Icon::Warning);
  }
}

// A package that did not start, crashed or answered other than 0 stops the update: later packages expect
// the state this one was to leave.
void TOSTGUI_Updater::OnInstallerFinished(int exit_code, QProcess::ExitStatus status) {
  InstallTimer.stop();
  if (installer_) {
    installer_->disconnect(this);
    // This runs inside a signal of the process object, which therefore must not be destroyed here
    // but only once control is back in the event loop.
    installer_.release()->deleteLater();
  }
  if (state_ != State::Installing) return;
  if (status != QProcess::NormalExit || exit_code != 0) {
    Fail(QStringLiteral("could not install package."), QStringLiteral("Install failed"),
         QStringLiteral("Install failed, please try to download\nthe update directly from website."),
         Icon::Warning);
    return;
  }
  ++current_package_;
  InstallNext();
}

void TOSTGUI_Updater::ShowReleaseNotes() {
  if (state_ != State::Installing) return;
  // Set before the dialog opens, because its event loop can also close this window. The state is
  // then Closed, and RelaunchApplication starts nothing.
  state_ = State::ReleaseNotes;
  const QString notes = QString::fromStdString(beacon_.release_notes);
  if (notes_sink_) {
    notes_sink_(notes);
  } else {
    TOSTGUI_ReleaseNotesDlg dialog(notes);
    dialog.move(geometry().center() - dialog.rect().center());
    dialog.exec();
  }
  RelaunchApplication();
}

void TOSTGUI_Updater::RelaunchApplication() {
  if (state_ != State::ReleaseNotes) return;
  state_ = State::Relaunching;
  const fs::path folder = RecordedInstallDir();
  // Without a recorded folder the updater closes and leaves the start to the user.
  if (!folder.empty()) {
    // Detached, so that the application does not end with the updater.
    QProcess::startDetached(QString::fromStdString((folder / "bin" / "Korvanda").string()), {});
  }
  close();
}

void TOSTGUI_Updater::LogoClicked() {
  // Loaded afresh at each click, because the logo can be used before StartDownloads has read any
  // configuration.
  const std::string site = UserConfiguration()->Get(kd::config::CORE_WebHomePage);
  if (site.empty()) {
    QMessageBox::information(this, windowTitle(), QStringLiteral("No web address is set."));
    return;
  }
  QDesktopServices::openUrl(QUrl(QString::fromStdString(site)));
}
