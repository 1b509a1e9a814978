// What an audio engine drives besides its devices: the event sequencer, advanced once a block, and the MIDI
// engine, started and stopped with the engine. The engine thread calls these; the core binds them at
// pre-connect.
#pragma once

struct AUDIO_TOKEN;

class EngineSequencerLink {
 public:
  virtual ~EngineSequencerLink() = default;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsRunning() const = 0;

  // The three steps that tie the sequencer's clock to the devices' start.
  virtual void TakeTimeStamps() = 0;
  virtual void RefineTimeStamps() = 0;
  virtual void RebaseTimeStamps() = 0;

  // Delivers the events due in the block that starts at the token's position.
  virtual void NextBlock(const AUDIO_TOKEN& token, bool recalibrate) = 0;
};

class EngineMidiLink {
 public:
  virtual ~EngineMidiLink() = default;

  virtual int EngineStart() = 0;  // 0 on success
  virtual int EngineStop() = 0;
};
