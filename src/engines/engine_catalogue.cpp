#include "engines/engine_catalogue.h"

#include "engines/asio/asio_engine.h"
#include "engines/device/device_engine.h"
#include "engines/no_audio_engine.h"

namespace {

template <typename Engine>
WaveEnginePtr Make(const kd::MasterCallback& master) {
  return MakeWaveEngine<Engine>(master);
}

template <DRIVER_TYPE api, size_t row>
WaveEnginePtr MakeDevice(const kd::MasterCallback& master) {
  return MakeWaveEngine<TDeviceEngine>(master, (api == DRIVER_MME ? MMEEngineRows() : DXEngineRows())[row]);
}

constexpr DeviceMode kAny = DeviceMode::Any;
constexpr DeviceMode kSingle = DeviceMode::Single;
constexpr DeviceMode kMulti = DeviceMode::Multiple;
constexpr Buffering k2B = Buffering::Double;
constexpr Buffering kMB = Buffering::Multi;
constexpr Synchronisation kEvent = Synchronisation::Event;
constexpr Synchronisation kCbk = Synchronisation::Callback;
constexpr Synchronisation kPoll = Synchronisation::Polling;

const ENGINE_ENTRY kEngines[] = {
    {"Rudid-odavuv Ovirid OVI", "TWE_MME_2B_EVENT", IO_NISO, DRIVER_MME, kAny, DEVICES_SEVERAL, k2B, kEvent,
     &MakeDevice<DRIVER_MME, 0>},
    {"Rudovura Zoraruviv IDU", "TWE_MME_MB_CBK", IO_NISO, DRIVER_MME, kAny, DEVICES_SEVERAL, kMB, kCbk,
     &MakeDevice<DRIVER_MME, 1>},
    {"Rovi Reradi VAZ", "TWE_MME_MB_POLL", IO_NISO, DRIVER_MME, kAny, DEVICES_SEVERAL, kMB, kPoll,
     &MakeDevice<DRIVER_MME, 2>},
    {"Riviv Ivud MME", "TWE_MME_2B_EVENT_IO", IO_SISO, DRIVER_MME, kAny, DEVICES_SEVERAL, k2B, kEvent,
     &MakeDevice<DRIVER_MME, 7>},
    {"Vuza Zeva RIR", "TWE_MME_MB_CBK_IO", IO_SISO, DRIVER_MME, kAny, DEVICES_SEVERAL, kMB, kCbk,
     &MakeDevice<DRIVER_MME, 8>},
    {"Varure Zezovu VEV", "TWE_MME_MB_POLL_IO", IO_SISO, DRIVER_MME, kAny, DEVICES_SEVERAL, kMB, kPoll,
     &MakeDevice<DRIVER_MME, 9>},
    {"Dade Deriv MME (multi)", "TWE_MME_2B_CBK_NIMO_M", IO_NIMO, DRIVER_MME, kMulti, DEVICES_SEVERAL, k2B,
     kCbk, &MakeDevice<DRIVER_MME, 5>},
    {"Vovezozu Rodevud IRO (multi)", "TWE_MME_MB_CBK_NIMO_M", IO_NIMO, DRIVER_MME, kMulti, DEVICES_SEVERAL,
     kMB, kCbk, &MakeDevice<DRIVER_MME, 6>},
    {"Vavadur Erezad AZO (single)", "TWE_MME_2B_CBK_NIMO_S", IO_NIMO, DRIVER_MME, kSingle, DEVICES_ONE, k2B,
     kCbk, &MakeDevice<DRIVER_MME, 3>},
    {"Zevez Uzur EDU (single)", "TWE_MME_MB_CBK_NIMO_S", IO_NIMO, DRIVER_MME, kSingle, DEVICES_ONE, kMB, kCbk,
     &MakeDevice<DRIVER_MME, 4>},
    {"Roru Zorav UVO (multi)", "TWE_MME_2B_CBK_MIMO_M", IO_MIMO, DRIVER_MME, kMulti, DEVICES_SEVERAL, k2B,
     kCbk, &MakeDevice<DRIVER_MME, 12>},
    {"Vir Ovividu DUZ (multi)", "TWE_MME_MB_CBK_MIMO_M", IO_MIMO, DRIVER_MME, kMulti, DEVICES_SEVERAL, kMB,
     kCbk, &MakeDevice<DRIVER_MME, 13>},
    {"Rudoziv Orozevo DAV (single)", "TWE_MME_2B_CBK_MIMO_S", IO_MIMO, DRIVER_MME, kSingle, DEVICES_ONE, k2B,
     kCbk, &MakeDevice<DRIVER_MME, 10>},
    {"Rudo Riridiv ERI (single)", "TWE_MME_MB_CBK_MIMO_S", IO_MIMO, DRIVER_MME, kSingle, DEVICES_ONE, kMB,
     kCbk, &MakeDevice<DRIVER_MME, 11>},
    {"Rireza VA", "TWE_DX_2B_EVENT", IO_NISO, DRIVER_DX, kAny, DEVICES_SEVERAL, k2B, kEvent,
     &MakeDevice<DRIVER_DX, 0>},
    {"Voraziz ER", "TWE_DX_MB_EVENT", IO_NISO, DRIVER_DX, kAny, DEVICES_SEVERAL, kMB, kEvent,
     &MakeDevice<DRIVER_DX, 1>},
    {"Vuzud UZ", "TWE_DX_MB_POLL", IO_NISO, DRIVER_DX, kAny, DEVICES_SEVERAL, kMB, kPoll,
     &MakeDevice<DRIVER_DX, 2>},
    {"Darove VE", "TWE_DX_2B_EVENT_IO", IO_SISO, DRIVER_DX, kAny, DEVICES_SEVERAL, k2B, kEvent,
     &MakeDevice<DRIVER_DX, 7>},
    {"Razored AR", "TWE_DX_MB_EVENT_IO", IO_SISO, DRIVER_DX, kAny, DEVICES_SEVERAL, kMB, kEvent,
     &MakeDevice<DRIVER_DX, 8>},
    {"Zidev ED", "TWE_DX_MB_POLL_IO", IO_SISO, DRIVER_DX, kAny, DEVICES_SEVERAL, kMB, kPoll,
     &MakeDevice<DRIVER_DX, 9>},
    {"Vodo VE (multi)", "TWE_DX_2B_EVENT_NIMO_M", IO_NIMO, DRIVER_DX, kMulti, DEVICES_SEVERAL, k2B, kEvent,
     &MakeDevice<DRIVER_DX, 5>},
    {"Vavuvo RO (multi)", "TWE_DX_MB_EVENT_NIMO_M", IO_NIMO, DRIVER_DX, kMulti, DEVICES_SEVERAL, kMB, kEvent,
     &MakeDevice<DRIVER_DX, 6>},
    {"Vodo VE (single)", "TWE_DX_2B_EVENT_NIMO_S", IO_NIMO, DRIVER_DX, kSingle, DEVICES_ONE, k2B, kEvent,
     &MakeDevice<DRIVER_DX, 3>},
    {"Vavuvo RO (single)", "TWE_DX_MB_EVENT_NIMO_S", IO_NIMO, DRIVER_DX, kSingle, DEVICES_ONE, kMB, kEvent,
     &MakeDevice<DRIVER_DX, 4>},
    {"Ruredov IR (multi)", "TWE_DX_2B_EVENT_MIMO_M", IO_MIMO, DRIVER_DX, kMulti, DEVICES_SEVERAL, k2B, kEvent,
     &MakeDevice<DRIVER_DX, 12>},
    {"Zirovur UD (multi)", "TWE_DX_MB_EVENT_MIMO_M", IO_MIMO, DRIVER_DX, kMulti, DEVICES_SEVERAL, kMB, kEvent,
     &MakeDevice<DRIVER_DX, 13>},
    {"Ruredov IR (single)", "TWE_DX_2B_EVENT_MIMO_S", IO_MIMO, DRIVER_DX, kSingle, DEVICES_ONE, k2B, kEvent,
     &MakeDevice<DRIVER_DX, 10>},
    {"Zirovur UD (single)", "TWE_DX_MB_EVENT_MIMO_S", IO_MIMO, DRIVER_DX, kSingle, DEVICES_ONE, kMB, kEvent,
     &MakeDevice<DRIVER_DX, 11>},
    {"Zeruz Azur ERAD", "TWE_ASIO_2B_CBK_IO", IO_SISO, DRIVER_ASIO, DeviceMode::None, DEVICES_ONE, k2B, kCbk,
     &Make<TWE_ASIO_2B_CBK_IO>},
    {"Roder Adedudi ZUZA", "TWE_ASIO_2B_CBK_IO_MIMO", IO_MIMO, DRIVER_ASIO, DeviceMode::None, DEVICES_ONE,
     k2B, kCbk, &Make<TWE_ASIO_2B_CBK_IO_MIMO>},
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
