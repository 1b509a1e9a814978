/*
 * Puts the sample manager's questions to the user and hands back plain answers.
 * InstallSampleDialogs wraps each dialog in a callback: the two question forms are built anew for
 * each call and return their modal result as a number, while the file choosers return a path, or
 * an empty string when nothing was chosen. The open-audio dialog is kept between calls, so Run has
 * to bring it up to date each time. Its `readable_` flag, set by ShowFileInfo, governs both the
 * "Open" button and accept().
 */
#include "gui/dialogs/samples/sample_dialogs.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QTimer>

#include "audio/samples/sample_manager.h"
#include "gui/forms/form.h"
#include "gui/forms/form_style.h"

namespace {

// The size is in pixels, not points, so the text does not grow with the screen's DPI beyond the
// fixed pixel sizes of the dialogs that use it.
QFont DialogFont() {
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);
  return font;
}

QFrame* Line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// CustomizeWindowHint turns off the default title bar buttons, and only the title is asked for
// again.
constexpr Qt::WindowFlags kToolWindow = Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint;

}  // namespace

// Sizes are capped at the 32-bit limit instead of wrapping: 5000000000 bytes is formatted as
// 4294967295, where a cut to 32 bits would leave 705032704.
QString ModeSizeText(uint64_t bytes) {
  return QString::fromStdString(SampleSizeText(std::min<uint64_t>(bytes, 0xFFFFFFFFu)));
}

QStringList SampleFileFilters(bool allFiles) {
  // Qt matches these patterns without regard to case: "*.wav" finds "TAKE.WAV" too.
  QStringList filters = {
      QStringLiteral("All Supported Files (*.wav *.wave *.aiff *.aifc *.aif *.au *.snd *.ogg *.raw *.sdif)"),
      QStringLiteral("Microsoft RIFF Wave (*.wav *.wave)"),
      QStringLiteral("Audio Interchange File Format (*.aif *.aiff *.aifc)"),
      QStringLiteral("NeXT / Sun Audio File (*.au *.snd)"),
      QStringLiteral("Ogg Vorbis Audio (*.ogg)"),
      QStringLiteral("Ircam / CNMAT S-DIF (*.sdif)"),
      QStringLiteral("Header-less Raw Data (*.raw)")};
  // This entry goes last because Run takes the first one of the list as its preselected filter;
  // the "All Supported Files" entry must stay in front.
  if (allFiles) filters << QStringLiteral("All Files (*)");
  return filters;
}

TZNGUI_SampleManagerFindDialog::TZNGUI_SampleManagerFindDialog(const std::string& path)
    : Form(nullptr, kToolWindow) {
  setWindowTitle(QStringLiteral("Missing File"));
  setFont(DialogFont());
  lbl_TITLE = kd::forms::PlainLabel(QStringLiteral("The following sample file could not be found :"), this);
  QFont bold = lbl_TITLE->font();
  bold.setBold(true);
  bold.setPixelSize(13);
  lbl_TITLE->setFont(bold);
  memo = new QPlainTextEdit(this);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setFixedSize(466, 44);  // three lines of a long path
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A path may hold no spaces at all, so it has to be breakable at any character to fit the width.
  memo->setWordWrapMode(QTextOption::WrapAnywhere);
  QPalette face = memo->palette();
  // The text area is painted in the window's own colour, so the read-only path looks like a label
  // and not like an input field.
  face.setColor(QPalette::Base, palette().color(QPalette::Window));
  memo->setPalette(face);
  memo->setPlainText(QString::fromStdString(path));
  bvl_DELIMIT = Line(this);
  btn_AUTO_FIND = new QPushButton(QStringLiteral("Auto find"), this);
  btn_MANUAL_FIND = new QPushButton(QStringLiteral("Manual find"), this);
  btn_SKIP_FILE = new QPushButton(QStringLiteral("Skip this file"), this);
  btn_SKIP_ALL = new QPushButton(QStringLiteral("Skip all"), this);
  btn_AUTO_FIND->setEnabled(false);  // no search stands behind it

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(15, 10, 15, 10);
  layout->addWidget(lbl_TITLE);
  layout->addWidget(memo);
  layout->addWidget(bvl_DELIMIT);
  auto* buttons = new QHBoxLayout;
  // The order of this table is the order of the buttons from left to right, and each button ends
  // the form with the code beside it.
  const std::pair<QPushButton*, int> answers[] = {{btn_AUTO_FIND, SDR_AUTO_FIND},
                                                  {btn_MANUAL_FIND, SDR_MANUAL_FIND},
                                                  {btn_SKIP_FILE, SDR_SKIP_FILE},
                                                  {btn_SKIP_ALL, SDR_SKIP_ALL}};
  for (const auto& [button, answer] : answers) {
    button->setMinimumSize(75, 20);
    buttons->addWidget(button);
    // `answer` is a structured binding, which C++17 does not let a lambda capture by name alone;
    // the initialiser makes a copy that also outlives the loop.
    connect(button, &QPushButton::clicked, this, [this, answer = answer] { EndModal(answer); });
  }
  layout->addLayout(buttons);
  setFixedSize(496, 124);
}

