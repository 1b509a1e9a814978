// The main window's private messages: what the engine, MIDI and sequencer threads and the parts below the GUI
// ask the GUI thread to do later. Posting is allowed on any thread, the audio thread included: a message is a
// small value pushed into a preallocated lock-free queue, and an eventfd wakes the GUI thread, whose event
// loop then delivers the messages in order. A full queue drops the message, counts it and logs the first
// drop of a run; the GUI thread logs how many were lost once it delivers again.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

#include "base/rt_queue.h"

class QSocketNotifier;

// The message numbers, as the main window's table knows them.
enum WindowMessageId : uint32_t {
  MSG_WE_START = 0x147E,
  MSG_WE_STOP = 0x147F,
  MSG_WE_RESET = 0x1480,
  MSG_WE_FAIL = 0x1481,
  MSG_PATCH_FAIL = 0x1482,
  MSG_STARTUP_DONE = 0x1483,
  MSG_MODULE_CREATE = 0x1484,
  MSG_CPU_OVERLOAD = 0x1485,
  MSG_MIDI_FAIL = 0x1486,
  MSG_MIDI_XRUN = 0x1487,
  MSG_GUI_SELECTED = 0x1489,
  MSG_GUI_REFRESH = 0x148A,
  MSG_MHS_SELECTED = 0x148B,
  MSG_LIVESET_PRESELECT = 0x148C,
  MSG_LIVESET_SELECT = 0x148D,
  MSG_SCREEN_SELECT = 0x1B70,  // a "Screen Select" port asked for another screen
};

struct WindowMessage {
  uint32_t id = 0;
  uintptr_t first = 0;  // plain numbers only; a pointer is checked against what exists on delivery
  uintptr_t second = 0;
};

class WindowMessageQueue : public QObject {
 public:
  static constexpr size_t kCapacity = 1024;

  // The handler runs on the GUI thread for each message, in order of posting.
  explicit WindowMessageQueue(std::function<void(const WindowMessage&)> handler);
  ~WindowMessageQueue() override;

  // Any thread; never allocates, locks or waits. False when the queue was full (the message is dropped).
  bool Post(const WindowMessage& message) noexcept;

  // Holds back delivery (a modal interaction or a busy step runs); the messages wait in order.
  void SetHeld(bool held);
  bool Held() const { return held_; }
  // Holds back delivery while a busy step runs, whether or not a modal interaction holds it too.
  void SetBusy(bool busy);
  // Delivers what is queued now (GUI thread).
  void Deliver();

  uint64_t DroppedCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  void Wake();
  // Logs the messages dropped since the last report (GUI thread).
  void ReportDrops();

  std::function<void(const WindowMessage&)> handler_;
  kd::rt::MpscQueue<WindowMessage, kCapacity> queue_;
  int event_fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  bool held_ = false;
  bool busy_ = false;
  bool delivering_ = false;
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> overflowing_{false};  // a drop was logged and its count not yet
  uint64_t reported_ = 0;                 // GUI thread: the drops logged so far
};
