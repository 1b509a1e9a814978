#include "gui/forms/desktop_open.h"

#include <QProcess>
#include <QUrl>
#include <memory>

namespace kd::forms {

QProcess* OpenWithDesktop(const QUrl& address, QObject* context, std::function<void()> failed) {
  auto* opener = new QProcess(context);
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({address.isLocalFile() ? address.toLocalFile() : address.toString()});
  // The opener may run the browser in its own place: nothing waits on what they print.
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  // Either signal may come first when the start fails; the failure is told once.
  auto report = std::make_shared<std::function<void()>>(std::move(failed));
  auto fail_once = [report] {
    if (!*report) return;
    const std::function<void()> tell = std::move(*report);
    *report = nullptr;
    tell();
  };
  QObject::connect(opener, &QProcess::errorOccurred, opener,
                   [opener, fail_once](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     fail_once();
                     opener->deleteLater();
                   });
  QObject::connect(opener, &QProcess::finished, opener,
                   [opener, fail_once](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit || code != 0) fail_once();
                     opener->deleteLater();
                   });
  opener->start();
  return opener;
}

}  // namespace kd::forms
