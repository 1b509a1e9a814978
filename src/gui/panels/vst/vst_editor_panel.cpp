/*
 * Lays out, paints and drives the frame around a plug-in's own editor. The constructor turns the
 * editor's size into grid cells, derives the editor and frame offsets from the space left over,
 * and then builds the header that reads those offsets. ApplyRegion masks the panel and opens the
 * editor in a native child window. From then on RefreshTick copies the module's texts, peaks and
 * event counts into the widgets. Clicks in the header go out as host requests, and a confirmed
 * rename is written back to the module.
 */
#include "gui/panels/vst/vst_editor_panel.h"

#include <QGuiApplication>
#include <QPainter>

#include <array>
#include <cstdio>
#include <optional>

#include "base/core_requests.h"
#include "base/log.h"
#include "base/request_types.h"
#include "base/text.h"
#include "gui/panels/panel_table.h"
#include "gui/skin/skin.h"
#include "gui/widgets/button.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/preset_box.h"
#include "gui/widgets/spinner.h"
#include "modules/vst/vst_module.h"

namespace {

constexpr int kCellWidth = 197;
constexpr int kCellHeight = 42;
constexpr int kHeader = 42;
constexpr size_t kDisplayLength = 23;
constexpr size_t kPresetNameLength = 18;
constexpr size_t kProgramNameLength = 23;
// Ends the search for a free slot only; an overwriting store accepts any current slot below
// kPresetSlotCount.
constexpr uint32_t kLastStoreSlot = 99;

// "VSTWRAP2" for the black frame (1) and the thin one (3), "VSTWRAP1" for the blue (2).
std::string Style(uint32_t type) { return type == 2 ? "VSTWRAP1" : "VSTWRAP2"; }

// Inputs decide first, so outputs matter only to a plug-in without inputs. The word is also part
// of a skin piece's name in PaintFrame, and SEQ moves the cut button in BuildFullHeader, so both
// have to follow a change here.
std::string CutCaption(const TModule_VST& module) {
  if (!module.audioInputs.empty())
    return module.cutPort && module.cutPort->type == CPT_BYPASS ? "BYPASS" : "HYBRID";
  return module.audioOutputs.empty() ? "SEQ" : "MUTE";
}

// The fallback query takes no index and answers for the current program, so `program` has to be
// the current one, as it is in lbl_PROGRAMMouseDown.
std::string ProgramNameOf(TModule_VST& module, uint32_t program) {
  std::array<char, 1000> buffer{};
  if (module.Dispatch(vst::effGetProgramNameIndexed, static_cast<int32_t>(program), -1, buffer.data()) == 0)
    module.Dispatch(vst::effGetProgramName, 0, 0, buffer.data());
  buffer.back() = 0;
  // An empty name becomes a number counted from 1: program 0 gives "Program #1".
  if (buffer[0] == 0) std::snprintf(buffer.data(), buffer.size(), "Program #%u", program + 1);
  return buffer.data();
}

}  // namespace

TModule_VST_WGUI::TModule_VST_WGUI(TModule_VST& module, uint32_t type)
    : TMod_GUI(module, module.hostCallback),
      vst_(module),
      type_(type),
      editor_width_(module.editorWidth),
      editor_height_(module.editorHeight) {
  const uint32_t width_units = VstEditorWidthUnits(editor_width_);
  const uint32_t height_units = VstEditorHeightUnits(editor_height_, type_);
  SetUnits(width_units, height_units);
  const int width = static_cast<int>(width_units) * kCellWidth;
  const int height = static_cast<int>(height_units) * kCellHeight;
  if (type_ != 3) {
    // dx and dy are the pixels the grid leaves over. If the panel is 394 wide and the editor 330,
    // dx is 64: the editor starts at 32 and the plain corners are used, since 60 is enough.
    const int dx = width - editor_width_;
    const int dy = height - kHeader - editor_height_;
    editor_left_ = dx / 2;
    editor_top_ = kHeader;
    plain_corners_ = dx >= 60 || dy >= 26;
    BuildFullHeader();
    vst_.metering = true;
  } else {
    const int dx = width - editor_width_;
    const int dy = height - 20 - editor_height_;
    wide_horizontal_ = dx >= 12;
    wide_vertical_ = dy >= 6;
    const int a = wide_horizontal_ ? 6 : 2;
    const int b = wide_vertical_ ? 6 : 2;
    const bool two_wide = width_units == 2;
    // In a two-cell frame an odd leftover puts the extra pixel on the left: dx 13 gives 6 + 1 = 7.
    // At other widths the frame hugs the editor instead: dx 16 puts the editor at 8 and the frame
    // at 8 - 1 - 6 = 1.
    editor_left_ = dx / 2 + (two_wide && dx % 2 != 0 ? 1 : 0);
    frame_left_ = two_wide ? 0 : editor_left_ - 1 - a;
    frame_width_ = two_wide ? width : editor_width_ + (wide_horizontal_ ? 12 : 4);
    if (height_units == 2) {
      frame_top_ = 0;
      editor_top_ = dy <= 2 ? 20 : dy / 2 + 20;
    } else {
      // This is (dy - b) / 2. With dy 18 and b 6 it is 6, so the editor starts at 26, below the
      // 20-pixel name strip, and the frame at 5.
      const int f = (height - b - editor_height_ - 20) / 2;
      editor_top_ = f + 20;
      frame_top_ = f - 1;
    }
    plain_corners_ = false;
    BuildThinHeader();
  }
}

