// The label: a line of the user's text on the virtual screens, 1, 2 or 4 grid cells wide. It has no ports and
// never runs in the patch; it exists to own its panel. The text lives here, so that it outlasts its panel (a
// change of wrapper destroys the panel) and is saved with the panel's settings whichever panel shows it.
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/module.h"

class TModule_LABEL final : public TModule {
 public:
  // `size` is the width in grid cells: 1, 2 or 4. Another size keeps the identity's defaults.
  TModule_LABEL(const kd::CoreCallback& host, uint32_t size);

  ModulePanel* GetGUI() override;
  // Takes the text from the panel's settings, then reads the rest as every module does.
  int LoadXMLState(const TiXmlElement& element) override;
  // Every module's element, with the text in the panel's settings even when another panel shows it.
  std::unique_ptr<TiXmlElement> SaveXMLState() override;

  uint32_t Size() const { return size_; }
  const std::string& Text() const { return text_; }
  void SetText(std::string_view text) { text_ = text; }

  // The text of a new label.
  static constexpr std::string_view kNewText = "(Click to edit)";
  // The child of "modgui-config" that holds the text, and its attribute.
  static constexpr const char* kCaptionElement = "caption";
  static constexpr const char* kCaptionAttribute = "base64";

 private:
  uint32_t size_;
  std::string text_{kNewText};
};
