/*
 * Runs the dialog from module list to verdict. The constructor fills the list, a change of row
 * refreshes preview and facts, and Dispatch() asks the current page for a free place, stores the
 * UID in result_uid_ and ends the dialog with a result code. Mouse events on the strip arrive
 * through eventFilter(), which turns them into SlotPressed() or SlotDropped(). These work on
 * selector_, which MoveToMonitor() changes together with DispatchMonitor so that the strip and the
 * dispatch target stay on the same monitor.
 */
#include "gui/screens/dispatch_screen.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/types.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/dialogs/splash.h"
#include "gui/panels/panel.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/screens/garage.h"
#include "gui/screens/monitors.h"
#include "gui/screens/screen_manager.h"
#include "gui/screens/screen_page.h"
#include "gui/screens/screen_selector.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"
#include "gui/skin/skin.h"
#include "modules/masters/master.h"

uint32_t DispatchMonitor = 0;
uint32_t GUIDispatchState = 0;

namespace {

// Eight slots of 39 pixels fill the 312 pixels of the strip label, so a y of 0 to 311 divides to a
// slot of 0 to 7.
constexpr int kSlotHeight = 39;
constexpr QRgb kFrameColour = 0xffff3030;
// Pixels the mouse must travel from the press, across plus down, before the press becomes a drag:
// 6 across and 4 down is enough.
constexpr int kDragDistance = 10;

// A failure inside a handler: logged with its tag and passed on to the dispatch command.
[[noreturn]] void Fail(const char* tag) {
  // The exception type matters: Dispatch() passes a runtime_error on unchanged, so a failure
  // tagged here keeps its tag.
  const std::string text = std::string("DISPATCH SCREEN ") + tag;
  TDELWIN::LogUXError(text);
  throw std::runtime_error("[UX-ERROR] " + text);
}

QPushButton* MakeButton(QWidget* parent, const char* caption, const char* hint, QRect place) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  QFont font = button->font();
  font.setBold(true);
  button->setFont(font);
  button->setToolTip(QString::fromUtf8(hint));
  button->setGeometry(place);
  // A click on the button leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// A module without a panel counts as on no screen, so it can still be listed. A panel that is no
// TMod_GUI gives a null cast and counts as placed.
bool InNoScreen(const ModulePanel* panel) {
  const auto* widget = dynamic_cast<const TMod_GUI*>(panel);
  return !panel || (widget && kd::screens::InGarage(*widget));
}

// The figures joined by " - " on one line; where the memo is too narrow for that, a figure that would run
// past its edge starts the next line, so that none is broken and no line starts with the joint.
QString FactLines(const QStringList& facts, const QFontMetrics& metrics, int room) {
  // With a room of 200, a joint of 20 and three facts of 80, the first two share a line of 180;
  // the third would make it 280 and starts the next line. A fact at the start of a line is taken
  // unmeasured, so one wider than the room still appears.
  QString text, line;
  for (const QString& fact : facts) {
    const QString joined = line.isEmpty() ? fact : line + QStringLiteral(" - ") + fact;
    if (!line.isEmpty() && metrics.horizontalAdvance(joined) > room) {
      text += line + QLatin1Char('\n');
      line = fact;
    } else {
      line = joined;
    }
  }
  return text + line;
}

}  // namespace

