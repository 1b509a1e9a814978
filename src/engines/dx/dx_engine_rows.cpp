/*
 * Lists the DirectSound engines as constant rows and looks up a device engine's row by name across
 * both driver families. A row bundles an engine's names, description, I/O class, layout and timing
 * settings, so that one engine class can be built from any of them. The engine catalogue reaches
 * the rows in two ways: by index when it creates an engine, and by name through
 * FindDeviceEngineRow when it needs the description.
 */
#include <string_view>

#include "engines/device/device_engine_rows.h"

namespace {

using namespace kd::device_rows;

// A row's position matters: the catalogue creates engines with MakeDevice<DRIVER_DX, n>, where n
// is the index here. TWE_DX_2B_EVENT_NIMO_S is row 3 and TWE_DX_MB_EVENT_MIMO_M row 13, so
// inserting or moving a row makes catalogue entries start a different engine. The settings in a
// row must also agree: the two POLL rows carry true and kTimerStep where the others have false and
// 0, and 2B or MB in the identifier goes with KD_DEVICE_2B or KD_DEVICE_MB.
constexpr DeviceEngineRow kRows[] = {
    {"EDL", "Rireza VA", "TWE_DX_2B_EVENT",
     "This is a small and very fast double-buffered engine. If your card has performant dedicated "
     "(non-emulated) DirectSound drivers, then this engine can reach acceptable latencies (quite low)",
     DRIVER_DX, IO_NISO, false, kStereo, false, 0, "DX-EDL", true, KD_DEVICE_2B(DX, EDL)},
    {"EXL", "Voraziz ER", "TWE_DX_MB_EVENT",
     "This is a flexible multi-buffered engine, which can be more resistant than the double-buffered one in "
     "some cases.",
     DRIVER_DX, IO_NISO, false, kStereo, false, 0, "DX-EXL", false, KD_DEVICE_MB(DX, EXL)},
    {"HD", "Vuzud UZ", "TWE_DX_MB_POLL",
     "This is a small double or multi-buffered polling engine. Try it and see if it works better than the "
     "two others on your machine, don't use it otherwise.",
     DRIVER_DX, IO_NISO, false, kStereo, true, kTimerStep, "DX-HD", false, KD_DEVICE_MB(DX, HD)},
    {"EDC", "Vodo VE (single)", "TWE_DX_2B_EVENT_NIMO_S",
     "This is a fast double-buffered multi-channel (interleaved) engine, using a single device. It is a very "
     "good engine (but not as good as an ASIO one) provided there are full-featured DirectSound drivers "
     "available.",
     DRIVER_DX, IO_NIMO, false, kSingle, false, 0, "DX-EDC", true, KD_DEVICE_2B(DX, EDC)},
    {"EXC", "Vavuvo RO (single)", "TWE_DX_MB_EVENT_NIMO_S",
     "This is a multi-buffered multi-channel (interleaved) engine, using a single device. A very good "
     "do-it-all work-horse suited for various situations.",
     DRIVER_DX, IO_NIMO, false, kSingle, false, 0, "DX-EXC", false, KD_DEVICE_MB(DX, EXC)},
    {"EDM", "Vodo VE (multi)", "TWE_DX_2B_EVENT_NIMO_M",
     "This is a double-buffered engine for multiple devices mode. It is far less efficient than its single "
     "device counter-part and will rarely reach very low latencies.",
     DRIVER_DX, IO_NIMO, false, kMulti, false, 0, "DX-EDM", true, KD_DEVICE_2B(DX, EDM)},
    {"EXM", "Vavuvo RO (multi)", "TWE_DX_MB_EVENT_NIMO_M",
     "This is a multi-buffered engine for multiple devices mode. It is one of the least efficient engines "
     "and "
     "is barely better than the equivalent MME engine.",
     DRIVER_DX, IO_NIMO, false, kMulti, false, 0, "DX-EXM", false, KD_DEVICE_MB(DX, EXM)},
    {"RD", "Darove VE", "TWE_DX_2B_EVENT_IO",
     "This is a small and fast engine having the minimum I/O latency. Performance can be in most cases "
     "better than with the equivalent MME engine but still less than with ASIO.",
     DRIVER_DX, IO_SISO, true, kStereo, false, 0, "DX-RD", false, KD_DEVICE_2B(DX, RD)},
    {"MD", "Razored AR", "TWE_DX_MB_EVENT_IO",
     "This is a flexible multi-buffered engine offering a better load resistance than the double-buffered "
     "one. It works well with performant and dedicated (non-emulated) DirectSound drivers.",
     DRIVER_DX, IO_SISO, true, kStereo, false, 0, "DX-MD", false, KD_DEVICE_MB(DX, MD)},
    {"BP", "Zidev ED", "TWE_DX_MB_POLL_IO",
     "This is a small double or multi-buffered hybrid-polling engine, which can be more or less performant "
     "than the two others depending on the machine setup.",
     DRIVER_DX, IO_SISO, true, kStereo, true, kTimerStep, "DX-BP", false, KD_DEVICE_MB(DX, BP)},
    {"HO", "Ruredov IR (single)", "TWE_DX_2B_EVENT_MIMO_S",
     "This is a compact and fast double-buffered engine using single device mode. It's a very performant "
     "wave engine which can be a good second choice after the ASIO ones.",
     DRIVER_DX, IO_MIMO, true, kSingle, false, 0, "DX-HO", false, KD_DEVICE_2B(DX, HO)},
    {"SD", "Zirovur UD (single)", "TWE_DX_MB_EVENT_MIMO_S",
     "This is a compact multi-buffered engine using single device mode. It's a good versatile engine if you "
     "can't use ASIO, it will do fine in many situations. ",
     DRIVER_DX, IO_MIMO, true, kSingle, false, 0, "DX-SD", false, KD_DEVICE_MB(DX, SD)},
    {"TD", "Ruredov IR (multi)", "TWE_DX_2B_EVENT_MIMO_M",
     "This is a double-buffered engine for multiple devices mode. It's one of the least efficient "
     "DirectSound engines but can prove useful on legacy systems.",
     DRIVER_DX, IO_MIMO, true, kMulti, false, 0, "DX-TD", false, KD_DEVICE_2B(DX, TD)},
    {"PD", "Zirovur UD (multi)", "TWE_DX_MB_EVENT_MIMO_M",
     "This is a multi-buffered engine for multiple devices mode. It's is the heaviest DirectSound engine and "
     "surely the less efficient.",
     DRIVER_DX, IO_MIMO, true, kMulti, false, 0, "DX-PD", false, KD_DEVICE_MB(DX, PD)},
};

}  // namespace

// The span only views kRows, which has static storage, so it can be kept for the whole run.
std::span<const DeviceEngineRow> DXEngineRows() { return kRows; }

// The match is exact and case-sensitive and the first hit wins, so a name used in both families
// would resolve to the MME row.
const DeviceEngineRow* FindDeviceEngineRow(std::string_view name) {
  for (auto rows : {MMEEngineRows(), DXEngineRows()}) {
    for (const DeviceEngineRow& row : rows) {
      // The loop variable is a reference into the table; by value, this address would dangle after
      // the return.
      if (name == row.name) return &row;
    }
  }
  // An ordinary result for a name of neither family: OwnParagraph relies on the null to go on to
  // the ASIO rows.
  return nullptr;
}
