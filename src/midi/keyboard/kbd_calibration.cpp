// The keyboard's configuration and calibration: the type dialog, the key-by-key calibration of the layout
// and the translation file it fills.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/config.h"
#include "base/log.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/keyboard/virtual_keys.h"
#include "platform/folders.h"
#include "platform/safe_file.h"

using kd::keys::KeyPosition;
namespace config = kd::config;

namespace {

// A code in these ranges is dropped by CalibrateKey without moving the cursor, so the same cell
// waits for another key. The space key needs no press of its own: FinishCalibration places it.
bool IgnoredByCalibration(uint32_t code) {
  return (code >= 0x01 && code <= 0x04) || code == 0x08 || code == 0x09 || code == 0x0C || code == 0x0D ||
         (code >= 0x10 && code <= 0x14) || code == 0x1B || (code >= 0x20 && code <= 0x2F) ||
         (code >= 0x5B && code <= 0x5D) || (code >= 0x60 && code <= 0x87) || code == 0x90 || code == 0x91 ||
         (code >= 0xA0 && code <= 0xA5) || code == 0xE5 || code >= 0xF7;
}

constexpr uint32_t kQuestionYesNo = MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_1;
constexpr uint32_t kInformation = MBF_OK | MBF_ICON_INFORMATION | MBF_DEFAULT_1;

}  // namespace

// ---- Configuration and calibration ----

int TZN_KBDMapper::ConfigureKeyboard() {
  // The dialogs run inside this call, so a second request arriving meanwhile is turned away with
  // 1. Each later return has to clear busy_ first, or the keyboard could not be configured again.
  if (busy_) return 1;
  busy_ = true;
  if (state_ == KBDM_NOT_CALIBRATED &&
      Ask(kQuestionYesNo,
          "In order to use the Keyboard Mapper, you must first configure your Keyboard.\r\n\r\nDo you want "
          "to configure it now ?",
          "Keyboard Mapper configuration") == MBA_NO) {
    busy_ = false;
    return 2;
  }
  // The dialog is told whether a calibration exists already. Without a view the default choice
  // stands in for the user's answer.
  const KEYBOARD_CHOICE choice =
      view_ ? view_->RunKeyboardDialog(state_ != KBDM_NOT_CALIBRATED) : KEYBOARD_CHOICE{};
  if (choice.result != KDR_CANCEL) {
    kd::Config().Set(config::KBDM_NumpadMode, choice.numpadMode);
    kd::Config().Set(config::KBDM_KeyboardType, choice.keyboardType);
    // The cells belong to a layout, so a new type reloads it and refreshes the keys before the
    // current map is shown on them and repainted.
    if (view_ && choice.keyboardType != view_->Layout()) {
      view_->LoadLayout(choice.keyboardType);
      RefreshKeys(view_->Layout());
      if (current_) ShowMapOnCells(current_);
      view_->RepaintKeys();
    }
  }
  // StartCalibration returns at once while the state is KBDM_CALIBRATING; resetting the state
  // first lets a calibration already under way start over.
  if (choice.result == KDR_CALIBRATE) {
    state_ = KBDM_NOT_CALIBRATED;
    StartCalibration();
  }
  busy_ = false;
  return choice.result;
}

void TZN_KBDMapper::StartCalibration() {
  if (state_ == KBDM_CALIBRATING) return;
  Ask(kInformation,
      "Press each key following the cursor on screen.\r\n\r\nPress 'ESC' once to cancel last "
      "key.\r\n\r\nPress "
      "'ESC' a second time to quit calibration.",
      "Keyboard Mapper calibration");
  const uint32_t layout = Layout();
  // Both cursors start on the first key of row 0, so Escape before any key has been accepted stays
  // on that cell.
  cursor_ = {kd::keys::FirstPresentColumn(layout, 0), 0};
  previous_cursor_ = cursor_;
  esc_once_ = false;
  // This also sets the state to KBDM_NOT_CALIBRATED, which is why KBDM_CALIBRATING is assigned
  // only further down, once the cells are prepared.
  ClearTranslationMap(true);
  RefreshKeys(layout);
  if (view_) {
    view_->SetMapNameText("LEARNING");
    view_->ClearSelection();
  }
  keysActive = false;
  SetCell(cursor_, KCS_LEARNING);
  state_ = KBDM_CALIBRATING;
  if (view_) {
    view_->RepaintKeys();
    view_->ShowWindow();
  }
}

// The first Escape takes back one key, the second gives up. Only an accepted key clears esc_once_,
// so an ignored or repeated key between two presses does not save the calibration, and no more
// than one key can be undone in a row.
void TZN_KBDMapper::CalibrationEscape() {
  if (!esc_once_) {
    SetCell(cursor_, KCS_BLANK);
    Redraw(cursor_);
    cursor_ = previous_cursor_;
    SetCell(cursor_, KCS_LEARNING);
    Redraw(cursor_);
    // Zero in both tables is what CalibrateKey reads as free, so the key taken back can be pressed
    // again for the same cell or another. The test keeps the index inside the 256 entries.
    if (last_calibrated_ < 256) columns_[last_calibrated_] = rows_[last_calibrated_] = 0;
    esc_once_ = true;
    return;
  }
  ClearTranslationMap(true);
  if (view_) view_->HideWindow();
  AbandonCalibration();
}

