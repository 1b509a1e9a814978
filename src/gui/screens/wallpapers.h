// The screens' wallpapers: 24 built-in pictures drawn by code, and a picture file of the user's. A type is
// the "GUI-ScreenWallPaperType" value; ZN_NONE is the user's file. Pictures are tiles in logical pixels,
// drawn at the screen's device pixel ratio and kept. GUI thread only.
#pragma once

#include <QPixmap>
#include <cstdint>
#include <string>

namespace kd::screens {

inline constexpr uint32_t kWallpaperTypeCount = 24;
inline constexpr uint32_t kWallpaperNone = 0;        // one small picture at the bottom right, not tiled
inline constexpr uint32_t kWallpaperSmallLight = 2;  // the fallback of a file that cannot be read

// The name the settings list shows for a type ("Custom..." for ZN_NONE); empty for an unknown type.
std::string WallpaperName(uint32_t type);
// The picture's resource name; an unknown type takes the small light logo's.
std::string WallpaperResource(uint32_t type);
// The picture of a built-in type (an unknown one: the small light logo).
QPixmap WallpaperPixmap(uint32_t type, qreal device_pixel_ratio);
// The picture of the configured wallpaper. A user's file that cannot be read falls back to the small light
// logo and the setting becomes 2.
QPixmap LoadConfiguredWallpaper(qreal device_pixel_ratio);

}  // namespace kd::screens
