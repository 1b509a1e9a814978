// The LCD drop-down list: the current choice of an unsigned control port shown as one picture of a strip
// (the automation LFO's waveforms), and a menu of the port's values by their text from which the user picks
// another. The port's value brings the picture back at the next refresh. Visible only while its module is on.
// GUI thread only.
#pragma once

#include <QMenu>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gui/widgets/widget.h"

class TGUI_GDropDownLCD : public TGUI_Compo {
 public:
  // A strip of `pictures` equal pictures side by side. Throws when it has no artwork.
  TGUI_GDropDownLCD(std::string_view strip, const kd::CoreCallback* host, uint32_t pictures,
                    uint32_t initial);
  ~TGUI_GDropDownLCD() override;

  // An unsigned port gets one menu item a value of its range, from the lower bound up; another kind is
  // reported and offers no items.
  void BindPort(TMod_CPORT* port) override;
  void Refresh() override;
  void PowerOn() override;
  void PowerOff() override;
  void BlinkTick(uint64_t now_ms) override;
  void Mouse_Down(const MOUSE_INPUT& input) override;

  // Posts the control position an item stands for.
  void On_popup_ITEM_Click(QAction& item);

  uint32_t Selected() const { return selected_; }
  QMenu& Menu() { return *menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowPicture(uint32_t index);

  std::unique_ptr<QMenu> menu_;
  std::string strip_;
  int picture_width_, picture_height_;
  uint32_t pictures_;
  uint32_t selected_;
  uint32_t drawn_;
};
