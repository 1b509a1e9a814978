// The space bar as a transport key: while the keyboard hook is installed, every press, repeat and release of
// the space bar reaches the synchro input's transport key handler first. The event then goes on as any key.
// GUI thread only.
#pragma once

#include <QObject>
#include <functional>

struct TRANSPORT_KEY;

class TransportKeyFilter final : public QObject {
 public:
  TransportKeyFilter(std::function<bool()> hooked, std::function<void(const TRANSPORT_KEY&)> handle);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool()> hooked_;
  std::function<void(const TRANSPORT_KEY&)> handle_;
};
