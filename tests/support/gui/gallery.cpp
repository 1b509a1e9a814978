#include "support/gui/gallery.h"

#include "support/gui/cut_texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kd::test {
namespace {

std::filesystem::path Folder() {
  const char* folder = std::getenv("KORVANDA_GALLERY");
  return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path();
}

// Beside a window's picture, <name>.cut.txt lists the texts it cuts, for the person who looks at the gallery;
// an old list goes when the window shows every text whole.
void NoteCutTexts(QWidget& widget, const std::string& picture) {
  if (picture.empty()) return;
  std::filesystem::path list(picture);
  list.replace_extension(".cut.txt");
  const std::vector<std::string> cut = CutTexts(widget);
  std::error_code error;
  std::filesystem::remove(list, error);
  if (cut.empty()) return;
  std::ofstream out(list);
  for (const std::string& line : cut) out << line << '\n';
  EXPECT_TRUE(out.good()) << "cannot write " << list;
}

std::string SaveWidget(QWidget& widget, std::string_view name);

}  // namespace

bool GalleryEnabled() { return !Folder().empty(); }

std::string SaveToGallery(const QImage& picture, std::string_view name) {
  const std::filesystem::path folder = Folder();
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  EXPECT_FALSE(error) << "cannot create the gallery folder " << folder << ": " << error.message();
  const std::filesystem::path file = folder / (std::string(name) + ".png");
  EXPECT_FALSE(picture.isNull()) << "nothing to save as " << file;
  EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG")) << "cannot write " << file;
  return file.string();
}

std::string SaveToGallery(const QPixmap& picture, std::string_view name) {
  return SaveToGallery(picture.toImage(), name);
}

std::string SaveToGallery(QWidget& widget, std::string_view name) {
  if (!GalleryEnabled()) return {};
  std::string picture = SaveWidget(widget, name);
  NoteCutTexts(widget, picture);
  return picture;
}

namespace {

std::string SaveWidget(QWidget& widget, std::string_view name) {
  widget.ensurePolished();
  if (auto* layout = widget.layout()) layout->activate();
  // On a real X server with a window manager a shown window is taken from the screen with its frame, so that
  // the picture shows its caption as the title bar cuts it.
  if (widget.isWindow() && widget.isVisible() && QGuiApplication::platformName() == QLatin1String("xcb")) {
    constexpr int kGuard = 2000;  // a window manager that frames nothing leaves the plain picture
    widget.raise();
    if (QTest::qWaitForWindowExposed(&widget, kGuard) &&
        QTest::qWaitFor([&] { return widget.frameGeometry().height() > widget.height(); }, kGuard)) {
      const QRect frame = widget.frameGeometry();
      QScreen* screen = widget.screen();
      const QPoint at = frame.topLeft() - screen->geometry().topLeft();
      // The window manager draws its frame after it has placed the window: the picture is taken once two
      // grabs in a row agree.
      QImage shot, previous;
      static_cast<void>(QTest::qWaitFor(
          [&] {
            previous = shot;
            shot = screen->grabWindow(0, at.x(), at.y(), frame.width(), frame.height()).toImage();
            return !previous.isNull() && previous == shot;
          },
          kGuard));
      return SaveToGallery(shot, name);
    }
  }
  return SaveToGallery(widget.grab(), name);
}

}  // namespace

}  // namespace kd::test
