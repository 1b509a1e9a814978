// The engine registry: knows every audio engine, decides which kind a document needs (its I/O class, from
// the connection grid and the configuration), builds the engine the user prefers for that class in the
// configured driver family, or the no-audio engine, and checks that the configured devices can carry the
// channels that the grid uses. It owns the current engine. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "audio/monitor/preview_engine.h"
#include "base/requests.h"
#include "engines/engine_catalogue.h"
#include "engines/wave_engine.h"

class TZN_MetaWaveEngine {
 public:
  // Results of `CreateMatchingWaveEngine`.
  enum : int { kCreated = 0, kFailed = 1, kNoEngine = 2, kNoneSelected = 3 };

  TZN_MetaWaveEngine(const kd::MasterCallback& master, const kd::CoreCallback& core);
  virtual ~TZN_MetaWaveEngine();

  void DetermineEngineClass(const CONNECTION_GRID& grid);
  int CreateMatchingWaveEngine(const CONNECTION_GRID& grid);
  WaveEnginePtr CreateMMEEngine(ENGINE_IO_CLASS io_class);
  WaveEnginePtr CreateDXEngine(ENGINE_IO_CLASS io_class);
  WaveEnginePtr CreateASIOEngine(ENGINE_IO_CLASS io_class);
  void ShowNoEngineSelected();
  // A new engine that the caller owns, by exact display name; the no-audio engine is not offered.
  WaveEnginePtr CreateEngineByName(std::string_view name);
  int CheckDeviceMapping(const CONNECTION_GRID& grid) const;
  int CheckChannelMapping(const CONNECTION_GRID& grid) const;

  TWaveEngine* Engine() const { return engine_.get(); }
  // The audio monitor, made once the core serves the requests its ports and listener need.
  void CreateMonitor() { monitor_ = std::make_unique<kd::audio::TZN_PreviewEngine>(core_); }
  kd::audio::TZN_PreviewEngine* Monitor() const { return monitor_.get(); }
  void DestroyEngine() { engine_.reset(); }
  // After a failure that may have left the engine's thread running: the engine is let go without being
  // stopped or destroyed (its thread is never killed), and logged. One that is not running is kept.
  void ForgetEngine();
  uint32_t IOClass() const { return io_class_; }
  void ResetIOClass() { io_class_ = ZN_NONE; }

 private:
  WaveEnginePtr CreatePreferred(uint32_t driver, ENGINE_IO_CLASS io_class, const char* failure_text);

  const kd::MasterCallback& master_;
  const kd::CoreCallback& core_;
  bool not_selected_ = false;
  // The audio monitor outlives every engine.
  std::unique_ptr<kd::audio::TZN_PreviewEngine> monitor_;
  WaveEnginePtr engine_;
  uint32_t io_class_ = ZN_NONE;
};
