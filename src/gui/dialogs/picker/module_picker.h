// The module and port picker: the one chooser for every question that asks the user for an object of the
// patch (a module, a control, presets, notes or cut port, a hook slot, a module's clock or its ports, a
// global control port). It shows the modules of a module list as a tree, with the objects of the listed
// kinds below them, lets only the selectable kinds be chosen, and hands back the chosen object. Modal from
// the core's pick requests, or embedded as a plain tree in another window. GUI thread only; it reads the
// module list and the ports while the patch may run and writes nothing.
#pragma once

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/request_types.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMod_CPORT;
class TModule;
class TZN_ModuleList;

namespace kd::picker {

// The pick kinds beyond those of the requests: a module itself, and a cut port.
inline constexpr uint32_t kPickModule = 0x001;
inline constexpr uint32_t kPickCutPort = 0x100;

// What the tree is filled from. The global ports and the mapping marks are optional.
struct PICKER_SOURCE {
  const TZN_ModuleList* modules = nullptr;
  std::function<TMod_CPORT*(uint32_t index)> globalPort;       // null from 24 on
  std::function<bool(const TMod_CPORT& port)> keyboardMapped;  // a PC-keyboard mapping drives the port
  std::function<bool(const TMod_CPORT& port)> midiMapped;      // a MIDI mapping drives it
};

// The node pictures; the port pictures add the mapping mark (1 keyboard, 2 MIDI, 3 both).
enum Picture : int {
  PICTURE_GLOBAL_ROOT = 0,
  PICTURE_FIRST_MODULE = 1,  // + the module list element's type
  PICTURE_CLOCK = 8,
  PICTURE_PRESETS = 9,
  PICTURE_CONTROL = 13,
  PICTURE_CUT = 17,
  PICTURE_NOTES = 21,
  PICTURE_HOOK = 25,
  PICTURE_RING = 26,  // a ring level of the execution order
  PICTURE_COUNT = 27,
};

// Shows a picker modally over `parent` and answers the chosen object, nothing when cancelled: what the
// core's pick requests do.
PickedEntry PickModally(const PICKER_SOURCE& source, uint32_t selectable, uint32_t listed, QWidget* parent);
// A control port of `only_module` alone, its tree opened fully; of every module of the source without one.
PickedEntry PickOwnPort(const PICKER_SOURCE& source, TModule* only_module, QWidget* parent);

// "Please select a" and the kind's words.
QString SelectionCaption(uint32_t selectable);
// The icon of a picture, drawn here.
QIcon PictureIcon(int picture);

}  // namespace kd::picker

class TZNGUI_ModListDlg final : public QDialog {
 public:
  TZNGUI_ModListDlg(const kd::picker::PICKER_SOURCE& source, uint32_t selectable, uint32_t listed,
                    QWidget* parent = nullptr);

  // The object of the last accepted node; nothing while none is.
  const PickedEntry& Result() const { return result_; }
  QTreeWidget& Tree() const { return *tree_; }
  QPushButton& OkButton() const { return *ok_; }
  QPushButton& CancelButton() const { return *cancel_; }
  // Puts the bare tree into `parent`, which then owns the picker and handles selections itself.
  void EmbedInto(QWidget& parent);
  // The picture of a node (its base picture and mapping mark included).
  static int PictureOf(const QTreeWidgetItem& item);
  // Gives a node another picture (its mapping mark changed), icon included.
  static void SetPicture(QTreeWidgetItem& item, int picture);
  // The object a node stands for.
  PickedEntry EntryOf(const QTreeWidgetItem& item) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Fill(const kd::picker::PICKER_SOURCE& source, uint32_t listed);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, int picture, PickedEntry entry);
  void OnSelection();
  bool Accepts(int picture) const;

  uint32_t selectable_;
  QTreeWidget* tree_;
  QPushButton* ok_;
  QPushButton* cancel_;
  std::vector<PickedEntry> entries_;  // a node's data is its index here
  PickedEntry result_;
};