TZNGUI_DispatchScreen::TZNGUI_DispatchScreen(TZNGUI_MetaScrSelect& screens, TZN_ModuleList& modules,
                                             const kd::CoreCallback& core)
    : kd::forms::Form(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint),
      screens_(screens),
      modules_(modules),
      core_(core) {
  setFixedSize(kClientWidth, kClientHeight);
  setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" - Dispatch Screen"));
  // The number is left over from an earlier dialog and may lie beyond the present monitor table.
  if (DispatchMonitor >= kd::screens::Monitors().count) DispatchMonitor = 0;

  lst_HMODULES = new QListWidget(this);
  lst_HMODULES->setGeometry(10, 10, 245, 290);
  // Rows are in text order and not in the order of modules_, so a row number can't serve as a
  // module index; SelectedModule() goes by the text.
  lst_HMODULES->setSortingEnabled(true);
  lst_HMODULES->setStyleSheet(QStringLiteral("QListWidget { background: black; color: silver; }"));
  lst_HMODULES->setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  // The frame lies one pixel outside what it holds: the preview and the memo start at 265 + 1 =
  // 266 and are 250 - 2 = 248 wide.
  auto* selection = new QFrame(this);
  selection->setFrameShape(QFrame::Box);
  selection->setFrameShadow(QFrame::Sunken);
  selection->setGeometry(265, 10, 250, 290);
  img_PREVIEW = new QLabel(this);
  img_PREVIEW->setGeometry(266, 11, 248, 100);
  lst_MINFO = new QPlainTextEdit(this);
  lst_MINFO->setReadOnly(true);
  lst_MINFO->setFrameShape(QFrame::NoFrame);
  lst_MINFO->setFocusPolicy(Qt::NoFocus);
  lst_MINFO->setFont(kd::skin::PixelFont(kd::skin::kMono, 11));
  lst_MINFO->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: silver; }"));
  lst_MINFO->setGeometry(266, 112, 248, 187);
  auto* strip_frame = new QFrame(this);
  strip_frame->setFrameShape(QFrame::Box);
  strip_frame->setFrameShadow(QFrame::Sunken);
  strip_frame->setGeometry(531, 10, 42, 314);
  Selector = new QLabel(this);
  Selector->setGeometry(532, 11, 40, 312);
  // The label has no mouse handling of its own for the slots; the form receives its events in
  // eventFilter().
  Selector->installEventFilter(this);
  auto* deco = new QFrame(this);
  deco->setFrameShape(QFrame::Box);
  deco->setFrameShadow(QFrame::Sunken);
  deco->setGeometry(10, 306, 506, 23);
  btn_PREV2 = MakeButton(this, "<", "Dispatch on previous monitor", {169, 307, 25, 20});
  btn_DISPATCH = MakeButton(this, "DISPATCH", "Dispatch selected module GUI on current virtual screen",
                            {199, 307, 120, 20});
  btn_NEXT2 = MakeButton(this, ">", "Dispatch on next monitor", {324, 307, 25, 20});
  btn_DONE = MakeButton(this, "Done", "", {439, 307, 75, 20});
  QFont plain = btn_DONE->font();
  plain.setBold(false);
  btn_DONE->setFont(plain);
  const bool several = kd::screens::Monitors().count > 1;
  btn_PREV2->setVisible(several);
  btn_NEXT2->setVisible(several);

  connect(btn_PREV2, &QPushButton::clicked, this, [this] { PreviousMonitor(); });
  connect(btn_NEXT2, &QPushButton::clicked, this, [this] { NextMonitor(); });
  connect(btn_DONE, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalCancel); });
  // Dispatch() sets no result when no row is current, and the button then closes the dialog as a
  // cancel. Otherwise the kModalOk or kShowAgain it has set must stand.
  connect(btn_DISPATCH, &QPushButton::clicked, this, [this] {
    Dispatch();
    if (Result() == kd::forms::kModalNone) EndModal(kd::forms::kModalCancel);
  });
  connect(lst_HMODULES, &QListWidget::itemDoubleClicked, this, [this] { Dispatch(); });

  selector_ = screens_.Selector(DispatchMonitor);
  result_uid_ = FillModuleList() ? 0 : ZN_NONE;
  // Connected after the list is filled, so that adding items triggers no preview work.
  connect(lst_HMODULES, &QListWidget::currentRowChanged, this, [this] { ShowModuleInfo(); });
  if (lst_HMODULES->count() > 0) lst_HMODULES->setCurrentRow(0);
  // Needed for an empty list, where no row change occurs and the plain backdrop must still be set.
  ShowModuleInfo();
  MoveToMonitor(DispatchMonitor);
}

// The child widgets die later, in the base class destructor. A row change signalled while the list
// is torn down must not reach ShowModuleInfo(), whose members are gone by then.
TZNGUI_DispatchScreen::~TZNGUI_DispatchScreen() { lst_HMODULES->disconnect(this); }

