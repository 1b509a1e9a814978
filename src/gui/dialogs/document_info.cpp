/*
 * Shows a document's descriptive data, module and link counts, and the audio engine's formats and
 * latencies. The constructor does nearly all the work: it lays out the groups, fills the
 * document's fields and then either calls FillEngineFigures or writes "N/A" into each engine
 * label. The figures are a snapshot and do not follow the engine while the dialog is open. Title,
 * author and date return to the document through StoreFields, whereas the comments are edited in a
 * nested dialog that works directly on the same document.
 */
#include "gui/dialogs/document_info.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <exception>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/sample_format.h"
#include "core/document.h"
#include "engines/wave_engine.h"
#include "gui/dialogs/document_comments.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/form_style.h"
#include "gui/skin/fonts.h"
#include "modules/masters/master.h"

namespace cfg = kd::config;

namespace {

QString Number(uint64_t value) { return QString::number(value); }

// "float32": the format's name in lower case.
QString FormatName(uint32_t format) {
  return QString::fromUtf8(SampleFormatToStr(static_cast<SAMPLE_FORMAT>(format)).data()).toLower();
}

// For a caption "Internal : " and the format float32, the line starts "Internal : float32 @ " and
// ends with the rate as text.
QString FormatLine(const char* caption, uint32_t format, uint32_t rate) {
  return QString::fromUtf8(caption) + FormatName(format) + QStringLiteral(" @ ") +
         QString::fromStdString(SampleRateToString(rate));
}

// Counts the entries equal to kGridUsed; a flag with any other value, even a non-zero one, is left
// out.
uint32_t CountUsed(const std::array<char, kGridChannels>& flags) {
  return static_cast<uint32_t>(std::count(flags.begin(), flags.end(), kGridUsed));
}

QString LatencyLine(const char* name, float ms, uint32_t samples) {
  return QString::fromUtf8(name) + QStringLiteral(" latency : ") +
         QString::number(static_cast<double>(ms), 'f', 2) + QStringLiteral(" ms (") + Number(samples) +
         QStringLiteral(" samples)");
}

// 512 samples at 48000 Hz give 512 / 48000 * 1000, about 10.67 ms. A rate of 0 gives 0 instead of
// a division by zero.
float Milliseconds(uint32_t samples, uint32_t rate) {
  return rate == 0 ? 0.0f : static_cast<float>(samples) / static_cast<float>(rate) * 1000.0f;
}

// The bold font set for the caption passes down to child widgets in Qt, so whatever is put into a
// group has to be given the plain font explicitly.
QGroupBox* Group(QWidget* parent, const QString& caption, QRect place) {
  auto* group = new QGroupBox(caption, parent);
  group->setGeometry(place);
  QFont bold = group->font();
  bold.setBold(true);
  group->setFont(bold);
  return group;
}

// A label in a group keeps the plain font of the form.
QLabel* Label(QWidget* parent, const QString& text, QRect place, const QFont& font) {
  QLabel* label = kd::forms::PlainLabel(text, parent);
  label->setFont(font);
  label->setGeometry(place);
  return label;
}

// The length limit applies to text set by code as well as to typing, so a longer stored text shows
// just its first `length` characters.
QLineEdit* Edit(QWidget* parent, QRect place, int length) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(place);
  edit->setMaxLength(length);
  return edit;
}

}  // namespace

// Drops folders from the left until the path fits `width` pixels in the given font.
// "/home/music/sets/a.kdl" first becomes "/.../music/sets/a.kdl", then "/.../sets/a.kdl" and at
// last "/.../a.kdl". That last form is returned even if it is still too wide, so the result is not
// guaranteed to fit.
std::string ShortenPathToWidth(const std::string& path, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  const QString full = QString::fromStdString(path);
  if (metrics.horizontalAdvance(full) <= width) return path;
  // A backslash counts as the separator just when the path has no slash at all;
  // "C:\music\sets\a.kdl" then keeps "C:" as its first part.
  const QChar separator = full.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
  QStringList parts = full.split(separator);
  // Fewer than three parts means there is no folder between the first part and the file name, as
  // in "a.kdl" or "/a.kdl", so there is nothing to drop.
  if (parts.size() < 3) return path;
  // The first part (empty for an absolute path) and the file name stay; the folders between go from the left.
  const QString first = parts.takeFirst();
  const QString ellipsis = QStringLiteral("...");
  QString shortened;
  // At least two parts are left after takeFirst, so the body runs at least once and the result is
  // not empty.
  while (parts.size() > 1) {
    parts.removeFirst();
    shortened = first + separator + ellipsis + separator + parts.join(separator);
    if (metrics.horizontalAdvance(shortened) <= width) break;
  }
  return shortened.toStdString();
}

