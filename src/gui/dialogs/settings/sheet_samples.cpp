// The "Samples" sheet: how samples are loaded, the sample memory blocks and their locking, and the disk
// thread's priorities, chunk sizes and streams. Its tab is not shown; it is seen when it was the last sheet
// open.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>
#include <bit>

#include "base/config.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/forms/number_fields.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// Ties most settings to their controls by rows: a pair of functions given to AddRow(), one that
// loads the control from the configuration and one that stores it. The constructor registers these
// rows while it builds the page, and the base class's Fill() runs the loading half. This sheet's
// own Fill() then brings the dependent parts up to date, namely the caption that quotes the block
// size and the enabled state of the lock options. Memory and chunk sizes are powers of two, which
// the lists hold by exponent and the configuration holds as plain numbers.
constexpr int kPageSizeItems = 10;   // 1 to 512 MBytes
// PowerItem() limits its result by this count and ChunkSizes() makes as many texts, so the two
// agree on the last item.
constexpr int kChunkSizeItems = 16;  // 1024 Bytes to 32 MBytes
constexpr uint32_t kWin9xPlatform = 1;

// The item of a size listed as unit times a power of two: the base-2 logarithm of size / unit, so that a
// size between two items shows the smaller one and sizes beyond the list show its ends.
int PowerItem(uint32_t size, uint32_t unit, int items) {
  // Without this case the quotient would be 0, whose bit width is 0, and the result would be -1,
  // no selection. In whole megabytes, 3 has bit width 2 and gives item 1, "2 MBytes"; 1024 gives
  // 10, which is limited to 9, "512 MBytes".
  if (size < unit) return 0;
  return std::min(static_cast<int>(std::bit_width(size / unit)) - 1, items - 1);
}

// Item i must describe 1024 << i bytes, because ChunkRow() computes the stored size from the index
// and not from the text. The unit changes at 128 KB and at 1 MB: item 6 reads "65536 Bytes", item
// 7 "128 KBytes", item 10 "1 MBytes" and item 15 "32 MBytes".
QStringList ChunkSizes() {
  QStringList sizes;
  for (int i = 0; i < kChunkSizeItems; ++i) {
    const uint32_t bytes = 1024u << i;
    if (bytes < 131072) {
      sizes << QStringLiteral("%1 Bytes").arg(bytes);
    } else if (bytes < 1048576) {
      sizes << QStringLiteral("%1 KBytes").arg(bytes / 1024);
    } else {
      sizes << QStringLiteral("%1 MBytes").arg(bytes / 1048576);
    }
  }
  return sizes;
}

