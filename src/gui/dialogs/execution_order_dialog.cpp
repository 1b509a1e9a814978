/*
 * Shows the patch's modules grouped by ring in a tree and lets the user change their execution
 * weights. The constructor builds the widgets and has Fill lay out the tree once, for the engine
 * state at that moment. Rows carry their meaning as item data: a ring number on ring rows, a list
 * element pointer on patch module rows. Selecting a row goes through treeChange, which sets the
 * current element and the buttons, and ChangeWeight then edits that element and rebuilds only its
 * ring. The caller learns the outcome from the modal result and Modified().
 */
#include "gui/dialogs/execution_order_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <vector>

#include "base/core_requests.h"
#include "framework/module.h"
#include "framework/module_list.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/forms/form_style.h"
#include "modules/masters/master.h"

namespace {

// The two roles tell the rows apart. A row without kElementRole has no weight to change, and
// RingNode finds ring rows by kRingRole rather than by caption.
constexpr int kElementRole = Qt::UserRole;
constexpr int kRingRole = Qt::UserRole + 1;

const char* const kCaption = "Korvanda - Patch Execution Order";

// A weight of 3 gives "(+3) name"; weight 0 shows the bare name.
QString ModuleText(const TModule& module) {
  const uint32_t weight = module.identity.executionWeight;
  QString text = QString::fromStdString(module.identity.name);
  if (weight > 0) text.prepend(QStringLiteral("(+%1) ").arg(weight));
  return text;
}

}  // namespace

// Fill comes near the end because it uses the tree and the Enable Audio button, and clearing or
// filling the tree can already reach treeChange, which needs both weight buttons.
TZNGUI_PatchOrderDlg::TZNGUI_PatchOrderDlg(TMaster& master, const kd::MasterCallback& master_callback)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      master_(master) {
  setObjectName(QStringLiteral("ZNGUI_PatchOrderDlg"));
  setWindowTitle(QStringLiteral("Patch Execution Order"));

  lbl_COMMENT1 = kd::forms::PlainLabel(
      QStringLiteral(
          "You can alter the module execution order here. Most of the time you will not have to "
          "change anything, but if you have for instance one LFO controlling another LFO, you must "
          "ensure that their execution order is correct otherwise there will be some latency."),
      this);
  lbl_COMMENT2 = kd::forms::PlainLabel(
      QStringLiteral(
          "Increase or decrease the weight of individual modules, those having the  greatest weight "
          "will be executed first, in a given ring level. Modules at higher ring levels will always "
          "be controlled with some latency."),
      this);
  for (QLabel* label : {lbl_COMMENT1, lbl_COMMENT2}) {
    label->setWordWrap(true);
    label->setFixedWidth(310);
  }
  btn_ENABLE_AUDIO = new QPushButton(QStringLiteral("Enable Audio"), this);
  btn_ENABLE_AUDIO->setToolTip(QStringLiteral("You must enable audio to alter execution order"));
  // Nothing is started here: the dialog only closes with its own result, and switching audio on is
  // left to the caller.
  connect(btn_ENABLE_AUDIO, &QPushButton::clicked, this, [this] { EndModal(kModalEnableAudio); });

  tree = new QTreeWidget(this);
  tree->setHeaderHidden(true);
  tree->setIndentation(23);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setMinimumSize(309, 295);
  QPalette colours = tree->palette();
  colours.setColor(QPalette::Base, Qt::black);
  colours.setColor(QPalette::Text, QColor(0xc0, 0xc0, 0xc0));
  tree->setPalette(colours);
  connect(tree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node, QTreeWidgetItem*) { treeChange(node); });

  bvl_BTNBORDER = new QFrame(this);
  bvl_BTNBORDER->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  btn_INCREASE = new QPushButton(QStringLiteral("Increase"), bvl_BTNBORDER);
  btn_INCREASE->setToolTip(QStringLiteral("Increase the selected module execution weight"));
  btn_DECREASE = new QPushButton(QStringLiteral("Decrease"), bvl_BTNBORDER);
  btn_DECREASE->setToolTip(QStringLiteral("Decrease the selected module execution weight"));
  btn_DONE = new QPushButton(QStringLiteral("Done"), bvl_BTNBORDER);
  btn_DONE->setToolTip(QStringLiteral("Close the dialog and apply changes"));
  for (QPushButton* button : {btn_INCREASE, btn_DECREASE, btn_DONE}) button->setMinimumWidth(75);
  // Both stay off until treeChange sees a selected module whose weight can move in that direction.
  btn_INCREASE->setEnabled(false);
  btn_DECREASE->setEnabled(false);
  connect(btn_INCREASE, &QPushButton::clicked, this, [this] { ChangeWeight(true); });
  connect(btn_DECREASE, &QPushButton::clicked, this, [this] { ChangeWeight(false); });
  connect(btn_DONE, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
  auto* buttons = new QHBoxLayout(bvl_BTNBORDER);
  buttons->setContentsMargins(1, 2, 1, 2);
  buttons->setSpacing(2);
  buttons->addWidget(btn_INCREASE);
  buttons->addWidget(btn_DECREASE);
  buttons->addStretch();
  buttons->addWidget(btn_DONE);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(9, 10, 6, 6);
  layout->setSpacing(4);
  layout->addWidget(lbl_COMMENT1);
  layout->addWidget(lbl_COMMENT2);
  layout->addWidget(btn_ENABLE_AUDIO);
  layout->addWidget(tree, 1);
  layout->addWidget(bvl_BTNBORDER);

  // The engine state is asked for once. The callback is not kept, so the tree does not follow an
  // engine that starts or stops while the dialog is open.
  const bool running = master_callback(kd::CCB_IS_ENGINE_RUNNING);
  Fill(running);
  setFixedSize(327, 497);  // a tool window: nothing to maximise or stretch
}

