// The "ACU" sheet (resampling of samples read in real time and once in memory, the conversion of the engine
// output: clipping and dithering) and the "X-Tables" sheet (how many wavetables the conversion unit may keep
// per quality). The X-Tables tab is not shown; the sheet is seen when it was the last sheet open.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <array>

#include "base/config.h"
#include "base/core_requests.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/settings_sheet.h"
#include "gui/dialogs/settings/settings_sheets.h"
#include "gui/forms/number_fields.h"
#include "gui/skin/colours.h"

namespace kd::settings {

namespace cfg = kd::config;

namespace {

// Pairs a label with its stored quality. The position in the table below doubles as the step
// number, quality divided by 16 and rounded down: 96 is at position 6, and 150 still falls on
// position 9.
struct QualityLabel {
  const char* label;
  uint32_t quality;
};
// One step a 16 of quality, the best stored as 150.
constexpr std::array<QualityLabel, 10> RESAMPLER_QUALITY_LABELS{{{"Unknown", 0},
                                                                 {"Worst", 16},
                                                                 {"Bad", 32},
                                                                 {"Low", 48},
                                                                 {"Lo-Fi", 64},
                                                                 {"Medium", 80},
                                                                 {"Hi-Fi", 96},
                                                                 {"Good", 112},
                                                                 {"High", 128},
                                                                 {"Max", 150}}};
// Types run from 0 to 3. Fill asks the core for a name for each, and the item's position in the
// method list is the stored type.
constexpr uint32_t kResamplerTypes = 4;

// The signal path that the letters of the groups refer to: samples enter the internal rate through RI and
// OI, the output leaves through C to the device and through C' to a recording.
class SchemaPicture : public QWidget {
 public:
  explicit SchemaPicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("img_ACU_SCHEMA"));
    // The size is fixed because the painting uses absolute pixel positions; the shapes reach to x
    // 444 and y 146, so moving them further needs a larger widget.
    setFixedSize(449, 150);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgb(kd::skin::kWell));
    const QColor ink = QColor::fromRgb(kd::skin::kInk), dim = QColor::fromRgb(kd::skin::kDim);
    p.setPen(QPen(dim, 2));
    // Both helpers leave their own pen and brush on the painter, so code that draws lines after
    // them has to set the pen again.
    auto circle = [&](QPoint centre, const QString& letter) {
      p.setBrush(QColor::fromRgb(kd::skin::kPlateTop));
      p.setPen(QPen(ink, 1.5));
      p.drawEllipse(centre, 14, 14);
      p.drawText(QRect(centre.x() - 14, centre.y() - 14, 28, 28), Qt::AlignCenter, letter);
    };
    auto box = [&](QRect r, const QString& text) {
      p.setBrush(QColor::fromRgb(kd::skin::kPlateBottom));
      p.setPen(QPen(dim, 1));
      p.drawRoundedRect(r, 4, 4);
      p.setPen(ink);
      p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text);
    };
    // The main line: input, internal rate, C, output.
    p.setPen(QPen(dim, 2));
    // The lines come first so that the shapes cover them: the main line runs from x 70 to 380 and
    // vanishes behind the middle box (150 to 280) and the circle at 310.
    p.drawLine(70, 45, 380, 45);
    p.drawLine(180, 75, 180, 110);
    p.drawLine(250, 75, 250, 110);
    p.drawLine(330, 45, 330, 20);
    box(QRect(6, 30, 64, 30), QStringLiteral("Audio input"));
    box(QRect(150, 20, 130, 50), QStringLiteral("Internal sampling rate"));
    circle({310, 45}, QStringLiteral("C"));
    box(QRect(380, 30, 64, 30), QStringLiteral("Audio output"));
    circle({180, 95}, QStringLiteral("RI"));
    circle({250, 95}, QStringLiteral("OI"));
    box(QRect(140, 118, 80, 28), QStringLiteral("Streamed samples"));
    box(QRect(226, 118, 80, 28), QStringLiteral("Memory samples"));
    circle({345, 20}, QStringLiteral("C'"));
    box(QRect(362, 78, 82, 40), QStringLiteral("Sample / disk recording"));
    // This line can be drawn last because it only touches its shapes: it starts at the rim of the
    // C' circle, about 14 pixels from its centre, and ends at y 78, the top edge of the recording
    // box.
    p.setPen(QPen(dim, 2));
    p.drawLine(355, 30, 395, 78);
  }
};