class SamplesSheet : public SettingsSheet {
 public:
  // The row functions run after this constructor has returned, so they capture local pointers by
  // value; a capture by reference would dangle.
  explicit SamplesSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_SAMPLES) {
    QGroupBox* samples = Group(QStringLiteral("Samples"));
    auto* samples_box = new QVBoxLayout(samples);
    samples_box->setContentsMargins(8, 4, 8, 6);
    samples_box->setSpacing(3);
    samples_box->addWidget(
        Label(QStringLiteral("Select sample loading method (see ACU for advanced settings)")));
    loading_ = new QButtonGroup(this);
    const std::array<std::pair<const char*, const char*>, 4> methods{{
        {"rb_SAMPLES_ASK_LOAD", "Ask for every sample loaded, but only when needed (recommended) "},
        {"rb_SAMPLES_MEMORY_LOAD",
         "One-time: convert and resample once in memory (uses more memory + OI rs)"},
        {"rb_SAMPLES_MIXED_LOAD",
         "Mixed: convert in memory, resample in real-time (mixed mode + RI resampler)"},
        {"rb_SAMPLES_REALTIME_LOAD",
         "Real-time: convert and resample in real-time (uses more CPU + RI resampler)"},
    }};
    for (size_t i = 0; i < methods.size(); ++i) {
      QRadioButton* radio = Radio(methods[i].first, QString::fromUtf8(methods[i].second));
      // The button's id is its place in the array and also the stored loading method, so the order
      // of the array must not change.
      loading_->addButton(radio, static_cast<int>(i));
      MarkOnChange(radio);
      samples_box->addWidget(radio);
    }
    AddRow({[this] {
              const uint32_t method = kd::Config().Get(cfg::SAM_SampleLoadingMethod);
              // An exclusive group does not let its checked button be unchecked, so exclusivity is
              // lifted while all are cleared. Otherwise the earlier choice would stay visible when
              // the stored method has no button.
              loading_->setExclusive(false);
              for (QAbstractButton* radio : loading_->buttons()) radio->setChecked(false);
              loading_->setExclusive(true);
              // button() returns null for an id that is not in the group. Then nothing is checked,
              // checkedId() is -1, and the storing half below leaves the stored method alone.
              if (QAbstractButton* radio = loading_->button(static_cast<int>(method)))
                radio->setChecked(true);
            },
            [this] {
              if (loading_->checkedId() >= 0)
                kd::Config().Set(cfg::SAM_SampleLoadingMethod, static_cast<uint32_t>(loading_->checkedId()));
            }});

    QStringList pages;
    for (int i = 0; i < kPageSizeItems; ++i) pages << QStringLiteral("%1 MBytes").arg(1 << i);
    combo_SAMPLES_MEM_BSIZE = Combo("combo_SAMPLES_MEM_BSIZE", pages);
    // A user's choice of block size does more than mark the sheet: it also changes the text of the
    // lock option and requests a reload through the dialog's flags.
    connect(combo_SAMPLES_MEM_BSIZE, &QComboBox::activated, this, [this] {
      UpdateLockCaption();
      Mark();
      Dialog().flags.reload_required = true;
    });
    AddRow({[this] {
              combo_SAMPLES_MEM_BSIZE->setCurrentIndex(
                  PowerItem(kd::Config().Get(cfg::SAM_SamplePageSize), 1, kPageSizeItems));
            },
            [this] {
              // The index is the exponent, so item 5 is stored as 32. The lower limit of 0
              // prevents a shift by -1 when nothing is selected. A stored size between two items,
              // such as 3, is written back as the smaller one, 2.
              kd::Config().Set(cfg::SAM_SamplePageSize,
                               1u << std::max(combo_SAMPLES_MEM_BSIZE->currentIndex(), 0));
            }});
    auto* memory_rows = new QFormLayout;
    memory_rows->setVerticalSpacing(3);
    memory_rows->addRow(Label(QStringLiteral("Sample memory block size (for small samples)")),
                        combo_SAMPLES_MEM_BSIZE);
    memory_rows->addRow(Label(QStringLiteral("Number of memory blocks to pre-allocate for each document")),
                        IntRow("ed_SAMPLES_NUM_MEM_BLOCKS", 0, 1024, cfg::SAM_InitialPageCount, true));
    samples_box->addLayout(memory_rows);
    // Created without a caption, as the text depends on the chosen block size; UpdateLockCaption()
    // sets it.
    cb_SAMPLES_LARGE_FILES_NOLOCK =
        CheckRow("cb_SAMPLES_LARGE_FILES_NOLOCK", QString(), cfg::SAM_LargeFilesNotLocked, true);
    cb_SAMPLES_FORCE_LOCK = CheckRow(
        "cb_SAMPLES_FORCE_LOCK",
        QStringLiteral("Refuse to load samples if memory can not be locked (ensure no swap will occur)"),
        cfg::SAM_ForceMemoryLock, true);
    // toggled fires for changes from code too, but only if the state really changes, which is why
    // Fill() calls the handler once more.
    connect(cb_SAMPLES_FORCE_LOCK, &QCheckBox::toggled, this, [this] { cb_SAMPLES_FORCE_LOCKClick(); });
    samples_box->addWidget(cb_SAMPLES_LARGE_FILES_NOLOCK);
    samples_box->addWidget(cb_SAMPLES_FORCE_LOCK);
    Page()->addWidget(samples);

    QGroupBox* disk = Group(QStringLiteral("Disk I/O"));
    auto* disk_grid = new QGridLayout(disk);
    disk_grid->setContentsMargins(8, 4, 8, 6);
    disk_grid->setVerticalSpacing(3);
    disk_grid->addWidget(WarningIcon(), 0, 0);
    disk_grid->addWidget(
        Label(QStringLiteral("Select which kind of disk activity should receive higher priority")), 0, 1);
    QRadioButton* read =
        Radio("rb_SAMPLES_DIO_READ",
              QStringLiteral("Disk reads (input) - select if you want to load samples or stream from disk"));
    QRadioButton* write =
        Radio("rb_SAMPLES_DIO_WRITE",
              QStringLiteral("Disk writes (output) - select if you want to record multiple tracks to disk"));
    // The group makes the two buttons exclusive, so testing one of them is enough when the setting
    // is stored.
    auto* priority = new QButtonGroup(this);
    priority->addButton(read);
    priority->addButton(write);
    MarkOnChange({read, write});
    AddRow({[read, write] { (kd::Config().Get(cfg::DIO_WriteHasPriority) ? write : read)->setChecked(true); },
            [read] { kd::Config().Set(cfg::DIO_WriteHasPriority, !read->isChecked()); }});
    disk_grid->addWidget(read, 1, 1);
    disk_grid->addWidget(write, 2, 1);
    disk_grid->addWidget(WarningIcon(), 2, 0);
    disk_grid->setColumnStretch(1, 1);
    Page()->addWidget(disk);

    QGroupBox* streaming = Group(QStringLiteral("Disk Streaming"));
    QFormLayout* streaming_rows = Rows(streaming);
    streaming_rows->addRow(Label(QStringLiteral("Disk read chunk size (in Bytes)")),
                           ChunkRow("combo_SAMPLES_DIO_READ_CHUNKSIZE", cfg::DIO_ReadChunkSize));
    streaming_rows->addRow(Label(QStringLiteral("Disk write chunk size (in Bytes)")),
                           ChunkRow("combo_SAMPLES_DIO_WRITE_CHUNKSIZE", cfg::DIO_WriteChunkSize));
    kd::forms::IntField* heads =
        IntRow("ed_SAMPLES_DSTREAMING_MAX_SHEADS", 0, 24, cfg::DIO_MaxReadStreamHeads);
    heads->setToolTip(
        QStringLiteral("This is only a hint as maximum disk rate can be less than what is requested in "
                       "practice, selecting zero will disable all disk streaming"));
    streaming_rows->addRow(Label(QStringLiteral("Maximum number of simultaneous disk read streams (0 - 24)")),
                           heads);
    Page()->addWidget(streaming);
    Page()->addStretch();
  }

  void Fill() override {
    SettingsSheet::Fill();
    // Has to follow the base class's Fill(), because the caption quotes the text of the item that
    // was just selected.
    UpdateLockCaption();
    if (kd::Config().RunTime().platform_id == kWin9xPlatform) {
      for (QCheckBox* box : {cb_SAMPLES_FORCE_LOCK, cb_SAMPLES_LARGE_FILES_NOLOCK}) {
        box->setChecked(false);
        box->setEnabled(false);
      }
      // Returning here leaves both boxes unchecked and disabled, whatever the configuration held.
      return;
    }
    cb_SAMPLES_FORCE_LOCKClick();
  }

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_SAMPLES; }

 private:
  // Makes a size list with its row for either the read or the write setting. A stored 100000 gives
  // 100000 / 1024 = 97, bit width 7, hence item 6; storing it again writes 65536. The largest
  // item, 1024 << 15, fits well into 32 bits.
  QComboBox* ChunkRow(const char* name, cfg::Key<cfg::Kind::UInt> key) {
    QComboBox* combo = Combo(name, ChunkSizes());
    MarkOnChange(combo);
    AddRow({[combo, key] { combo->setCurrentIndex(PowerItem(kd::Config().Get(key), 1024, kChunkSizeItems)); },
            [combo, key] { kd::Config().Set(key, 1024u << std::max(combo->currentIndex(), 0)); }});
    return combo;
  }

  void UpdateLockCaption() {
    cb_SAMPLES_LARGE_FILES_NOLOCK->setText(QStringLiteral("Do not try to lock samples larger than ") +
                                           combo_SAMPLES_MEM_BSIZE->currentText() +
                                           QStringLiteral(" (large samples)"));
  }

  // The option about large samples refines the forced lock and can be changed only while that is
  // on. Disabling it does not uncheck it, so its value comes back into reach when the lock is
  // forced again.
  void cb_SAMPLES_FORCE_LOCKClick() {
    cb_SAMPLES_LARGE_FILES_NOLOCK->setEnabled(cb_SAMPLES_FORCE_LOCK->isChecked());
  }

  // Only the controls that methods need after construction are kept as members; the others are
  // reached through their rows.
  QButtonGroup* loading_;
  QComboBox* combo_SAMPLES_MEM_BSIZE;
  QCheckBox* cb_SAMPLES_LARGE_FILES_NOLOCK;
  QCheckBox* cb_SAMPLES_FORCE_LOCK;
};

}  // namespace

// Gives the caller ownership of a new sheet whose rows are registered but whose controls are not
// yet loaded.
std::unique_ptr<SettingsSheet> MakeSamplesSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<SamplesSheet>(dialog);
}

}  // namespace kd::settings