TModule_VST_WGUI::~TModule_VST_WGUI() {
  // The editor was opened in this window, so it closes first; the window goes after it, while the
  // parent widget still exists.
  editor_.reset();
  editor_window_.reset();
}

void TModule_VST_WGUI::BuildFullHeader() {
  const kd::CoreCallback* host = &Host();
  TModule_VST& m = vst_;
  const int wd = static_cast<int>(WidthUnits()) * kCellWidth;
  const bool blue = type_ == 2;
  const bool seq = CutCaption(m) == "SEQ";
  auto cut = std::make_unique<TGUI_GClickBtnLED>("BTNROW_D20_LED_19", host, false, 2);
  cut->toggle = true;
  cut_button_ = AddWidget(std::move(cut), {seq ? 34 : 52, 15});
  if (m.cutPort) cut_button_->BindPort(m.cutPort);
  if (!m.audioInputs.empty()) {
    input_meter_ = AddWidget(std::make_unique<TGUI_GVumeter>("VUROW_F15_VERT_24", host, 3, true), {37, 14},
                             CO_CONTROL_POPUP | CO_ALWAYS_REFRESH);
  }
  if (!m.audioOutputs.empty()) {
    output_meter_ = AddWidget(std::make_unique<TGUI_GVumeter>("VUROW_F15_VERT_24", host, 3, true),
                              {input_meter_ ? 84 : 37, 14}, CO_CONTROL_POPUP | CO_ALWAYS_REFRESH);
  }
  // 788 is four cells. A narrower panel gets no name label, and name_label_ stays null.
  if (wd >= 788) {
    auto name = std::make_unique<TGUI_GLabel>(m.identity.name, host, 0xF2ECEC, wd == 788 ? 15 : 35);
    name->SetFontName("DejaVu Sans Condensed");
    name->SetFontSize(9);
    name->SetBold(true);
    name->SetOwner(this, &m);
    name_label_ = AddLabel(std::move(name), {110, 18}, true);
    FollowModuleName(*name_label_);
  }
  const uint32_t display_colour = blue ? 0xF2C12C : 0x00C822;
  // 394 is two cells, so the display needs three or more. At three (591) it starts at 591 - 402 +
  // 9 = 198; without it display_left_ stays -1, which On_Background_Mouse_Down reads as no
  // display.
  const bool lcd = wd > 394;
  if (lcd) {
    display_left_ = wd - 402 + 9;
    for (TGUI_GLabelLED** label : {&preset_label_, &program_label_}) {
      auto made = std::make_unique<TGUI_GLabelLED>("", host, display_colour, 0);
      made->SetFontName("DejaVu Sans Mono");
      made->SetOwner(this, &m);
      // Presses fall through to the plate, which routes them by where they land on the display.
      made->setAttribute(Qt::WA_TransparentForMouseEvents);
      *label = static_cast<TGUI_GLabelLED*>(
          AddLabel(std::move(made), {wd - 402 + 17, label == &preset_label_ ? 12 : 24}, false));
    }
  }
  const int pgm_left = lcd ? wd - 486 : wd - 294;
  presets_box_ = AddWidget(std::make_unique<TGUI_PBox100>(blue ? SPIN_LBLUE : SPIN_GREEN, host, false),
                           {wd - 204, 16}, 0);
  if (m.presets) {
    presets_box_->BindPort(m.presets.get());
  } else {
    presets_box_->SetNoPresets(true);
  }
  sent_led_ = AddWidget(std::make_unique<TGUI_GLed>(blue ? "LEDSTRIP_B8B_10" : "LEDSTRIP_B8G_10", host),
                        {wd - 95, 19}, CO_ALWAYS_REFRESH);
  received_led_ = AddWidget(std::make_unique<TGUI_GLed>(blue ? "LEDSTRIP_B8B_10" : "LEDSTRIP_B8G_10", host),
                            {wd - 82, 19}, CO_ALWAYS_REFRESH);
  program_spinner_ = AddWidget(
      std::make_unique<TGUI_SpinDigit>(blue ? SPIN_LBLUE : SPIN_GREEN, host, 3, false), {pgm_left + 6, 16});
  program_spinner_->BindPort(&m.ProgramPort());
  // The store and options buttons come after the saved widgets, so that their indices stay.
  store_button_ =
      AddWidget(std::make_unique<TGUI_GClickBtn>("BTNROW_D20_SNAPSHOT_19", host, false, 2), {wd - 132, 15});
  store_button_->detached = true;
  // Only a left release stores; Ctrl or Shift held at that moment asks for an overwrite of the
  // current slot.
  store_button_->SetMouseUpHandler([this](const MOUSE_INPUT& input) {
    if (input.button == Qt::LeftButton)
      btn_STOREMouseUp(input.modifiers & (Qt::ControlModifier | Qt::ShiftModifier));
  });
  AddOptionsButton("BTNROW_D20_PLUS_19", {wd - 60, 15}, CO_CONTROL_POPUP);
}

