#include "platform/midi/midi_ports.h"

#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <jack/jack.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "platform/midi/jack_midi_input.h"
#include "platform/midi/jack_midi_output.h"
#include "platform/sound/jack_clients.h"
#include "platform/sound/server_line.h"

namespace kd::midi {

namespace {

// The longest a message is taken to have waited for its handler: a clock that jumped says nothing of it.
constexpr double kLongestLate = 1.0;

RtMidi::Api SystemApi() {
  return ::access("/dev/snd/seq", R_OK | W_OK) == 0 ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// The sequencer's client carries the program's name. On a JACK server that name is the audio client's, whose
// ports others connect to by it: the MIDI clients there take one of their own, so that one opened first does
// not leave the audio client renamed.
const char* ClientName() { return SystemApi() == RtMidi::UNIX_JACK ? "Korvanda MIDI" : "Korvanda"; }

// Errors reach the port's status rather than standard error or an exception thrown out of the system's
// thread.
struct ErrorRecord {
  bool failed = false;
  RtMidiError::Type type = RtMidiError::UNSPECIFIED;
};

void RecordError(RtMidiError::Type type, const std::string&, void* record) {
  auto& error = *static_cast<ErrorRecord*>(record);
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  error.failed = true;
  error.type = type;
}

// Once a port is open its errors show in what it delivers or refuses; none may throw on the system's thread.
void IgnoreError(RtMidiError::Type, const std::string&, void*) {}

// The names ports are listed under: stable names, made unique by their place among equal ones.
std::vector<std::string> ListedNames(const std::vector<std::string>& system_names) {
  std::vector<std::string> names;
  std::map<std::string, int> seen;
  for (const std::string& system_name : system_names) {
    std::string name = StablePortName(system_name);
    const int n = ++seen[name];
    if (n > 1) name += " #" + std::to_string(n);
    names.push_back(std::move(name));
  }
  return names;
}

// JACK's MIDI ports in the server's order, as the MIDI system lists them, the two sides through one client.
// A server that does not answer in time lists none; the client it opens later is closed again.
MidiPortLists ListJackPorts() {
  sound::WaitForClosingClients();
  sound::ServerLine line;
  return line
      .Ask<MidiPortLists>([] {
        MidiPortLists lists;
        jack_status_t status{};
        jack_client_t* client = sound::OpenClient(ClientName(), &status);
        if (!client) return lists;
        // A port that sends is an input of ours, and one that receives an output.
        for (auto [flags, names] :
             {std::pair{JackPortIsOutput, &lists.inputs}, std::pair{JackPortIsInput, &lists.outputs}}) {
          std::vector<std::string> system_names;
          if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
            for (const char** port = ports; *port; ++port) system_names.emplace_back(*port);
            jack_free(ports);
          }
          *names = ListedNames(system_names);
        }
        sound::CloseClient(client);
        return lists;
      })
      .value_or(MidiPortLists{});
}

template <typename Port>
std::vector<std::string> SystemNames(Port& port) {
  std::vector<std::string> names;
  const unsigned count = port.getPortCount();
  for (unsigned i = 0; i < count; ++i) names.push_back(port.getPortName(i));
  return names;
}

template <typename Port>
std::vector<std::string> ListPorts() {
  ErrorRecord error;  // outlives the port, which may report while it closes
  try {
    Port port(SystemApi(), ClientName());
    port.setErrorCallback(&RecordError, &error);
    return ListedNames(SystemNames(port));
  } catch (const RtMidiError&) {
    return {};
  }
}

// The place of the port listed under `name` among `system_names`.
std::optional<unsigned> FindPort(const std::vector<std::string>& system_names, std::string_view name) {
  const std::vector<std::string> listed = ListedNames(system_names);
  for (unsigned i = 0; i < listed.size(); ++i)
    if (listed[i] == name) return i;
  return std::nullopt;
}

MidiPortStatus StatusOf(const ErrorRecord& error) {
  if (!error.failed) return MidiPortStatus::Ok;
  return error.type == RtMidiError::DRIVER_ERROR ? MidiPortStatus::Busy : MidiPortStatus::Failed;
}

}  // namespace

size_t ShortMessageLength(uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    case 0xF0:
    case 0xF7:
      return 0;  // system exclusive is no short message
    default:
      return 1;
  }
}

