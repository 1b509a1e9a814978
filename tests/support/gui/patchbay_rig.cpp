/*
 * Sets up a shown patch bay for a test, with modules made from lists of group numbers. What the
 * bay asks of its host is only written down as text, so a test compares `requests` and makes any
 * real change itself. Questions about the first visible channel are answered from the rig's own
 * `first_channel`. The bay gets plain pointers to modules that the rig owns, which is why the
 * frame has to go before they do.
 */
#include "support/gui/patchbay_rig.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "base/core_requests.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "engines/device/device_detection.h"
#include "gui/main/patch_menus.h"
#include "support/gui/application.h"

namespace kd::test {

// The menu knows captions, not class names, so the class name is first looked up among the core's
// masters and the caption made from that entry's `pname` is then sought in the menu. An entry
// whose caption is not there does not end the search.
QAction* MasterMenuItem(const QMenu& menu, const TZarnow& core, std::string_view cname) {
  for (const PLUGLIST_ELEM& entry : core.masters) {
    if (entry.cname != cname) continue;
    for (QAction* action : menu.actions()) {
      if (action->text() == MenuCaption(entry.pname)) return action;
    }
  }
  return nullptr;
}

FirstAudioDevices::FirstAudioDevices()
    : output_(kd::config::SMME_woDeviceID, First(MME_OUTPUTS)),
      input_(kd::config::SMME_wiDeviceID, First(MME_INPUTS)) {}

uint32_t FirstAudioDevices::First(uint8_t list) {
  // Detection runs before the list is read, once for each of the two settings.
  DetectMMEDevices();
  const auto& drivers = kd::Config().AudioDrivers(static_cast<AudioDriverListId>(list));
  return drivers.empty() ? ZN_NONE : drivers.front().device_id;
}

namespace {

void AddPorts(std::vector<std::unique_ptr<TMod_APORT>>& ports, uint32_t direction,
              const std::vector<uint32_t>& groups, const PIN_RANGE* range) {
  // The next channel number of each group, so a group's ports need not stand together: groups {0,
  // 1, 0} give channels 0, 0, 1. A group number must be below 64.
  std::vector<uint32_t> channel_in_group(64, 0);
  for (uint32_t i = 0; i < groups.size(); ++i) {
    const uint32_t group = groups[i];
    ports.push_back(std::make_unique<TMod_APORT>(direction == PORT_INPUT ? "In" : "Out", direction,
                                                 channel_in_group[group]++, group, range, 0));
  }
}

std::string Slot(uint32_t uid, uint32_t port) { return std::to_string(uid) + ":" + std::to_string(port); }

}  // namespace

BoxModule::BoxModule(const CoreCallback& host, uint32_t uid, std::vector<uint32_t> input_groups,
                     std::vector<uint32_t> output_groups, uint32_t width_units, uint32_t height_units,
                     const PIN_RANGE* range, std::string name)
    : TModule(host) {
  identity.name = std::move(name);
  identity.kind = MODULE_PROCESSOR;
  identity.uniqueId = uid;
  identity.panelWidth = width_units;
  identity.panelHeight = height_units;
  // The counts come from the same lists as the ports added below, so the two agree.
  identity.audioInputCount = static_cast<uint32_t>(input_groups.size());
  identity.audioOutputCount = static_cast<uint32_t>(output_groups.size());
  AddPorts(audioInputs, PORT_INPUT, input_groups, range);
  AddPorts(audioOutputs, PORT_OUTPUT, output_groups, range);
}

// One call makes one text, however many links it carries, with the source left of the arrow; the
// links themselves pile up in `links` over all calls.
void RecordingBayHost::CreateLinks(std::span<const PATCH_LINK> made, bool quiet) {
  std::string text = "links";
  for (const PATCH_LINK& link : made) {
    text += " " + Slot(link.srcUid, link.srcPin) + "<-" + Slot(link.destUid, link.destPin);
    links.push_back(link);
  }
  if (quiet) text += " quiet";
  requests.push_back(text);
}

// Each box gets a text of its own, with the offset as new less old: from 10,20 to 20,15 reads "by
// 10,-5".
void RecordingBayHost::BoxesMoved(std::span<const PATCH_BOX_MOVE> moves) {
  for (const PATCH_BOX_MOVE& move : moves) {
    requests.push_back("moved " + std::to_string(move.box->Module->identity.uniqueId) + " by " +
                       std::to_string(move.new_x - move.old_x) + "," +
                       std::to_string(move.new_y - move.old_y));
  }
}

void RecordingBayHost::DisconnectPinSlot(TZNGUI_PatchPinGL& pin, uint32_t slot) {
  // The slot counts within its pin, while the text names the module's port: slot 1 of a pin whose
  // first port is 2 is recorded as port 3.
  requests.push_back("disconnect " + Slot(pin.Owner->Module->identity.uniqueId, pin.FirstPort + slot));
}

void RecordingBayHost::ChannelRangeChanged(uint32_t side, uint32_t new_first, uint32_t old_first) {
  requests.push_back("range " + std::to_string(side) + " " + std::to_string(new_first) + "<-" +
                     std::to_string(old_first));
}

void RecordingBayHost::ShowPopup(const PATCH_POPUP_REQUEST& request) {
  // Indexed by the value of `which`, so the names must keep the order of its values, and a new
  // kind of popup needs a name here.
  static constexpr const char* kNames[] = {"background", "module", "link", "master"};
  std::string text = std::string("popup ") + kNames[static_cast<int>(request.which)];
  if (request.swap_enabled) text += " swap";
  if (request.paste_enabled) text += " paste";
  requests.push_back(text);
}

BayRig::BayRig(QSize size) {
  // Qt needs its application object before the first widget is built.
  TestApplication();
  master.Serve(MCB_UPDATE_EDIT_MENU, [this](const ZN_SELECTION*) { ++edit_menu_updates; });
  // The value goes both ways: a write is kept only if two channels from it fit into 32, so 30 is
  // taken and 31 is not, and the caller reads back what is stored in either case.
  master.Serve(MCB_SET_INPUT_CHANNEL_OFFSET, [this](uint32_t& value, bool read_only) {
    if (!read_only && value + 2 <= 32) first_channel[0] = value;
    value = first_channel[0];
  });
  master.Serve(MCB_SET_OUTPUT_CHANNEL_OFFSET, [this](uint32_t& value, bool read_only) {
    if (!read_only && value + 2 <= 32) first_channel[1] = value;
    value = first_channel[1];
  });
  frame = std::make_unique<PatchBayFrame>(nullptr, master);
  frame->Bay().SetHost(&host);
  frame->show();
  // The bay itself gets the client size; the bars take their room beside it.
  const QSize bars = frame->size() - frame->Bay().size();
  frame->resize(size + bars);
  QApplication::processEvents();
  // The bars' room is measured again after the first resize has been processed, as it may differ
  // at the new size.
  frame->resize(size + (frame->size() - frame->Bay().size()));
  QApplication::processEvents();
  frame->Bay().SetShowLogo(false);
}

BayRig::~BayRig() {
  // The host is detached first, so that the bay asks nothing of it while the frame comes down; the
  // modules are still alive then.
  frame->Bay().SetHost(nullptr);
  frame.reset();
}

BoxModule& BayRig::AddBox(uint32_t uid, std::vector<uint32_t> inputs, std::vector<uint32_t> outputs, float x,
                          float y, uint32_t width_units, uint32_t height_units, const PIN_RANGE* range) {
  auto module = std::make_unique<BoxModule>(core, uid, std::move(inputs), std::move(outputs), width_units,
                                            height_units, range, "Box " + std::to_string(uid));
  // The module lives on the heap, so this reference and the bay's pointer stay good when `modules`
  // grows.
  BoxModule& made = *module;
  modules.push_back(std::move(module));
  // The position loses its fraction here: 10.7 becomes 10.
  Bay().AddPatchObject(&made, static_cast<int32_t>(x), static_cast<int32_t>(y));
  return made;
}

}  // namespace kd::test