void TModule_VST_WGUI::AddOptionsButton(std::string_view strip, QPoint at, uint32_t options) {
  options_button_ = AddWidget(std::make_unique<TGUI_GClickBtn>(strip, &Host(), false, 2), at, options);
  options_button_->detached = true;
  options_button_->setToolTip(QStringLiteral("Options..."));
  // A key that offers the popup on its right press leaves the release of that press alone.
  options_button_->SetMouseUpHandler([this, options](const MOUSE_INPUT& input) {
    if (input.button == Qt::LeftButton || !(options & CO_CONTROL_POPUP)) btn_OPTIONSMouseUp();
  });
}

void TModule_VST_WGUI::BuildThinHeader() {
  const kd::CoreCallback* host = &Host();
  // The remainder adds the odd pixel left by the centring: two cells with an editor 381 wide give
  // 0 + 394 - 20 + 1 = 375.
  const int left =
      frame_left_ + frame_width_ - 20 + ((static_cast<int>(WidthUnits()) * kCellWidth - editor_width_) % 2);
  AddOptionsButton("BTNROW_WRAPTHIN_OPT_15", {left, frame_top_ + 4}, 0);
  auto name = std::make_unique<TGUI_GLabel>(vst_.identity.name, host, 0xF2ECEC, 30);
  name->SetFontName("DejaVu Sans Condensed");
  name->SetFontSize(8);
  name->SetBold(true);
  name->SetOwner(this, &vst_);
  name_label_ = AddLabel(std::move(name), {frame_left_ + 10, frame_top_ + 6}, true);
  FollowModuleName(*name_label_);
}

void TModule_VST_WGUI::PaintFrame(QPainter& painter) const {
  const int w = width(), h = height();
  const int l = frame_left_, t = frame_top_;
  const std::string style = Style(type_);
  const qreal ratio = devicePixelRatioF();
  auto piece = [&](const std::string& name, QPoint at) {
    const QPixmap pixmap = kd::skin::Pixmap(name, ratio);
    if (!pixmap.isNull()) painter.drawPixmap(at, pixmap);
  };
  const std::string corners = type_ == 3 ? "VSTWRAP2B" : plain_corners_ ? style : style + "B";
  // The edges are laid first and the corners over them, because steps of 10 need not end where a
  // corner begins: in a 591-wide panel with l at 0 the last step is at 387 and the corner starts
  // at 394.
  for (int x = l + kCellWidth; x < w - kCellWidth - l; x += 10) {
    piece(style + "_UM", {x, t});
    piece(style + "_LM", {x, h - kCellHeight - t});
  }
  for (int y = t + kCellHeight; y < h - kCellHeight - t; y += 10) {
    piece(style + "_LS", {l, y});
    piece(style + "_RS", {w - kCellWidth - l, y});
  }
  piece(corners + "_UL", {l, t});
  piece(type_ == 3 ? "VSTWRAP2C_UR" : corners + "_UR", {w - kCellWidth - l, t});
  piece(corners + "_LL", {l, h - kCellHeight - t});
  piece(corners + "_LR", {w - kCellWidth - l, h - kCellHeight - t});
  if (type_ == 3) return;
  // The x offsets of these plates have to match the widget positions in BuildFullHeader.
  const std::string caption = CutCaption(vst_);
  piece(style + "_" + caption, {30, 0});
  const bool lcd = w > 394;
  if (lcd) piece(style + "_LCD", {w - 402, 0});
  piece(style + "_PGM", {lcd ? w - 486 : w - 294, 0});
  piece(style + "_OPT", {w - 210, 0});
}

