// The system's power events in the main window: before the machine sleeps the patch bay rests and the
// power goes off by force; after it wakes, or when the battery runs low, the bay comes back. Power is not
// switched on again by itself. GUI thread only.
#include <QSocketNotifier>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "gui/main/main_window.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"

using kd::platform::SystemPowerEvent;

void TZNGUI_MainMenu::WatchSystemPower() {
  if (power_watch_) return;
  auto watch = std::make_unique<kd::platform::SystemPowerWatch>();
  if (!watch->Open()) {
    TDELWIN::LogInfo("[GUI] NO SYSTEM POWER EVENTS: " + watch->Error());
    return;
  }
  power_watch_ = std::move(watch);
  power_notifier_ = new QSocketNotifier(power_watch_->Descriptor(), QSocketNotifier::Read, this);
  connect(power_notifier_, &QSocketNotifier::activated, this, [this] {
    for (SystemPowerEvent event : power_watch_->Process()) HandlePowerMessage(event);
  });
}

void TZNGUI_MainMenu::HandlePowerMessage(SystemPowerEvent event) {
  TZNGUI_MetaScrSelect* screens = screen_desk_ ? &screen_desk_->Screens() : nullptr;
  switch (event) {
    case SystemPowerEvent::kSuspend:
      TDELWIN::LogInfo("[GUI] SYSTEM SUSPEND");
      if (screens) screens->ShowMessageOnAllMonitors("SYSTEM SUSPEND");
      if (mode_ != GM_MODAL && mode_ != GM_SETTINGS) EnterPatchMode();
      PatchBay().SetRenderingActive(false);
      if (core_callback_(kd::CCB_IS_ENGINE_RUNNING)) master_(kd::MCB_POWER_OFF, true);
      break;
    case SystemPowerEvent::kResume:
      TDELWIN::LogInfo("[GUI] SYSTEM RESUME");
      PatchBay().SetRenderingActive(true);
      break;
    case SystemPowerEvent::kBatteryLow:
      TDELWIN::LogWarning("BATTERY LOW");
      if (screens && (mode_ == GM_EDIT || mode_ == GM_EDIT_MENU)) {
        screens->ShowMessageOnAllMonitors("BATTERY LOW WARNING!");
      }
      PatchBay().SetRenderingActive(true);
      break;
  }
}
