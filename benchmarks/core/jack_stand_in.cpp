/*
 * Answers the JACK client calls from one server object in the process, which keeps the clients,
 * the device's ports and the connections. A program opens a client, registers ports, sets its
 * process callback and activates it; RunStandInCycle then calls that callback on the caller's
 * thread, and StandInPeak reads what it left in a port's buffer. Connections are recorded by name
 * and carry no samples from port to port. Two mutexes order the work: one spans a cycle, the other
 * guards the lists, and where both are needed the cycle's is taken first.
 */
#include "core/jack_stand_in.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Completes the type that jack.h leaves opaque, so a jack_port_t* is the address of one of these.
// The buffer starts as a period of silence and is not resized here, so its data pointer holds for
// the port's life.
struct _jack_port {
  std::string name;  // "client:short"
  std::string type;
  unsigned long flags = 0;
  jack_client_t* owner = nullptr;  // null for the device's own ports
  std::vector<float> buffer = std::vector<float>(kd::bench::kStandInPeriod, 0.0f);
};

// The ports are in a list because their addresses are handed out: adding or removing one must not
// move the others.
struct _jack_client {
  std::string name;
  bool active = false;
  JackProcessCallback process = nullptr;
  void* process_arg = nullptr;
  std::list<_jack_port> ports;
};

namespace {

struct Server {
  // Guards the lists and the links. It is not held while a process callback runs, so the callback
  // can make calls that lock it.
  std::mutex mutex;
  // Held for the whole of a cycle: a client is deactivated or closed only between two, as the server does.
  std::mutex cycle;
  // A list for the same reason as a client's ports: jack_client_t* is the element's address.
  std::list<_jack_client> clients;
  std::list<_jack_port> device;  // system:capture_N are outputs, system:playback_N inputs
  // Links hold names, not pointers, so they have to be erased when a port or its client goes. The
  // set refuses a second link between the same two.
  std::set<std::pair<std::string, std::string>> links;  // source, destination

  Server() {
    for (int n = 1; n <= 2; ++n) {
      device.push_back({"system:capture_" + std::to_string(n), JACK_DEFAULT_AUDIO_TYPE,
                        JackPortIsOutput | JackPortIsPhysical | JackPortIsTerminal, nullptr});
      device.push_back({"system:playback_" + std::to_string(n), JACK_DEFAULT_AUDIO_TYPE,
                        JackPortIsInput | JackPortIsPhysical | JackPortIsTerminal, nullptr});
    }
  }
  // The caller holds the mutex. The device's ports are searched first, then the clients' in the
  // order they were opened; null when no name matches.
  _jack_port* Find(const char* name) {
    for (auto& port : device)
      if (port.name == name) return &port;
    for (auto& client : clients)
      for (auto& port : client.ports)
        if (port.name == name) return &port;
    return nullptr;
  }
};

Server& TheServer() {
  static Server server;
  return server;
}

// A list as the library returns it: one allocation that jack_free releases.
const char** List(const std::vector<std::string>& names) {
  // No match is a null pointer, not an empty list, so callers test the pointer before walking it.
  if (names.empty()) return nullptr;
  // The pointers and a closing null come first, the texts behind them. With 8-byte pointers, "a:b"
  // and "c" take 3 * 8 + 4 + 2 = 30 bytes.
  size_t bytes = (names.size() + 1) * sizeof(char*);
  for (const auto& name : names) bytes += name.size() + 1;
  auto** list = static_cast<char**>(std::malloc(bytes));
  char* text = reinterpret_cast<char*>(list + names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    std::memcpy(text, names[i].c_str(), names[i].size() + 1);
    list[i] = text;
    text += names[i].size() + 1;
  }
  list[names.size()] = nullptr;
  return const_cast<const char**>(list);
}

}  // namespace

