// A panic on the audio thread: the note-off of every note of the 16 channels, posted for now to a MIDI
// output sink and delivered in the next block, which orders the 2048 events by position and takes the first
// of them. Against a block of 128 frames at 48000 Hz, 2.67 ms.
#include <benchmark/benchmark.h>

#include "midi/engine/midi_brain.h"
#include "support/midi/midi_engine_rig.h"

namespace {

void BM_PanicDelivery(benchmark::State& state) {
  kd::test::MidiEngineRig rig;
  rig.Run();
  TMod_CPORT& sink = *rig.engine->Sink(0);
  sink.powered.store(true);
  size_t delivered = 0;
  for (auto _ : state) {
    // A block takes as many events as it has frames: the blocks after it take the rest.
    state.PauseTiming();
    do {
      rig.EndBlock();
      rig.BeginBlock();
      rig.sequencer->DeliverPortEvents(sink, rig.token);
    } while (sink.events);
    rig.EndBlock();
    TZN_MIDIBrain::SendAllNotesOff(&sink);
    rig.BeginBlock();
    state.ResumeTiming();
    rig.sequencer->DeliverPortEvents(sink, rig.token);
    for (const CPORT_EVENT* event = sink.events; event; event = event->next) ++delivered;
  }
  benchmark::DoNotOptimize(delivered);
  state.SetItemsProcessed(state.iterations() * 2048);
}

BENCHMARK(BM_PanicDelivery)->Unit(benchmark::kMicrosecond);

}  // namespace
