#include "gui/dialogs/settings/settings_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/request_types.h"
#include "base/types.h"
#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/form_style.h"

namespace cfg = kd::config;
using kd::settings::kSheetCount;
using kd::settings::SettingsSheet;

namespace kd::settings {

// The tabs: two rows of buttons, one of them checked, or none when the page shown has no tab.
class TabStrip : public QWidget {
 public:
  TabStrip(QWidget* parent, std::function<void(SheetId)> chosen)
      : QWidget(parent), chosen_(std::move(chosen)) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(1);
    group_ = new QButtonGroup(this);
    group_->setExclusive(false);
    // The open sheet's tab stands out at a glance; a sheet without a tab leaves every tab at rest.
    setStyleSheet(
        QStringLiteral("QToolButton { background: #252a33; border: 1px solid #454d5b; border-radius: 2px;"
                       " color: #98a1b0; padding: 2px 6px; }"
                       "QToolButton:hover { color: #dfe3ea; }"
                       "QToolButton:checked { background: #454d5b; color: #dfe3ea; font-weight: bold; }"));
  }

  void SetTabs(std::span<const SheetId> ids, const std::array<const char*, kSheetCount>& captions) {
    for (QToolButton* tab : tabs_) delete tab;
    tabs_.clear();
    ids_.assign(ids.begin(), ids.end());
    const int per_row =
        ids.size() > 5 ? static_cast<int>((ids.size() + 1) / 2) : static_cast<int>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      auto* tab = new QToolButton(this);
      tab->setText(kd::forms::LiteralAmpersands(QString::fromUtf8(captions[ids[i]])));
      tab->setObjectName(QStringLiteral("tab_%1").arg(ids[i]));
      tab->setCheckable(true);
      tab->setAutoRaise(false);
      // The focus starts in the page, not on a tab that would then look chosen.
      tab->setFocusPolicy(Qt::NoFocus);
      tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      tab->setMinimumHeight(24);
      const SheetId id = ids[i];
      connect(tab, &QToolButton::clicked, this, [this, id] {
        Select(id);
        chosen_(id);
      });
      grid_->addWidget(tab, static_cast<int>(i) / per_row, static_cast<int>(i) % per_row);
      tabs_.push_back(tab);
    }
  }

  void Select(uint32_t id) {
    for (size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->setChecked(ids_[i] == id);
  }

 private:
  std::function<void(SheetId)> chosen_;
  QGridLayout* grid_;
  QButtonGroup* group_;
  std::vector<QToolButton*> tabs_;
  std::vector<SheetId> ids_;
};

// A page's frame in the container: a sheet taller than the dialog scrolls, so that the dialog keeps its own
// size on the smallest screens instead of growing to its tallest sheet. Its width is the sheet's own, the
// vertical scroll bar's room included.
class SheetScroll : public QScrollArea {
 public:
  explicit SheetScroll(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
  }
  QSize minimumSizeHint() const override {
    const int bar = verticalScrollBar()->sizeHint().width();
    return {(widget() ? widget()->minimumSizeHint().width() : 0) + bar, 120};
  }
  QSize sizeHint() const override { return minimumSizeHint(); }
};

namespace {

// A page without function of its own.
class BlankSheet : public SettingsSheet {
 public:
  using SettingsSheet::SettingsSheet;

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return nullptr; }
};

}  // namespace

}  // namespace kd::settings