void TModule_VST_WGUI::paintEvent(QPaintEvent*) {
  // The frame is painted again only when the panel's size or the pixel ratio changes. Until then
  // the cut caption stays as PaintFrame last read it from the module.
  if (frame_.isNull() || frame_.size() != size() * devicePixelRatioF()) {
    frame_ = QPixmap(size() * devicePixelRatioF());
    frame_.setDevicePixelRatio(devicePixelRatioF());
    frame_.fill(Qt::black);
    QPainter painter(&frame_);
    PaintFrame(painter);
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, frame_);
}

void TModule_VST_WGUI::LoadRegion() {
  if (type_ != 3) {
    TMod_GUI::LoadRegion();
    return;
  }
  try {
    const int w = width(), h = height();
    const int a = wide_horizontal_ ? 6 : 2;
    QRect covered;
    if (WidthUnits() == 2) {
      covered.setLeft(1);
      covered.setRight(w - 2);
    } else {
      // QRect's right and bottom edges are inclusive, hence the - 1. For a panel 197 wide, an
      // editor of 181 at 8 and a border of 6, the mask runs from 2 to 197 - 8 + 6 - 1 = 194, which
      // is 181 + 12 pixels.
      covered.setLeft(editor_left_ - a);
      covered.setRight(w - editor_left_ + a - 1);
    }
    if (HeightUnits() == 2) {
      covered.setTop(1);
      covered.setBottom(h - 2);
    } else {
      covered.setTop(editor_top_ - 20);
      covered.setBottom(h - editor_top_ + 20 - 1);
    }
    setMask(QRegion(covered.intersected(rect())));
  } catch (...) {
    // A failed mask is dropped altogether, so the panel shows its full rectangle.
    TDELWIN::LogUXError("VST-WGUI SET REGION");
    clearMask();
  }
}

void TModule_VST_WGUI::ApplyRegion() {
  LoadRegion();
  if (!editor_window_) {
    // The native window sits in a holder of its own: the panel's other children stay drawn by the panel.
    editor_holder_ = new QWidget(this);
    editor_holder_->setGeometry(editor_left_, editor_top_, editor_width_, editor_height_);
    editor_holder_->show();
    editor_window_ = std::make_unique<TModule_VST_WGUI_PANEL2>(editor_holder_);
    editor_window_->setGeometry(0, 0, editor_width_, editor_height_);
    editor_window_->show();
  }
  // A move closes the editor and opens it again in the same window; a plug-in switched off after a fault
  // leaves its area to the panel.
  editor_.reset();
  editor_window_->setVisible(!vst_.Faulted());
  if (vst_.HasEditor() && !vst_.Faulted() && editor_width_ > 0 && CanEmbedEditors())
    editor_ = std::make_unique<VstOpenEditor>(vst_, *editor_window_);
  TMod_GUI::ApplyRegion();
}

void TModule_VST_WGUI::CloseEditor() {
  editor_.reset();
  // The flag is tested after the reset, so this call goes out only if the editor is still marked
  // open; clearing the flag keeps a second CloseEditor from repeating it.
  if (vst_.editorOpen) {
    vst_.Dispatch(vst::effEditClose);
    vst_.editorOpen = false;
  }
}

void TModule_VST_WGUI::RevealForClosing() {
  if (isHidden()) show();
}

// A dash covers a missing preset list, an empty slot and a slot whose deletion is requested; an
// unnamed preset gives an empty text. The acquire load keeps the reading of the name after the
// test of kind.
std::string TModule_VST_WGUI::PresetText() const {
  const TMod_PRESETS* presets = vst_.presets.get();
  if (!presets) return "-";
  const uint32_t current = presets->Value().AsUInt();
  const PRESET_SLOT* slot = presets->Slot(current);
  if (!slot || (slot->kind.load(std::memory_order_acquire) & PRESET_DELETION_REQUESTED)) return "-";
  return slot->name.value_or("");
}

