// The placeholder that takes the place of a module a live file names but that cannot be built here. It has
// the ports the file recorded, so every link and reference of the document stays valid; it passes audio
// straight through and keeps the module's saved state untouched, so that saving writes it back as it came.
//
// GUI thread, but Process, which runs on the audio thread and only copies or clears buffers.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/module.h"

class TModule_MISSING final : public TModule {
 public:
  // The placeholder of a module with these port counts.
  TModule_MISSING(const kd::CoreCallback& host, uint32_t audio_inputs, uint32_t audio_outputs,
                  uint32_t control_ports, uint32_t note_ports);
  // The port-less form of the catalogue's hidden entry.
  static std::unique_ptr<TModule_MISSING> CreateBare(const kd::CoreCallback& host);
  ~TModule_MISSING() override;

  int Process(const AUDIO_TOKEN& token) override;
  // Keeps a copy of the whole element and applies nothing; the state always counts as read.
  int LoadXMLState(const TiXmlElement& element) override;
  // A copy of the kept element, or null when none was given.
  std::unique_ptr<TiXmlElement> SaveXMLState() override;
  ModulePanel* GetGUI() override;

  // The presets mode that the document reader read for a plug-in it had to replace; kept for the module list.
  uint32_t presetsMode = 0;

 private:
  std::unique_ptr<TiXmlElement> kept_;
};