namespace kd::bench {

bool RunStandInCycle(std::string_view name) {
  // Held until the callback returns, which keeps the client found below from being closed
  // meanwhile. The callback must therefore not close or deactivate a client or unregister a port:
  // those calls lock this mutex again on the same thread.
  const std::lock_guard cycle(TheServer().cycle);
  _jack_client* client = nullptr;
  {
    const std::lock_guard lock(TheServer().mutex);
    for (auto& each : TheServer().clients)
      if (each.name == name && each.active && each.process) client = &each;
  }
  if (!client) return false;
  // The callback's own result is not looked at: true says that it was called, not that it
  // succeeded.
  client->process(kStandInPeriod, client->process_arg);
  return true;
}

float StandInPeak(std::string_view name) {
  // This lock does not hold off a running callback, which writes the buffer without it, so the
  // peak is to be read between cycles.
  const std::lock_guard lock(TheServer().mutex);
  const _jack_port* port = TheServer().Find(std::string(name).c_str());
  float peak = 0.0f;
  if (port)
    for (const float sample : port->buffer) peak = std::max(peak, std::fabs(sample));
  return peak;
}

std::string StandInClients() {
  const std::lock_guard lock(TheServer().mutex);
  std::string text;
  for (const auto& client : TheServer().clients) {
    text += (text.empty() ? "" : ", ") + client.name + (client.active ? " (active)" : "");
  }
  return text;
}

}  // namespace kd::bench

extern "C" {

jack_client_t* jack_client_open(const char* client_name, jack_options_t, jack_status_t* status, ...) {
  const std::lock_guard lock(TheServer().mutex);
  auto& clients = TheServer().clients;
  std::string name = client_name;
  // A taken name gets a number: the second client called "x" becomes "x-02", the third "x-03". The
  // status is cleared even then, so the new name shows in the names of the client's ports.
  for (int n = 2; std::any_of(clients.begin(), clients.end(), [&](const auto& c) { return c.name == name; });
       ++n)
    name = std::string(client_name) + "-0" + std::to_string(n);
  clients.emplace_back();
  clients.back().name = name;
  if (status) *status = jack_status_t{};
  return &clients.back();
}

int jack_client_close(jack_client_t* client) {
  const std::lock_guard cycle(TheServer().cycle);
  const std::lock_guard lock(TheServer().mutex);
  auto& server = TheServer();
  // The links go first, while the client's name can still be read. The colon keeps closing "x"
  // from dropping the links of "x-02".
  std::erase_if(server.links, [&](const auto& link) {
    return link.first.starts_with(client->name + ":") || link.second.starts_with(client->name + ":");
  });
  server.clients.remove_if([&](const _jack_client& each) { return &each == client; });
  return 0;
}

jack_nframes_t jack_get_sample_rate(jack_client_t*) { return kd::bench::kStandInRate; }
jack_nframes_t jack_get_buffer_size(jack_client_t*) { return kd::bench::kStandInPeriod; }

// To be set before activation: a cycle reads both fields after it has released the mutex.
int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* arg) {
  const std::lock_guard lock(TheServer().mutex);
  client->process = callback;
  client->process_arg = arg;
  return 0;
}
int jack_set_xrun_callback(jack_client_t*, JackXRunCallback, void*) { return 0; }
int jack_set_buffer_size_callback(jack_client_t*, JackBufferSizeCallback, void*) { return 0; }
int jack_set_sample_rate_callback(jack_client_t*, JackSampleRateCallback, void*) { return 0; }
void jack_on_shutdown(jack_client_t*, JackShutdownCallback, void*) {}
void jack_on_info_shutdown(jack_client_t*, JackInfoShutdownCallback, void*) {}

int jack_activate(jack_client_t* client) {
  const std::lock_guard lock(TheServer().mutex);
  client->active = true;
  return 0;
}
int jack_deactivate(jack_client_t* client) {
  // Waits for a running cycle to end, so once this returns the callback is not called again until
  // the client is reactivated.
  const std::lock_guard cycle(TheServer().cycle);
  const std::lock_guard lock(TheServer().mutex);
  client->active = false;
  return 0;
}

const char** jack_get_ports(jack_client_t*, const char* pattern, const char* type, unsigned long flags) {
  const std::lock_guard lock(TheServer().mutex);
  std::vector<std::string> names;
  const auto take = [&](const _jack_port& port) {
    // Every requested flag must be set, and 0 asks for none. A null or empty type or pattern lets
    // any port through. The pattern is matched as a plain substring, where JACK itself takes a
    // regular expression.
    if ((port.flags & flags) == flags && (!type || !*type || port.type == type) &&
        (!pattern || !*pattern || port.name.find(pattern) != std::string::npos))
      names.push_back(port.name);
  };
  for (const auto& port : TheServer().device) take(port);
  for (const auto& client : TheServer().clients)
    for (const auto& port : client.ports) take(port);
  return List(names);
}

