// The program's colours: the stage palette every panel, widget and dialog is drawn in, the accent of each
// family of modules, the colour words that resource names carry, and the conversion of stored colours.
// GUI thread only (QColor is a plain value; nothing here holds state).
#pragma once

#include <QColor>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kd::skin {

// The stage palette.
inline constexpr QRgb kGround = 0xff15181e;    // behind everything
inline constexpr QRgb kPlateTop = 0xff323843;  // a panel's plate, top of its gradient
inline constexpr QRgb kPlateBottom = 0xff252a33;
inline constexpr QRgb kPlateEdge = 0xff454d5b;
inline constexpr QRgb kWell = 0xff0b0e12;  // displays, slots, wells
inline constexpr QRgb kInk = 0xffdfe3ea;   // text and lit pointers
inline constexpr QRgb kDim = 0xff98a1b0;   // captions, unlit marks

// One accent per family of modules: the plate's left edge, its title and its knobs' arcs.
enum class ModuleFamily : uint8_t { Drive, Effects, Filters, Mixing, Meters, Sources, Remote, Masters };
inline constexpr int kModuleFamilyCount = 8;

QColor Accent(ModuleFamily family);

// The colour a word in a resource name stands for ("RED", "LBLUE", "GREEN", ...); none for other words.
std::optional<QColor> NamedColour(std::string_view word);

// A colour stored as a 32-bit Windows COLORREF (0x00BBGGRR), as files and the system's own tables give them.
constexpr QColor Bgr(uint32_t colour) {
  return QColor(static_cast<int>(colour & 0xff), static_cast<int>((colour >> 8) & 0xff),
                static_cast<int>((colour >> 16) & 0xff));
}

// Mixes two colours: amount 0 gives a, 1 gives b.
QColor Mix(QColor a, QColor b, double amount);

}  // namespace kd::skin
