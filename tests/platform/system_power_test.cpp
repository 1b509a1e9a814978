#include "platform/system_power.h"

#include <gmock/gmock.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/platform/server_rigs.h"

namespace {

using kd::platform::SystemPowerEvent;
using kd::platform::SystemPowerWatch;
using testing::ElementsAre;

// A private message bus that stands in for the system's: anyone on it may own any name.
class PrivateSystemBus : public testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path socket = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "system_bus";
    std::filesystem::remove(socket);
    address_ = "unix:path=" + socket.string();
    ASSERT_TRUE(
        daemon_.Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}, {}));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    ASSERT_TRUE(kd::test::WaitFor([&] {
      sd_bus* probe = Connect();
      if (!probe) return false;
      sd_bus_flush_close_unref(probe);
      return true;
    }));
  }
  void TearDown() override {
    for (sd_bus* bus : peers_) sd_bus_flush_close_unref(bus);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    daemon_.Stop();
  }

  static sd_bus* Connect() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    return bus;
  }

  // Another program on the bus, owning `name` when one is given.
  sd_bus* Peer(const char* name) {
    sd_bus* bus = Connect();
    EXPECT_NE(bus, nullptr);
    if (name) {
      EXPECT_GE(sd_bus_request_name(bus, name, 0), 0);
    }
    peers_.push_back(bus);
    return bus;
  }

  // A round trip: the bus has handled all that the peer sent before.
  static void Settle(sd_bus* peer) {
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(peer, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                       nullptr, &reply, "");
    sd_bus_message_unref(reply);
  }

  static void EmitSleep(sd_bus* peer, bool sleeping) {
    ASSERT_GE(sd_bus_emit_signal(peer, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 "PrepareForSleep", "b", sleeping ? 1 : 0),
              0);
    Settle(peer);
  }

  // The display device's PropertiesChanged with one unsigned or double property.
  static void EmitDeviceProperty(sd_bus* peer, const char* name, uint32_t level) {
    sd_bus_message* signal = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(peer, &signal, "/org/freedesktop/UPower/devices/DisplayDevice",
                                        "org.freedesktop.DBus.Properties", "PropertiesChanged"),
              0);
    sd_bus_message_append(signal, "s", "org.freedesktop.UPower.Device");
    if (std::string(name) == "Percentage") {
      sd_bus_message_append(signal, "a{sv}", 1, name, "d", 12.5);
    } else {
      sd_bus_message_append(signal, "a{sv}", 1, name, "u", level);
    }
    sd_bus_message_append(signal, "as", 0);
    ASSERT_GE(sd_bus_send(peer, signal, nullptr), 0);
    sd_bus_message_unref(signal);
    Settle(peer);
  }

  // Reads the watch until `count` events came, or the wait ran out.
  static std::vector<SystemPowerEvent> Collect(SystemPowerWatch& watch, size_t count) {
    std::vector<SystemPowerEvent> events;
    kd::test::WaitFor([&] {
      for (SystemPowerEvent event : watch.Process()) events.push_back(event);
      return events.size() >= count;
    });
    // Anything behind them that should not be there.
    for (SystemPowerEvent event : watch.Process()) events.push_back(event);
    return events;
  }

  std::string address_;
  kd::test::ServerProcess daemon_;
  std::vector<sd_bus*> peers_;
};

TEST_F(PrivateSystemBus, SleepAndWakeComeOnlyFromTheLoginManager) {
  SystemPowerWatch watch;
  ASSERT_TRUE(watch.Open()) << watch.Error();
  EXPECT_GE(watch.Descriptor(), 0);
  // A program that does not own the login manager's name is not listened to.
  EmitSleep(Peer(nullptr), true);
  sd_bus* login = Peer("org.freedesktop.login1");
  EmitSleep(login, true);
  EmitSleep(login, false);
  EXPECT_THAT(Collect(watch, 2), ElementsAre(SystemPowerEvent::kSuspend, SystemPowerEvent::kResume));
}

TEST_F(PrivateSystemBus, BatteryLowIsToldOnceEachTimeTheLevelIsReached) {
  SystemPowerWatch watch;
  ASSERT_TRUE(watch.Open()) << watch.Error();
  sd_bus* power = Peer("org.freedesktop.UPower");
  EmitDeviceProperty(power, "Percentage", 0);            // another property: nothing
  EmitDeviceProperty(power, "WarningLevel", 1);          // none
  EmitDeviceProperty(power, "WarningLevel", 3);          // low: told
  EmitDeviceProperty(power, "WarningLevel", 4);          // critical: still low, not told again
  EmitDeviceProperty(power, "WarningLevel", 1);          // charged again
  EmitDeviceProperty(power, "WarningLevel", 3);          // low again: told
  EmitDeviceProperty(Peer(nullptr), "WarningLevel", 1);  // not the power daemon
  EXPECT_THAT(Collect(watch, 2), ElementsAre(SystemPowerEvent::kBatteryLow, SystemPowerEvent::kBatteryLow));
}

TEST(SystemPowerWatch, WithoutABusNothingIsReported) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  SystemPowerWatch watch;
  EXPECT_FALSE(watch.Open());
  EXPECT_FALSE(watch.Error().empty());
  EXPECT_EQ(watch.Descriptor(), -1);
  EXPECT_TRUE(watch.Process().empty());
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
