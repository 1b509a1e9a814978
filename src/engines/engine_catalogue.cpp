/*
 * Keeps the table of engines, each with its properties and the function that creates it, and
 * composes an engine's description from shared paragraphs. GetEngineDescription tries the
 * picture-only table first, then joins the engine's own paragraph, taken from the device or ASIO
 * rows, with texts chosen by the properties of its catalogue entry. A name therefore has to be
 * spelled the same in the catalogue and in those rows, or the description comes out empty.
 */
#include "engines/engine_catalogue.h"

#include "engines/asio/asio_engine.h"
#include "engines/device/device_engine.h"
#include "engines/no_audio_engine.h"

namespace {

// Gives engines that need only the master callback the same signature as MakeDevice, so one table
// field can hold either.
template <typename Engine>
WaveEnginePtr Make(const kd::MasterCallback& master) {
  return MakeWaveEngine<Engine>(master);
}

// Driver and row index are template arguments, so each instantiation is a separate function taking
// only the master callback, and a table entry can name its row without storing extra state.
template <DRIVER_TYPE api, size_t row>
WaveEnginePtr MakeDevice(const kd::MasterCallback& master) {
  // The index is the position in the family's row table, not in kEngines, and the subscript does
  // not check its range. Any api but DRIVER_MME reads the DirectSound rows.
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

// An entry repeats properties that its device row also holds, so the index at its end must lead to
// the row with the same identifier: TWE_DX_2B_EVENT_MIMO_M takes DirectSound row 12, its
// single-device counterpart row 10. The indexes follow the row tables and need not ascend here. In
// the MME and DirectSound entries kSingle goes with DEVICES_ONE, kAny and kMulti with
// DEVICES_SEVERAL.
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

// These names have no entry in kEngines and no function to create an engine, so FindEngineEntry
// returns null for them.
constexpr ENGINE_PICTURE_ONLY kPictureOnly[] = {
    {"Fast Line ASIO", IO_SISO,
     "This is a super-fast multi-buffered engine, offering more flexibility and resiliance under extreme "
     "conditions, at the cost of additionnal latency. It is also less likely to take down the driver with it "
     "in case of hard crash, due to its double-threaded conception."},
    {"Heavy Charger ASIO", IO_MIMO,
     "This is a super-fast multi-buffered engine, offering more flexibility and resiliance under extreme "
     "conditions, at the cost of additionnal latency. It is also less likely to take down the driver with it "
     "in case of hard crash, due to its double-threaded conception."},
};

// Two CRLF line ends leave a blank line between paragraphs. kMultiBuffered has the same break
// written inside it, so a change here has to be made there too.
constexpr const char* kParagraphBreak = "\r\n\r\n";

constexpr const char* kDoubleBuffered =
    "Double-buffered engines are the fastest engines offering the lowest possible latency at a very stable "
    "and constant rate. However they support heavy loads or unexpected stress very badly, and audible "
    "glitches are likely to be heard in case of X-run.";
constexpr const char* kMultiBuffered =
    "Multi-buffered engines allow to increase the FA control rate by lowering the frame size while keeping "
    "the latency equal to equivalent double-buffered engines. They also resist unexpected stress better "
    "because there are more buffers in the queue.\r\n\r\nHowever, their main drawback is that they can "
    "introduce a lot of control jitter/warping with FA control ports, due to the fact that the distance "
    "between the 'processing' and the 'play' positions is not constant.";
constexpr const char* kPolling =
    "Polling engines use an alternative method which is less efficient CPU-wise but can lead to better "
    "performance under some particular setups (drivers + hardware config) The buffer count can be freely set "
    "to accomodate double or muliple buffering schemes.";

// By I/O class: NISO, SISO, NIMO, MIMO.
constexpr const char* kClassParagraphs[] = {
    "NISO engines are used when no input is needed and one or two output channels are needed (up to one "
    "stereo pair)",
    "SISO engines are used whenever one or two input channels are needed (up to one stereo pair) and one or "
    "two output channels are needed (up to one stereo pair)",
    "NIMO engines are used when no input is needed and more than two output channels are needed "
    "(multi-channel output)",
    "MIMO engines are used when multiple input and output channels are needed and either input or output "
    "needs more than two channels"};

constexpr const char* kAsioNote =
    "Notes: as the ASIO architecture is always I/O synchronous, NISO/SISO engines and NIMO/MIMO engines are "
    "the same (i.e. all ASIO engines support inputs whether they are used or not)";

// The engine's own paragraph: the description its constructor gives it.
const char* OwnParagraph(std::string_view name) {
  // The ASIO rows are tried only when neither device family knows the name. The pointer returned
  // is the row's own text, not a copy.
  if (const DeviceEngineRow* row = FindDeviceEngineRow(name)) return row->description;
  for (const AsioEngineRow* row : {&AsioStereoRow(), &AsioMultiChannelRow()})
    if (name == row->name) return row->description;
  return nullptr;
}

}  // namespace

std::span<const ENGINE_ENTRY> EngineCatalogue() { return kEngines; }

std::string GetEngineDescription(std::string_view name) {
  // Has to come before the catalogue lookup, where these names would find nothing and give an
  // empty text.
  if (const ENGINE_PICTURE_ONLY* extra = FindPictureOnlyEntry(name)) {
    // The leading std::string makes each + a concatenation; two character pointers cannot be
    // added. The buffering text and the ASIO note are fixed, as they suit both picture-only
    // engines.
    return std::string(extra->description) + kParagraphBreak + kMultiBuffered + kParagraphBreak +
           kClassParagraphs[extra->io_class] + kParagraphBreak + kAsioNote;
  }
  const ENGINE_ENTRY* entry = FindEngineEntry(name);
  const char* own = OwnParagraph(name);
  // The I/O class indexes kClassParagraphs below, so a class beyond IO_MIMO must leave here before
  // it reads past the four texts.
  if (!entry || !own || entry->io_class > IO_MIMO) return {};
  // Polling is tested first because the polling entries are also listed as multi-buffered: Vuzud
  // UZ has kMB and kPoll and would otherwise get kMultiBuffered. Vodo VE (single), with k2B and
  // kEvent, reaches the second test and gets kDoubleBuffered.
  const char* buffering = entry->synchronisation == Synchronisation::Polling ? kPolling
                          : entry->buffering == Buffering::Double            ? kDoubleBuffered
                                                                             : kMultiBuffered;
  // Appended piece by piece: a chain of temporaries here sets off a false bounds warning of the compiler.
  std::string text = own;
  for (const char* piece : {kParagraphBreak, buffering, kParagraphBreak, kClassParagraphs[entry->io_class]})
    text += piece;
  // The parentheses are needed: += groups from the right, so without them the note would be added
  // to the break constant, which does not compile.
  if (entry->driver_type == DRIVER_ASIO) (text += kParagraphBreak) += kAsioNote;
  return text;
}

// Compares exact names in table order. The result points into the static table, so it stays valid
// and is not to be freed; an unknown name gives null.
const ENGINE_ENTRY* FindEngineEntry(std::string_view name) {
  for (const ENGINE_ENTRY& entry : kEngines) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// Null is the normal answer for the engines in kEngines. A name present in both tables would be
// described from this one.
const ENGINE_PICTURE_ONLY* FindPictureOnlyEntry(std::string_view name) {
  for (const ENGINE_PICTURE_ONLY& entry : kPictureOnly) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}
