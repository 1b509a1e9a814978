#include "engines/engine_catalogue.h"

#include "engines/no_audio_engine.h"

namespace {

template <typename Engine>
WaveEnginePtr Make(const kd::MasterCallback& master) {
  return MakeWaveEngine<Engine>(master);
}

constexpr DeviceMode kAny = DeviceMode::Any;
constexpr DeviceMode kSingle = DeviceMode::Single;
constexpr DeviceMode kMulti = DeviceMode::Multiple;
constexpr Buffering k2B = Buffering::Double;
constexpr Buffering kMB = Buffering::Multi;
constexpr Synchronisation kEvent = Synchronisation::Event;
constexpr Synchronisation kCbk = Synchronisation::Callback;
constexpr Synchronisation kPoll = Synchronisation::Polling;

// Pending: the device engines' constructors, in the make column.
const ENGINE_ENTRY kEngines[] = {
    {"Rudid-odavuv Ovirid OVI", "TWE_MME_2B_EVENT", IO_NISO, DRIVER_MME, kAny, DEVICES_SEVERAL, k2B, kEvent},
    {"Rudovura Zoraruviv IDU", "TWE_MME_MB_CBK", IO_NISO, DRIVER_MME, kAny, DEVICES_SEVERAL, kMB, kCbk},
    {"Rovi Reradi VAZ", "TWE_MME_MB_POLL", IO_NISO, DRIVER_MME, kAny, DEVICES_SEVERAL, kMB, kPoll},
    {"Riviv Ivud MME", "TWE_MME_2B_EVENT_IO", IO_SISO, DRIVER_MME, kAny, DEVICES_SEVERAL, k2B, kEvent},
    {"Vuza Zeva RIR", "TWE_MME_MB_CBK_IO", IO_SISO, DRIVER_MME, kAny, DEVICES_SEVERAL, kMB, kCbk},
    {"Varure Zezovu VEV", "TWE_MME_MB_POLL_IO", IO_SISO, DRIVER_MME, kAny, DEVICES_SEVERAL, kMB, kPoll},
    {"Dade Deriv MME (multi)", "TWE_MME_2B_CBK_NIMO_M", IO_NIMO, DRIVER_MME, kMulti, DEVICES_SEVERAL, k2B,
     kCbk},
    {"Vovezozu Rodevud IRO (multi)", "TWE_MME_MB_CBK_NIMO_M", IO_NIMO, DRIVER_MME, kMulti, DEVICES_SEVERAL,
     kMB, kCbk},
    {"Vavadur Erezad AZO (single)", "TWE_MME_2B_CBK_NIMO_S", IO_NIMO, DRIVER_MME, kSingle, DEVICES_ONE, k2B,
     kCbk},
    {"Zevez Uzur EDU (single)", "TWE_MME_MB_CBK_NIMO_S", IO_NIMO, DRIVER_MME, kSingle, DEVICES_ONE, kMB,
     kCbk},
    {"Roru Zorav UVO (multi)", "TWE_MME_2B_CBK_MIMO_M", IO_MIMO, DRIVER_MME, kMulti, DEVICES_SEVERAL, k2B,
     kCbk},
    {"Vir Ovividu DUZ (multi)", "TWE_MME_MB_CBK_MIMO_M", IO_MIMO, DRIVER_MME, kMulti, DEVICES_SEVERAL, kMB,
     kCbk},
    {"Rudoziv Orozevo DAV (single)", "TWE_MME_2B_CBK_MIMO_S", IO_MIMO, DRIVER_MME, kSingle, DEVICES_ONE, k2B,
     kCbk},
    {"Rudo Riridiv ERI (single)", "TWE_MME_MB_CBK_MIMO_S", IO_MIMO, DRIVER_MME, kSingle, DEVICES_ONE, kMB,
     kCbk},
    {"Rireza VA", "TWE_DX_2B_EVENT", IO_NISO, DRIVER_DX, kAny, DEVICES_SEVERAL, k2B, kEvent},
    {"Voraziz ER", "TWE_DX_MB_EVENT", IO_NISO, DRIVER_DX, kAny, DEVICES_SEVERAL, kMB, kEvent},
    {"Vuzud UZ", "TWE_DX_MB_POLL", IO_NISO, DRIVER_DX, kAny, DEVICES_SEVERAL, kMB, kPoll},
    {"Darove VE", "TWE_DX_2B_EVENT_IO", IO_SISO, DRIVER_DX, kAny, DEVICES_SEVERAL, k2B, kEvent},
    {"Razored AR", "TWE_DX_MB_EVENT_IO", IO_SISO, DRIVER_DX, kAny, DEVICES_SEVERAL, kMB, kEvent},
    {"Zidev ED", "TWE_DX_MB_POLL_IO", IO_SISO, DRIVER_DX, kAny, DEVICES_SEVERAL, kMB, kPoll},
    {"Vodo VE (multi)", "TWE_DX_2B_EVENT_NIMO_M", IO_NIMO, DRIVER_DX, kMulti, DEVICES_SEVERAL, k2B, kEvent},
    {"Vavuvo RO (multi)", "TWE_DX_MB_EVENT_NIMO_M", IO_NIMO, DRIVER_DX, kMulti, DEVICES_SEVERAL, kMB, kEvent},
    {"Vodo VE (single)", "TWE_DX_2B_EVENT_NIMO_S", IO_NIMO, DRIVER_DX, kSingle, DEVICES_ONE, k2B, kEvent},
    {"Vavuvo RO (single)", "TWE_DX_MB_EVENT_NIMO_S", IO_NIMO, DRIVER_DX, kSingle, DEVICES_ONE, kMB, kEvent},
    {"Ruredov IR (multi)", "TWE_DX_2B_EVENT_MIMO_M", IO_MIMO, DRIVER_DX, kMulti, DEVICES_SEVERAL, k2B,
     kEvent},
    {"Zirovur UD (multi)", "TWE_DX_MB_EVENT_MIMO_M", IO_MIMO, DRIVER_DX, kMulti, DEVICES_SEVERAL, kMB,
     kEvent},
    {"Ruredov IR (single)", "TWE_DX_2B_EVENT_MIMO_S", IO_MIMO, DRIVER_DX, kSingle, DEVICES_ONE, k2B, kEvent},
    {"Zirovur UD (single)", "TWE_DX_MB_EVENT_MIMO_S", IO_MIMO, DRIVER_DX, kSingle, DEVICES_ONE, kMB, kEvent},
    {"Zeruz Azur ERAD", "TWE_ASIO_2B_CBK_IO", IO_SISO, DRIVER_ASIO, DeviceMode::None, DEVICES_ONE, k2B, kCbk},
    {"Roder Adedudi ZUZA", "TWE_ASIO_2B_CBK_IO_MIMO", IO_MIMO, DRIVER_ASIO, DeviceMode::None, DEVICES_ONE,
     k2B, kCbk},
    {"No-Audio Engine (NOA)", "TWE_NO_AUDIO", IO_NONE, ZN_NONE, DeviceMode::None, DEVICES_NONE,
     Buffering::Timer, Synchronisation::Timer, &Make<TWE_NO_AUDIO>},
};

}  // namespace

std::span<const ENGINE_ENTRY> EngineCatalogue() { return kEngines; }

const ENGINE_ENTRY* FindEngineEntry(std::string_view name) {
  for (const ENGINE_ENTRY& entry : kEngines) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}
