/*
 * Turns two D-Bus signals into a list of power events. Open connects and registers both handlers
 * with the watch as their context; the handlers run only inside sd_bus_process, which Process
 * calls, and append to the watch's pending list. Process then hands that list over, so handlers
 * and reader share it on one thread without a lock.
 */
#include "platform/system_power.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace kd::platform {

namespace {

constexpr const char* kLoginService = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginInterface = "org.freedesktop.login1.Manager";
constexpr const char* kPowerService = "org.freedesktop.UPower";
constexpr const char* kDisplayDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* kDeviceInterface = "org.freedesktop.UPower.Device";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// The power daemon's warning levels: 3 low, 4 critical, 5 the action is about to be taken.
constexpr uint32_t kWarningLow = 3;

// sd-bus reports a failure as a negative errno, so the sign is turned before strerror sees it.
std::string ErrorText(const char* what, int code) { return std::string(what) + ": " + std::strerror(-code); }

// The WarningLevel among a PropertiesChanged signal's changed properties; false when it holds none.
bool ReadWarningLevel(sd_bus_message* message, uint32_t& level) {
  const char* interface = nullptr;
  // PropertiesChanged names the interface it speaks for in its first argument, and one object may
  // have several. Reads follow the message's order, so this comes before the array.
  if (sd_bus_message_read(message, "s", &interface) < 0 || !interface ||
      std::strcmp(interface, kDeviceInterface) != 0) {
    return false;
  }
  if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
  bool found = false;
  // Entering answers 0 at the end of the array, which ends the loop. Each entry's value must be
  // read or skipped in full, since sd-bus refuses to leave a container with data left in it.
  while (sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) < 0) return false;
    if (name && std::strcmp(name, "WarningLevel") == 0 &&
        sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, "u") > 0) {
      found = sd_bus_message_read(message, "u", &level) >= 0;
      sd_bus_message_exit_container(message);
    } else if (sd_bus_message_skip(message, "v") < 0) {
      return false;
    }
    if (sd_bus_message_exit_container(message) < 0) return false;
  }
  return found;
}

}  // namespace

// Static members fit the C callback type, and as the watch's friend they reach its private state
// through `self`.
struct SystemPowerSignals {
  static int OnSleep(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnDeviceChanged(sd_bus_message* message, void* self, sd_bus_error* error);
};

SystemPowerWatch::~SystemPowerWatch() {
  // The slots go before the bus. Both unref calls accept null, so a watch that never opened takes
  // the same path.
  sd_bus_slot_unref(sleep_slot_);
  sd_bus_slot_unref(device_slot_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

// Either both subscriptions stand or nothing does: a failure puts all three pointers back to null,
// so Open can be tried again. The handlers get `this`, so the watch has to stay at its address
// while open.
bool SystemPowerWatch::Open() {
  if (bus_) return true;
  if (const int opened = sd_bus_open_system(&bus_); opened < 0) {
    bus_ = nullptr;
    error_ = ErrorText("no system bus", opened);
    return false;
  }
  // The sender names the service: the bus hands on only what that name's owner sends.
  const int sleep = sd_bus_match_signal(bus_, &sleep_slot_, kLoginService, kLoginPath, kLoginInterface,
                                        "PrepareForSleep", &SystemPowerSignals::OnSleep, this);
  const int device =
      sd_bus_match_signal(bus_, &device_slot_, kPowerService, kDisplayDevicePath, kPropertiesInterface,
                          "PropertiesChanged", &SystemPowerSignals::OnDeviceChanged, this);
  if (sleep < 0 || device < 0) {
    error_ = ErrorText("could not subscribe to the power signals", sleep < 0 ? sleep : device);
    sd_bus_slot_unref(sleep_slot_);
    sd_bus_slot_unref(device_slot_);
    sleep_slot_ = device_slot_ = nullptr;
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    return false;
  }
  return true;
}

int SystemPowerWatch::Descriptor() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }

std::vector<SystemPowerEvent> SystemPowerWatch::Process() {
  if (!bus_) return {};
  // Each call handles at most one message; it answers 0 once nothing is left.
  for (int round = 0; round < 1000; ++round) {
    if (sd_bus_process(bus_, nullptr) <= 0) break;
  }
  std::vector<SystemPowerEvent> events;
  // Swapping empties the pending list, so an event is handed out once.
  events.swap(pending_);
  return events;
}

int SystemPowerSignals::OnSleep(sd_bus_message* message, void* self, sd_bus_error*) {
  // An int, not a bool: sd-bus writes a "b" value through an int pointer.
  int going_to_sleep = 0;
  if (sd_bus_message_read(message, "b", &going_to_sleep) < 0) return 0;
  static_cast<SystemPowerWatch*>(self)->pending_.push_back(going_to_sleep ? SystemPowerEvent::kSuspend
                                                                          : SystemPowerEvent::kResume);
  return 0;
}

int SystemPowerSignals::OnDeviceChanged(sd_bus_message* message, void* self, sd_bus_error*) {
  auto& watch = *static_cast<SystemPowerWatch*>(self);
  uint32_t level = 0;
  if (!ReadWarningLevel(message, level)) return 0;
  // Told once as the level is reached, not again while it stays low.
  if (level >= kWarningLow && watch.warning_level_ < kWarningLow) {
    watch.pending_.push_back(SystemPowerEvent::kBatteryLow);
  }
  // Stored on falls too, which arms the warning again: levels 1, 3, 4, 1, 3 report at both 3s and
  // not at the 4.
  watch.warning_level_ = level;
  return 0;
}

}  // namespace kd::platform
