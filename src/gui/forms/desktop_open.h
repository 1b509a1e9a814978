// Opening a web page, a file or a folder with the desktop's opener, the way a file manager does. GUI thread
// only.
#pragma once

#include <functional>

class QObject;
class QProcess;
class QUrl;

namespace kd::forms {

// Hands `address` to the desktop's opener and returns at once. When the opener cannot be started or reports
// that nothing could open the address (no browser, no program for the file type), `failed` runs later on the
// GUI thread. The opener's process belongs to `context`; it is returned so that callers may follow it.
QProcess* OpenWithDesktop(const QUrl& address, QObject* context, std::function<void()> failed);

}  // namespace kd::forms
