/*
 * Lets the user choose a module, port, clock or hook slot from a tree and returns it as a
 * PickedEntry. Each node stores a picture number, which decides whether it may be chosen, and an
 * index into entries_, which leads to the object behind it. Fill builds the tree, OnSelection sets
 * the result and the Ok button together, and PickModally returns that result, or an empty entry on
 * cancel. Entries are plain pointers, so the modules and ports must outlive the dialog and any use
 * of the result.
 */
#include "gui/dialogs/picker/module_picker.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>

#include "framework/clock/clock.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "gui/forms/alphabetical_item.h"
#include "gui/forms/form.h"
#include "gui/skin/colours.h"
#include "gui/skin/fonts.h"

namespace kd::picker {

namespace {

constexpr int kIconSize = 16;

struct KindCaption {
  uint32_t kind;
  const char* suffix;
};
constexpr KindCaption kCaptions[] = {
    {kPickModule, " module..."},
    {PICK_CONTROL_PORTS, " control port..."},
    {PICK_PRESETS_PORT, " presets port..."},
    {PICK_NOTE_PORTS, " notes port..."},
    {PICK_MONITOR_HOOK_SLOTS, " monitor hook slot..."},
    {PICK_INTERNAL_CLOCK, " clock..."},
    {PICK_CLOCK_CONTROL_PORTS, " clock control port..."},
    {PICK_GLOBAL_PORTS, " global control port..."},
    {kPickCutPort, " cut port..."},
    {PICK_HOOK_LIST, " record hook slot..."},
};

// The module pictures' colours, by module list element type: master, internal, (unused), plug-in, and the
// rest.
QColor ModuleColour(int type) {
  switch (type) {
    case 0:
      return skin::Accent(skin::ModuleFamily::Masters);
    case 3:
      return skin::Accent(skin::ModuleFamily::Effects);
    default:
      return skin::Accent(skin::ModuleFamily::Mixing);
  }
}

// A port's glyph: a dot for control ports, a square for presets, a bar for cut ports, a note for notes.
void DrawPort(QPainter& painter, int base) {
  // Expects a base picture without mapping bits; a value that matches no case is drawn as the dot.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(skin::kInk));
  switch (base) {
    case PICTURE_PRESETS:
      painter.drawRect(QRectF(3, 4, 8, 8));
      break;
    case PICTURE_CUT:
      painter.drawRect(QRectF(2, 6, 10, 4));
      break;
    case PICTURE_NOTES:
      painter.drawEllipse(QRectF(2, 8, 6, 5));
      painter.drawRect(QRectF(7, 2, 1.6, 9));
      break;
    default:
      painter.drawEllipse(QRectF(3, 4, 8, 8));
      break;
  }
}

// The mapping mark: a blue corner for a PC-keyboard mapping, an orange one for a MIDI mapping.
void DrawMark(QPainter& painter, int mark) {
  painter.setPen(Qt::NoPen);
  // The marks are bits, so 3 draws both corners.
  if (mark & 1) {
    painter.setBrush(QColor(0x4a, 0x9b, 0xff));
    painter.drawRect(QRectF(10, 0, 6, 6));
  }
  if (mark & 2) {
    painter.setBrush(QColor(0xff, 0x9a, 0x2e));
    painter.drawRect(QRectF(10, 10, 6, 6));
  }
}

QPixmap DrawPicture(int picture) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The tests rely on the order of the picture numbers. Modules fill a range below PICTURE_CLOCK,
  // and what reaches the last branch is treated as a port.
  if (picture == PICTURE_GLOBAL_ROOT) {
    painter.setPen(QPen(QColor(skin::kInk), 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    painter.drawLine(QPointF(8, 2), QPointF(8, 14));
    painter.drawLine(QPointF(2, 8), QPointF(14, 8));
  } else if (picture < PICTURE_CLOCK) {
    painter.setPen(QPen(QColor(skin::kPlateEdge), 1));
    painter.setBrush(ModuleColour(picture - PICTURE_FIRST_MODULE));
    painter.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 2, 2);
  } else if (picture == PICTURE_CLOCK) {
    painter.setPen(QPen(QColor(skin::kInk), 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    painter.drawLine(QPointF(8, 8), QPointF(8, 4));
    painter.drawLine(QPointF(8, 8), QPointF(11, 9));
  } else if (picture == PICTURE_RING) {
    painter.setPen(QPen(QColor(skin::kInk), 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.drawEllipse(QRectF(5, 5, 6, 6));
  } else if (picture == PICTURE_HOOK) {
    painter.setPen(QPen(QColor(skin::kInk), 1.6));
    QPainterPath hook;
    hook.moveTo(9, 2);
    hook.lineTo(9, 10);
    // The arc starts at angle 0 of its box, the point (9, 10) where the line ended, and sweeps
    // clockwise through the bottom to (3, 10).
    hook.arcTo(QRectF(3, 7, 6, 6), 0, -180);
    painter.drawPath(hook);
  } else {
    // Each port base is followed by its marked variants, up to base + 3, so the distance to the
    // base is the mark. PICTURE_CUT + 2 splits into the bar and the MIDI corner.
    const int base = picture < PICTURE_CUT ? (picture < PICTURE_CONTROL ? PICTURE_PRESETS : PICTURE_CONTROL)
                                           : (picture < PICTURE_NOTES ? PICTURE_CUT : PICTURE_NOTES);
    DrawPort(painter, base);
    DrawMark(painter, picture - base);
  }
  return pixmap;
}

// Strips the mapping mark, so that a mapped port is judged like an unmapped one. Pictures below
// PICTURE_PRESETS come back unchanged.
int BasePicture(int picture) {
  if (picture >= PICTURE_NOTES && picture < PICTURE_HOOK) return PICTURE_NOTES;
  if (picture >= PICTURE_CUT) return picture >= PICTURE_HOOK ? PICTURE_HOOK : PICTURE_CUT;
  if (picture >= PICTURE_CONTROL) return PICTURE_CONTROL;
  if (picture >= PICTURE_PRESETS) return PICTURE_PRESETS;
  return picture;
}

}  // namespace

// The kind must match exactly, so a combination of flags missing from the table falls back to
// "Please select an item...". The suffix brings its own space, or the "n" that turns "a" into
// "an".
QString SelectionCaption(uint32_t selectable) {
  const char* suffix = selectable == 0 ? "..." : "n item...";
  for (const KindCaption& each : kCaptions) {
    if (each.kind == selectable) suffix = each.suffix;
  }
  return QString("Please select a") + suffix;
}

// The first mask says what may be confirmed, the second what the tree shows; a listed node that is
// not selectable just leaves Ok disabled. Blocks until the dialog closes.
PickedEntry PickModally(const PICKER_SOURCE& source, uint32_t selectable, uint32_t listed, QWidget* parent) {
  TZNGUI_ModListDlg picker(source, selectable, listed, parent);
  kd::forms::CenterOnPointerScreen(picker);
  if (kd::forms::ExecOnTop(picker) != QDialog::Accepted) return std::monostate{};
  return picker.Result();
}

// Offers the control ports of a single module. Without a module or a list it falls back to the
// whole list, and a module absent from the list gives an empty entry without opening a dialog.
PickedEntry PickOwnPort(const PICKER_SOURCE& source, TModule* only_module, QWidget* parent) {
  if (!only_module || !source.modules)
    return PickModally(source, PICK_CONTROL_PORTS, PICK_CONTROL_PORTS, parent);
  const MODLIST_ELEM* element = nullptr;
  for (const auto& candidate : *source.modules) {
    if (candidate->module == only_module) element = candidate.get();
  }
  if (!element) return std::monostate{};
  // A list of its own that holds the module without owning it.
  TZN_ModuleList alone;
  // The temporary list may live on the stack because the picker is modal and the result points at
  // the module's port, not into the list. Holding one module also makes Fill open the tree at
  // once.
  alone.AddModule(only_module, element->type, element->className, element->classId);
  PICKER_SOURCE own = source;
  own.modules = &alone;
  return PickModally(own, PICK_CONTROL_PORTS, PICK_CONTROL_PORTS, parent);
}

// Each picture is drawn on first use and then shared by all pickers. A number out of range gives
// an empty icon. The pixmaps tie this to the GUI thread.
QIcon PictureIcon(int picture) {
  static std::array<QIcon, PICTURE_COUNT> icons;
  if (picture < 0 || picture >= PICTURE_COUNT) return {};
  if (icons[picture].isNull()) icons[picture] = QIcon(DrawPicture(picture));
  return icons[picture];
}

}  // namespace kd::picker

using namespace kd::picker;

namespace {
constexpr int kPictureRole = Qt::UserRole;
constexpr int kEntryRole = Qt::UserRole + 1;
}  // namespace

TZNGUI_ModListDlg::TZNGUI_ModListDlg(const PICKER_SOURCE& source, uint32_t selectable, uint32_t listed,
                                     QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      selectable_(selectable) {
  setFont(kd::skin::PointFont(kd::skin::kSansCondensed, 8));
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setIndentation(23);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setIconSize(QSize(16, 16));
  QPalette palette = tree_->palette();
  palette.setColor(QPalette::Base, Qt::black);
  const QColor silver(0xc0, 0xc0, 0xc0);
  palette.setColor(QPalette::Text, silver);
  palette.setColor(QPalette::WindowText, silver);  // the branch arrows
  palette.setColor(QPalette::ButtonText, silver);
  tree_->setPalette(palette);
  ok_ = new QPushButton("Ok", this);
  cancel_ = new QPushButton("Cancel", this);
  // Nothing is selected yet; OnSelection enables the button once an acceptable node is current.
  ok_->setEnabled(false);
  ok_->setFixedSize(75, 22);
  cancel_->setFixedSize(75, 22);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnSelection(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(9, 6, 9, 4);
  layout->addWidget(tree_);
  layout->addLayout(buttons);
  setFixedSize(327, 332);  // a tool window: nothing to maximise or stretch

  // Comes after the buttons and the connection, because a change of the current item runs
  // OnSelection, which uses ok_.
  Fill(source, listed);
  setWindowTitle(SelectionCaption(selectable));
}

// Without a parent the item belongs to the caller until it is put into the tree. The index is
// taken before the entry is appended, so the first node gets 0.
QTreeWidgetItem* TZNGUI_ModListDlg::AddNode(QTreeWidgetItem* parent, const QString& text, int picture,
                                            PickedEntry entry) {
  auto* item = parent ? new kd::forms::AlphabeticalItem(parent) : new kd::forms::AlphabeticalItem;
  item->setText(0, text);
  item->setIcon(0, PictureIcon(picture));
  item->setData(0, kPictureRole, picture);
  item->setData(0, kEntryRole, static_cast<qulonglong>(entries_.size()));
  entries_.push_back(entry);
  return item;
}

void TZNGUI_ModListDlg::Fill(const PICKER_SOURCE& source, uint32_t listed) {
  // Painting stays off until the end of this method; a return in between would leave the tree
  // frozen.
  tree_->setUpdatesEnabled(false);
  tree_->clear();
  entries_.clear();
  // Yields 0 to 3, added to a port's base picture: 1 for a keyboard mapping, 2 for a MIDI mapping.
  // A missing callback counts as not mapped.
  auto mark = [&](const TMod_CPORT& port) {
    return (source.keyboardMapped && source.keyboardMapped(port) ? 1 : 0) +
           (source.midiMapped && source.midiMapped(port) ? 2 : 0);
  };
  auto listable = [](const TMod_CPORT& port) { return !(port.flags & CPF_HIDDEN); };

  std::vector<QTreeWidgetItem*> roots;
  if (source.modules) {
    for (const auto& element : *source.modules) {
      TModule* module = element->module;
      if (!module) continue;
      // Types above 6 share the last module picture.
      const int picture = PICTURE_FIRST_MODULE + static_cast<int>(std::min<uint32_t>(element->type, 6));
      roots.push_back(AddNode(nullptr, QString::fromStdString(module->identity.name), picture, module));
    }
  }
  // Sorts the modules before they enter the tree. The nodes below a module keep the module's own
  // order, while the global ports are sorted at the end.
  std::stable_sort(roots.begin(), roots.end(),
                   [](QTreeWidgetItem* a, QTreeWidgetItem* b) { return *a < *b; });
  for (QTreeWidgetItem* root : roots) {
    // Each root was added with a module, so the get cannot fail. The reference is to the module
    // itself, not to the element of entries_, which may move as AddNode appends.
    TModule& module = *std::get<TModule*>(entries_[root->data(0, kEntryRole).toULongLong()]);
    auto* clock = dynamic_cast<TMod_CLOCK*>(module.clock.get());
    // The clock node also appears when just its ports are listed, as their parent; Accepts then
    // refuses the node itself.
    if ((listed & (PICK_INTERNAL_CLOCK | PICK_CLOCK_CONTROL_PORTS)) && clock) {
      QTreeWidgetItem* node = AddNode(root, "Internal Clock", PICTURE_CLOCK, clock);
      if (listed & PICK_CLOCK_CONTROL_PORTS) {
        for (const auto& port : clock->Ports()) {
          if (port && listable(*port))
            AddNode(node, QString::fromStdString(port->name), PICTURE_CONTROL + mark(*port), port.get());
        }
      }
    }
    if ((listed & PICK_PRESETS_PORT) && module.presets) {
      AddNode(root, QString::fromStdString(module.presets->name), PICTURE_PRESETS + mark(*module.presets),
              module.presets.get());
    }
    if (listed & PICK_NOTE_PORTS) {
      for (const auto& port : module.notePorts) {
        if (port && listable(*port))
          AddNode(root, QString::fromStdString(port->name), PICTURE_NOTES + mark(*port), port.get());
      }
    }
    if (listed & PICK_CONTROL_PORTS) {
      for (const auto& port : module.controlPorts) {
        if (!port || !listable(*port)) continue;
        // Mute and bypass ports count as cut ports too. This changes the glyph but not what can be
        // chosen, since Accepts treats both pictures alike.
        const bool cut = port.get() == module.cutPort || port->type == CPT_MUTE || port->type == CPT_BYPASS;
        AddNode(root, QString::fromStdString(port->name), (cut ? PICTURE_CUT : PICTURE_CONTROL) + mark(*port),
                port.get());
      }
    }
    if (listed & PICK_MONITOR_HOOK_SLOTS) {
      for (const auto& slot : module.hookSlots) {
        if (slot) AddNode(root, QString::fromStdString(slot->name), PICTURE_HOOK, slot.get());
      }
    }
    // A module with nothing to offer is dropped unless modules themselves can be chosen. It is not
    // in the tree yet, so it is deleted here; its entry stays behind, which keeps the other nodes'
    // indices valid.
    if (root->childCount() == 0 && !(selectable_ & kPickModule)) {
      delete root;
      continue;
    }
    tree_->addTopLevelItem(root);
  }

  if ((listed & PICK_GLOBAL_PORTS) && source.globalPort) {
    // A heading with an empty entry, which Accepts refuses, placed above the modules.
    QTreeWidgetItem* root = AddNode(nullptr, "Korvanda", PICTURE_GLOBAL_ROOT, std::monostate{});
    tree_->insertTopLevelItem(0, root);
    for (uint32_t index = 0; index < 24; ++index) {
      TMod_CPORT* port = source.globalPort(index);
      if (port && listable(*port))
        AddNode(root, QString::fromStdString(port->name), PICTURE_CONTROL + mark(*port), port);
    }
    root->sortChildren(0, Qt::AscendingOrder);
  }

  uint32_t modules = 0;
  if (source.modules) {
    for (uint32_t type = 0; type < kModuleListTypes; ++type) modules += source.modules->CountOfType(type);
  }
  // Opens the tree when there is little to search. The module count matters when the global
  // heading is present: one module then makes two top-level items, yet a control port picker still
  // opens them.
  if (((selectable_ & PICK_CONTROL_PORTS) && modules == 1) || tree_->topLevelItemCount() == 1)
    tree_->expandAll();
  tree_->setUpdatesEnabled(true);
}

int TZNGUI_ModListDlg::PictureOf(const QTreeWidgetItem& item) { return item.data(0, kPictureRole).toInt(); }

// Number and icon change together, because Accepts goes by the stored number.
void TZNGUI_ModListDlg::SetPicture(QTreeWidgetItem& item, int picture) {
  if (PictureOf(item) == picture) return;
  item.setData(0, kPictureRole, picture);
  item.setIcon(0, PictureIcon(picture));
}

PickedEntry TZNGUI_ModListDlg::EntryOf(const QTreeWidgetItem& item) const {
  const auto index = item.data(0, kEntryRole).toULongLong();
  return index < entries_.size() ? entries_[index] : PickedEntry{};
}

// A control port's picture does not tell whether a module, a clock or the global heading holds it,
// so each of these port kinds admits it. Fill narrows the choice through what it lists.
bool TZNGUI_ModListDlg::Accepts(int picture) const {
  constexpr uint32_t kPortKinds =
      PICK_CONTROL_PORTS | PICK_CLOCK_CONTROL_PORTS | PICK_GLOBAL_PORTS | kPickCutPort;
  switch (BasePicture(picture)) {
    case PICTURE_CLOCK:
      return selectable_ & PICK_INTERNAL_CLOCK;
    case PICTURE_PRESETS:
      return selectable_ & PICK_PRESETS_PORT;
    case PICTURE_CONTROL:
    case PICTURE_CUT:
      return selectable_ & kPortKinds;
    case PICTURE_NOTES:
      return selectable_ & PICK_NOTE_PORTS;
    case PICTURE_HOOK:
      return selectable_ & (PICK_MONITOR_HOOK_SLOTS | PICK_HOOK_LIST);
    default:
      return picture != PICTURE_GLOBAL_ROOT && (selectable_ & kPickModule);
  }
}

void TZNGUI_ModListDlg::OnSelection() {
  const QTreeWidgetItem* item = tree_->currentItem();
  if (item && Accepts(PictureOf(*item))) {
    result_ = EntryOf(*item);
    ok_->setEnabled(true);
  } else {
    // Clearing the result with the button keeps an earlier choice from surviving a move to a node
    // that can't be chosen.
    result_ = std::monostate{};
    ok_->setEnabled(false);
  }
}

// Escape and Enter end here even when their button is disabled, so QDialog's own handling of them
// does not run.
void TZNGUI_ModListDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      if (cancel_->isEnabled()) reject();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (ok_->isEnabled()) accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void TZNGUI_ModListDlg::EmbedInto(QWidget& parent) {
  ok_->hide();
  cancel_->hide();
  // Turns the dialog into a plain child widget. The fixed size set by the constructor has to be
  // lifted as well, or the host's layout could not stretch it.
  setWindowFlags(Qt::Widget);
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setParent(&parent);
  layout()->setContentsMargins(0, 0, 0, 0);
  if (!parent.layout()) new QVBoxLayout(&parent);
  parent.layout()->setContentsMargins(0, 0, 0, 0);
  parent.layout()->addWidget(this);
  // Changing the flags and the parent hides a widget, so it is shown again last.
  show();
}