TZNGUI_SampleManagerModeSelDialog::TZNGUI_SampleManagerModeSelDialog(uint64_t memorySize, uint64_t mixedSize,
                                                                     uint64_t realtimeSize)
    : Form(nullptr, kToolWindow) {
  setWindowTitle(QStringLiteral("Select Loading Mode..."));
  setFont(DialogFont());
  rb_MEM_MODE = new QRadioButton(
      QStringLiteral("Memory resampling mode - size in RAM : ") + ModeSizeText(memorySize), this);
  rb_MIX_MODE = new QRadioButton(
      QStringLiteral("Mixed resampling mode - size in RAM : ") + ModeSizeText(mixedSize), this);
  rb_RT_MODE = new QRadioButton(
      QStringLiteral("Real-time resampling mode - size in RAM : ") + ModeSizeText(realtimeSize), this);
  // One mode is checked from the start, so Load has an answer right away. The other two show their
  // sizes but are disabled, so as the form is built here the answer is SDR_MEMORY_MODE.
  rb_MEM_MODE->setChecked(true);
  rb_MIX_MODE->setEnabled(false);
  rb_RT_MODE->setEnabled(false);
  Bevel1 = Line(this);
  btn_LOAD = new QPushButton(QStringLiteral("Load"), this);
  btn_LOAD->setFixedSize(195, 20);
  btn_LOAD->setDefault(true);
  connect(btn_LOAD, &QPushButton::clicked, this, [this] { btn_LOADClick(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(15, 10, 15, 10);
  for (QRadioButton* button : {rb_MEM_MODE, rb_MIX_MODE, rb_RT_MODE}) layout->addWidget(button);
  layout->addWidget(Bevel1);
  layout->addWidget(btn_LOAD, 0, Qt::AlignHCenter);
  setFixedSize(398, 108);
}

// Both the Load button and the Return key come here. Since Escape and the close request are
// ignored, this is how the form ends. With no mode checked none of the tests holds and the form
// stays open.
void TZNGUI_SampleManagerModeSelDialog::btn_LOADClick() {
  if (rb_MEM_MODE->isChecked()) return EndModal(SDR_MEMORY_MODE);
  if (rb_MIX_MODE->isChecked()) return EndModal(SDR_MIXED_MODE);
  if (rb_RT_MODE->isChecked()) return EndModal(SDR_REALTIME_MODE);
}

TZNGUI_OpenAudioDlg::TZNGUI_OpenAudioDlg() {
  setWindowTitle(QStringLiteral("Open audio file..."));
  // This must come before layout() and findChild() are used below: a native dialog has no Qt
  // widgets that could be extended or looked up.
  setOption(QFileDialog::DontUseNativeDialog);
  // Keeps the dialog from renaming, deleting or creating anything in the folders it shows.
  setOption(QFileDialog::ReadOnly);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setNameFilters(SampleFileFilters(false));
  setSizeGripEnabled(true);

  group_INFOS = new QGroupBox(QStringLiteral("File Infos"), this);
  lbl_TYPE = new QLabel(group_INFOS);
  lbl_FORMAT = new QLabel(group_INFOS);
  lbl_LENGTH = new QLabel(group_INFOS);
  lbl_SIZE = new QLabel(group_INFOS);
  lbl_CHANNELS = new QLabel(group_INFOS);
  // The texts describe files from outside the program; as plain text, a "<" in them is shown and
  // not parsed as markup.
  for (QLabel* label : {lbl_TYPE, lbl_FORMAT, lbl_LENGTH, lbl_SIZE, lbl_CHANNELS})
    label->setTextFormat(Qt::PlainText);
  auto* infos = new QGridLayout(group_INFOS);
  infos->addWidget(lbl_TYPE, 0, 0, 1, 2);
  infos->addWidget(lbl_FORMAT, 1, 0, 1, 2);
  infos->addWidget(lbl_LENGTH, 2, 0, 1, 2);
  infos->addWidget(lbl_SIZE, 3, 0);
  infos->addWidget(lbl_CHANNELS, 3, 1);
  combo_FAVORITES = new QComboBox(this);
  cb_AUTO_PLAY = new QCheckBox(QStringLiteral("Auto Play"), this);
  btn_PLAY = new QPushButton(QStringLiteral("Play"), this);
  // Favourites, auto play and play have no function.
  for (QWidget* idle : {static_cast<QWidget*>(combo_FAVORITES), static_cast<QWidget*>(cb_AUTO_PLAY),
                        static_cast<QWidget*>(btn_PLAY)})
    idle->setEnabled(false);

  // The grid belongs to Qt's own dialog, so its type is tested. If it were another layout, the
  // panel would not be placed but the dialog would still open files.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    auto* favourites = new QHBoxLayout;
    favourites->addWidget(new QLabel(QStringLiteral("Favorites :"), this));
    favourites->addWidget(combo_FAVORITES, 1);
    auto* side = new QVBoxLayout;
    side->addStretch();
    side->addWidget(cb_AUTO_PLAY);
    side->addWidget(btn_PLAY);
    auto* panel = new QHBoxLayout;
    panel->addWidget(group_INFOS, 1);
    panel->addLayout(side);
    // The count is taken once, before anything is added, because adding a row raises it. With 4
    // rows present, the favourites go to row 4 and the panel to row 5, both across the full width.
    const int row = grid->rowCount();
    grid->addLayout(favourites, row, 0, 1, grid->columnCount());
    grid->addLayout(panel, row + 1, 0, 1, grid->columnCount());
  }
  kd::forms::FitFileDialog(*this);
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& name) { ShowFileInfo(name); });
  // The dialog enables "Open" itself whenever the name field changes; the panel's verdict holds.
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    connect(name, &QLineEdit::textChanged, this, [this] {
      // The zero timer runs after the present signal has reached its other receivers, so the
      // dialog's own enabling comes first and this one has the last word. With `this` as its
      // context, the call is dropped if the dialog is gone by then.
      QTimer::singleShot(0, this, [this] {
        if (QPushButton* open = OpenButton()) open->setEnabled(readable_);
      });
    });
  // Gives the labels, `readable_` and the "Open" button a defined state before the first
  // selection.
  ShowFileInfo({});
}

