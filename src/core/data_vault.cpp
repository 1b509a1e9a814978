/*
 * Starts SQLite in the constructor and shuts it down in the destructor, but only if the start
 * succeeded.
 */
#include "core/data_vault.h"

#include <sqlite3.h>

#include "base/log.h"

TZN_DataVault::TZN_DataVault() {
  if (sqlite3_initialize() != SQLITE_OK) {
    TDELWIN::LogError("[CORE] COULD NOT START THE DATA VAULT");
    return;
  }
  open_ = true;
  TDELWIN::LogInfoF(LOG_GENERAL, "[CORE] DATA VAULT: SQLITE %s", sqlite3_libversion());
}

TZN_DataVault::~TZN_DataVault() {
  if (open_) sqlite3_shutdown();
}
