// Loaded into the real program with LD_PRELOAD: the desktop's opening of a web page or a file fails with an
// error thrown out of the call, as a broken desktop integration or exhausted memory would throw it, so that
// the command that asked for it (Help > User manual) ends in the program's path for unexpected errors. The
// program hands addresses to the desktop's opener as a process of its own: the start of that one throws, and
// every other process starts as it would. Nothing here may be used by the program itself.
#include <dlfcn.h>

#include <QProcess>
#include <stdexcept>
#include <string>

void QProcess::start(QIODeviceBase::OpenMode mode) {
  if (program() == QStringLiteral("xdg-open"))
    throw std::runtime_error("the desktop cannot open " + arguments().value(0).toStdString());
  using Start = void (*)(QProcess*, QIODeviceBase::OpenMode);
  static const auto start = reinterpret_cast<Start>(
      dlsym(RTLD_NEXT, "_ZN8QProcess5startE6QFlagsIN13QIODeviceBase12OpenModeFlagEE"));
  if (!start) throw std::runtime_error("no process start to hand on to");
  start(this, mode);
}