std::optional<uint32_t> PackShortMessage(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  const size_t length = ShortMessageLength(bytes[0]);
  if (length == 0 || bytes.size() != length) return std::nullopt;
  uint32_t message = bytes[0];
  for (size_t i = 1; i < length; ++i) {
    if (bytes[i] & 0x80) return std::nullopt;
    message |= uint32_t{bytes[i]} << (8 * i);
  }
  return message;
}

std::string StablePortName(std::string_view system_name) {
  // The sequencer appends " client:port"; JACK names carry none.
  size_t end = system_name.size();
  const size_t space = system_name.rfind(' ');
  if (space != std::string_view::npos) {
    const std::string_view tail = system_name.substr(space + 1);
    const size_t colon = tail.find(':');
    auto digits = [](std::string_view s) {
      if (s.empty()) return false;
      for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      return true;
    };
    if (colon != std::string_view::npos && digits(tail.substr(0, colon)) && digits(tail.substr(colon + 1)))
      end = space;
  }
  return std::string(system_name.substr(0, end));
}

MidiPortLists ListPorts() {
  if (SystemApi() == RtMidi::UNIX_JACK) return ListJackPorts();
  return {ListPorts<RtMidiIn>(), ListPorts<RtMidiOut>()};
}

MidiOutputPort::MidiOutputPort() = default;
MidiOutputPort::~MidiOutputPort() { Close(); }

MidiPortStatus MidiOutputPort::Open(std::string_view name) {
  Close();
  if (SystemApi() == RtMidi::UNIX_JACK) {
    auto jack = std::make_shared<JackMidiOutput>();
    // Held by the server's line, which may ask it after this returns.
    const auto choose = [name = std::string(name)](const std::vector<std::string>& targets) {
      return FindPort(targets, name);
    };
    switch (jack->Open(ClientName(), "out " + std::string(name), choose)) {
      case JackMidiOutput::Status::NoServer:
        return MidiPortStatus::NoSystem;
      case JackMidiOutput::Status::NotFound:
        return MidiPortStatus::NotFound;
      case JackMidiOutput::Status::Failed:
        return MidiPortStatus::Busy;
      case JackMidiOutput::Status::Ok:
        break;
    }
    jack_ = std::move(jack);
  } else {
    ErrorRecord error;
    std::unique_ptr<RtMidiOut> port;
    try {
      port = std::make_unique<RtMidiOut>(SystemApi(), ClientName());
    } catch (const RtMidiError&) {
      return MidiPortStatus::NoSystem;
    }
    port->setErrorCallback(&RecordError, &error);
    const auto number = FindPort(SystemNames(*port), name);
    if (!number) return MidiPortStatus::NotFound;
    port->openPort(*number, "out " + std::string(name));
    if (const auto status = StatusOf(error); status != MidiPortStatus::Ok || !port->isPortOpen())
      return status == MidiPortStatus::Ok ? MidiPortStatus::Failed : status;
    port->setErrorCallback(&IgnoreError, nullptr);
    port_ = std::move(port);
  }
  name_ = name;
  open_.store(true, std::memory_order_release);
  return MidiPortStatus::Ok;
}

void MidiOutputPort::Close() {
  open_.store(false, std::memory_order_release);
  std::lock_guard lock(sending_);
  port_.reset();
  if (jack_) jack_->Close();
  jack_.reset();
}

bool MidiOutputPort::SendShort(uint32_t message) {
  const uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
  const size_t length = ShortMessageLength(bytes[0]);
  if (length == 0) return false;
  return Send(std::span(bytes, length));
}

bool MidiOutputPort::Send(std::span<const uint8_t> bytes) {
  if (!IsOpen() || bytes.empty()) return false;
  std::lock_guard lock(sending_);
  if (jack_) return jack_->Send(bytes);
  if (!port_) return false;
  try {
    port_->sendMessage(bytes.data(), bytes.size());
  } catch (const RtMidiError&) {
    return false;
  }
  return true;
}

bool MidiOutputPort::Reset() {
  constexpr uint8_t kNoteOff = 0x80, kControlChange = 0xB0, kSustain = 64, kReleaseVelocity = 64;
  const auto send_all = [&] {
    bool sent = true;
    for (uint8_t channel = 0; channel < 16 && sent; ++channel) {
      for (uint8_t note = 0; note < 128 && sent; ++note) {
        const uint8_t off[3] = {uint8_t(kNoteOff | channel), note, kReleaseVelocity};
        sent = Send(off);
      }
      const uint8_t pedal_up[3] = {uint8_t(kControlChange | channel), kSustain, 0};
      sent = sent && Send(pedal_up);
    }
    return sent;
  };
  // A JACK cycle that the server overran may have dropped what it carried, and a reset lost at closing
  // leaves the device's notes sounding. Note-offs and pedal-ups do no harm twice: a reset that met an
  // overrun on its way out is sent again, a few times at most. (Opening and closing run on one thread.)
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    const uint64_t overruns = jack_ ? jack_->Overruns() : 0;
    if (!send_all()) return false;
    if (!jack_ || attempt == kAttempts || !jack_->Drain() || jack_->Overruns() == overruns) return true;
  }
}

