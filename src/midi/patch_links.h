// What a master drives of the sequencers while its patch runs: the event sequencer delivers each port's
// events before the port's module runs and carries the presets links' events, the meta sequencer advances
// the clocks around the block. The master calls `Connect` and `Disconnect` on the GUI thread with the
// engine stopped, everything else on the audio thread once a block; those calls neither allocate nor lock.
#pragma once

struct AUDIO_TOKEN;
class TMod_CPORT;

class PatchEventLink {
 public:
  virtual ~PatchEventLink() = default;

  // The patch has been connected with this format, or is being taken apart.
  virtual void Connect(const AUDIO_TOKEN& token) = 0;
  virtual void Disconnect() = 0;

  // Moves the events posted to the port for the block into its delivered list or pending cell. Called for
  // every control, note and presets port of a module right before the module's step, stepped or not.
  virtual void DeliverPortEvents(TMod_CPORT& port, const AUDIO_TOKEN& token) = 0;

  // Passes the block's events of the presets links on to their members; runs as a step of its own just
  // before the master's input stage. 0 for success.
  virtual int ProcessPresetsLinks(const AUDIO_TOKEN& token) = 0;
};

class PatchClockLink {
 public:
  virtual ~PatchClockLink() = default;

  // Around the master's processing of a block. A non-zero answer from the pre-processing fails the block.
  virtual int PreProcessClock(const AUDIO_TOKEN& token) = 0;
  virtual int PostProcessClock(const AUDIO_TOKEN& token) = 0;
};
