#include "gui/skin/colours.h"

#include <algorithm>
#include <array>

namespace kd::skin {
namespace {

// The accent of each family, in the order of ModuleFamily.
constexpr std::array<QRgb, kModuleFamilyCount> kFamilies{
    0xffff8a4c,  // drive, shapers
    0xffb794ff,  // effects
    0xff4cc9f0,  // filters, stereo
    0xffe6c65c,  // mix, route, wrappers
    0xff4ade80,  // meters
    0xff5eead4,  // sources
    0xffff7ab6,  // remote
    0xffdfe3ea,  // masters, tools
};

struct NamedRow {
  std::string_view word;
  QRgb colour;
};
// Light enough to read on a well, saturated enough to tell apart at arm's length.
constexpr std::array<NamedRow, 13> kNamed{{
    {"RED", 0xffff5b4f},
    {"GREEN", 0xff4ade80},
    {"BLUE", 0xff4c8df0},
    {"LBLUE", 0xff7fd8f5},
    {"ORANGE", 0xffff8a4c},
    {"PINK", 0xffff7ab6},
    {"YELLOW", 0xffffc940},
    {"WHITE", 0xffdfe3ea},
    {"R", 0xffff5b4f},
    {"G", 0xff4ade80},
    {"B", 0xff4c8df0},
    {"Y", 0xffffc940},
    {"BG", 0xff5eead4},
}};

}  // namespace

QColor Accent(ModuleFamily family) { return QColor::fromRgba(kFamilies[static_cast<size_t>(family)]); }

std::optional<QColor> NamedColour(std::string_view word) {
  for (const NamedRow& row : kNamed) {
    if (row.word == word) return QColor::fromRgba(row.colour);
  }
  return std::nullopt;
}

QColor Mix(QColor a, QColor b, double amount) {
  const double t = std::clamp(amount, 0.0, 1.0);
  auto channel = [t](double x, double y) { return x + (y - x) * t; };
  return QColor::fromRgbF(
      static_cast<float>(channel(a.redF(), b.redF())), static_cast<float>(channel(a.greenF(), b.greenF())),
      static_cast<float>(channel(a.blueF(), b.blueF())), static_cast<float>(channel(a.alphaF(), b.alphaF())));
}

}  // namespace kd::skin
