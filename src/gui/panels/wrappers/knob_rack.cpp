/*
 * Picks a size class from the number of ports to show, then fills a grid of that many places, 13
 * to a row, with knobs and their two labels. The constructor makes the whole slot list once; power
 * changes and refreshes only walk it. A slot remembers its port's index, because slot and port
 * numbers drift apart after the cut port. KnobPositionOf supplies the position a knob starts with,
 * and each refresh tick rewrites the value captions.
 */
#include "gui/panels/wrappers/knob_rack.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "base/log.h"
#include "base/text.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/panels/wrappers/blank_wrappers.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"
#include "modules/vst/vst_module.h"

namespace {

struct SizeClass {
  uint32_t below;  // knob counts up to this one, exclusive
  const char* word;
  uint32_t width, height, capacity;
  QPoint presets;
};
// Sorted by the limit, so the first match is the smallest rack that fits; each capacity is the
// limit less one. 13 knobs give "1U" with 13 places, 14 give "2U" with 26.
constexpr std::array<SizeClass, 8> kSizes = {{
    {6, "HALF", 2, 2, 5, {314, 32}},
    {14, "1U", 4, 2, 13, {708, 32}},
    {27, "2U", 4, 4, 26, {708, 74}},
    {40, "3U", 4, 6, 39, {708, 115}},
    {53, "4U", 4, 8, 52, {708, 158}},
    {66, "5U", 4, 10, 65, {708, 201}},
    {79, "6U", 4, 12, 78, {708, 241}},
    {UINT32_MAX, "7U", 4, 14, 91, {708, 284}},
}};

const SizeClass& SizeOf(uint32_t knobs) {
  // The last row takes any count below UINT32_MAX, so the result is dereferenced without a check
  // against the end.
  return *std::find_if(kSizes.begin(), kSizes.end(), [&](const SizeClass& c) { return knobs < c.below; });
}

struct ColourSet {
  const char* word;
  uint32_t presets_colour;
  uint32_t label_colour;  // 0x00BBGGRR
};
// In the order of types 7, 8 and 9, because the constructor indexes the table with type - 7.
constexpr std::array<ColourSet, 3> kColours = {{
    {"BLUE_", SPIN_LBLUE, 0xEBA90E},
    {"GREEN_", SPIN_GREEN, 0x00C822},
    {"RED_", SPIN_RED, 0x3030FF},
}};

constexpr int kKnobsPerRow = 13;

std::string Upper(std::string_view text, size_t length) {
  std::string upper = kd::Utf8Left(text, length);
  // The cast to unsigned char is required: toupper is undefined for most negative values, and the
  // bytes of non-ASCII letters are negative where char is signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string ValueText(TModule& module, const TMod_CPORT& port) { return PortValueText(module, port); }

}  // namespace

// Maps the value linearly onto its range: a value of 5 in a range of -10 to 10 gives (5 + 10) / 20
// = 0.75. A range that runs downwards works too, as both differences change sign.
float KnobPositionOf(const TMod_CPORT& port) {
  kd::ControlValue word = port.Value();
  // The curve is applied to this local copy, not to the port's stored value.
  if (port.valueToCurve) port.valueToCurve(port, word);
  // All three kinds of number are widened to double before the subtraction, so unsigned values
  // cannot wrap below zero and a wide signed range cannot overflow.
  double value, lower, upper;
  if (port.IsReal()) {
    value = word.AsFloat();
    lower = port.lower.AsFloat();
    upper = port.upper.AsFloat();
  } else if (port.IsSigned()) {
    value = word.AsInt();
    lower = port.lower.AsInt();
    upper = port.upper.AsInt();
  } else {
    value = word.AsUInt();
    lower = port.lower.AsUInt();
    upper = port.upper.AsUInt();
  }
  // Equal bounds would divide by zero. A NaN bound passes this test and is caught by the isfinite
  // check below.
  if (!(upper != lower)) return 0.0f;
  const double position = (value - lower) / (upper - lower);
  return std::isfinite(position) ? static_cast<float>(std::clamp(position, 0.0, 1.0)) : 0.0f;
}

uint32_t TModule_POTS_WRAPPER_GUI::GetWidthUnits(uint32_t knobs) { return SizeOf(knobs).width; }
uint32_t TModule_POTS_WRAPPER_GUI::GetHeightUnits(uint32_t knobs) { return SizeOf(knobs).height; }
uint32_t TModule_POTS_WRAPPER_GUI::GetCapacity(uint32_t knobs) { return SizeOf(knobs).capacity; }

TModule_POTS_WRAPPER_GUI::TModule_POTS_WRAPPER_GUI(TModule& module, const kd::CoreCallback& host,
                                                   uint32_t type)
    : TMod_GUI(module, host) {
  // A type outside 7 to 9 takes the nearest colour, so the index stays inside the table.
  const ColourSet& colours = kColours[std::clamp<uint32_t>(type, 7, 9) - 7];
  // This count leaves out the cut port, as the loop below does, so size and contents agree.
  const uint32_t knobs = WrapperKnobCount(module);
  const SizeClass& size = SizeOf(knobs);
  PlateTexts().title_at_right = true;
  LoadBackground(std::string("WRAP_POTS_") + colours.word + size.word + "_BACK_BMP");
  SetUnits(size.width, size.height);
  SetRegionName(std::string("RGN_WRAP_POTS_") + size.word);

  auto title = std::make_unique<TGUI_GLabel>(module.identity.name, &host, 0x959595, 28);
  title->SetFontName("DejaVu Sans Condensed");
  title->SetBold(true);
  title->SetOwner(this, &module);
  title_ = AddLabel(std::move(title), {52, 4}, true);
  FollowModuleName(*title_);
  presets_box_ =
      AddWidget(std::make_unique<TGUI_PBox100>(colours.presets_colour, &host, false), size.presets, 0);
  if (module.presets)
    presets_box_->BindPort(module.presets.get());
  else
    presets_box_->SetNoPresets(true);

  const auto ports = static_cast<uint32_t>(module.controlPorts.size());
  // j walks the ports and k the places. With the cut port at index 2, places 0 to 3 show ports 0,
  // 1, 3 and 4.
  uint32_t j = 0;
  slots_.reserve(size.capacity);
  // The loop runs over the places, not the ports: spare places get a bare knob, and ports beyond
  // the capacity get none. With 100 knobs wanted, the first 91 are shown.
  for (uint32_t k = 0; k < size.capacity; ++k) {
    // Place 14 is column 1 of row 1, so its knob sits at (52 + 49, 30 + 84) = (101, 114).
    const QPoint at(52 + 49 * static_cast<int>(k % kKnobsPerRow),
                    30 + 84 * static_cast<int>(k / kKnobsPerRow));
    if (j < ports && module.controlPorts[j].get() == module.cutPort) ++j;
    TMod_CPORT* port = j < ports ? module.controlPorts[j].get() : nullptr;
    if (!port) {
      // A spare place keeps an unbound knob and null labels; the loops over slots_ test for those
      // nulls.
      slots_.push_back({ZN_NONE,
                        AddWidget(std::make_unique<TGUI_GPot>("KNOBSTRIP_BM_24", &host, 0.0f, 7, 64), at, 0),
                        nullptr, nullptr});
      continue;
    }
    auto name = std::make_unique<TGUI_GLabelLED>(Upper(port->name, 8), &host, colours.label_colour, 8);
    name->SetFontSize(7);
    // Eight characters of the fixed-pitch face nearly fill the knobs' pitch: neighbours would run together.
    name->SetFontName("DejaVu Sans Condensed");
    name->SetHintText(port->name);
    name->SetOwner(this, &module);
    const std::string text = ValueText(module, *port);
    auto value = std::make_unique<TGUI_GLabelLED>(Upper(text, 10), &host, colours.label_colour, 10);
    value->SetFontName("DejaVu Sans Condensed");
    value->SetFontSize(6);
    value->SetHintText(text);
    value->SetOwner(this, &module);
    Slot slot{j, nullptr, AddLabel(std::move(name), at + QPoint(-8, 32), false),
              AddLabel(std::move(value), at + QPoint(-10, 41), false)};
    auto knob = std::make_unique<TGUI_GPot>("KNOBSTRIP_BM_24", &host, KnobPositionOf(*port), 7, 64);
    knob->lms = 0.005f;
    knob->lds = 0.0001f;
    slot.knob = AddWidget(std::move(knob), at);
    // The knob already has the port's current position from its constructor when it is bound.
    slot.knob->BindPort(port);
    slots_.push_back(slot);
    ++j;
  }
}

TModule_POTS_WRAPPER_GUI::~TModule_POTS_WRAPPER_GUI() = default;

void TModule_POTS_WRAPPER_GUI::PowerOn() {
  TMod_GUI::PowerOn();
  for (const Slot& slot : slots_) {
    if (slot.name) slot.name->Light();
    if (slot.value) slot.value->Light();
  }
}

void TModule_POTS_WRAPPER_GUI::PowerOff() {
  TMod_GUI::PowerOff();
  for (const Slot& slot : slots_) {
    if (slot.name) slot.name->Unlight();
    if (slot.value) slot.value->Unlight();
  }
}

// Call it only for a slot with a port: both the label and the port index are used unchecked.
void TModule_POTS_WRAPPER_GUI::ShowValue(const Slot& slot) {
  const std::string text = ValueText(Module(), *Module().controlPorts[slot.port]);
  slot.value->SetCaption(Upper(text, 10));
  slot.value->SetHintText(text);
}

void TModule_POTS_WRAPPER_GUI::RefreshTick(uint64_t now_ms) {
  TMod_GUI::RefreshTick(now_ms);
  // The try block surrounds the whole loop, so an exception skips the remaining slots for this
  // tick; the next tick starts again from the first.
  try {
    // Slots hold their ports for the panel's life; the rack never shows more than its capacity.
    for (const Slot& slot : slots_) {
      if (slot.value) ShowValue(slot);
    }
  } catch (...) {
    TDELWIN::LogUXError("POTS WRAPPER ACTUALIZE CRASH");
  }
}
