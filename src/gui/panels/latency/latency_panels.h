// The panels of the delay tools. One panel serves the latency report and the two eight-channel delays: a
// five-digit amount that the user drags, SET to take it (the engine is reset so that the patch connects
// again with it), MODE to switch between milliseconds and samples, with an MS and an SMP light. The
// round-trip parts have a PING key (out) and the measured samples with a FULL/DIFF switch (in). The
// settings and readings belong to the modules; the panels show and edit them. GUI thread only.
#pragma once

#include <memory>

#include "gui/panels/control/control_panel.h"

class TModule_DELAY8;
class TModule_LATENCY_CALIBRATION_IN;
class TModule_LATENCY_CALIBRATION_OUT;
class TGUI_GClickBtnLED;
class TGUI_GDragDigit;
class TGUI_GLabelLED;
class TGUI_GLed;

// Variant 0: latency report; 1: manual delay compensation; 2: non-compensated delay.
class TModule_LATENCY_REPORT_GUI final : public kd::panels::ControlPanel {
 public:
  enum Widget : size_t { DELAY_DISPLAY = 0, SET_BUTTON = 1, MODE_BUTTON = 2, SMP_LED = 3, MS_LED = 4 };

  TModule_LATENCY_REPORT_GUI(TModule_DELAY8& module, uint32_t variant);

  void PowerOn() override;
  // Takes the shown amount, without an engine reset.
  void PowerOff() override;
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  TGUI_GDragDigit& Display() const;
  bool InSamples() const;

 private:
  void btn_SET_MouseDown(const MOUSE_INPUT& input);
  void btn_MODE_MouseDown(const MOUSE_INPUT& input);
  void ShowUnit();
  void TakeDisplayedDelay();

  TModule_DELAY8& delay_;
};

class TModule_LATENCY_CALIBRATION_OUT_GUI final : public kd::panels::ControlPanel {
 public:
  explicit TModule_LATENCY_CALIBRATION_OUT_GUI(TModule_LATENCY_CALIBRATION_OUT& module);

 private:
  void btn_PING_MouseDown(const MOUSE_INPUT& input);

  TModule_LATENCY_CALIBRATION_OUT& out_;
};

class TModule_LATENCY_CALIBRATION_IN_GUI final : public kd::panels::ControlPanel {
 public:
  enum Widget : size_t { MODE_BUTTON = 0, FULL_LED = 1, DIFF_LED = 2 };

  explicit TModule_LATENCY_CALIBRATION_IN_GUI(TModule_LATENCY_CALIBRATION_IN& module);

  void PowerOn() override;
  void PowerOff() override;
  // Shows "Ready" until the module has measured, then the full round trip or its difference.
  void RefreshTick(uint64_t now_ms) override;
  int LoadXMLState(const TiXmlElement& element) override;
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  bool FullMode() const;
  TGUI_GLabelLED& Status() const { return *status_; }

 private:
  void btn_MODE_MouseDown(const MOUSE_INPUT& input);
  void ShowMode();

  TModule_LATENCY_CALIBRATION_IN& in_;
  TGUI_GLabelLED* status_ = nullptr;
};
