// The Live menu's commands on the current live file itself: its information and latencies, its comments
// (also shown after opening), and its timecode format, start offset and default. GUI thread only.
#include <QAction>
#include <exception>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "dsp/timecode/timecode.h"
#include "gui/dialogs/document_comments.h"
#include "gui/dialogs/document_info.h"
#include "gui/forms/guarded_slot.h"
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "midi/meta_sequencer.h"

namespace cfg = kd::config;

namespace {

// The format items with the formats they choose; 6 to 9 have none.
struct TimecodeItem {
  const char* item;
  uint32_t format;
};
constexpr TimecodeItem kTimecodeItems[] = {
    {"mit_LIVE_TC_1", 10}, {"mit_LIVE_TC_2", 0},   {"mit_LIVE_TC_3", 11}, {"mit_LIVE_TC_4", 1},
    {"mit_LIVE_TC_5", 2},  {"mit_LIVE_TC_6", 4},   {"mit_LIVE_TC_7", 3},  {"mit_LIVE_TC_8", 5},
    {"mit_LIVE_TC_9", 12}, {"mit_LIVE_TC_10", 13},
};

// The location dialog's record for the offset: timecode mode, read at 30 frames a second.
constexpr uint32_t kOffsetLocationFormat = 3;

}  // namespace

void TZNGUI_MainMenu::BindDocumentCommands() {
  MenuItems& items = *items_;
  connect(&items["mit_LIVE_INFO"], &QAction::triggered, this,
          kd::forms::Guarded([this] { DocumentInfoCinematic(); }));
  connect(&items["mit_LIVE_COMMENTS"], &QAction::triggered, this, kd::forms::Guarded([this] {
    if (TZN_Document* document = core_ ? core_->Document() : nullptr)
      ::DocumentCommentsCinematic(*document, this);
  }));
  for (const TimecodeItem& row : kTimecodeItems) {
    const std::string_view caption = TimecodeCaption(row.format);
    items[row.item].setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    connect(&items[row.item], &QAction::triggered, this,
            kd::forms::Guarded([this, row] { ChooseTimecodeFormat(row.format); }));
  }
  connect(&items["mit_LIVE_TC_DEFAULT"], &QAction::triggered, this,
          kd::forms::Guarded([this] { SetTimecodeAsDefault(); }));
  connect(&items["mit_LIVE_TC_OFFSET"], &QAction::triggered, this,
          kd::forms::Guarded([this] { ChooseTimecodeOffset(); }));
}

QAction* TZNGUI_MainMenu::GetTimecodeMenuItem(uint32_t format) const {
  for (const TimecodeItem& row : kTimecodeItems) {
    if (row.format == format) return &(*items_)[row.item];
  }
  return nullptr;
}

void TZNGUI_MainMenu::UpdateTimecodeItems() {
  const TZN_Document* document = core_ ? core_->Document() : nullptr;
  for (const TimecodeItem& row : kTimecodeItems) {
    items_->SetChecked(row.item, document && document->timecode_format == row.format);
  }
  const TZN_ConfigObject& config = kd::Config();
  items_->SetChecked("mit_LIVE_TC_DEFAULT",
                     document && document->timecode_format == config.Get(cfg::CORE_DefaultTimecodeFormat) &&
                         document->timecode_offset == config.Get(cfg::CORE_DefaultTimecodeOffset));
}

void TZNGUI_MainMenu::ChooseTimecodeFormat(uint32_t format) {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document) return;
  if (QAction* current = GetTimecodeMenuItem(document->timecode_format)) current->setChecked(false);
  document->timecode_format = format;
  core_->MetaSequencer().SetTimecodeFormat(format, document->timecode_offset);
  UpdateTimecodeItems();
}

void TZNGUI_MainMenu::SetTimecodeAsDefault() {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  QAction& item = (*items_)["mit_LIVE_TC_DEFAULT"];
  // The click toggled the mark: checked now means it was not, and the defaults are taken. A checked item
  // cannot unset the default: it stays checked.
  const bool take = item.isChecked();
  item.setChecked(true);
  if (!document) {
    item.setChecked(false);
    return;
  }
  if (!take) return;
  kd::Config().Set(cfg::CORE_DefaultTimecodeFormat, document->timecode_format);
  kd::Config().Set(cfg::CORE_DefaultTimecodeOffset, document->timecode_offset);
}

void TZNGUI_MainMenu::ChooseTimecodeOffset() {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document) return;
  CLOCK_LOCATION location;
  location.mode = LOCATION_TIMECODE;
  location.parameter = kOffsetLocationFormat;
  location.value = document->timecode_offset;
  if (!core_callback_(kd::CCB_LOCATION_DIALOG, location, true)) return;
  document->timecode_offset = location.value;
  core_->MetaSequencer().SetTimecodeFormat(document->timecode_format, document->timecode_offset);
  UpdateTimecodeItems();
}

void TZNGUI_MainMenu::DocumentInfoCinematic() {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document) return;
  const kd::forms::ModalModeScope scope(this);
  TDELWIN::LogInfo("[GUI] DOCUMENT INFO CINEMATIC");
  // "Enable Audio" powers the live file on and shows the dialog again with the engine's figures.
  bool again = true;
  while (again) {
    again = false;
    try {
      TZNGUI_DocumentInfo dialog(*document, core_->Engine());
      kd::forms::CenterOnPointerScreen(dialog);
      const kd::forms::ModalResult result = dialog.ShowModal();
      if (result == TZNGUI_DocumentInfo::kEnableAudio) {
        again = true;
        master_(kd::MCB_POWER_ON);
      } else if (result == kd::forms::kModalOk) {
        dialog.StoreFields();
        UpdateCaption();
      }
    } catch (const std::exception& error) {
      kd::LogFailure("DOCUMENT INFO DIALOG CINEMATIC", error);
    }
    // The live file may have gone with a failed power-on's report.
    document = core_->Document();
    if (!document) break;
  }
}

void TZNGUI_MainMenu::DocumentCommentsCinematic() {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document || document->info.comments.empty()) return;
  ::DocumentCommentsCinematic(*document, this);
}