void jack_free(void* pointer) { std::free(pointer); }

jack_port_t* jack_port_register(jack_client_t* client, const char* name, const char* type,
                                unsigned long flags, unsigned long) {
  const std::lock_guard lock(TheServer().mutex);
  // The full name uses the client's name as it was settled at opening, with any number added. The
  // buffer size asked for is ignored.
  client->ports.push_back({client->name + ":" + name, type, flags, client});
  return &client->ports.back();
}

int jack_port_unregister(jack_client_t* client, jack_port_t* port) {
  // Taken so that the port's buffer does not vanish under a callback that is using it.
  const std::lock_guard cycle(TheServer().cycle);
  const std::lock_guard lock(TheServer().mutex);
  std::erase_if(TheServer().links,
                [&](const auto& link) { return link.first == port->name || link.second == port->name; });
  client->ports.remove_if([&](const _jack_port& each) { return &each == port; });
  return 0;
}

const char* jack_port_name(const jack_port_t* port) { return port->name.c_str(); }
const char* jack_port_short_name(const jack_port_t* port) {
  // "system:capture_1" has its colon at 6, so the text from 7 on, "capture_1", is returned. It
  // points into the port's own string and ends with the port.
  return port->name.c_str() + port->name.find(':') + 1;
}

jack_port_t* jack_port_by_name(jack_client_t*, const char* name) {
  const std::lock_guard lock(TheServer().mutex);
  return TheServer().Find(name);
}

void jack_port_get_latency_range(jack_port_t*, jack_latency_callback_mode_t, jack_latency_range_t* range) {
  range->min = range->max = kd::bench::kStandInPeriod;
}

size_t jack_port_type_get_buffer_size(jack_client_t*, const char*) {
  return kd::bench::kStandInPeriod * sizeof(float);
}

int jack_connect(jack_client_t*, const char* source, const char* destination) {
  const std::lock_guard lock(TheServer().mutex);
  if (!TheServer().Find(source) || !TheServer().Find(destination)) return -1;
  // A repeated connection gives the positive EEXIST, distinct from the -1 for an unknown port. The
  // ports' directions are not checked.
  return TheServer().links.emplace(source, destination).second ? 0 : EEXIST;
}

const char** jack_port_get_all_connections(const jack_client_t*, const jack_port_t* port) {
  const std::lock_guard lock(TheServer().mutex);
  std::vector<std::string> names;
  for (const auto& [source, destination] : TheServer().links) {
    // A port can be at either end of a link, so both ends are compared and the opposite one is
    // listed.
    if (source == port->name) names.push_back(destination);
    if (destination == port->name) names.push_back(source);
  }
  return List(names);
}

int jack_port_connected_to(const jack_port_t* port, const char* name) {
  const std::lock_guard lock(TheServer().mutex);
  return TheServer().links.contains({port->name, name}) || TheServer().links.contains({name, port->name});
}

// Takes no lock and ignores the frame count: the buffer is one period long, the length each cycle
// passes to the callback.
void* jack_port_get_buffer(jack_port_t* port, jack_nframes_t) { return port->buffer.data(); }

jack_time_t jack_get_time() {
  return static_cast<jack_time_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}
jack_nframes_t jack_last_frame_time(const jack_client_t*) { return 0; }
// The frame number is ignored and the present time returned, in microseconds of the steady clock.
jack_time_t jack_frames_to_time(const jack_client_t*, jack_nframes_t) { return jack_get_time(); }

// No MIDI port is ever given a buffer here: the device has none.
uint32_t jack_midi_get_event_count(void*) { return 0; }
// Agrees with the count of 0 above: there is no event to fetch at any index.
int jack_midi_event_get(jack_midi_event_t*, void*, uint32_t) { return ENODATA; }
void jack_midi_clear_buffer(void*) {}
jack_midi_data_t* jack_midi_event_reserve(void*, jack_nframes_t, size_t) { return nullptr; }

}  // extern "C"