TZNGUI_ConfigMenu::TZNGUI_ConfigMenu(const kd::CoreCallback& core_callback, TZarnow* core)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      core_callback_(core_callback),
      core_(core) {
  using namespace kd::settings;
  setObjectName(QStringLiteral("ZNGUI_ConfigMenu"));
  setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" - Configuration"));

  // A sheet turned to is brought up to date as when the dialog is shown on it.
  tabs_ = new TabStrip(this, [this](SheetId id) {
    SetActiveSheet(id);
    Shown();
  });
  Container = new QStackedWidget(this);
  Container->setObjectName(QStringLiteral("Container"));
  Container->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);

  btn_OK = new QPushButton(QStringLiteral("Ok"), this);
  btn_APPLY = new QPushButton(QStringLiteral("Apply"), this);
  btn_CANCEL = new QPushButton(QStringLiteral("Cancel"), this);
  btn_OK->setObjectName(QStringLiteral("btn_OK"));
  btn_APPLY->setObjectName(QStringLiteral("btn_APPLY"));
  btn_CANCEL->setObjectName(QStringLiteral("btn_CANCEL"));
  btn_OK->setDefault(true);
  for (QPushButton* button : {btn_OK, btn_APPLY, btn_CANCEL}) button->setMinimumWidth(75);
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  connect(btn_APPLY, &QPushButton::clicked, this, [this] { EndModal(kResultApply); });
  connect(btn_CANCEL, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_APPLY);
  buttons->addWidget(btn_CANCEL);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 6);
  layout->setSpacing(4);
  layout->addWidget(tabs_);
  layout->addWidget(Container, 1);
  layout->addLayout(buttons);

  for (const SheetRow& row : SheetTable()) {
    std::unique_ptr<SettingsSheet> sheet =
        row.make ? row.make(*this) : std::make_unique<BlankSheet>(*this, row.id);
    sheet->setObjectName(QString::fromUtf8(row.name));
    sheets_[row.id] = sheet.release();  // the page container owns the pages it holds; the destructor the rest
    scrolls_[row.id] = new SheetScroll(Container);
  }
  AttachAll();

  const uint32_t previous = kd::Config().Get(cfg::GUI_PrevConfigTab);
  SetActiveSheet(previous < kSheetCount ? previous : SHEET_VST);

  PendingDriverType = kd::Config().Get(cfg::CORE_PrefDriverType);
  PendingMMEDeviceMode = kd::Config().Get(cfg::MME_PrefWEST);
  PendingDXDeviceMode = kd::Config().Get(cfg::DX_PrefWEST);
  for (SheetId id : FillOrder()) sheets_[id]->Fill();

  flags.ClearModified();
  btn_APPLY->setEnabled(false);
  FitHeight();
}

void TZNGUI_ConfigMenu::FitHeight() {
  constexpr int kWidth = 493, kHeight = 548;
  // Room for the window manager's title bar and frame above and below the dialog.
  constexpr int kFrameRoom = 40;
  resize(kWidth, kHeight);
  if (QLayout* frame = layout()) frame->activate();
  const int chrome = kHeight - Container->contentsRect().height();
  int tallest = 0;
  for (kd::settings::SheetScroll* scroll : scrolls_) {
    if (Container->indexOf(scroll) >= 0 && scroll->widget())
      tallest = std::max(tallest, scroll->widget()->minimumSizeHint().height());
  }
  const QScreen* shown_on = screen() ? screen() : QGuiApplication::primaryScreen();
  const int room = shown_on ? shown_on->availableGeometry().height() - kFrameRoom : kHeight;
  resize(kWidth, std::max(kHeight, std::min(chrome + tallest, room)));
}

TZNGUI_ConfigMenu::~TZNGUI_ConfigMenu() {
  const uint32_t active = ActiveSheet();
  if (active < kSheetCount) kd::Config().Set(cfg::GUI_PrevConfigTab, active);
  // Pages detached in single-sheet mode have no parent that would delete them; the sheets go before the
  // form's own widgets so that none outlives what it refers to.
  for (SettingsSheet*& sheet : sheets_) {
    delete sheet;
    sheet = nullptr;
  }
}

void TZNGUI_ConfigMenu::AttachAll() {
  for (size_t id = 0; id < kSheetCount; ++id) {
    if (scrolls_[id]->widget() != sheets_[id]) scrolls_[id]->setWidget(sheets_[id]);
    Container->addWidget(scrolls_[id]);
  }
  std::array<const char*, kSheetCount> captions{};
  std::vector<kd::settings::SheetId> shown;
  for (const kd::settings::SheetRow& row : kd::settings::SheetTable()) captions[row.id] = row.caption;
  for (kd::settings::SheetId id : kd::settings::TabOrder()) shown.push_back(id);
  tabs_->SetTabs(shown, captions);
}

void TZNGUI_ConfigMenu::ShowSheet(uint32_t sheet) {
  // Ok stands where Apply was.
  btn_APPLY->hide();
  for (kd::settings::SheetScroll* scroll : scrolls_) {
    Container->removeWidget(scroll);
    if (QWidget* page = scroll->takeWidget()) page->setParent(nullptr);
  }
  std::array<const char*, kSheetCount> captions{};
  for (const kd::settings::SheetRow& row : kd::settings::SheetTable()) captions[row.id] = row.caption;
  if (sheet >= kSheetCount) {
    tabs_->SetTabs({}, captions);
    return;
  }
  scrolls_[sheet]->setWidget(sheets_[sheet]);
  Container->addWidget(scrolls_[sheet]);
  const kd::settings::SheetId only[] = {static_cast<kd::settings::SheetId>(sheet)};
  tabs_->SetTabs(only, captions);
  SetActiveSheet(sheet);
  FitHeight();
}

