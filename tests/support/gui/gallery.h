// The gallery: pictures of panels and windows for a person to look at. When KORVANDA_GALLERY names a folder
// (./check gallery sets it), a test saves what it shows there as <name>.png; otherwise saving does nothing.
#pragma once

#include <QImage>
#include <QPixmap>
#include <string>
#include <string_view>

class QWidget;

namespace kd::test {

// Whether pictures are being collected.
bool GalleryEnabled();

// Saves the picture as <name>.png in the gallery folder and returns its path, or an empty path when the
// gallery is off. A failure to write fails the calling test.
std::string SaveToGallery(const QImage& picture, std::string_view name);
std::string SaveToGallery(const QPixmap& picture, std::string_view name);
// The widget as it paints itself (shown or not), at the widget's device pixel ratio.
std::string SaveToGallery(QWidget& widget, std::string_view name);

}  // namespace kd::test