std::string TModule_VST_WGUI::ProgramText() const {
  const uint32_t n = vst_.CurrentProgram();
  return std::to_string(n + 1) + " - " + vst_.ProgramNameAt(n);
}

void TModule_VST_WGUI::RefreshTick(uint64_t now_ms) {
  try {
    if (isVisible() && editor_) vst_.Dispatch(vst::effEditIdle);
    if (preset_label_) {
      const std::string text = PresetText();
      // The label is touched only when the text differs from the last one shown. The hint keeps
      // the whole text, since the caption is cut.
      if (text != shown_preset_) {
        shown_preset_ = text;
        preset_label_->SetHintText(text);
        preset_label_->SetCaption(kd::Utf8Left(text, kDisplayLength));
      }
    }
    if (program_label_) {
      const std::string text = ProgramText();
      if (text != shown_program_) {
        shown_program_ = text;
        program_label_->SetHintText(text);
        program_label_->SetCaption(kd::Utf8Left(text, kDisplayLength));
      }
    }
    if (sent_led_) sent_led_->SetRequestedLit(vst_.eventsSent.load(std::memory_order_relaxed));
    if (received_led_) received_led_->SetRequestedLit(vst_.eventsReceived.load(std::memory_order_relaxed));
    // Gives the number of lit segments, 0 to 3; as amplitudes the limits are 0, -6 and -48 dB. The
    // tests are strict, so a peak of 0.7 lights two, and so does exactly 1.0.
    auto lit = [](float peak) -> uint32_t {
      return peak > 1.0f ? 3 : peak > 0.501187f ? 2 : peak > 0.00398107f ? 1 : 0;
    };
    if (input_meter_) input_meter_->SetLitCount(lit(vst_.inputPeak.load(std::memory_order_relaxed)));
    if (output_meter_) output_meter_->SetLitCount(lit(vst_.outputPeak.load(std::memory_order_relaxed)));
    TMod_GUI::RefreshTick(now_ms);
  } catch (...) {
    TDELWIN::LogError("VST-GUI WRAPPER ACTUALIZE CRASH");
  }
}

void TModule_VST_WGUI::PowerOn() {
  TMod_GUI::PowerOn();
  // Powered() is asked again after the base class has run; if the panel is still off, the labels
  // and the store button stay dark.
  if (!Powered()) return;
  for (TGUI_GLabelLED* label : {preset_label_, program_label_}) {
    if (label) label->Light();
  }
  if (store_button_) store_button_->PowerOn();
  RefreshTick(0);
}

void TModule_VST_WGUI::PowerOff() {
  if (input_meter_) input_meter_->SetLitCount(0);
  if (output_meter_) output_meter_->SetLitCount(0);
  for (TGUI_GLabelLED* label : {preset_label_, program_label_}) {
    if (label) label->Unlight();
  }
  if (store_button_) store_button_->PowerOff();
  RefreshTick(0);
  TMod_GUI::PowerOff();
  // With the shown texts forgotten, the next tick sees any non-empty text as new and sets it on
  // the labels again.
  shown_preset_.clear();
  shown_program_.clear();
}

void TModule_VST_WGUI::btn_OPTIONSMouseUp() {
  const QPoint corner = options_button_->mapToGlobal(QPoint(0, options_button_->height()));
  Host()(kd::CCB_SHOW_MODULE_POPUP, *this, SCREEN_POINT{corner.x(), corner.y()});
}

void TModule_VST_WGUI::On_Background_Mouse_Down(Qt::MouseButton button, QPoint global) {
  TMod_GUI::On_Background_Mouse_Down(button, global);
  if (display_left_ < 0 || button != Qt::LeftButton) return;
  const QPoint at = mapFromGlobal(global);
  // The display is 176 pixels wide: in a panel of 591 it takes x 198 to 373. Its two lines meet at
  // y 25, with the preset on 12 to 24 and the program on 25 to 36.
  if (at.x() < display_left_ || at.x() >= display_left_ + 176) return;
  if (at.y() >= 12 && at.y() < 25) lbl_PRESETMouseDown();
  if (at.y() >= 25 && at.y() < 37) lbl_PROGRAMMouseDown();
}

