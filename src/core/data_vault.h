// The data vault: the embedded database library, started with the core and shut down with it. GUI thread.
#pragma once

class TZN_DataVault {
 public:
  // Starts the library and logs its version; a failure is logged and leaves the vault closed.
  TZN_DataVault();
  ~TZN_DataVault();
  TZN_DataVault(const TZN_DataVault&) = delete;
  TZN_DataVault& operator=(const TZN_DataVault&) = delete;

  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
};