// The engine may be null and is used just while the constructor runs. The document is kept by
// reference for StoreFields and ShowComments, so it has to outlive the dialog.
TZNGUI_DocumentInfo::TZNGUI_DocumentInfo(TZN_Document& document, const TWaveEngine* engine)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      document_(document) {
  const QFont plain = kd::skin::PixelFont(kd::skin::kSansCondensed, 11);
  setFont(plain);
  setFixedSize(kClientWidth, kClientHeight);
  setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" - Info and Latencies"));

  QGroupBox* info = Group(this, QStringLiteral("Document Meta-Data"), {4, 2, 278, 254});
  lbl_FILENAME = Label(info, {}, {16, 20, 253, 13}, plain);
  Label(info, QStringLiteral("Title"), {16, 42, 76, 13}, plain);
  ed_TITLE = Edit(info, {95, 39, 172, 21}, 200);
  Label(info, QStringLiteral("Author"), {16, 68, 76, 13}, plain);
  ed_AUTHOR = Edit(info, {95, 65, 172, 21}, 200);
  Label(info, QStringLiteral("Creation date"), {16, 94, 76, 13}, plain);
  ed_DATE = Edit(info, {95, 91, 172, 21}, 50);
  ed_DATE->setReadOnly(true);
  Label(info, QStringLiteral("Comments"), {16, 119, 76, 13}, plain);
  btn_COMMENTS = new QPushButton(QStringLiteral("Show / Edit comments"), info);
  btn_COMMENTS->setFont(plain);
  btn_COMMENTS->setGeometry(96, 117, 172, 21);
  // Without this the fields would take on the group's bold font.
  for (QWidget* field :
       {static_cast<QWidget*>(ed_TITLE), static_cast<QWidget*>(ed_AUTHOR), static_cast<QWidget*>(ed_DATE)}) {
    field->setFont(plain);
  }

  group_MODULES = Group(info, {}, {9, 154, 260, 44});
  lbl_INT = Label(group_MODULES, {}, {30, 18, 90, 18}, plain);
  lbl_VST = Label(group_MODULES, {}, {126, 18, 120, 18}, plain);
  QGroupBox* patch = Group(info, QStringLiteral("Patch"), {9, 201, 260, 45});
  lbl_INPUTS = Label(patch, {}, {14, 18, 90, 18}, plain);
  lbl_OUTPUTS = Label(patch, {}, {100, 18, 90, 18}, plain);
  lbl_LINKS = Label(patch, {}, {190, 18, 68, 18}, plain);

  QGroupBox* latencies = Group(this, QStringLiteral("Latencies"), {290, 2, 237, 188});
  lbl_CONTROL_RATE = Label(latencies, {}, {15, 20, 218, 16}, plain);
  lbl_ADC_LATENCY = Label(latencies, {}, {15, 41, 218, 16}, plain);
  lbl_IN_LATENCY = Label(latencies, {}, {15, 61, 218, 16}, plain);
  lbl_PATCH_LATENCY = Label(latencies, {}, {15, 82, 218, 16}, plain);
  lbl_OUT_LATENCY = Label(latencies, {}, {15, 103, 218, 16}, plain);
  lbl_DAC_LATENCY = Label(latencies, {}, {15, 123, 218, 16}, plain);
  lbl_TOTAL_LATENCY = Label(latencies, {}, {15, 144, 218, 16}, plain);
  btn_ENABLE_AUDIO = new QPushButton(QStringLiteral("Enable Audio"), latencies);
  btn_ENABLE_AUDIO->setFont(plain);
  btn_ENABLE_AUDIO->setGeometry(1, 165, 234, 21);
  QGroupBox* formats = Group(this, QStringLiteral("Audio Format"), {290, 191, 237, 65});
  lbl_FORMAT_INT = Label(formats, {}, {15, 22, 218, 16}, plain);
  lbl_FORMAT_OUT = Label(formats, {}, {15, 39, 218, 16}, plain);

  auto* bevel = new QFrame(this);
  bevel->setGeometry(4, 260, 523, 24);
  bevel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  btn_OK = new QPushButton(QStringLiteral("Done"), this);
  btn_OK->setGeometry(196, 262, 125, 20);
  for (QPushButton* button : {btn_COMMENTS, btn_ENABLE_AUDIO, btn_OK}) button->setAutoDefault(false);
  btn_OK->setDefault(true);
  // Each call places its second widget after its first, so the calls have to follow the chain from
  // start to end: Done, author, date, comments, title.
  setTabOrder(btn_OK, ed_AUTHOR);
  setTabOrder(ed_AUTHOR, ed_DATE);
  setTabOrder(ed_DATE, btn_COMMENTS);
  setTabOrder(btn_COMMENTS, ed_TITLE);
  // The dialog opens on "Done", first in the tab order: in a text field, Return and Escape stay there.
  btn_OK->setFocus();
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  // Nothing is started here. The dialog closes with its own result code, and acting on it is left
  // to whoever ran the dialog.
  connect(btn_ENABLE_AUDIO, &QPushButton::clicked, this, [this] { EndModal(kEnableAudio); });
  connect(btn_COMMENTS, &QPushButton::clicked, this, [this] { ShowComments(); });

  // The file, shortened to its place.
  const std::string path = document.file_path.empty() ? std::string("Untitled.kdl") : document.file_path;
  // The path is measured in the same font the label uses, or the width would be wrong. The "File :
  // " prefix is added after shortening, so kFileNameWidth has to leave room for it.
  lbl_FILENAME->setText(QStringLiteral("File : ") +
                        QString::fromStdString(ShortenPathToWidth(path, plain, kFileNameWidth)));
  ed_TITLE->setText(QString::fromStdString(document.info.title));
  ed_AUTHOR->setText(QString::fromStdString(document.info.author));
  ed_DATE->setText(QString::fromStdString(document.info.creation));

  uint64_t modules = 0;
  // The total runs over every list type, so it also counts modules of a type that has no label of
  // its own below.
  for (uint32_t kind = 0; kind < kModuleListTypes; ++kind) modules += document.modules.CountOfType(kind);
  group_MODULES->setTitle(QStringLiteral("Modules (") + Number(modules) + QStringLiteral(")"));
  lbl_INT->setText(QStringLiteral("Internal : ") + Number(document.modules.CountOfType(MODLIST_INTERNAL)));
  lbl_VST->setText(QStringLiteral("VST : ") + Number(document.modules.CountOfType(MODLIST_PLUGIN)));
  lbl_LINKS->setText(QStringLiteral("Links : ") + Number(document.links.Count()));

  // Audio can be enabled when the document has a master and no engine is running; a null engine
  // counts as not running.
  btn_ENABLE_AUDIO->setEnabled(document.master != nullptr && (!engine || !engine->IsRunning()));

  // An output rate of 0 is treated like having no engine, since the times and the control rate
  // below would mean nothing without one.
  if (engine && engine->GetOutputSampleRate(false) != 0) {
    FillEngineFigures(*engine);
  } else {
    lbl_INPUTS->setText(QStringLiteral("Inputs : N/A"));
    lbl_OUTPUTS->setText(QStringLiteral("Outputs : N/A"));
    lbl_FORMAT_INT->setText(QStringLiteral("Internal : N/A"));
    lbl_FORMAT_OUT->setText(QStringLiteral("Output : N/A"));
    lbl_CONTROL_RATE->setText(QStringLiteral("Control rate (FA/SA) : N/A"));
    lbl_ADC_LATENCY->setText(QStringLiteral("ADC latency : N/A"));
    lbl_IN_LATENCY->setText(QStringLiteral("Input latency : N/A"));
    lbl_PATCH_LATENCY->setText(QStringLiteral("Patch latency : N/A"));
    lbl_OUT_LATENCY->setText(QStringLiteral("Output latency : N/A"));
    lbl_DAC_LATENCY->setText(QStringLiteral("DAC latency : N/A"));
    lbl_TOTAL_LATENCY->setText(QStringLiteral("Total latency : N/A"));
  }

  // The comments button stays enabled for a tutorial, because the comments dialog makes its memo
  // read-only by itself.
  if (document.tutorial) {
    for (QLineEdit* edit : {ed_TITLE, ed_AUTHOR, ed_DATE}) edit->setEnabled(false);
  }
}