void TModule_VST_WGUI::lbl_PRESETMouseDown() {
  if (!Powered() || !vst_.presets) return;
  const uint32_t current = vst_.presets->Value().AsUInt();
  if (current == kNoPreset) return;
  PRESET_SLOT* slot = vst_.presets->Slot(current);
  if (!slot) return;
  ITEM_RENAME_PARAMS rename{"preset", slot->name.value_or(""), false};
  Host()(kd::CCB_RENAME_DIALOG, rename);
  // The dialog answers in the struct it was given. Only the slot is written here; the display
  // follows on the next tick through PresetText.
  if (rename.changed) slot->name = kd::Utf8Left(rename.name, kPresetNameLength);
}

void TModule_VST_WGUI::lbl_PROGRAMMouseDown() {
  if (!Powered()) return;
  const uint32_t n = vst_.CurrentProgram();
  // A program the plug-in does not have is shown "undefined" and cannot be renamed.
  if (n >= vst_.programNames.size()) return;
  ITEM_RENAME_PARAMS rename{"program", ProgramNameOf(vst_, n), false};
  Host()(kd::CCB_RENAME_DIALOG, rename);
  if (!rename.changed) return;
  // The plug-in keeps the name in a buffer of its own: 23 bytes and the zero, no sequence cut in two.
  std::string name = rename.name.substr(0, kd::Utf8PrefixLength(rename.name, kProgramNameLength));
  // The module's list and the plug-in both need the new name. The opcode carries no index: it
  // names the plug-in's current program.
  vst_.programNames[n] = name;
  vst_.Dispatch(vst::effSetProgramName, 0, 0, name.data());
}

void TModule_VST_WGUI::btn_STOREMouseUp(bool overwrite) {
  if (!Powered()) return;
  TMod_PRESETS* presets = vst_.presets.get();
  // A missing preset list reads as no current preset, so the overwriting branch is never entered
  // with a null list.
  const uint32_t s = presets ? presets->Value().AsUInt() : kNoPreset;
  std::optional<uint32_t> slot;
  std::unique_ptr<PRESET_SLOT> kept;
  if (overwrite && s != kNoPreset && s < kPresetSlotCount) {
    if (const PRESET_SLOT* old = presets->Slot(s)) {
      // A copy is kept, so that a store that fails puts the old preset back.
      kept = vst_.CopyPreset(*old);
      // The slot is emptied before the store. If the host reports a failed deletion, the copy is
      // discarded and nothing is stored.
      if (Host()(kd::CCB_DELETE_PRESET, vst_, s) != 0) {
        if (kept) vst_.DeletePreset(ZN_NONE, std::move(kept));
        return;
      }
    }
    slot = s;
  } else if (presets) {
    // The search starts at the current slot, or at 0 without one, and does not wrap round: with 5
    // current and 5 to 7 taken it picks 8, and free slots below 5 are not considered. An overwrite
    // without a valid current slot ends up here too.
    for (uint32_t i = s == kNoPreset ? 0 : s; i <= kLastStoreSlot; ++i) {
      if (!presets->Slot(i)) {
        slot = i;
        break;
      }
    }
  }
  if (!slot) {
    MESSAGE_BOX_PARAMS box;
    box.Flags = 0x41;
    box.Text = "No free preset slot left.";
    box.Caption = "Preset storing failed";
    Host()(kd::CCB_NOTIFY, box);
    return;
  }
  const int stored = Host()(kd::CCB_STORE_PRESET, vst_, *slot);
  if (stored == 0 && kept) {
    // The new preset takes over the name of the one it replaced.
    if (PRESET_SLOT* record = presets->Slot(*slot)) record->name = kept->name;
    vst_.DeletePreset(ZN_NONE, std::move(kept));
  } else if (kept) {
    // A copy that cannot go back into its slot is discarded.
    if (vst_.PlacePreset(kept, *slot) != 0) vst_.DeletePreset(ZN_NONE, std::move(kept));
  }
}

namespace kd::panels {

std::span<const PANEL_ROW> VstPanelRows() {
  // The table is static because the returned span points into it. The cast in the factory is
  // unchecked and relies on the row being used for modules of the type it names.
  static const PANEL_ROW rows[] = {
      {typeid(TModule_VST),
       [](TModule& module) -> std::unique_ptr<TMod_GUI> {
         auto& plugin = static_cast<TModule_VST&>(module);
         return std::make_unique<TModule_VST_WGUI>(plugin, plugin.guiWrapperType);
       }},
  };
  return rows;
}

}  // namespace kd::panels