void TZNGUI_PatchOrderDlg::Fill(bool engine_running) {
  btn_ENABLE_AUDIO->setEnabled(!engine_running);
  tree->clear();
  if (!engine_running) {
    // This row carries neither role, so selecting it leaves both weight buttons disabled.
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList(QStringLiteral("You must enable audio first."))));
  } else {
    const QString master_name = QString::fromStdString(master_.identity.name);
    AddRing(QStringLiteral("Ring Level 1 - Sequencer and synchro input"), 1);
    QTreeWidgetItem* clock = AddRing(QStringLiteral("Ring Level 2 - Master clock"), 2);
    // Without a clock the ring row is still shown, just with no child.
    if (master_.clock) AddMasterNode(clock, master_name, kd::picker::PICTURE_CLOCK);
    AddRingModules(AddRing(QStringLiteral("Ring Level 3 - Automation and RavoZevuziz"), 3), 3);
    AddMasterNode(AddRing(QStringLiteral("Ring Level 4 - Master module"), kMasterRing), master_name,
                  kd::picker::PICTURE_FIRST_MODULE);
    // ZN_NONE means there is no highest ring to go by. Falling back to the master's ring then
    // leaves out the source and processing rings below instead of looping up to a meaningless
    // bound.
    const uint32_t highest = master_.MaxRing() == ZN_NONE ? kMasterRing : master_.MaxRing();
    if (highest >= kSourceRing) {
      AddRingModules(AddRing(QStringLiteral("Ring Level 5 - Generators and instruments"), kSourceRing),
                     kSourceRing);
    }
    // Ring 6 reads "Patch processing level 1". The loop stops short of kLateRing, which gets its
    // own row below only when it has modules.
    for (uint32_t ring = kFirstFedRing; ring <= highest && ring < kLateRing; ++ring) {
      AddRingModules(AddRing(QStringLiteral("Ring Level %1 - Patch processing level %2")
                                 .arg(static_cast<int32_t>(ring))
                                 .arg(static_cast<int32_t>(ring - 5)),
                             ring),
                     ring);
    }
    const TZN_ModuleList* modules = master_.PatchModules();
    const bool late = modules && std::any_of(modules->begin(), modules->end(), [](const auto& element) {
                        return element->ringLevel == kLateRing && element->module;
                      });
    if (late) {
      // The caption continues the visible numbering while the row stores kLateRing itself: with a
      // highest ring of 7 it reads "Ring Level 8", yet RingNode must be asked for kLateRing, the
      // value the elements hold.
      AddRingModules(
          AddRing(QStringLiteral("Ring Level %1 - MIDI output").arg(static_cast<int32_t>(highest + 1)),
                  kLateRing),
          kLateRing);
    }
  }
  // New rows start collapsed, which would hide the modules.
  tree->expandAll();
  setWindowTitle(QString::fromLatin1(kCaption));
}

// No element is attached, so these rows are for display only and cannot be weighted.
void TZNGUI_PatchOrderDlg::AddMasterNode(QTreeWidgetItem* ring, const QString& name, int picture) {
  auto* node = new QTreeWidgetItem(QStringList(name));
  node->setIcon(0, kd::picker::PictureIcon(picture));
  ring->addChild(node);
}

QTreeWidgetItem* TZNGUI_PatchOrderDlg::AddRing(const QString& caption, uint32_t ring) {
  auto* node = new QTreeWidgetItem(QStringList(caption));
  node->setIcon(0, kd::picker::PictureIcon(kd::picker::PICTURE_RING));
  node->setData(0, kRingRole, ring);
  tree->addTopLevelItem(node);
  return node;
}