MidiInputPort::MidiInputPort() = default;
MidiInputPort::~MidiInputPort() { Close(); }

MidiPortStatus MidiInputPort::Open(std::string_view name, ShortHandler on_short, SysexHandler on_sysex) {
  Close();
  // The port library reads a JACK cycle's buffer a message at a time around the handlers, so that a cycle
  // which outlasts its period reads what the next one wrote, and hands on some messages twice.
  if (SystemApi() == RtMidi::UNIX_JACK) {
    onShort_ = std::move(on_short);
    onSysex_ = std::move(on_sysex);
    auto jack = std::make_shared<JackMidiInput>();
    // Held by the server's line, which may ask it after this returns.
    const auto choose = [name = std::string(name)](const std::vector<std::string>& sources) {
      return FindPort(sources, name);
    };
    const MidiPortStatus status = jack->Open(
        ClientName(), choose, "in " + std::string(name),
        [this](std::span<const uint8_t> bytes, uint64_t time_us) {
          // The server's clock runs on from the frame the message came at; a message from before the
          // clock's last step back counts as just come.
          const jack_time_t now = jack_get_time();
          Receive(bytes,
                  now > time_us ? std::min(static_cast<double>(now - time_us) * 1e-6, kLongestLate) : 0.0);
        },
        jackDropped_);
    if (status != MidiPortStatus::Ok) return status;
    jack_ = std::move(jack);
    name_ = name;
    ready_.store(true, std::memory_order_release);
    return MidiPortStatus::Ok;
  }
  ErrorRecord error;
  std::unique_ptr<RtMidiIn> port;
  try {
    port = std::make_unique<RtMidiIn>(SystemApi(), ClientName(), 1024);
  } catch (const RtMidiError&) {
    return MidiPortStatus::NoSystem;
  }
  port->setErrorCallback(&RecordError, &error);
  const auto number = FindPort(SystemNames(*port), name);
  if (!number) return MidiPortStatus::NotFound;
  onShort_ = std::move(on_short);
  onSysex_ = std::move(on_sysex);
  port->ignoreTypes(false, false, false);
  port->setCallback([](double, std::vector<unsigned char>* bytes,
                       void* self) { static_cast<MidiInputPort*>(self)->Receive(*bytes); },
                    this);
  port->openPort(*number, "in " + std::string(name));
  if (const auto status = StatusOf(error); status != MidiPortStatus::Ok || !port->isPortOpen())
    return status == MidiPortStatus::Ok ? MidiPortStatus::Failed : status;
  port->setErrorCallback(&IgnoreError, nullptr);
  port_ = std::move(port);
  name_ = name;
  ready_.store(true, std::memory_order_release);
  return MidiPortStatus::Ok;
}

void MidiInputPort::Close() {
  ready_.store(false, std::memory_order_release);
  if (!IsOpen()) return;
  // The system's thread is joined when its client closes, so no callback outlives this.
  port_.reset();
  if (jack_) jack_->Close();
  jack_.reset();
  thru_.store(nullptr, std::memory_order_release);
}

void MidiInputPort::Receive(std::span<const uint8_t> bytes, double late) {
  if (bytes.empty() || !ready_.load(std::memory_order_acquire)) return;
  bool whole = false;
  if (bytes[0] == 0xF0) {
    whole = bytes.size() >= 2 && bytes.size() <= kMaxSysexBytes && bytes.back() == 0xF7;
    for (size_t i = 1; whole && i + 1 < bytes.size(); ++i) whole = (bytes[i] & 0x80) == 0;
    if (whole && onSysex_) onSysex_(bytes, late);
  } else if (const auto message = PackShortMessage(bytes)) {
    whole = true;
    if (onShort_) onShort_(*message, late);
  }
  if (!whole) {
    rejected_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (MidiOutputPort* thru = thru_.load(std::memory_order_acquire)) thru->Send(bytes);
}

}  // namespace kd::midi
