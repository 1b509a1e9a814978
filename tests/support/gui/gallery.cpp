#include "support/gui/gallery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

namespace kd::test {
namespace {

std::filesystem::path Folder() {
  const char* folder = std::getenv("KORVANDA_GALLERY");
  return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path();
}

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
  widget.ensurePolished();
  if (auto* layout = widget.layout()) layout->activate();
  return SaveToGallery(widget.grab(), name);
}

}  // namespace kd::test