// The heavier first; modules of equal weight in list order.
void TZNGUI_PatchOrderDlg::AddRingModules(QTreeWidgetItem* parent, uint32_t ring) {
  const TZN_ModuleList* modules = master_.PatchModules();
  if (!modules) return;
  std::vector<MODLIST_ELEM*> members;
  for (const auto& element : *modules) {
    // Elements without a module are left out here, which is why treeChange and ChangeWeight can
    // use element->module without testing it.
    if (element->ringLevel == ring && element->module) members.push_back(element.get());
  }
  // The sort must be stable to keep list order among equals: A, B, C, D with weights 0, 2, 0, 1
  // come out as B, D, A, C.
  std::stable_sort(members.begin(), members.end(), [](const MODLIST_ELEM* a, const MODLIST_ELEM* b) {
    return a->module->identity.executionWeight > b->module->identity.executionWeight;
  });
  for (MODLIST_ELEM* element : members) {
    auto* node = new QTreeWidgetItem(QStringList(ModuleText(*element->module)));
    // The picture is found by adding the element's type to the first module picture, so the
    // pictures must stay in the order of the type values.
    node->setIcon(
        0, kd::picker::PictureIcon(kd::picker::PICTURE_FIRST_MODULE + static_cast<int>(element->type)));
    // The row borrows the element and does not own it. The module list must therefore keep its
    // elements alive for as long as the dialog can use them.
    node->setData(0, kElementRole, QVariant::fromValue(static_cast<void*>(element)));
    parent->addChild(node);
  }
}

QTreeWidgetItem* TZNGUI_PatchOrderDlg::RingNode(uint32_t ring) const {
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tree->topLevelItem(i);
    // The validity test matters because a missing value converts to 0, so a row without the role
    // would otherwise match a search for ring 0.
    if (node->data(0, kRingRole).isValid() && node->data(0, kRingRole).toUInt() == ring) return node;
  }
  return nullptr;
}

// Gives null for a null node and for rows without an element, since the missing value converts to
// a null pointer.
MODLIST_ELEM* TZNGUI_PatchOrderDlg::ElementOf(const QTreeWidgetItem* node) {
  return node ? static_cast<MODLIST_ELEM*>(node->data(0, kElementRole).value<void*>()) : nullptr;
}

// Runs on each selection change and is called directly by ChangeWeight, where the signal is
// blocked. A null node is allowed and disables both buttons.
void TZNGUI_PatchOrderDlg::treeChange(QTreeWidgetItem* node) {
  MODLIST_ELEM* element = ElementOf(node);
  // Connectors are placed by the patch builder, not by weight.
  const bool adjustable = element && element->module->identity.kind != MODULE_CONNECTOR;
  btn_INCREASE->setEnabled(adjustable &&
                           element->module->identity.executionWeight < std::numeric_limits<uint32_t>::max());
  btn_DECREASE->setEnabled(adjustable && element->module->identity.executionWeight > 0);
  // Connectors are stored here too, so only the disabled buttons keep ChangeWeight away from them.
  selected_ = element;
}

void TZNGUI_PatchOrderDlg::ChangeWeight(bool increase) {
  if (!selected_) return;
  // A reference into the module itself: each click takes effect there at once, and no old value is
  // kept for closing the dialog to restore.
  uint32_t& weight = selected_->module->identity.executionWeight;
  if (increase && weight < std::numeric_limits<uint32_t>::max()) ++weight;
  // The limits are tested again because the weight is unsigned: 0 minus 1 would wrap to the
  // largest value and move the module to the front.
  if (!increase && weight > 0) --weight;
  modified_ = true;
  MODLIST_ELEM* element = selected_;
  QTreeWidgetItem* ring = RingNode(element->ringLevel);
  if (!ring) return;
  // Removing the rows moves the tree's current item. Unblocked, that would run treeChange halfway
  // through and replace the selection, so the signals stay off and treeChange is called by hand at
  // the end.
  const QSignalBlocker quiet(tree);
  // takeChildren hands the old rows over to the caller, so they must be deleted here.
  qDeleteAll(ring->takeChildren());
  AddRingModules(ring, element->ringLevel);
  // The module may have moved within its ring, so its new row is found by element pointer; names
  // could repeat.
  for (int i = 0; i < ring->childCount(); ++i) {
    if (ElementOf(ring->child(i)) == element) tree->setCurrentItem(ring->child(i));
  }
  treeChange(tree->currentItem());
  // The click took the focus to a button; giving it back lets the arrow keys go on moving through
  // the tree.
  tree->setFocus();
}

// Enter closes the dialog as Done does, whichever control has the focus.
void TZNGUI_PatchOrderDlg::ReturnPressed() { EndModal(kd::forms::kModalOk); }
