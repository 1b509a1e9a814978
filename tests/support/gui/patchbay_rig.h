// What the patch-bay tests stand on: modules with audio ports in chosen groups, a host that records what the
// bay's gestures ask for, and a shown bay of a fixed size with its scroll bars and zoom slider.
#pragma once

#include <QPoint>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.h"
#include "base/requests.h"
#include "framework/audio_port.h"
#include "framework/module.h"
#include "gui/patchbay/patch_bay.h"

class QAction;
class QMenu;
class TZarnow;

namespace kd::test {

// The item of a "new master" menu that creates the master of that class name; null when there is none.
QAction* MasterMenuItem(const QMenu& menu, const TZarnow& core, std::string_view cname);

// A setting changed for one test and put back after it.
template <kd::config::Kind K>
class ScopedSetting {
 public:
  ScopedSetting(kd::config::Key<K> key, kd::config::Value<K> value)
      : key_(key), saved_(kd::Config().Get(key)) {
    kd::Config().Set(key, value);
  }
  ~ScopedSetting() { kd::Config().Set(key_, saved_); }

 private:
  kd::config::Key<K> key_;
  kd::config::Value<K> saved_;
};

// The first devices of the device engine for one test: without a sound server the silent, clock-paced ones,
// so that a document powers on and its patch runs.
class FirstAudioDevices {
 public:
  FirstAudioDevices();

 private:
  static uint32_t First(uint8_t list);
  ScopedSetting<kd::config::Kind::Id> output_, input_;
};

// A module whose audio ports carry the given group numbers, one entry a port; `range` describes every group.
class BoxModule : public TModule {
 public:
  BoxModule(const CoreCallback& host, uint32_t uid, std::vector<uint32_t> input_groups,
            std::vector<uint32_t> output_groups, uint32_t width_units = 1, uint32_t height_units = 1,
            const PIN_RANGE* range = nullptr, std::string name = "Box");
};

// Records the bay's requests as texts: "links 1:0<-2:1 quiet", "moved 3 by 10,-5", "disconnect 1:2",
// "range 0 5<-4", "popup module", "hold on".
class RecordingBayHost : public PatchBayHost {
 public:
  void CreateLinks(std::span<const PATCH_LINK> links, bool quiet) override;
  void BoxesMoved(std::span<const PATCH_BOX_MOVE> moves) override;
  void DisconnectPinSlot(TZNGUI_PatchPinGL& pin, uint32_t slot) override;
  void ChannelRangeChanged(uint32_t side, uint32_t new_first, uint32_t old_first) override;
  void CopySelection() override { requests.push_back("copy"); }
  void CutSelection() override { requests.push_back("cut"); }
  void PasteClipboard() override { requests.push_back("paste"); }
  void DeleteSelection() override { requests.push_back("delete"); }
  bool ClipboardEmpty() const override { return clipboard_empty; }
  void ShowPopup(const PATCH_POPUP_REQUEST& request) override;
  void HoldMessages(bool held) override { requests.push_back(held ? "hold on" : "hold off"); }

  std::vector<std::string> requests;
  std::vector<PATCH_LINK> links;  // every link asked for, in order
  bool clipboard_empty = true;
};

// A bay in its frame, shown at a fixed client size, with a host and a master callback that answers the
// channel-window requests from `first_channel`.
class BayRig {
 public:
  explicit BayRig(QSize size = {1000, 700});
  ~BayRig();

  TZNGUI_PatchBayGL& Bay() { return frame->Bay(); }
  // A module box at a world position (top-left corner).
  BoxModule& AddBox(uint32_t uid, std::vector<uint32_t> inputs, std::vector<uint32_t> outputs, float x,
                    float y, uint32_t width_units = 1, uint32_t height_units = 1,
                    const PIN_RANGE* range = nullptr);
  // The client pixel of a world point.
  QPoint Pixel(QPointF world) const { return frame->Bay().WorldToScreen(world, true); }
  // The client pixel of a slot's attach point.
  QPoint SlotPixel(const TZNGUI_PatchPinGL& pin, uint32_t slot) const {
    return Pixel(QPointF(pin.SlotX(slot), pin.SlotY()));
  }

  CoreCallback core;
  MasterCallback master{core};
  RecordingBayHost host;
  std::vector<std::unique_ptr<TModule>> modules;
  std::unique_ptr<PatchBayFrame> frame;
  std::array<uint32_t, 2> first_channel{};  // inputs, outputs
  uint32_t edit_menu_updates = 0;
};

}  // namespace kd::test
