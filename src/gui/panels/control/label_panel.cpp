/*
 * Shows one line of text on a panel and lets the user edit it in a box laid over the label. A left
 * click opens the box, and Enter, Escape or a second click closes it through CloseEditor, which
 * sends accepted text to the label first and then hands the module the caption the label shows.
 * Loading settings follows the same path from label to module. Whether the box is hidden is the
 * record of an edit in progress, and the keyboard hook goes off and on in step with it.
 */
#include "gui/panels/control/label_panel.h"

#include <tinyxml.h>

#include <QKeyEvent>
#include <exception>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/xml_gate.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"
#include "modules/control/tools/label_module.h"

namespace {

constexpr int kCharactersPerCell = 15;
constexpr uint32_t kTextColour = 0xEAE3DF;  // the plates' ink, 0x00BBGGRR
constexpr double kTextPoints = 15.0;
constexpr int kInsetX = 8, kInsetY = 9;

const char* BackgroundOf(uint32_t size) {
  switch (size) {
    case 2:
      return "MOD_LABEL_X2_BACK_BMP";
    case 4:
      return "MOD_LABEL_X4_BACK_BMP";
    default:
      return "MOD_LABEL_X1_BACK_BMP";
  }
}

// The single-line edit box: Enter takes the text, Escape drops it.
class LabelEditBox final : public QLineEdit {
 public:
  LabelEditBox(QWidget* parent, std::function<void(bool take)> close)
      : QLineEdit(parent), close_(std::move(close)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        return close_(true);
      case Qt::Key_Escape:
        return close_(false);
      default:
        QLineEdit::keyPressEvent(event);
    }
  }

 private:
  std::function<void(bool take)> close_;
};

}  // namespace

TModule_LABEL_GUI::TModule_LABEL_GUI(TModule_LABEL& module, uint32_t size)
    : TMod_GUI(module, module.hostCallback), label_(module) {
  // Sizes are normalised once, so that the width, the text limit and the background agree: 2 gives
  // two cells and 30 characters, while 3 falls back to one cell and 15.
  const uint32_t cells = size == 2 || size == 4 ? size : 1;
  max_length_ = kCharactersPerCell * static_cast<int>(cells);
  SetUnits(cells, 1);
  LoadBackground(BackgroundOf(cells));
  const QRect text_box(kInsetX, kInsetY, width() - 2 * kInsetX, height() - 2 * kInsetY);
  const QFont font = kd::skin::PointFont(kd::skin::kMono, kTextPoints);

  auto label = std::make_unique<TGUI_GLabel>(module.Text(), &Host(), kTextColour, max_length_);
  label->setFont(font);
  label->SetCentered(true, text_box.width());
  label->resize(text_box.size());
  // Presses on the text are presses on the panel.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  text_label_ = AddLabel(std::move(label), text_box.topLeft(), true);

  // The flag has to be set before the call, because CloseEditor reads it to decide whether the
  // text is taken.
  edit_box_ = new LabelEditBox(this, [this](bool take) {
    cancelled_ = !take;
    CloseEditor();
  });
  // An explicit hide keeps Qt from showing this child along with the panel, which would also make
  // Editing() true from the start.
  edit_box_->hide();
  edit_box_->setGeometry(text_box);
  edit_box_->setFont(font);
  edit_box_->setFrame(false);
  edit_box_->setAlignment(Qt::AlignCenter);
  edit_box_->setMaxLength(max_length_);
  QPalette palette = edit_box_->palette();
  palette.setColor(QPalette::Base, QColor(kd::skin::kWell));
  palette.setColor(QPalette::Text, QColor(kd::skin::kInk));
  edit_box_->setPalette(palette);
}

TModule_LABEL_GUI::~TModule_LABEL_GUI() {
  // A panel destroyed in the middle of an edit (a change of wrapper) must not leave the keyboard mappings
  // off.
  if (Editing()) Host()(kd::CCB_INSTALL_KEYBOARD_HOOK);
}

void TModule_LABEL_GUI::On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) {
  TMod_GUI::On_Background_Mouse_Down(button, global);
  if (InPerformanceMode() || button != Qt::LeftButton) return;
  if (Editing()) {
    CloseEditor();
  } else {
    OpenEditor();
  }
}

// Clearing cancelled_ here undoes an earlier Escape; otherwise closing this edit with a click
// would drop its text.
void TModule_LABEL_GUI::OpenEditor() {
  Host()(kd::CCB_REMOVE_KEYBOARD_HOOK);
  cancelled_ = false;
  edit_box_->setText(QString::fromStdString(text_label_->ShownCaption()));
  edit_box_->show();
  edit_box_->raise();
  edit_box_->setFocus(Qt::MouseFocusReason);
  edit_box_->selectAll();
}

void TModule_LABEL_GUI::CloseEditor() {
  // A call with no open box must do nothing, or the hook would be installed a second time and
  // stale box text taken.
  if (!Editing()) return;
  Host()(kd::CCB_INSTALL_KEYBOARD_HOOK);
  edit_box_->hide();
  if (cancelled_) return;
  text_label_->SetCaption(edit_box_->text().toStdString());
  text_label_->FlushCaption();
  // The module gets the caption read back from the label, not the raw box text, so the two hold
  // the same string.
  label_.SetText(text_label_->ShownCaption());
}

// Returns 0 on success and 1 on failure. Settings without a caption element still load, and leave
// the present text as it was.
int TModule_LABEL_GUI::LoadXMLState(const TiXmlElement& element) {
  try {
    if (TMod_GUI::LoadXMLState(element) != 0) return 1;
    if (const TiXmlElement* caption = element.FirstChildElement(TModule_LABEL::kCaptionElement)) {
      std::string text;
      TXMLGate::GetBase64Attr(caption, TModule_LABEL::kCaptionAttribute, text);
      text_label_->SetCaption(text);
      label_.SetText(text_label_->ShownCaption());
    }
    return 0;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("LABEL LOAD XML");
    return 1;
  }
}

// Saves the label's caption, so text still being typed in an open box is not included. Any failure
// gives null.
std::unique_ptr<TiXmlElement> TModule_LABEL_GUI::SaveXMLState() {
  try {
    std::unique_ptr<TiXmlElement> element = TMod_GUI::SaveXMLState();
    if (!element) return nullptr;
    TiXmlElement caption(TModule_LABEL::kCaptionElement);
    TXMLGate::SetBase64Attr(&caption, TModule_LABEL::kCaptionAttribute, text_label_->ShownCaption());
    // TinyXML inserts a copy, so the local element may go out of scope.
    element->InsertEndChild(caption);
    return element;
  } catch (const std::exception&) {
    TDELWIN::LogUXError("LABEL SAVE XML");
    return nullptr;
  }
}