SettingsSheet* TZNGUI_ConfigMenu::Sheet(uint32_t sheet) const {
  return sheet < kSheetCount ? sheets_[sheet] : nullptr;
}

uint32_t TZNGUI_ConfigMenu::ActiveSheet() const {
  const auto* scroll = dynamic_cast<const QScrollArea*>(Container->currentWidget());
  const auto* page = scroll ? dynamic_cast<const SettingsSheet*>(scroll->widget()) : nullptr;
  return page ? page->Id() : ZN_NONE;
}

void TZNGUI_ConfigMenu::SetActiveSheet(uint32_t sheet) {
  if (!IsAttached(sheet)) return;
  Container->setCurrentWidget(scrolls_[sheet]);
  tabs_->Select(sheet);
}

bool TZNGUI_ConfigMenu::IsAttached(uint32_t sheet) const {
  return sheet < kSheetCount && Container->indexOf(scrolls_[sheet]) >= 0 &&
         scrolls_[sheet]->widget() == sheets_[sheet];
}

void TZNGUI_ConfigMenu::EnableApplyAndCancel() {
  btn_APPLY->setEnabled(true);
  btn_CANCEL->setEnabled(true);
}

int32_t TZNGUI_ConfigMenu::Ask(uint32_t box_flags, const std::string& text, const std::string& caption,
                               int32_t preset) {
  MESSAGE_BOX_PARAMS box;
  box.Answer = preset;
  box.Flags = box_flags;
  box.Text = text;
  box.Caption = caption;
  core_callback_(kd::CCB_MESSAGE_BOX, box);
  return box.Answer;
}

void TZNGUI_ConfigMenu::Shown() {
  if (ActiveSheet() != kd::settings::SHEET_AUDIO_DEVICES) return;
  // The refresh marks the sheet as it rebuilds its lists; what the user chose before a rescan stays chosen
  // and must still be applied, so the flag keeps the value it had.
  const bool modified = flags.modified_AUDIO_DEVICES;
  sheets_[kd::settings::SHEET_AUDIO_DEVICES]->Refresh();
  flags.modified_AUDIO_DEVICES = modified;
}

void TZNGUI_ConfigMenu::ApplyPrioritiesSettings() { sheets_[kd::settings::SHEET_PRIORITIES]->Apply(); }
void TZNGUI_ConfigMenu::ApplyGeneralSettings() { sheets_[kd::settings::SHEET_GENERAL]->Apply(); }
void TZNGUI_ConfigMenu::ApplyVSTSettings() { sheets_[kd::settings::SHEET_VST]->Apply(); }
void TZNGUI_ConfigMenu::ApplySamplesSettings() { sheets_[kd::settings::SHEET_SAMPLES]->Apply(); }
void TZNGUI_ConfigMenu::ApplySynchroSettings() { sheets_[kd::settings::SHEET_SYNCHRO]->Apply(); }
void TZNGUI_ConfigMenu::ApplyMetronomeSettings() { sheets_[kd::settings::SHEET_METRONOME]->Apply(); }
void TZNGUI_ConfigMenu::ApplyAudioDeviceSettings() { sheets_[kd::settings::SHEET_AUDIO_DEVICES]->Apply(); }
void TZNGUI_ConfigMenu::ApplyMIDISettings() { sheets_[kd::settings::SHEET_MIDI_DEVICES]->Apply(); }
void TZNGUI_ConfigMenu::ApplyWaveEngineSettings() { sheets_[kd::settings::SHEET_WAVE_ENGINES]->Apply(); }
void TZNGUI_ConfigMenu::ApplyACUSettings() { sheets_[kd::settings::SHEET_ACU]->Apply(); }
void TZNGUI_ConfigMenu::ApplyXTablesSettings() { sheets_[kd::settings::SHEET_XTABLES]->Apply(); }
void TZNGUI_ConfigMenu::ApplyMonitorSettings() { sheets_[kd::settings::SHEET_MONITOR]->Apply(); }