// The box is found by the object name Qt gives it inside the dialog. The result is null when no
// such box or button exists, so callers test it.
QPushButton* TZNGUI_OpenAudioDlg::OpenButton() const {
  auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

// `info` lives only for this call; the panel uses the text lines alone. The verdict is stored in
// `readable_` as well as shown on the button, because the delayed re-enabling and accept() read it
// later.
void TZNGUI_OpenAudioDlg::ShowFileInfo(const QString& name) {
  kd::audio::DIO_SAMPLE_FILE_INFO info;
  const SAMPLE_FILE_INFO_LINES lines = DescribeSampleFile(name.toStdString(), info);
  lbl_TYPE->setText(QString::fromStdString(lines.fileType));
  lbl_FORMAT->setText(QString::fromStdString(lines.format));
  lbl_LENGTH->setText(QString::fromStdString(lines.length));
  lbl_SIZE->setText(QString::fromStdString(lines.fileSize));
  lbl_CHANNELS->setText(QString::fromStdString(lines.channels));
  readable_ = lines.readable;
  if (QPushButton* open = OpenButton()) open->setEnabled(readable_);
}

void TZNGUI_OpenAudioDlg::accept() {
  const QStringList chosen = selectedFiles();
  // A folder goes straight to the base class, which opens it instead of ending the dialog. A
  // single file is described afresh, since a name typed into the field need not have been the
  // view's current file and `readable_` may still speak of another one. A refused file leaves the
  // dialog open with its description in the panel.
  if (chosen.size() == 1 && !QFileInfo(chosen.front()).isDir()) {
    ShowFileInfo(chosen.front());
    if (!readable_) return;
  }
  QFileDialog::accept();
}

std::string TZNGUI_OpenAudioDlg::Run(const std::string& folder) {
  setDirectory(QString::fromStdString(folder));
  // The dialog is reused, so a filter picked in an earlier run would otherwise still be active.
  selectNameFilter(SampleFileFilters(false).front());
  readable_ = false;
  // Reopened on the file it chose last, the view's current file does not change: describe it now.
  const QStringList chosen = selectedFiles();
  ShowFileInfo(chosen.isEmpty() ? QString() : chosen.front());
  // The selection is checked even after acceptance, because front() on an empty list is not
  // allowed.
  if (kd::forms::ExecOnTop(*this) != QDialog::Accepted || selectedFiles().isEmpty()) return {};
  return selectedFiles().front().toStdString();
}

void InstallSampleDialogs(TZN_SampleManager& samples) {
  SAMPLE_DIALOGS dialogs;
  dialogs.chooseMode = [](uint64_t memory, uint64_t mixed, uint64_t realtime) -> int {
    // The form lives on the stack of the callback, so it is gone once its answer has been
    // returned. The dialog for a file not found works in the same way.
    TZNGUI_SampleManagerModeSelDialog dialog(memory, mixed, realtime);
    kd::forms::CenterOnPointerScreen(dialog);
    return static_cast<int>(dialog.ShowModal());
  };
  dialogs.findMissing = [](const std::string& path) -> int {
    TZNGUI_SampleManagerFindDialog dialog(path);
    kd::forms::CenterOnPointerScreen(dialog);
    return static_cast<int>(dialog.ShowModal());
  };
  dialogs.openFile = [](const std::string& title, const std::string& name, const std::string& folder,
                        bool allFiles) -> std::string {
    // Unlike the open-audio dialog, this one is made for each call, with the caller's title and
    // filter choice, and has no information panel.
    QFileDialog dialog(nullptr, QString::fromStdString(title), QString::fromStdString(folder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(SampleFileFilters(allFiles));
    if (!name.empty()) dialog.selectFile(QString::fromStdString(name));
    if (kd::forms::ExecOnTop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
  };
  // One open-audio dialog for the whole run.
  auto shared = std::make_shared<std::unique_ptr<TZNGUI_OpenAudioDlg>>();
  // A lambda that captured the unique_ptr itself could not be copied. Through the shared_ptr,
  // copies of the callback share one dialog, which is created by the first call and not at
  // installation, and is destroyed with the last copy.
  dialogs.openSample = [shared](const std::string& folder) -> std::string {
    if (!*shared) *shared = std::make_unique<TZNGUI_OpenAudioDlg>();
    return (*shared)->Run(folder);
  };
  samples.SetDialogs(std::move(dialogs));
}