// Uses no rows, because a quality list depends on the chosen method and the stored quality is not
// an item index. Fill and Apply therefore move each value by hand, and the base's Apply is left
// with just the flag to clear.
class ACUSheet : public SettingsSheet {
 public:
  explicit ACUSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_ACU) {
    Page()->addWidget(new SchemaPicture(this), 0, Qt::AlignHCenter);

    QGroupBox* conversion =
        Group(QStringLiteral("Resampling Methods (RI/OI)"), "group_ACU_SAMPLES_CONVERSION");
    auto* grid = new QGridLayout(conversion);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setVerticalSpacing(3);
    grid->addWidget(
        Note(QStringLiteral("RI: the real-time method serves samples streamed from disk, and samples kept "
                            "in memory in the real-time and mixed resampling modes.")),
        0, 0, 1, 3);
    grid->addWidget(
        Note(QStringLiteral("OI: the one-time method serves samples resampled once in memory when they "
                            "are loaded, so the best quality can be used.")),
        1, 0, 1, 3);
    // The four lists start empty: the method names come from the core in Fill, and the qualities
    // are rebuilt on each change of method. The explicit widths below keep the grid steady
    // meanwhile.
    realtime_ = Combo("combo_ACU_IRESAMPLE_REALTIME", {});
    realtime_q_ = Combo("combo_ACU_IRESAMPLE_REALTIME_Q", {});
    memory_ = Combo("combo_ACU_IRESAMPLE_MEMORY", {});
    memory_q_ = Combo("combo_ACU_IRESAMPLE_MEMORY_Q", {});
    realtime_->setMinimumWidth(235);
    memory_->setMinimumWidth(235);
    realtime_q_->setFixedWidth(78);
    memory_q_->setFixedWidth(78);
    grid->addWidget(Label(QStringLiteral("Real-time input (RI)")), 2, 0);
    grid->addWidget(realtime_, 2, 1);
    grid->addWidget(realtime_q_, 2, 2);
    grid->addWidget(Label(QStringLiteral("One-time input (OI)")), 3, 0);
    grid->addWidget(memory_, 3, 1);
    grid->addWidget(memory_q_, 3, 2);
    // `activated` reports the user's choice only, so Fill has to call MethodChange itself after
    // selecting a method. Choosing a method resets its quality to the best one on offer.
    connect(realtime_, &QComboBox::activated, this, [this] { MethodChange(*realtime_, *realtime_q_); });
    connect(memory_, &QComboBox::activated, this, [this] { MethodChange(*memory_, *memory_q_); });
    // The method lists are left out here because MethodChange already marks the sheet.
    MarkOnChange({realtime_q_, memory_q_});
    Page()->addWidget(conversion);

    QGroupBox* output = Group(QStringLiteral("Audio Format Conversion (C)"), "group_ACU_AUDIO_OUT");
    auto* output_grid = new QGridLayout(output);
    output_grid->setContentsMargins(8, 4, 8, 6);
    clip_ = new QCheckBox(QStringLiteral("Clip output"), this);
    clip_->setObjectName(QStringLiteral("cb_ACU_CLIP_OUTPUT"));
    clip_->setToolTip(QStringLiteral("Cliping sounds better than folding but data is lost forever"));
    dither_ = new QCheckBox(QStringLiteral("Dither output"), this);
    dither_->setObjectName(QStringLiteral("cb_ACU_DITHER_OUTPUT"));
    // With a single kind of dither there is no key for this list: Fill selects item 0 and Apply
    // does not read it.
    dither_type_ = Combo("combo_ACU_DITHER_TYPE", {QStringLiteral("High-pass triangular PDF dither")});
    // `toggled` also fires when code sets a box, so each handler can set off the other one.
    connect(clip_, &QCheckBox::toggled, this, [this] { cb_ACU_CLIP_OUTPUTClick(); });
    connect(dither_, &QCheckBox::toggled, this, [this] { cb_ACU_DITHER_OUTPUTClick(); });
    output_grid->addWidget(clip_, 0, 0);
    output_grid->addWidget(dither_, 1, 0);
    output_grid->addWidget(dither_type_, 1, 1, Qt::AlignLeft);
    output_grid->setColumnStretch(1, 1);
    Page()->addWidget(output);
    Page()->addStretch();
  }

  void Fill() override {
    // Items are appended, so a second call would list every method twice; the sheet is meant to be
    // filled once.
    for (QComboBox* method : {realtime_, memory_}) {
      for (uint32_t type = 0; type < kResamplerTypes; ++type)
        method->addItem(QString::fromStdString(Dialog().CoreCallback()(kd::CCB_GET_RESAMPLER_NAME, type)));
    }
    // Clip goes before dither because the handlers already run here. If clip is stored off and
    // dither on, ticking dither ticks clip and both end up on; in the reverse order, unticking
    // clip would drop the stored dither.
    clip_->setChecked(kd::Config().Get(cfg::ACU_ClipAudioOutput));
    dither_->setChecked(kd::Config().Get(cfg::ACU_DitherAudioOutput));
    dither_type_->setEnabled(dither_->isChecked());
    // The first added item selected itself, so the stored method has to be selected explicitly,
    // even when that means selecting none.
    SelectMethod(*realtime_, kd::Config().Get(cfg::ACU_iRealtimeResamplingMethod));
    SelectMethod(*memory_, kd::Config().Get(cfg::ACU_iOnetimeResamplingMethod));
    dither_type_->setCurrentIndex(0);
    // The quality lists must be built before a quality is selected below. MethodChange clears the
    // list and picks its best entry, so calling it later would overwrite the stored choice.
    MethodChange(*realtime_, *realtime_q_);
    MethodChange(*memory_, *memory_q_);
    realtime_q_->setCurrentIndex(
        QualityToIndex(kd::Config().Get(cfg::ACU_iRealtimeResamplingQuality), *realtime_q_));
    memory_q_->setCurrentIndex(
        QualityToIndex(kd::Config().Get(cfg::ACU_iOnetimeResamplingQuality), *memory_q_));
  }

  void Apply() override {
    kd::Config().Set(cfg::ACU_ClipAudioOutput, clip_->isChecked());
    kd::Config().Set(cfg::ACU_DitherAudioOutput, dither_->isChecked());
    // A stored method beyond the list stays as it is while none is chosen.
    if (realtime_->currentIndex() >= 0)
      kd::Config().Set(cfg::ACU_iRealtimeResamplingMethod, static_cast<uint32_t>(realtime_->currentIndex()));
    if (memory_->currentIndex() >= 0)
      kd::Config().Set(cfg::ACU_iOnetimeResamplingMethod, static_cast<uint32_t>(memory_->currentIndex()));
    kd::Config().Set(cfg::ACU_iRealtimeResamplingQuality,
                     IndexToQuality(realtime_q_->currentIndex(), *realtime_q_));
    kd::Config().Set(cfg::ACU_iOnetimeResamplingQuality,
                     IndexToQuality(memory_q_->currentIndex(), *memory_q_));
    // Comes last and must not be dropped: it clears the modified flag, which would otherwise stay
    // set after the values are stored.
    SettingsSheet::Apply();
  }

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_ACU; }

 private:
  static void SelectMethod(QComboBox& method, uint32_t type) {
    // Type 3 selects the last method and 4 selects none; Apply then leaves the stored 4 alone.
    method.setCurrentIndex(type < kResamplerTypes ? static_cast<int>(type) : -1);
  }

  // Rebuilds the quality list to suit the method. It runs on the user's choice and twice from
  // Fill, and since it ends in Mark, filling marks the sheet too.
  void MethodChange(QComboBox& method, QComboBox& quality) {
    const auto type = static_cast<uint32_t>(method.currentIndex());  // -1 asks for no known type
    UpdateResamplerQualities(quality, Dialog().CoreCallback()(kd::CCB_GET_RESAMPLER_RANGE, type));
    Mark();
  }

  // The labels of the steps from the range's minimum to its maximum (each a sixteenth), the best selected.
  static void UpdateResamplerQualities(QComboBox& quality, uint32_t range) {
    // The core packs the range into one number, the minimum in the upper 16 bits and the maximum
    // in the lower 16. For 0x00400096 that is 64 to 150, so the steps run from 4 to 9 and the list
    // shows six labels, "Lo-Fi" to "Max".
    const uint32_t first = (range >> 16) >> 4, last = (range & 0xFFFF) >> 4;
    quality.clear();
    // The second test keeps a maximum of 160 or more from reading past the table. A range of 0
    // gives the single entry "Unknown", and a minimum step above the maximum step gives an empty
    // list.
    for (uint32_t step = first; step <= last && step < RESAMPLER_QUALITY_LABELS.size(); ++step)
      quality.addItem(QString::fromUtf8(RESAMPLER_QUALITY_LABELS[step].label));
    // For an empty list this is -1, which means no selection.
    quality.setCurrentIndex(quality.count() - 1);
  }

  // Goes by label, since the list may start at a later step than the table. In a list from "Lo-Fi"
  // to "Max", 96 is "Hi-Fi" and gives index 2. The value must match exactly: 100 has no label and
  // gives -1, as does a label that the current method does not offer.
  static int QualityToIndex(uint32_t value, const QComboBox& quality) {
    for (const QualityLabel& label : RESAMPLER_QUALITY_LABELS)
      if (label.quality == value)
        return quality.findText(QString::fromUtf8(label.label), Qt::MatchFixedString);
    return -1;
  }

  // The reverse of QualityToIndex, again through the label: index 2 of that same list reads
  // "Hi-Fi" and gives 96.
  static uint32_t IndexToQuality(int index, const QComboBox& quality) {
    const QString text = ItemText(quality, index);
    for (const QualityLabel& label : RESAMPLER_QUALITY_LABELS)
      if (text == QString::fromUtf8(label.label)) return label.quality;
    // Reached when nothing is selected: the text is then empty and matches no label, and 0 is the
    // quality listed as "Unknown".
    return 0;
  }

  // Dither needs clipping: ticking dither ticks clip, unticking either unticks the other.
  void cb_ACU_CLIP_OUTPUTClick() {
    Mark();
    if (!clip_->isChecked()) {
      // If dither was on, this runs the dither handler, which unticks clip. Clip is already off,
      // so no further signal follows and the exchange ends there.
      dither_->setChecked(false);
      dither_type_->setEnabled(false);
    }
  }
  void cb_ACU_DITHER_OUTPUTClick() {
    Mark();
    // Ticking dither while clip is off runs the clip handler, which only marks the sheet because
    // clip is now on. Unticking dither runs it as well, and it finds dither already off.
    clip_->setChecked(dither_->isChecked());
    dither_type_->setEnabled(dither_->isChecked());
  }

  // Each method list works with the quality list declared after it, and the two are passed to
  // MethodChange as a pair. The widgets belong to Qt's parent tree, so nothing is deleted here.
  QComboBox* realtime_;
  QComboBox* realtime_q_;
  QComboBox* memory_;
  QComboBox* memory_q_;
  QCheckBox* clip_;
  QCheckBox* dither_;
  QComboBox* dither_type_;
};