// Fills the labels that depend on the engine. The caller has already checked that the output rate
// is not 0.
void TZNGUI_DocumentInfo::FillEngineFigures(const TWaveEngine& engine) {
  const TZN_ConfigObject& config = kd::Config();
  const uint32_t rate = engine.GetOutputSampleRate(false);
  const uint32_t frames = engine.GetOutputBufferSize(false);

  // The engine's copy of the grid holds the channels that the patch's links use.
  const CONNECTION_GRID& grid = engine.Grid() ? *engine.Grid() : document_.grid;
  lbl_INPUTS->setText(QStringLiteral("Inputs : ") + Number(CountUsed(grid.input_flags)));
  QString outputs = QStringLiteral("Outputs : ") + Number(CountUsed(grid.output_flags));
  // In monitor mode 0 the dedicated channels are shown apart from the used ones: 8 used outputs
  // and 2 dedicated channels read "Outputs : 8+2".
  if (config.Get(cfg::MON_MonitorMode) == 0) {
    outputs += QStringLiteral("+") + Number(config.Get(cfg::MON_DedicatedChanCount));
  }
  lbl_OUTPUTS->setText(outputs);
  // The internal format comes from the document's token and the output format from the engine, so
  // the two lines may differ. Without a master there is no output format to show.
  lbl_FORMAT_INT->setText(
      FormatLine("Internal : ", document_.token.sample_format, document_.token.sample_rate));
  lbl_FORMAT_OUT->setText(document_.master
                              ? FormatLine("Output : ", engine.GetOutputSampleFormat(false), rate)
                              : QStringLiteral("Output : N/A"));

  const uint32_t adc = engine.GetAdjustedADCLatency();
  const uint32_t dac = engine.GetAdjustedDACLatency();
  const float adc_ms = Milliseconds(adc, rate);
  const float dac_ms = Milliseconds(dac, rate);
  // Input and output times are the engine's own, while the ADC, DAC and patch times are worked out
  // from their sample counts. The total in milliseconds is therefore a sum of parts and need not
  // equal the total samples divided by the rate.
  const float in_ms = engine.GetInputLatencyMs(false);
  const float out_ms = engine.GetOutputLatencyMs(false);
  const uint32_t in = engine.GetInputLatency(false);
  const uint32_t out = engine.GetOutputLatency(false);
  // What the master's delay trace found along the patch's longest path.
  const uint32_t patch = document_.master ? document_.master->PatchDelay() : 0;
  const float patch_ms = Milliseconds(patch, rate);

  const uint32_t valid_rate = ValidateUnsignedSampleRate(rate);
  // The frame-accurate rate is one step per buffer, by integer division: a validated rate of 48000
  // with 512 frames gives 93, so the label reads "93/48000 Hz". A buffer size of 0 shows 0 and
  // avoids the division.
  lbl_CONTROL_RATE->setText(QStringLiteral("Control rate (FA/SA) : ") +
                            Number(frames == 0 ? 0 : valid_rate / frames) + QStringLiteral("/") +
                            Number(valid_rate) + QStringLiteral(" Hz"));
  // A count of 0 reads as not available for ADC, input and DAC. Patch and output lines have no
  // such case and show "0.00 ms (0 samples)".
  lbl_ADC_LATENCY->setText(adc == 0 ? QStringLiteral("ADC latency: N/A") : LatencyLine("ADC", adc_ms, adc));
  lbl_IN_LATENCY->setText(in == 0 ? QStringLiteral("Input latency: N/A") : LatencyLine("Input", in_ms, in));
  lbl_PATCH_LATENCY->setText(LatencyLine("Patch", patch_ms, patch));
  lbl_OUT_LATENCY->setText(LatencyLine("Output", out_ms, out));
  lbl_DAC_LATENCY->setText(dac == 0 ? QStringLiteral("DAC latency: N/A") : LatencyLine("DAC", dac_ms, dac));
  // Parts shown as "N/A" still enter the sum with their zero samples: 0 + 256 + 64 + 256 + 0 gives
  // 576 samples, which is 12.00 ms at 48000 Hz.
  lbl_TOTAL_LATENCY->setText(
      LatencyLine("Total", adc_ms + in_ms + patch_ms + out_ms + dac_ms, adc + in + patch + out + dac));
}

