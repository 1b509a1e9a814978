// The keys as the key maps, the calibration file and the ignore lists know them: one virtual-key code per
// physical key, taken from its position (its scan code) and so the same whatever Shift, Num Lock or the
// system's keyboard layout say. One table gives each key's code and its name. Any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kd::keys {

inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_F1 = 0x70;
inline constexpr uint32_t VK_F4 = 0x73;
inline constexpr uint32_t VK_F8 = 0x77;
inline constexpr uint32_t VK_NUMPAD0 = 0x60;
inline constexpr uint32_t VK_NUMPAD9 = 0x69;
inline constexpr uint32_t VK_MULTIPLY = 0x6A;
inline constexpr uint32_t VK_ADD = 0x6B;
inline constexpr uint32_t VK_SEPARATOR = 0x6C;
inline constexpr uint32_t VK_SUBTRACT = 0x6D;
inline constexpr uint32_t VK_DECIMAL = 0x6E;
inline constexpr uint32_t VK_DIVIDE = 0x6F;

// The code of a key by its scan code (the X11 key code less 8 on Linux); 0 for a key the table lacks.
uint32_t VirtualKeyOfScanCode(uint32_t scan_code);
// The name of the key that gives this code ("Q", "Num 7", "Space"); empty for an unknown code.
std::string_view KeyNameOfVirtualKey(uint32_t code);

}  // namespace kd::keys
