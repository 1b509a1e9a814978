// What the system says about its power: going to sleep, waking up, and a battery that runs low. It listens
// on the system's message bus (the address in DBUS_SYSTEM_BUS_ADDRESS when set) to the login manager's
// sleep signal and to the power daemon's display device, and accepts them only from the names that own
// those services. Without a bus, or without the services, nothing is ever reported. One thread: the one
// that opened it reads it, when its descriptor is readable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

namespace kd::platform {

enum class SystemPowerEvent {
  kSuspend,     // the system is about to sleep
  kResume,      // it woke up again
  kBatteryLow,  // the battery reached its low warning level
};

class SystemPowerWatch {
 public:
  SystemPowerWatch() = default;
  ~SystemPowerWatch();
  SystemPowerWatch(const SystemPowerWatch&) = delete;
  SystemPowerWatch& operator=(const SystemPowerWatch&) = delete;

  // Connects to the system bus and subscribes; false (with the reason in Error) when there is no bus.
  bool Open();
  bool IsOpen() const { return bus_ != nullptr; }
  const std::string& Error() const { return error_; }
  // The descriptor to wait on for reading; -1 when not open.
  int Descriptor() const;
  // Handles what has arrived and answers the events it carried, in order; never waits.
  std::vector<SystemPowerEvent> Process();

 private:
  friend struct SystemPowerSignals;  // the bus's handlers

  sd_bus* bus_ = nullptr;
  sd_bus_slot* sleep_slot_ = nullptr;
  sd_bus_slot* device_slot_ = nullptr;
  uint32_t warning_level_ = 0;  // the display device's, as last reported
  std::vector<SystemPowerEvent> pending_;
  std::string error_;
};

}  // namespace kd::platform
