// A core callback that serves the conversion unit's shared tables, as the core does at run time, so that the
// decibel envelopes of blocks and modules can connect in tests and benchmarks.
#pragma once

#include "base/config.h"
#include "base/requests.h"
#include "dsp/acu/acu.h"

namespace kd::test {

class TableHost {
 public:
  TableHost();
  TableHost(const TableHost&) = delete;
  TableHost& operator=(const TableHost&) = delete;

  TZN_ConfigObject config;
  TZN_ACU acu{config};
  CoreCallback callback;
};

}  // namespace kd::test
