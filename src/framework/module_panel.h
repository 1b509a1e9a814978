// What a module knows of its panel. The GUI's panel base implements it; the module owns the panel and may
// destroy it at any moment, so nothing below the GUI keeps a pointer to it. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class TModule;
class TiXmlElement;

class ModulePanel {
 public:
  virtual ~ModulePanel() = default;
  virtual void PowerOn() = 0;
  virtual void PowerOff() = 0;
  virtual void EnterPerformanceMode() = 0;
  virtual void ExitPerformanceMode() = 0;
  // Reads the panel's "modgui-config" element; non-zero when it is invalid.
  virtual int LoadXMLState(const TiXmlElement& element) = 0;
  // A new "modgui-config" element, or null when the panel has nothing to keep.
  virtual std::unique_ptr<TiXmlElement> SaveXMLState() = 0;
  // Shows what the module's readouts hold now.
  virtual void RefreshTick(uint64_t now_ms) = 0;
};

// Builds the panel of a module: installed once by the GUI at start-up, from its table of panels. It throws
// when the panel cannot be built and answers null for a module that has no panel of its own.
using PanelMaker = std::function<std::unique_ptr<ModulePanel>(TModule& module)>;
void SetPanelMaker(PanelMaker maker);
const PanelMaker& GetPanelMaker();