// Made of rows throughout, so the base's Fill and Apply do all the work and only the flag is
// supplied here.
class XTablesSheet : public SettingsSheet {
 public:
  explicit XTablesSheet(TZNGUI_ConfigMenu& dialog) : SettingsSheet(dialog, SHEET_XTABLES) {
    QGroupBox* tables = Group(QStringLiteral("Wave Tables"), "group_XT_WAVETABLES");
    auto* box = new QVBoxLayout(tables);
    box->setContentsMargins(8, 4, 8, 6);
    auto* explain = new QPlainTextEdit(this);
    explain->setObjectName(QStringLiteral("memo_XT_FVEC_EXPLAIN"));
    explain->setReadOnly(true);
    explain->setFixedHeight(60);
    box->addWidget(explain);
    // Created without a parent because the group already has a layout; addLayout below hands it
    // over to that one.
    auto* rows = new QFormLayout;
    rows->setVerticalSpacing(3);
    // The limits fall as the tables grow. At their maxima the four fields allow about 800, 1600,
    // 3250 and 5240 kB, for example 50 tables of 65 kB in the third.
    rows->addRow(Label(QStringLiteral("Maximum number of standard quality WaveTables (4kB)")),
                 IntRow("ed_XT_MAX_STD_FVECS", 0, 200, cfg::ACU_MaxStdWaveTables));
    rows->addRow(Label(QStringLiteral("Maximum number of high quality WaveTables (16kB)")),
                 IntRow("ed_XT_MAX_HIGH_FVECS", 0, 100, cfg::ACU_MaxHighWaveTables));
    rows->addRow(Label(QStringLiteral("Maximum number of deluxe quality WaveTables (65kB)")),
                 IntRow("ed_XT_MAX_DLX_FVECS", 0, 50, cfg::ACU_MaxDeluxeWaveTables));
    rows->addRow(Label(QStringLiteral("Maximum number of best quality WaveTables (262kB)")),
                 IntRow("ed_XT_MAX_BEST_FVECS", 0, 20, cfg::ACU_MaxBestWaveTables));
    box->addLayout(rows);
    box->addWidget(
        CheckRow("cb_XT_FVEC_MINIMIZE_AMOUNT",
                 QStringLiteral("Try to minimize WaveTable count by forcing table sharing (if possible)"),
                 cfg::ACU_MinimizeTableCount));
    box->addWidget(
        CheckRow("cb_XT_FVEC_MINIMIZE_CTRLVECS",
                 QStringLiteral("Minimize control WaveTables sizes (gain variations, LFOs etc...)"),
                 cfg::ACU_MinimizeCtrlTables));
    Page()->addWidget(tables);
    QGroupBox* user = Group(QStringLiteral("User Tables"), "group_XT_USER");
    user->setMinimumHeight(60);
    Page()->addWidget(user);
    Page()->addStretch();
  }

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_XTABLES; }
};

}  // namespace

// The sheet classes are local to this file, so these two functions are the way in for the sheet
// table. The caller receives ownership.
std::unique_ptr<SettingsSheet> MakeACUSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<ACUSheet>(dialog);
}
std::unique_ptr<SettingsSheet> MakeXTablesSheet(TZNGUI_ConfigMenu& dialog) {
  return std::make_unique<XTablesSheet>(dialog);
}

}  // namespace kd::settings
