// The device engines' settings dialog: made for the engine's form, filled from its keys, and stored back
// only when asked.
#include "engines/device/device_engine.h"

#include "base/config.h"
#include "base/guard.h"
#include "engines/engine_settings_dialog.h"

namespace {

using kd::Config;

}  // namespace

// Polling is tested first, so a polling row gets the same text under MME and DirectSound; duplex
// only alters the wording of a signalled MME row.
const char* TDeviceEngine::ModeText() const {
  if (row_.polling) return "single threaded / polling";
  if (row_.api == DRIVER_DX) return "single threaded / events";
  return row_.duplex ? "single threaded / callbacks" : "single threaded / callback";
}

uint32_t TDeviceEngine::DoConfig() {
  // Drops the tag's first and last characters, the brackets: "[MME-LWP]" gives "MME-LWP DOCONFIG".
  // The tag must hold at least those two, or the length wraps below zero.
  const std::string failure = log_tag_.substr(1, log_tag_.size() - 2) + " DOCONFIG";
  return kd::GuardedStepOr(
      failure,
      [this]() -> uint32_t {
        // A dialog still held from an earlier call is shown again without reading the keys, so
        // choices not yet ended by EndConfig survive reopening.
        if (!config_dialog_) {
          const bool mme = row_.api == DRIVER_MME;
          const EngineDialogKind kind = mme ? (row_.MultiBuffered() ? EngineDialogKind::MmeMultiBuffered
                                                                    : EngineDialogKind::MmeDoubleBuffered)
                                            : (row_.MultiBuffered() ? EngineDialogKind::DxMultiBuffered
                                                                    : EngineDialogKind::DxDoubleBuffered);
          std::unique_ptr<EngineSettingsDialog> dialog = MakeEngineSettingsDialog(kind, *this);
          // Leaves config_dialog_ null, which EndConfig, HasChangedChoices and ChoicesToStore all
          // take as nothing pending.
          if (!dialog) return WE_NOT_IMPLEMENTED;
          dialog->AppendMode(ModeText());
          if (row_.polling) dialog->InsertCountTwo();
          TZN_ConfigObject& config = Config();
          const uint32_t count = row_.bcount ? config.Get(*row_.bcount) : 2;
          const uint32_t size = config.Get(row_.bsize);
          dialog->SetSampleRate(config.Get(row_.srate));
          // A DirectSound "bsize" holds the whole ring; the dialog shows one block of it.
          dialog->SetBufferSize(mme ? size : (count == 0 ? 0 : size / count));
          if (row_.MultiBuffered()) dialog->SetBufferCount(row_.polling ? count + 1 : count);
          dialog->SetSampleFormat(config.Get(row_.bitdepth));
          // Handed over only once filled: if a step above throws, no half-filled dialog is kept
          // and the next call builds a new one.
          config_dialog_ = std::move(dialog);
          config_dialog_->UpdateDisplay(false);
        } else {
          config_dialog_->UpdateDisplay(true);
        }
        config_dialog_->ShowModal();
        return WE_OK;
      },
      1u);
}

// A list left without a selection keeps what is stored: a size or count of 0 would divide later.
TDeviceEngine::StoredChoices TDeviceEngine::ChoicesToStore() const {
  StoredChoices choices;
  if (!config_dialog_) return choices;
  const uint32_t size = config_dialog_->GetBufferSize();
  const uint32_t count = row_.MultiBuffered() ? config_dialog_->GetBufferCount() : 2;
  // Reverses the division in DoConfig: a DirectSound block of 2048 with 4 blocks is stored as
  // 8192. Changing only the count to 8 therefore changes this key too, to 16384.
  if (size != 0 && count != 0) choices.bsize = row_.api == DRIVER_MME ? size : size * count;
  if (row_.bcount && count != 0) choices.bcount = count;
  if (const uint32_t format = config_dialog_->GetSampleFormat(); format != 0) choices.bitdepth = format;
  if (const uint32_t rate = config_dialog_->GetSampleRate(); rate != 0) choices.srate = rate;
  return choices;
}

bool TDeviceEngine::HasChangedChoices() const {
  if (!config_dialog_) return false;
  const StoredChoices choices = ChoicesToStore();
  TZN_ConfigObject& config = Config();
  // An unset choice counts as unchanged. Testing choices.bcount first also protects the row's key
  // pointer, since ChoicesToStore sets that choice only where the pointer is not null.
  return (choices.bsize && *choices.bsize != config.Get(row_.bsize)) ||
         (choices.bcount && *choices.bcount != config.Get(*row_.bcount)) ||
         (choices.bitdepth && *choices.bitdepth != config.Get(row_.bitdepth)) ||
         (choices.srate && *choices.srate != config.Get(row_.srate));
}

// Without a dialog this does nothing and succeeds, so a repeated call is harmless.
uint32_t TDeviceEngine::EndConfig(bool store) {
  if (!config_dialog_) return WE_OK;
  if (store) {
    const StoredChoices choices = ChoicesToStore();
    TZN_ConfigObject& config = Config();
    if (choices.bsize) config.Set(row_.bsize, *choices.bsize);
    if (choices.bcount) config.Set(*row_.bcount, *choices.bcount);
    if (choices.bitdepth) config.Set(row_.bitdepth, *choices.bitdepth);
    if (choices.srate) config.Set(row_.srate, *choices.srate);
  }
  // Dropped whether stored or not: the next DoConfig starts from the keys, and cancelled choices
  // are gone.
  config_dialog_.reset();
  return WE_OK;
}
