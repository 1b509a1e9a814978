/*
 * Describes the MME engines as constant data: one row each with names, description, I/O class,
 * device mode and the macro entry that ties the row to its engine. The rows hold no state and run
 * nothing themselves; other code reads them through the span that MMEEngineRows returns. The
 * constants and macros come from the shared device row header, so a change of the row's layout
 * there must be followed in each row here.
 */
#include "engines/device/device_engine_rows.h"

namespace {

using namespace kd::device_rows;
// Used by one row, TWE_MME_MB_POLL_IO. The other polling row takes kTimerStep instead, and the
// rows that do not poll carry 0.
constexpr uint32_t kSleepStep = 1'000'000;

// Fields are positional, so neighbouring flags are easily swapped. The flag after the class is
// true exactly for the IO_SISO and IO_MIMO rows, and the one after the device mode for the two
// polling engines. Stereo classes use kStereo, the multi-channel ones kSingle or kMulti. Rows with
// 2B in their class name take KD_DEVICE_2B, those with MB take KD_DEVICE_MB. The short tag is no
// key: "MME-TP" stands in six rows, while the first two strings differ in each.
constexpr DeviceEngineRow kRows[] = {
    {"LWP", "Rudid-odavuv Ovirid OVI", "TWE_MME_2B_EVENT",
     "This is a small double-buffered engine, which is not very performant but has the advantage to work on "
     "all machine setups/configurations.",
     DRIVER_MME, IO_NISO, false, kStereo, false, 0, "MME-LWP", false, KD_DEVICE_2B(MME, LWP)},
    {"FP", "Rudovura Zoraruviv IDU", "TWE_MME_MB_CBK",
     "This is a flexible multi-buffered engine, which can offer somewhat better performance and/or control "
     "rate than the double-buffered one.",
     DRIVER_MME, IO_NISO, false, kStereo, false, 0, "MME-FP", false, KD_DEVICE_MB(MME, FP)},
    {"AP", "Rovi Reradi VAZ", "TWE_MME_MB_POLL",
     "This is a small double or multi-buffered polling engine. Try it and see if it works better than the "
     "two others on your machine, don't use it otherwise.",
     DRIVER_MME, IO_NISO, false, kStereo, true, kTimerStep, "MME-AP", false, KD_DEVICE_MB(MME, AP)},
    {"CP", "Vavadur Erezad AZO (single)", "TWE_MME_2B_CBK_NIMO_S",
     "This is a fast double-buffered multi-channel (interleaved) engine, using a single device. It is a good "
     "engine which is as efficient as a MME engine can be.",
     DRIVER_MME, IO_NIMO, false, kSingle, false, 0, "MME-CP", false, KD_DEVICE_2B(MME, CP)},
    {"RF", "Zevez Uzur EDU (single)", "TWE_MME_MB_CBK_NIMO_S",
     "This is a multi-buffered multi-channel (interleaved) engine, using a single device. It is a versatile "
     "alternative if you need to use a MME engine.",
     DRIVER_MME, IO_NIMO, false, kSingle, false, 0, "MME-RF", false, KD_DEVICE_MB(MME, RF)},
    {"FA", "Dade Deriv MME (multi)", "TWE_MME_2B_CBK_NIMO_M",
     "This is a double-buffered engine for multiple devices mode. It can be quite stable but it is not very "
     "efficient.",
     DRIVER_MME, IO_NIMO, false, kMulti, false, 0, "MME-FA", false, KD_DEVICE_2B(MME, FA)},
    {"FB", "Vovezozu Rodevud IRO (multi)", "TWE_MME_MB_CBK_NIMO_M",
     "This is a multi-buffered engine for multiple devices mode. It is one of the least efficient engines, "
     "but can offer some advantages over the double-buffered equivalent.",
     DRIVER_MME, IO_NIMO, false, kMulti, false, 0, "MME-FB", false, KD_DEVICE_MB(MME, FB)},
    {"TP", "Riviv Ivud MME", "TWE_MME_2B_EVENT_IO",
     "This is a small and fast engine having the minimum I/O latency. However, like all MME engines it has a "
     "rather poor performance.",
     DRIVER_MME, IO_SISO, true, kStereo, false, 0, "MME-TP", false, KD_DEVICE_2B(MME, TP)},
    {"PL", "Vuza Zeva RIR", "TWE_MME_MB_CBK_IO",
     "This is a flexible multi-buffered engine offering a better load resistance than the double-buffered "
     "one.",
     DRIVER_MME, IO_SISO, true, kStereo, false, 0, "MME-TP", false, KD_DEVICE_MB(MME, PL)},
    {"HP", "Varure Zezovu VEV", "TWE_MME_MB_POLL_IO",
     "This is a small double or multi-buffered hybrid-polling engine, which can be more or less performant "
     "than the two others depending on the machine setup.",
     DRIVER_MME, IO_SISO, true, kStereo, true, kSleepStep, "MME-TP", false, KD_DEVICE_MB(MME, HP)},
    {"CC", "Rudoziv Orozevo DAV (single)", "TWE_MME_2B_CBK_MIMO_S",
     "This is a compact and fast double-buffered engine using single device mode. It is quite efficient but "
     "is still very limited like all MME engines.",
     DRIVER_MME, IO_MIMO, true, kSingle, false, 0, "MME-CC", false, KD_DEVICE_2B(MME, CC)},
    {"WB", "Rudo Riridiv ERI (single)", "TWE_MME_MB_CBK_MIMO_S",
     "This is a compact multi-buffered engine using single device mode. A good alternative if you have no "
     "other choice than to use a MME engine.",
     DRIVER_MME, IO_MIMO, true, kSingle, false, 0, "MME-TP", false, KD_DEVICE_MB(MME, WB)},
    {"DA", "Roru Zorav UVO (multi)", "TWE_MME_2B_CBK_MIMO_M",
     "This is a double-buffered engine for multiple devices mode. This engine is clearly one of the least "
     "performant engines, heavy and slow.",
     DRIVER_MME, IO_MIMO, true, kMulti, false, 0, "MME-TP", false, KD_DEVICE_2B(MME, DA)},
    {"FC", "Vir Ovividu DUZ (multi)", "TWE_MME_MB_CBK_MIMO_M",
     "This is a multi-buffered engine for multiple devices mode. It is by far the heaviest and probably the "
     "worst of all engines.",
     DRIVER_MME, IO_MIMO, true, kMulti, false, 0, "MME-TP", false, KD_DEVICE_MB(MME, FC)},
};

}  // namespace

// The span points at a table with static storage, so callers may keep it, and the strings it leads
// to, for the life of the program.
std::span<const DeviceEngineRow> MMEEngineRows() { return kRows; }