// Copies the fields without looking at the dialog's result, so the caller decides whether the
// edits count. The author also becomes the default author name in the configuration, even when the
// field is empty.
void TZNGUI_DocumentInfo::StoreFields() {
  kd::Config().Set(cfg::CORE_DefaultAuthorName, ed_AUTHOR->text().toStdString());
  document_.info.title = ed_TITLE->text().toStdString();
  document_.info.author = ed_AUTHOR->text().toStdString();
  document_.info.creation = ed_DATE->text().toStdString();
}

// The date field counts too: it is read-only but can still hold the focus.
bool TZNGUI_DocumentInfo::Editing() const {
  const QWidget* focus = focusWidget();
  return focus == ed_TITLE || focus == ed_AUTHOR || focus == ed_DATE;
}

bool TZNGUI_DocumentInfo::PreviewKey(QKeyEvent& key) {
  // Return and Escape stay with the focused field.
  return Editing() &&
         (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape);
}

// The info dialog hides while the nested one runs, so the two are not on screen together.
// `comments` is destroyed at the end of the try block, after show(), and that is when text
// confirmed with "Done" reaches the document.
void TZNGUI_DocumentInfo::ShowComments() {
  try {
    TZNGUI_DocumentComments comments(document_);
    kd::forms::CenterOnPointerScreen(comments);
    hide();
    comments.ShowModal();
    show();
  } catch (const std::exception& error) {
    // If the failure came after hide(), this brings the dialog back; otherwise it would stay
    // hidden while still running. It comes before the logging so that the window returns first.
    show();
    kd::LogFailure("GUI SHOW DOCUMENT COMMENTS", error);
  }
}