bool TZNGUI_DispatchScreen::FillModuleList() {
  try {
    for (const auto& element : modules_) {
      TModule* module = element->module;
      if (!module) continue;
      // The module-kind icons of the module lists.
      const QIcon icon =
          kd::picker::PictureIcon(kd::picker::PICTURE_FIRST_MODULE + static_cast<int>(element->type));
      // Adds the module's own panel. The master, at UID 0, may add a second row below for its
      // input panel, so one module can have two entries.
      if (InNoScreen(module->panel.get())) {
        lst_HMODULES->addItem(new QListWidgetItem(icon, QString::fromStdString(module->identity.name)));
      }
      if (module->identity.uniqueId == 0) {
        const auto* master = dynamic_cast<const TMaster*>(module);
        // The input entry appears when the input panel exists but is on no screen, or when it
        // isn't made yet and the master has input ports to show.
        if (master && ((master->inputPanel && InNoScreen(master->inputPanel.get())) ||
                       (!master->inputPanel && !master->inputPorts.empty()))) {
          lst_HMODULES->addItem(new QListWidgetItem(icon, QString::fromUtf8(kMasterInputEntry)));
        }
      }
    }
    return lst_HMODULES->count() > 0;
  } catch (const std::exception&) {
    Fail("{$DSC06}");
  }
}

// Finds the module behind the current row by its text, as the items carry no pointer. The fixed
// input entry is tested first and leads to the master at UID 0 with master_input set. Null means
// that no row is current or no module has that name.
TModule* TZNGUI_DispatchScreen::SelectedModule(bool& master_input) const {
  master_input = false;
  const QListWidgetItem* item = lst_HMODULES->currentItem();
  if (!item) return nullptr;
  if (item->text() == QString::fromUtf8(kMasterInputEntry)) {
    master_input = true;
    return modules_.FindModuleByUID(0);
  }
  const std::string name = item->text().toStdString();
  for (const auto& element : modules_) {
    if (element->module && element->module->identity.name == name) return element->module;
  }
  return nullptr;
}

void TZNGUI_DispatchScreen::ShowModuleInfo() {
  bool master_input = false;
  TModule* module = SelectedModule(master_input);
  UpdatePreview(module, master_input);
  lst_MINFO->clear();
  if (!module) return;
  lst_MINFO->appendPlainText(QStringLiteral("Name :"));
  lst_MINFO->appendPlainText(QString::fromStdString(module->identity.name));
  const TMod_IDC& id = module->identity;
  const uint32_t type = module->guiWrapperType;
  // Other modules get their name only: a panel height of 8 with wrapper type 0, for example, ends
  // the memo here.
  if (id.panelHeight <= 6 || (type >= 1 && type <= 3)) {
    const QStringList facts = {QStringLiteral("UID : %1").arg(id.uniqueId),
                               QStringLiteral("Inputs : %1").arg(id.audioInputCount),
                               QStringLiteral("Outputs : %1").arg(id.audioOutputCount),
                               QStringLiteral("Controls : %1").arg(id.controlPortCount)};
    // The room a line has, also with the scroll bar that a long description brings.
    const int room = lst_MINFO->width() - 2 * lst_MINFO->frameWidth() -
                     2 * static_cast<int>(lst_MINFO->document()->documentMargin()) -
                     lst_MINFO->verticalScrollBar()->sizeHint().width();
    for (const QString& line :
         {QString(), QStringLiteral("Description :"), QString::fromStdString(id.description), QString(),
          FactLines(facts, lst_MINFO->fontMetrics(), room)}) {
      lst_MINFO->appendPlainText(line);
    }
  }
  // Brings the name back into view if the appended text has scrolled the memo down.
  lst_MINFO->moveCursor(QTextCursor::Start);
}

// Sets the preview and fits the memo under it. Without a module the backdrop takes the place of
// the thumbnail.
void TZNGUI_DispatchScreen::UpdatePreview(TModule* module, bool master_input) {
  if (module) {
    PaintWrapperThumbnail(*module, preview_, master_input);
  } else {
    preview_ = kd::skin::Pixmap("DISPATCH_MBACK_HALF", devicePixelRatioF());
  }
  // Geometry is in logical pixels while the pixmap holds device pixels: at a ratio of 2, a pixmap
  // 200 pixels high counts as 100. A null pixmap gets the standard 100.
  const int height = preview_.isNull() ? 100 : static_cast<int>(preview_.deviceIndependentSize().height());
  img_PREVIEW->setGeometry(266, 11, 248, height);
  img_PREVIEW->setPixmap(preview_);
  // The facts start right under the preview and end where the frame does.
  const int top = height + 11;
  // A preview of 100 puts the top at 111 and leaves 188 rows, which end just above the frame's
  // bottom line at 299.
  lst_MINFO->setGeometry(266, top, 248, 299 - top);
}

