/*
 * Supplies the fixed log and exception guard texts of the MME and DirectSound engines, and turns a
 * failed device open into log lines. TextsOf reads the layout and api of an engine's row and hands
 * back one of four constant tables by reference. LogOpenError does not use those tables: it takes
 * the api directly, maps the sound layer's error to the code that family reports, and logs the
 * result.
 */
#include "engines/device/device_family_texts.h"

#include "base/log.h"

namespace {

// Texts are matched to the FamilyTexts fields by position, so swapping two of them still compiles
// but logs the wrong message. The three leading nulls fall on open_guard, opening and opened.
constexpr FamilyTexts kMMETexts{nullptr,
                                nullptr,
                                nullptr,
                                "(MME-WE543224)",
                                "[MME-WE] CLOSING MME DEVICE(S)...",
                                "[OK] CLOSED MME DEVICE(S)",
                                "PREPARING AUDIO BUFFERS {MME-WE}",
                                "[MME-WE] PREPARING AUDIO BUFFERS...",
                                "[OK] PREPARED MME AUDIO BUFFERS",
                                "UNPREPARING AUDIO BUFFERS {MME-WE}",
                                "[MME-WE] UNPREPARING AUDIO BUFFERS...",
                                "[OK] UNPREPARED MME AUDIO BUFFERS",
                                "(MME543225)",
                                "[MME-WE] RESETING AUDIO BUFFERS...",
                                "[OK] RESETED MME AUDIO BUFFERS"};
// The last two nulls leave resetting and reset unlogged, while reset_guard still has a text.
constexpr FamilyTexts kSingleMMETexts{nullptr,
                                      nullptr,
                                      nullptr,
                                      "(SMME-WE543224)",
                                      "[SMME-WE] CLOSING MME DEVICE(S)...",
                                      "[OK] CLOSED MME DEVICE(S)",
                                      "PREPARING AUDIO BUFFERS {SMME-WE}",
                                      "[SMME-WE] PREPARING AUDIO BUFFERS...",
                                      "[OK] PREPARED SMME AUDIO BUFFERS",
                                      "UNPREPARING AUDIO BUFFERS {SMME-WE}",
                                      "[SMME-WE] UNPREPARING AUDIO BUFFERS...",
                                      "[OK] UNPREPARED MME AUDIO BUFFERS",
                                      "(SMME543225)",
                                      nullptr,
                                      nullptr};
// Unlike the MME tables, this one fills the three open texts; resetting and reset stay null.
constexpr FamilyTexts kDXTexts{"PROBLEM WHILE OPENING DSOUND DEVICE(S) (DX178212)",
                               "[DSOUND-WE] OPENING DSOUND DEVICE(S)...",
                               "[OK] OPENED DIRECT SOUND DEVICE(S)",
                               "PROBLEM WHILE CLOSING DSOUND DEVICE(S) (DX178213)",
                               "[DSOUND-WE] CLOSING DSOUND DEVICE(S)...",
                               "[OK] CLOSED DSOUND DEVICE(S)",
                               "DSOUND-WE PREPARING AUDIO BUFFERS",
                               "[DSOUND-WE] PREPARING AUDIO BUFFERS...",
                               "[OK] PREPARED DSOUND AUDIO BUFFERS",
                               "DSOUND-WE UNPREPARING AUDIO BUFFERS",
                               "[DSOUND-WE] UNPREPARING AUDIO BUFFERS...",
                               "[OK] UNPREPARED DIRECT SOUND BUFFERS",
                               "(DX545474)",
                               nullptr,
                               nullptr};
// Takes closing through unprepared from kDXTexts, so an edit to one of those eight texts changes
// both tables. kDXTexts has to stay constexpr and be defined first, since its members are read
// here in a constant expression.
constexpr FamilyTexts kSingleDXTexts{"PROBLEM WHILE OPENING DSOUND DEVICE (SDX178212)",
                                     "[DSOUND-WE] OPENING DSOUND DEVICE...",
                                     "[OK] OPENED DIRECT SOUND DEVICE",
                                     "PROBLEM WHILE CLOSING DSOUND DEVICE(S) (SDX178213)",
                                     kDXTexts.closing,
                                     kDXTexts.closed,
                                     kDXTexts.prepare_guard,
                                     kDXTexts.preparing,
                                     kDXTexts.prepared,
                                     kDXTexts.unprepare_guard,
                                     kDXTexts.unpreparing,
                                     kDXTexts.unprepared,
                                     "(SDX545474)",
                                     nullptr,
                                     nullptr};

}  // namespace

// The reference points at a table with static storage, so it stays valid for the whole run and the
// caller has nothing to free.
const FamilyTexts& TextsOf(const DeviceEngineRow& row) {
  const bool single = row.layout == DeviceLayoutKind::Single;
  // Whatever is not DRIVER_MME falls through to the DirectSound tables, so a third api would need
  // its own test here.
  if (row.api == DRIVER_MME) return single ? kSingleMMETexts : kMMETexts;
  return single ? kSingleDXTexts : kDXTexts;
}

void LogOpenError(DRIVER_TYPE api, kd::sound::SoundError error) {
  using kd::sound::SoundError;
  if (api == DRIVER_MME) {
    struct MMEError {
      int code;
      const char* text;
    };
    // The lambda is called at once, so code and text are picked together and mme can be const. For
    // example, kUnsupportedRate yields 32 and its text, logged as WINDOWS MME (#32) and WINDOWS
    // MME (UNSUPPORTED FORMAT).
    const MMEError mme = [&]() -> MMEError {
      switch (error) {
        case SoundError::kAbsentDevice:
          return {2, "INVALID DEVICE ID"};
        case SoundError::kBusy:
          return {4, "RESOURCE ALREADY ALLOCATED"};
        case SoundError::kNotOpen:
          return {5, "INVALID DEVICE HANDLE"};
        case SoundError::kServerGone:
        case SoundError::kServerUnanswered:
          return {6, "NO DRIVER PRESENT"};
        case SoundError::kUnsupportedRate:
        case SoundError::kUnsupportedFormat:
          return {32, "UNSUPPORTED FORMAT"};
        // kInvalidArgument lands here too, although the DirectSound branch has a code of its own
        // for it.
        default:
          return {1, "UNKNOWN ERROR"};
      }
    }();
    TDELWIN::LogErrorF(LOG_GENERAL, "WINDOWS MME (#%d)", mme.code);
    TDELWIN::LogErrorF(LOG_GENERAL, "WINDOWS MME (%s)", mme.text);
    return;
  }
  // kNotOpen, kServerGone and kServerUnanswered have no case here and end in the generic failure,
  // while the MME branch words them separately.
  const uint32_t result = [&]() -> uint32_t {
    switch (error) {
      case SoundError::kAbsentDevice:
        return 0x88780078;  // no driver
      case SoundError::kBusy:
        return 0x8878000A;  // allocated
      case SoundError::kUnsupportedRate:
      case SoundError::kUnsupportedFormat:
        return 0x88780064;  // bad format
      case SoundError::kInvalidArgument:
        return 0x80070057;  // invalid parameter
      default:
        return 0x80004005;  // generic failure
    }
  }();
  // Each code has its top bit set, so as a signed value it prints negative: 0x8878000A becomes
  // -2005401590. The cast also gives %d the signed type it expects.
  TDELWIN::LogErrorF(LOG_GENERAL, "DIRECT SOUND (%d)", static_cast<int32_t>(result));
}
