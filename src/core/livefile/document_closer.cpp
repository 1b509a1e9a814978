/*
 * Tears the current document down in two guarded stages, then drops the document itself. The first
 * stage takes away what the window shows, waits for the recorder and the disk, and releases the
 * modules; the second resets the core's services and destroys the wave engine. Close adds each
 * non-zero result to errors_ and carries on, while an exception skips the rest of its stage. The
 * second stage runs whatever became of the first, and the progress bar climbs from 0 to 100 across
 * both.
 */
#include "core/livefile/document_closer.h"

#include <malloc.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/dio_thread.h"
#include "audio/monitor/preview_engine.h"
#include "audio/recorder.h"
#include "base/guard.h"
#include "base/log.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "midi/metronome/metronome.h"
#include "modules/masters/master.h"
#include "platform/clocks.h"

// The module pointers are copied out before the document's lists are cleared, because Surrender
// still needs them afterwards. Progress runs from base to base + 10: with base 40 and four modules
// it shows 42, 45, 47 and 50. Without modules the loop does not run, so nothing is divided by
// zero.
void TZN_DocumentCloser::UnloadAllModules(uint32_t base) {
  TZN_Document& document = *core_.Document();
  std::vector<TModule*> modules;
  for (const auto& element : document.modules) {
    if (element->module && element->module != document.master) modules.push_back(element->module);
  }
  // The master last: the others may still be wired to its ports until they go.
  if (document.master) modules.push_back(document.master);
  document.links.Clear();
  document.modules.Clear();
  document.focused = nullptr;
  document.clock = nullptr;
  document.master = nullptr;
  for (size_t n = 0; n < modules.size(); ++n) {
    // The unique_ptr lives for this one statement, so the module is destroyed right after its
    // Release and before the next one is surrendered.
    if (std::unique_ptr<TModule> module = document.Surrender(modules[n])) module->Release();
    host_.SetProgress(base + static_cast<uint32_t>(10 * (n + 1) / modules.size()));
  }
}

void TZN_DocumentCloser::WaitForRecorderAndDisk() {
  core_.Recorder().AskWaitLonger([this] { host_.ProcessPendingMessages(); });
  kd::audio::TZN_DIOthread& disk = core_.Disk();
  disk.PostCancelAllJobs();
  const uint64_t since = kd::platform::TickMilliseconds();
  // The wait ends after 30 seconds at the latest, so a disk job that does not finish cannot hold
  // the close up for good. Running out of time is not counted as an error.
  while (disk.IsAlive() && disk.IsBusy() && kd::platform::TickMilliseconds() - since < kDiskIdleWaitMs) {
    host_.ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

uint32_t TZN_DocumentCloser::Close() {
  if (!core_.Document()) return 0;
  errors_ = 0;
  TDELWIN::LogInfo("[GUI] CLOSING DOCUMENT...");
  host_.SetProgress(0);

  // After a failure in a stage the engine may still run: it is let go rather than waited for.
  if (!kd::GuardedAction("CLOSE DOCUMENT CRASH #1", [&] {
        host_.ReleaseFocusedModule();
        Count(host_.PowerOff());
        host_.EnableGui(false);
        TDELWIN::LogInfo("-TRACE06-");
        host_.WithdrawPanels();
        host_.DetachFloatingWindows();
        host_.SetProgress(10);
        WaitForRecorderAndDisk();
        // The whole history goes before anything it points into: "delete" actions hold modules that point
        // into the patch bay, the tables and the sample workspace.
        core_.Document()->history.Clear();
        host_.SetProgress(20);
        host_.ClearPatchBay();
        Count(core_.MetaSequencer().DeleteWorkspace());
        host_.SetProgress(30);
        Count(core_.MidiEngine().Reset());
        host_.SetProgress(40);
        UnloadAllModules(40);
        host_.SetProgress(50);
        host_.ProcessPendingMessages();
      })) {
    core_.WaveEngines().ForgetEngine();
  }

  if (!kd::GuardedAction("CLOSE DOCUMENT CRASH #2", [&] {
        core_.KBDMapper().Reset();
        host_.SetProgress(60);
        Count(core_.Acu().ReleaseAll());
        host_.SetProgress(70);
        Count(core_.Samples().Disconnect());
        Count(core_.Samples().DestroyWorkspace());
        host_.SetProgress(80);
        if (kd::audio::TZN_PreviewEngine* monitor = core_.WaveEngines().Monitor()) monitor->Reset();
        core_.Recorder().Reset();
        core_.Metronome().Reset();
        host_.SetProgress(90);
        core_.WaveEngines().DestroyEngine();
        core_.WaveEngines().ResetIOClass();
        core_.EventSequencer().Reset();
        host_.SetProgress(100);
      })) {
    core_.WaveEngines().ForgetEngine();
  }

  // Stands outside both stages, so the document goes even when each of them broke off.
  core_.CloseDocument();
  host_.ResetMenus();
  // With the document gone, glibc is asked to hand freed heap pages back to the system.
  malloc_trim(0);
  if (errors_ != 0) {
    TDELWIN::LogErrorF(LOG_GENERAL, "%u ERROR(S) WHILE CLOSING DOCUMENT", errors_);
  } else {
    TDELWIN::LogInfo("[OK] CLOSED DOCUMENT");
  }
  host_.HideProgress();
  host_.EnableGui(true);
  host_.SetStatusText(errors_ != 0 ? "Error(s) while closing document" : "Ready");
  return errors_;
}