// Retargets the dialog; a number out of range becomes 0. DispatchMonitor and selector_ must both
// be set before the redraw, which reads them.
void TZNGUI_DispatchScreen::MoveToMonitor(uint32_t monitor) {
  if (monitor >= kd::screens::Monitors().count) monitor = 0;
  kd::screens::CenterFormOnMonitor(*this, monitor);
  DispatchMonitor = monitor;
  selector_ = screens_.Selector(monitor);
  RedrawSelector();
}

void TZNGUI_DispatchScreen::NextMonitor() {
  const uint32_t count = std::max<uint32_t>(kd::screens::Monitors().count, 1);
  // Wraps at the end: with two monitors, 0 goes to 1 and 1 goes back to 0. An empty table counts
  // as one monitor and stays at 0.
  MoveToMonitor(DispatchMonitor + 1 >= count ? 0 : DispatchMonitor + 1);
}

void TZNGUI_DispatchScreen::PreviousMonitor() {
  // The floor of 1 keeps count - 1 from wrapping round to a huge unsigned number when the table is
  // empty.
  const uint32_t count = std::max<uint32_t>(kd::screens::Monitors().count, 1);
  MoveToMonitor(DispatchMonitor == 0 ? count - 1 : DispatchMonitor - 1);
}

// Rebuilds the strip from the selector's present state, so it has to run after each change of
// pages or current screen. Without a selector the slots are drawn as absent and none is framed.
void TZNGUI_DispatchScreen::RedrawSelector() {
  uint8_t existing = 0;
  uint32_t current = ZN_NONE;
  if (selector_) {
    for (uint32_t i = 0; i < kScreenCount; ++i) {
      // One bit per existing page: pages 0, 1 and 3 give 1 + 2 + 8 = 11.
      if (selector_->Page(i)) existing = static_cast<uint8_t>(existing | (1u << i));
    }
    current = selector_->Current();
  }
  QPixmap strip = kd::screens::DrawSelectorStrip(DispatchMonitor, QSize(40, kSlotHeight), true, existing,
                                                 devicePixelRatioF());
  if (current < kScreenCount) {
    QPainter p(&strip);
    p.setPen(QColor(kFrameColour));
    const int c = static_cast<int>(current);
    // The frame stays one pixel inside its slot: slot 2 covers rows 78 to 116 and its frame rows
    // 79 to 115.
    p.drawRect(1, kSlotHeight * c + 1, 37, 36);
  }
  Selector->setPixmap(strip);
}

// A left press switches to another slot or, on the current one, arms a drag. A right press creates
// a missing screen or deletes an empty one. A middle press and a slot outside the strip do
// nothing.
void TZNGUI_DispatchScreen::SlotPressed(Qt::MouseButton button, uint32_t slot) {
  try {
    if (!selector_ || slot >= kScreenCount || button == Qt::MiddleButton) return;
    if (button == Qt::LeftButton) {
      if (slot != selector_->Current()) {
        selector_->SwitchToScreen(slot);
      } else if (!dragging_) {
        // Only the current slot can become a drag source; another slot is first switched to and
        // can be dragged with the next press. Nothing has changed yet, so the redraw is skipped.
        drag_source_ = slot;
        return;
      }
    } else if (selector_->Page(slot)) {
      // Screen 0 and a screen that still holds panels are not deleted.
      if (slot == 0 || !selector_->Page(slot)->Panels().empty()) return;
      // The selector must leave the page before it is released, or its current screen would be the
      // one that goes.
      if (slot == selector_->Current()) selector_->SwitchToScreen(0);
      selector_->ReleaseScreen(slot);
      selector_->RedrawSelector();
    } else {
      selector_->CreateScreen(slot);
      selector_->SwitchToScreen(slot);
    }
    // Puts the dialog back on top after the screens behind it have changed.
    raise();
    RedrawSelector();
  } catch (const std::exception&) {
    Fail("{$DSC01}");
  }
}

void TZNGUI_DispatchScreen::SlotDropped(uint32_t source, uint32_t target) {
  if (!selector_ || target >= kScreenCount || source >= kScreenCount || source == target) return;
  // Screen 0 may change places with an existing screen but not move to an empty slot, since that
  // would leave no screen 0.
  if (!selector_->Page(source) || (source == 0 && !selector_->Page(target))) return;
  // The selector's own drop does the swap or the move and the renumbering.
  selector_->BeginDrag(source);
  selector_->Drop(target);
  RedrawSelector();
}

