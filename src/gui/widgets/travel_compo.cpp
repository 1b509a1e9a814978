/*
 * Connects a Travel with the port, the label, the hint window and the pointer. A derived widget
 * asks PressStartsDrag whether to begin, and feeds its moves to ApplyPosition; dragging_ is not
 * set by PressStartsDrag itself. Mouse_Up and CancelGesture both finish through EndDrag.
 */
#include "gui/widgets/travel_compo.h"

#include <QCursor>

#include "base/core_requests.h"
#include "framework/control_port.h"
#include "gui/widgets/label.h"

TGUI_TravelCompo::TGUI_TravelCompo(const kd::CoreCallback* host, float initial,
                                   kd::widgets::PointerWarp::Axis axis)
    : TGUI_Compo(host), travel_(initial), warp_(axis) {}

void TGUI_TravelCompo::SetDetent(float position, float tolerance, uint32_t hold_count) {
  travel_.SetDetent(position, tolerance, hold_count);
}

void TGUI_TravelCompo::BindPort(TMod_CPORT* port) {
  TGUI_Compo::BindPort(port);
  if (!port) return DeleteRefreshTimer();
  CreateRefreshTimer();
  // A port without the detent flag leaves the detent as it was set before.
  if (port->flags & CPF_DETENT) SetDetent(port->detentPosition, port->detentTolerance, port->detentHoldCount);
}

void TGUI_TravelCompo::Refresh() {
  TMod_CPORT* port = BoundPort();
  // During a drag the user's position wins over the port's.
  if (!port || dragging_) return;
  if (!travel_.Follow(*port)) return;
  ShowPosition();
  if (Label()) Label()->SetCaption(kd::widgets::ValueText(*port));
}

bool TGUI_TravelCompo::PressStartsDrag(const MOUSE_INPUT& input) {
  if (dragging_) return false;
  // Runs before the button and lock tests, so a locked widget still gets the focus and popup
  // handling.
  TGUI_Compo::Mouse_Down(input);
  if (input.button != Qt::LeftButton || Locked()) return false;
  if (HasRefreshTimer()) SuspendRefresh();
  if (input.double_click && double_click_support_) {
    TMod_CPORT* port = BoundPort();
    const std::string text = travel_.JumpBetweenEnds(port);
    ShowPosition();
    if (Label() && port) Label()->SetCaption(text);
    return false;
  }
  return true;
}

void TGUI_TravelCompo::ShowPressHint() {
  const TMod_CPORT* port = BoundPort();
  ShowHint(port ? kd::widgets::ValueText(*port) : kd::widgets::PositionText(travel_.Position()));
}

void TGUI_TravelCompo::ShowHint(const std::string& text) {
  hint_.Show(QString::fromStdString(text), mapToGlobal(HintPlace()));
}

void TGUI_TravelCompo::HidePointer() {
  setCursor(Qt::BlankCursor);
  pointer_hidden_ = true;
}

void TGUI_TravelCompo::ApplyPosition(float old, float proposed) {
  TMod_CPORT* port = BoundPort();
  travel_.MoveTo(proposed, port);
  // Nothing is posted or redrawn when clamping brings the position back to the old one, as when
  // pushing on against an end stop.
  if (travel_.Position() == old) return;
  const std::string text = travel_.Post(port);
  ShowPosition();
  ShowHint(text);
  if (Label()) Label()->SetCaption(text);
}

// Clears the whole drag state, including the detent count, so the next drag meets the detent
// afresh.
void TGUI_TravelCompo::EndDrag() {
  hint_.Hide();
  if (pointer_hidden_) unsetCursor();
  travel_.ResetDetentCounter();
  warp_.Reset();
  dragging_ = false;
  pointer_hidden_ = false;
}

void TGUI_TravelCompo::Mouse_Up(const MOUSE_INPUT& input) {
  if (input.button != Qt::LeftButton) return;
  if (dragging_) {
    // The pointer goes back before EndDrag, which clears the flag tested here. A cancelled drag
    // leaves the pointer where it is.
    if (pointer_hidden_) QCursor::setPos(mapToGlobal(PointerReturn()));
    EndDrag();
  }
  Ask(kd::CCB_SHOW_HINTS);
}

void TGUI_TravelCompo::CancelGesture() {
  if (!dragging_) return;
  EndDrag();
  Ask(kd::CCB_SHOW_HINTS);
}