void TZN_KBDMapper::CalibrateKey(const KEY_EVENT& event) {
  if (state_ != KBDM_CALIBRATING) return;
  const uint32_t code = event.VirtualKey;
  if (code >= 256 || code == 0 || IgnoredByCalibration(code)) return;
  // A key that already has a position is ignored, so holding it down or pressing it twice cannot
  // fill the next cell.
  if (columns_[code] != 0 || rows_[code] != 0) return;
  columns_[code] = static_cast<uint16_t>(cursor_.column);
  rows_[code] = static_cast<uint16_t>(cursor_.row);
  char code_text[32];
  std::snprintf(code_text, sizeof code_text, "Scancode : 0x%02Xh", code);
  if (view_) view_->SetKeyLabels("Key name : " + std::string(kd::keys::KeyNameOfVirtualKey(code)), code_text);
  SetCell(cursor_, KCS_MAPPED);
  Redraw(cursor_);
  previous_cursor_ = cursor_;
  ++cursor_.column;
  last_calibrated_ = code;
  esc_once_ = false;
  const uint32_t layout = Layout();
  // The first absent cell to the right ends the row and the cursor drops to the first key of the
  // next one. Reaching the space row ends the calibration, as that row is not asked for.
  if (!kd::keys::KeyPresent(layout, cursor_)) {
    ++cursor_.row;
    cursor_.column = kd::keys::FirstPresentColumn(layout, cursor_.row);
    if (cursor_.row >= kd::keys::kSpaceRow) {
      FinishCalibration();
      return;
    }
  }
  SetCell(cursor_, KCS_LEARNING);
  Redraw(cursor_);
}

void TZN_KBDMapper::FinishCalibration() {
  // The space key was never pressed for a cell, so its fixed position is entered here, before the
  // keys go live.
  columns_[kd::keys::VK_SPACE] = kd::keys::kSpaceColumn;
  rows_[kd::keys::VK_SPACE] = kd::keys::kSpaceRow;
  Ask(MBF_OK | MBF_ICON_INFORMATION, "Calibration complete.", "");
  state_ = KBDM_READY_SHOWN;
  // With no root map there is nothing to show or play, and Reset takes over instead of activating
  // the keys.
  if (!root_) {
    Reset();
    return;
  }
  RefreshKeys(Layout());
  keysActive = true;
  SetCurrentMap(root_, true);
  if (view_) view_->RepaintKeys();
}

// The tables may come from a file whose numbers are not checked on loading. A position off the
// grid therefore turns into the empty one here, before a caller uses it to index cells.
KeyPosition TZN_KBDMapper::Translate(uint32_t code) const {
  if (code >= 256) return {};
  const KeyPosition key{columns_[code], rows_[code]};
  return key.OnGrid() ? key : KeyPosition{};
}

void TZN_KBDMapper::ClearTranslationMap(bool delete_file) {
  columns_.fill(0);
  rows_.fill(0);
  if (delete_file) {
    // A file that does not exist or cannot be removed is no obstacle: the tables in memory are
    // cleared either way.
    std::error_code ignored;
    std::filesystem::remove(TranslationFile({}), ignored);
  }
  state_ = KBDM_NOT_CALIBRATED;
}

// A path given by the caller wins over the remembered one, and the file in the user's data folder
// is the last resort.
std::filesystem::path TZN_KBDMapper::TranslationFile(const std::filesystem::path& path) const {
  if (!path.empty()) return path;
  if (!translation_file_.empty()) return translation_file_;
  return kd::platform::UserFolder(kd::platform::UserFolderKind::Data, true) / "kbd_translation.map";
}

int TZN_KBDMapper::LoadTranslationMap(const std::filesystem::path& path) {
  try {
    const std::filesystem::path file = TranslationFile(path);
    // A missing file is not an error: the tables and the state stay as they were. Only a file that
    // exists but cannot be read gives 1.
    if (!std::filesystem::exists(file)) return 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return 1;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t index = 0, at = 0;
    // The text holds 256 columns and then 256 rows, so number 255 goes to columns_[255] and number
    // 256 to rows_[0]. Further numbers are ignored, and a short file leaves the remaining entries
    // as they were. Empty tokens between repeated spaces are not counted.
    while (index < 512 && at < text.size()) {
      const size_t end = std::min(text.find(' ', at), text.size());
      if (end > at) {
        // A C decimal conversion: leading white space and a sign, digits up to the first other character.
        const std::string token = text.substr(at, end - at);
        const long number = std::strtol(token.c_str(), nullptr, 10);
        (index < 256 ? columns_[index] : rows_[index - 256]) = static_cast<uint16_t>(number);
        ++index;
      }
      at = end + 1;
    }
    state_ = KBDM_READY_HIDDEN;
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("KBD MAPPER LOAD T-MAP");
    return 1;
  }
}

int TZN_KBDMapper::SaveTranslationMap(const std::filesystem::path& path) {
  // Without a calibration there is nothing worth keeping, and the existing file is left untouched.
  if (state_ == KBDM_NOT_CALIBRATED) return 0;
  try {
    std::string text;
    text.reserve(512 * 3);
    // All columns go before all rows, each number followed by a space: the order
    // LoadTranslationMap counts on. A failed write is logged, while the caller still gets 0.
    for (uint16_t entry : columns_) text += std::to_string(entry) + ' ';
    for (uint16_t entry : rows_) text += std::to_string(entry) + ' ';
    if (!kd::platform::ReplaceFile(TranslationFile(path), text)) TDELWIN::LogUXError("KBD MAPPER SAVE T-MAP");
  } catch (const std::exception&) {
    TDELWIN::LogUXError("KBD MAPPER SAVE T-MAP");
  }
  return 0;
}