bool TZNGUI_DispatchScreen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The strip takes the mouse; every other event it is sent (a polish, a paint) goes the usual way.
  if (watched != Selector || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
                              type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)) {
    return kd::forms::Form::eventFilter(watched, event);
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  const auto slot = [&] {
    // A y of 80 gives slot 2. During a drag the mouse can be outside the label: a negative y is
    // taken as 0, and 312 gives slot 8, which the slot handlers refuse.
    return static_cast<uint32_t>(std::max(0, mouse->position().toPoint().y()) / kSlotHeight);
  };
  switch (type) {
    case QEvent::MouseButtonPress:
      press_at_ = mouse->globalPosition().toPoint();
      // Cleared before SlotPressed(), which may arm it again for this press.
      drag_source_ = ZN_NONE;
      SlotPressed(mouse->button(), slot());
      return true;
    case QEvent::MouseButtonDblClick:
      // Stands in for a right press, so the left button alone can create or delete a screen. Qt
      // has already delivered an ordinary press for the first click.
      SlotPressed(Qt::RightButton, slot());
      return true;
    case QEvent::MouseMove:
      if (drag_source_ != ZN_NONE && !dragging_ &&
          (mouse->globalPosition().toPoint() - press_at_).manhattanLength() >= kDragDistance) {
        dragging_ = true;
      }
      return true;
    case QEvent::MouseButtonRelease:
      // A drag let go beside the strip is dropped on no slot.
      if (dragging_ && Selector->rect().contains(mouse->position().toPoint()))
        SlotDropped(drag_source_, slot());
      dragging_ = false;
      drag_source_ = ZN_NONE;
      return true;
    default:
      return kd::forms::Form::eventFilter(watched, event);
  }
}

// Tests whether the selected panel fits on the current page and ends the dialog with kModalOk, or
// with kShowAgain after a message. With no current row it returns and sets no result.
void TZNGUI_DispatchScreen::Dispatch() {
  try {
    bool master_input = false;
    if (!lst_HMODULES->currentItem()) return;
    TModule* module = SelectedModule(master_input);
    // The input panel shares its module with the master's main panel, so it gets the number 1 to
    // tell the two apart.
    const uint32_t uid = master_input ? 1 : module ? module->identity.uniqueId : 0;
    TZNGUI_Screen* page = selector_ ? selector_->CurrentPage() : nullptr;
    if (module && page) {
      uint32_t width = module->identity.panelWidth, height = module->identity.panelHeight;
      // The identity holds the size of the main panel; the input panel has its own.
      if (const auto* master = dynamic_cast<const TMaster*>(module); master && master_input) {
        width = master->GetInputPanelWidth();
        height = master->GetInputPanelHeight();
      }
      if (page->FindFreePlace(width, height)) {
        result_uid_ = uid;
        EndModal(kd::forms::kModalOk);
        return;
      }
    }
    // Reached when the page has no free place, and also when there is no page or the module wasn't
    // found.
    MESSAGE_BOX_PARAMS box;
    box.Flags = MBF_OK | MBF_ICON_INFORMATION;
    box.Caption = "No room for module";
    box.Text =
        "There is not enough space on the current screen for this module, either because the screen is full "
        "or "
        "because the GUI is too big.\r\n\r\nPlease select another GUI wrapper.\r\n\r\nOr try on another "
        "screen "
        "and if the problem persists, either increase your monitor(s) resolution(s) or consider using the "
        "'maximized screen grid' option in the config.";
    core_(kd::CCB_MESSAGE_BOX, box);
    EndModal(kShowAgain);
  } catch (const std::runtime_error&) {
    throw;
  } catch (const std::exception&) {
    Fail("{$DSC05}");
  }
}

// Returns true for a key it has used. With no current row Return leaves the dialog open, unlike
// the DISPATCH button.
bool TZNGUI_DispatchScreen::PreviewKey(QKeyEvent& key) {
  if (key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    Dispatch();
    return true;
  }
  if (key.key() == Qt::Key_Escape) {
    EndModal(kd::forms::kModalCancel);
    return true;
  }
  return false;
}
