// Loaded into the real program with LD_PRELOAD: the desktop's opening of a web page or a file fails with an
// error thrown out of the call, as a broken desktop integration or exhausted memory would throw it, so that
// the command that asked for it (Help > User manual) ends in the program's path for unexpected errors.
// Nothing here may be used by the program itself.
#include <QDesktopServices>
#include <QUrl>
#include <stdexcept>
#include <string>

bool QDesktopServices::openUrl(const QUrl& url) {
  throw std::runtime_error("the desktop cannot open " + url.toString().toStdString());
}
