/*
 * Plays the main window's part while tests load and save live files. It answers the master's
 * requests by changing the document, and passes itself to the reader and the writer, keeping
 * message boxes, patch positions and panel places in plain fields for tests to inspect. The
 * fixture gives each test a fresh folder, running logs and a rig; the free functions at the end
 * supply file contents and paths.
 */
#include "support/core/live_file_rig.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/log.h"
#include "base/master_requests.h"
#include "base/numeric.h"
#include "core/livefile/live_file_writer.h"
#include "modules/masters/master.h"
#include "support/base/log_reader.h"
#include "support/source_tree.h"

namespace kd::test {

TestUnsavable::TestUnsavable(const CoreCallback& host) : TModule(host) {
  identity.name = "Unsavable";
  identity.kind = MODULE_PROCESSOR;
}

// Throws in place of returning a state, so that a save meets a module that cannot be written.
std::unique_ptr<TiXmlElement> TestUnsavable::SaveXMLState() { throw std::runtime_error("state lost"); }

LiveFileRig::LiveFileRig() {
  // There is no undo display to update here, so the request is answered by doing nothing.
  master.Serve(MCB_UPDATE_UNDO_REDO, [](TZN_UserAction*, TZN_UserAction*) {});
  master.Serve(MCB_CREATE_MASTER, [this](std::string_view class_name, bool) -> TMaster* {
    TZN_Document* document = zarnow.Document();
    if (!document) return nullptr;
    std::unique_ptr<TMaster> made = zarnow.CreateMasterModule(class_name);
    if (!made) return nullptr;
    // Ownership passes to the document, which must hold the module before the list and the master
    // pointer refer to it.
    TMaster* created = static_cast<TMaster*>(document->Adopt(std::move(made)));
    document->modules.AddModule(created, MODLIST_MASTER, class_name, 0);
    document->master = created;
    // The master gets a fixed position and takes no step of the cascade.
    boxes_[created] = {0, 0};
    return created;
  });
  // The patch editor's checks: both ends exist, the pins are within their ports, no twin, no loop.
  master.Serve(MCB_CREATE_LINK, [this](std::unique_ptr<PATCH_LINK> link, bool) -> PATCH_LINK* {
    TZN_Document* document = zarnow.Document();
    if (!document) return nullptr;
    return document->AddCheckedLink(std::move(link));
  });
}

LiveFileRig::~LiveFileRig() { CloseDocument(); }

LIVEFILE_LOAD_RESULT LiveFileRig::Load(const std::filesystem::path& path) {
  // As opening a file does, the window closes the document it shows first.
  CloseDocument();
  return TZN_LiveFileReader(zarnow, master, *this).Load(path, true);
}

int LiveFileRig::Save(const std::filesystem::path& path) {
  return TZN_LiveFileWriter(zarnow, *this).Save(path);
}

TModule& LiveFileRig::AddModule(std::unique_ptr<TModule> module, std::string_view class_name, uint32_t type,
                                uint32_t class_id) {
  // Needs an open document. The module gets its id before it is listed.
  TZN_Document& document = *zarnow.Document();
  TModule* added = document.Adopt(std::move(module));
  added->identity.uniqueId = document.NextModuleUid();
  document.modules.AddModule(added, type, class_name, class_id);
  AddPatchObject(*added, NextCascadePosition());
  return *added;
}

void LiveFileRig::ShowMessageBox(MESSAGE_BOX_PARAMS& box) {
  // Only a box that comes with this option has it answered; the box is stored afterwards, so the
  // record holds the answers too.
  if (box.DontTellMeAgain) box.DontTellMeAgain = tick_dont_tell_me_again;
  box.Answer = MBA_OK;
  boxes.push_back(box);
}

PATCH_POINT LiveFileRig::NextCascadePosition() {
  // Both coordinates move by 20 on each call: after 40, 40 comes 60, 60.
  cascade_ += 20;
  return {cascade_, cascade_};
}

bool LiveFileRig::AddPatchObject(TModule& module, PATCH_POINT at) {
  boxes_[&module] = at;
  return true;
}

std::optional<PATCH_POINT> LiveFileRig::PatchObjectPosition(const TModule& module) const {
  const auto found = boxes_.find(&module);
  if (found == boxes_.end()) return std::nullopt;
  return found->second;
}

void LiveFileRig::ChooseWrapper(TModule& module, std::string_view stored_id) {
  // A module of no category, as a placeholder, always shows its own panel: wrapper 0.
  if (module.identity.kind == MODULE_MISSING) {
    module.guiWrapperType = 0;
    return;
  }
  const std::optional<uint32_t> id = ParseUInt(stored_id);
  // Ids 0 to 13 are kept; "14", an empty text or one that is not a number gives ZN_NONE.
  module.guiWrapperType = id && !stored_id.empty() && *id <= 13 ? *id : ZN_NONE;
}

std::optional<MONITOR_GRID> LiveFileRig::MonitorInUse(uint32_t monitor) const {
  if (monitor >= monitors.size()) return std::nullopt;
  return monitors[monitor];
}

// The layout grows to reach the monitor, but the monitor itself must be one of those in use, since
// its size is read by index.
void LiveFileRig::CreateScreen(uint32_t monitor, uint32_t screen) {
  if (monitor >= layout.size()) layout.resize(monitor + 1);
  layout[monitor].size = monitors[monitor];
  // One bit per screen: screen 2 sets the value 4, and the eight bits hold screens 0 to 7.
  layout[monitor].screens |= static_cast<uint8_t>(1u << screen);
}

void LiveFileRig::SwitchToScreen(uint32_t monitor, uint32_t screen) {
  if (monitor >= layout.size()) layout.resize(monitor + 1);
  layout[monitor].size = monitors[monitor];
  layout[monitor].active = screen;
}

void LiveFileRig::PlacePanel(TModule& module, bool input_panel, const GUI_PLACE& place) {
  if (place.monitor >= layout.size()) layout.resize(place.monitor + 1);
  layout[place.monitor].panels.push_back({&module, input_panel, place.screen, place.cell_x, place.cell_y});
}

std::optional<std::vector<MONITOR_LAYOUT>> LiveFileRig::PanelLayout() const {
  // No value means that places are not kept at all, which differs from a layout without panels.
  if (!keeps_places) return std::nullopt;
  return layout;
}

void LiveFileRig::FocusModule(TModule* module) {
  if (TZN_Document* document = zarnow.Document()) document->focused = module;
}

void LiveFileRig::CloseDocument() {
  // The panels and the boxes refer to modules by plain pointers, so they are emptied before the
  // document that owns those modules closes.
  layout.clear();
  boxes_.clear();
  zarnow.CloseDocument();
}

void LiveFileTest::SetUp() {
  // The process id and the test's name keep runs at the same time out of each other's folders;
  // anything left under that name is removed first.
  folder_ = std::filesystem::temp_directory_path() /
            ("kd_livefile_" + std::to_string(::getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  ASSERT_TRUE(TDELWIN::StartLogs(folder_ / "logs"));
  rig = std::make_unique<LiveFileRig>();
}

void LiveFileTest::TearDown() {
  // Undoes the setup in reverse: the rig closes its document while the logs still run, and the
  // folder goes once they have stopped.
  rig.reset();
  TDELWIN::StopLogs();
  std::filesystem::remove_all(folder_);
}

std::filesystem::path LiveFileTest::Write(std::string_view name, std::string_view text) const {
  const std::filesystem::path path = Path(name);
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::vector<std::string> LiveFileTest::LogTexts() {
  std::vector<std::string> texts;
  // A log that cannot be read gives an empty list.
  if (auto contents = ReadLog(LOG_GENERAL)) {
    for (const auto& item : contents->items) texts.push_back(item.text);
  }
  return texts;
}

bool LiveFileTest::Logged(std::string_view text) {
  const std::vector<std::string> texts = LogTexts();
  // Compares whole item texts, prefix included; a part of one does not match.
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteSampleFile(const std::filesystem::path& path) {
  constexpr uint32_t kFrames = 44100;
  // One second of mono sound at two bytes a frame, 88200 bytes in all, holding a 440 Hz sine with
  // a peak of 8000.
  std::string data(2 * kFrames, '\0');
  for (uint32_t i = 0; i < kFrames; ++i) {
    const auto value = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / 44100.0));
    std::memcpy(&data[2 * i], &value, 2);
  }
  // Takes the lowest bytes first on a little-endian machine, the order WAV files use: 1 in two
  // bytes is 01 00.
  auto word = [](uint32_t v, int bytes) { return std::string(reinterpret_cast<const char*>(&v), bytes); };
  // The size after "RIFF" leaves out the first 8 bytes: 36 of header and 88200 of data make 88236.
  // The format says PCM, one channel, 44100 frames and 88200 bytes a second, 2 bytes a frame, 16
  // bits.
  std::ofstream(path, std::ios::binary)
      << "RIFF" << word(36 + data.size(), 4) << "WAVEfmt " << word(16, 4) << word(1, 2) << word(1, 2)
      << word(44100, 4) << word(88200, 4) << word(2, 2) << word(16, 2) << "data" << word(data.size(), 4)
      << data;
}

std::filesystem::path LiveFileFixture(std::string_view name) {
  // Only builds the path in the source tree; whether the file exists is not checked.
  return kd::test::SourceTree() / "tests" / "support" / "core" / "livefiles" / name;
}

}  // namespace kd::test
