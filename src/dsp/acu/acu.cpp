/*
 * Grants shared audio tables and interpolators by reference count, and builds one only when no
 * live one fits. A table request first looks for a match, then picks a size and walks down to
 * smaller ones while the configured limits refuse, and only then builds. An interpolator request
 * needs a table this unit still holds, and its coefficient tables join the same list as the
 * wavetables. Releases run the other way: the interpolator and its coefficients go first, then the
 * table. The per-size counters must follow the list, because they decide whether a new table of a
 * counted size is accepted.
 */
#include "dsp/acu/acu.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/config.h"
#include "base/guard.h"

using namespace kd::acu;

namespace {

// The sizes a table can have, largest first: the fall-back walks down this list.
constexpr std::array<int32_t, 7> kSizes = {65536, 16384, 4096, 1024, 256, 128, 64};

// The counted sizes, one for each quality level, with the setting that limits how many may live at once.
struct Quality {
  // Compared with a table's quality code as well as with a requested size, since wavetables carry
  // their size as quality code.
  int32_t size;
  kd::config::Key<kd::config::Kind::UInt> limit;
  const char* name;
};
// The position in this list is the quality level and also the index into counts_, so the order and
// number of entries must agree with that array.
constexpr std::array<Quality, 4> kQualities = {{
    {1024, kd::config::ACU_MaxStdWaveTables, "STANDARD"},
    {4096, kd::config::ACU_MaxHighWaveTables, "HIGH"},
    {16384, kd::config::ACU_MaxDeluxeWaveTables, "DELUXE"},
    {65536, kd::config::ACU_MaxBestWaveTables, "BEST"},
}};

// The quality level of a counted size; the smaller sizes and windows are counted nowhere.
int LevelOf(int32_t size) {
  for (size_t level = 0; level < kQualities.size(); ++level) {
    if (kQualities[level].size == size) return static_cast<int>(level);
  }
  return -1;
}

// Answers 0 for a level outside the list, which the grant treats as no candidate. With small
// control tables switched on, the standard level gives 256 instead of 1024, a size no limit
// applies to.
int32_t LevelSize(int32_t level, bool minimize_ctrl) {
  if (level == kLevelStandard && minimize_ctrl) return 256;
  return level >= 0 && level < static_cast<int32_t>(kQualities.size()) ? kQualities[level].size : 0;
}

// A quality code between the listed sizes stands for the next smaller one; below 64 there is none.
int32_t ListedSize(int32_t code) {
  // The first hit is the answer only because the list runs from large to small: 5000 gives 4096,
  // 100 gives 64, and 63 falls through to 0.
  for (int32_t size : kSizes) {
    if (code >= size) return size;
  }
  return 0;
}

// Compares addresses without reading through the item, so a pointer that is null or no longer held
// simply gives end().
template <typename T>
auto FindIn(const std::vector<std::unique_ptr<T>>& list, const T* item) {
  return std::find_if(list.begin(), list.end(), [item](const auto& entry) { return entry.get() == item; });
}

}  // namespace

TZN_ACU::TZN_ACU(const TZN_ConfigObject& config) : config_(config) {}

TZN_ACU::~TZN_ACU() { ReleaseAll(); }

int* TZN_ACU::CounterOf(int32_t size) {
  const int level = LevelOf(size);
  return level < 0 ? nullptr : &counts_[level];
}

// The limit is read at each call, and lowering it frees nothing already loaded. With a limit of 2
// and two live tables, 2 < 2 fails and the size is refused; a limit of 0 refuses it outright. Both
// sides are widened to 64 bits so that a large unsigned setting doesn't turn negative.
bool TZN_ACU::Accepts(int32_t size) const {
  const int level = LevelOf(size);
  return level < 0 || int64_t{counts_[level]} < int64_t{config_.Get(kQualities[level].limit)};
}

const ACU_TABLE* TZN_ACU::GrantWavetable(const WAVETABLE_REQUEST& request) {
  if (request.type >= kTypeFirstRefused) return nullptr;
  const bool window = request.quality_code == kQualityWindow;
  const bool any_size = request.size == kSizeAny;
  const bool minimize_ctrl = config_.Get(kd::config::ACU_MinimizeCtrlTables);

  // For reused tables only: a new table already starts with a count of 1 for its first holder.
  auto grant = [](ACU_TABLE* table) {
    ++table->reference_count;
    return table;
  };
  auto first = [this](auto&& matches) -> ACU_TABLE* {
    for (const auto& table : tables_) {
      if (matches(*table)) return table.get();
    }
    return nullptr;
  };

  // All windows share one quality code, so their length has to match too, or a 512-point window
  // could answer a request for 1024 points.
  if (ACU_TABLE* found = first([&](const ACU_TABLE& t) {
        return t.type == request.type && t.quality_code == request.quality_code &&
               (!window || t.size() == static_cast<uint32_t>(request.size));
      })) {
    return grant(found);
  }
  // With few tables preferred over exact quality, the oldest table of the type that is large
  // enough will do: a request for at least 1024 entries can be met by a loaded table of 4096.
  if (!window && config_.Get(kd::config::ACU_MinimizeTableCount)) {
    if (ACU_TABLE* found = first([&](const ACU_TABLE& t) {
          return t.type == request.type && (any_size || t.quality_code >= request.size);
        })) {
      return grant(found);
    }
  }

  // The size of a new table: the first candidate, then smaller ones while the limits refuse.
  int32_t candidate = 0;
  if (request.quality_code == kQualityAutomatic) {
    candidate = LevelSize(request.quality_level, minimize_ctrl);
    // The requested size is a minimum, so a level whose table would be shorter gives no candidate
    // at all.
    if (!any_size && request.size > candidate) candidate = 0;
  } else if (window) {
    candidate = kQualityWindow;
  } else if (minimize_ctrl && request.quality_level == kLevelStandard && (any_size || request.size <= 256)) {
    candidate = 256;
  } else {
    candidate = ListedSize(request.quality_code);
  }
  // If 4096 is full, the next candidate is 1024. A request for at least 2000 entries then ends
  // with 0 and is refused, while one for any size goes on with 1024. Sizes of 256 and below are
  // always accepted, so without a minimum the walk stops there at the latest.
  while (candidate != 0 && !Accepts(candidate)) {
    const auto next =
        std::find_if(kSizes.begin(), kSizes.end(), [&](int32_t size) { return size < candidate; });
    candidate = next == kSizes.end() ? 0 : *next;
    if (!any_size && request.size > candidate) candidate = 0;
  }
  if (candidate == 0) {
    TDELWIN::LogInfo("[ERROR] ACU WAVETABLES SETTINGS TOO RESTRICTIVE", LOG_DSP);
    TDELWIN::LogInfo("[ERROR] CAN'T PROVIDE QUALITY WAVETABLE", LOG_DSP);
    return nullptr;
  }

  // The candidate may differ from the requested code, for example after a fall-back or for an
  // automatic request, so the list is searched again before a second table of the same type and
  // size is built.
  if (!window) {
    if (ACU_TABLE* found = first(
            [&](const ACU_TABLE& t) { return t.type == request.type && t.quality_code == candidate; })) {
      return grant(found);
    }
  }
  if (request.type < kTypeFirstWindow) return CreateWavetable(request.type, candidate);
  return CreateWindowingTable(request.type, kQualityWindow, request.size);
}

ACU_TABLE* TZN_ACU::CreateWavetable(int32_t type, int32_t size) {
  // A wavetable type asked for with the window quality code arrives here with that code as its
  // size and is refused.
  if (size <= 0 || size >= kQualityWindow || type >= kTypeFirstWindow) return nullptr;
  return kd::GuardedStep(
      "ACU CREATING WAVETABLE TYPE " + std::to_string(type),
      [&]() -> ACU_TABLE* {
        std::vector<float> data = CreateWavetableData(type, static_cast<uint32_t>(size));
        if (data.empty()) return nullptr;
        auto table = std::make_unique<ACU_TABLE>();
        table->data = std::move(data);
        table->type = type;
        table->quality_code = size;
        table->reference_count = 1;
        table->wrap = type >= kTypeSine;
        tables_.push_back(std::move(table));
        // Counted only once the table is in the list, so a failure before that leaves the counter
        // as it was.
        if (int* count = CounterOf(size)) ++*count;
        return tables_.back().get();
      },
      LOG_DSP);
}

ACU_TABLE* TZN_ACU::CreateWindowingTable(int32_t type, int32_t quality_code, int32_t length) {
  if (type < kTypeFirstWindow || type >= kTypeFirstRefused || length <= 0) return nullptr;
  return kd::GuardedStep(
      "ACU CREATING WINDOWING TABLE TYPE " + std::to_string(type),
      [&]() -> ACU_TABLE* {
        std::vector<float> data =
            CreateWindowData(static_cast<uint32_t>(type - kTypeFirstWindow), static_cast<uint32_t>(length));
        if (data.empty()) return nullptr;
        auto table = std::make_unique<ACU_TABLE>();
        table->data = std::move(data);
        table->type = type;
        table->quality_code = quality_code;
        table->reference_count = 1;
        // No counter is raised here, as windows fall under no limit. The list holds pointers, so
        // tables already handed out keep their address when it grows.
        tables_.push_back(std::move(table));
        return tables_.back().get();
      },
      LOG_DSP);
}

std::vector<const ACU_TABLE*> TZN_ACU::CreateInterpolationTables(int32_t type, const ACU_TABLE& source) {
  if (type == kInterpolationNone) return {};
  std::vector<const ACU_TABLE*> records = kd::GuardedStep(
      "ACU CREATING INTERPOLATION TABLE(S) TYPE " + std::to_string(type),
      [&] {
        // All tables are finished outside the shared list first, so a failure halfway leaves no
        // orphaned coefficients in it.
        std::vector<std::unique_ptr<ACU_TABLE>> made;
        for (std::vector<float>& data : CreateInterpolationData(type, source)) {
          auto table = std::make_unique<ACU_TABLE>();
          table->data = std::move(data);
          table->type = kTypeInterpolation;
          // The code is taken from the source, yet these tables are not counted: coefficients of a
          // 4096 table use up none of its limit. Free leaves the counters alone to match.
          table->quality_code = source.quality_code;
          table->reference_count = 1;
          table->wrap = source.wrap;
          made.push_back(std::move(table));
        }
        std::vector<const ACU_TABLE*> records;
        records.reserve(made.size());
        // Room is reserved beforehand so that the moves below cannot fail after some of the tables
        // have been added.
        tables_.reserve(tables_.size() + made.size());
        for (auto& table : made) {
          records.push_back(table.get());
          tables_.push_back(std::move(table));
        }
        return records;
      },
      LOG_DSP);
  if (records.empty()) TDELWIN::LogError("COULD NOT CREATE INTERPOLATION TABLE(S)", LOG_DSP);
  return records;
}

// One interpolator is shared per type and source table. The source's own count is not raised, so
// the caller must keep its grant on the table for as long as it uses the interpolator.
const ACU_INTERPOLATOR* TZN_ACU::GrantInterpolator(int32_t type, const ACU_TABLE* table) {
  if (!table || FindIn(tables_, table) == tables_.end()) return nullptr;
  return kd::GuardedStep(
      "ACU CAN'T GRANT INTERPOLATOR REQUEST",
      [&]() -> const ACU_INTERPOLATOR* {
        for (const auto& interpolator : interpolators_) {
          if (interpolator->type == type && interpolator->source == table) {
            ++interpolator->reference_count;
            return interpolator.get();
          }
        }
        std::vector<const ACU_TABLE*> tables = CreateInterpolationTables(type, *table);
        if (tables.empty()) return nullptr;
        auto interpolator = std::make_unique<ACU_INTERPOLATOR>();
        interpolator->source = table;
        interpolator->tables = std::move(tables);
        interpolator->type = type;
        interpolator->reference_count = 1;
        interpolators_.push_back(std::move(interpolator));
        return interpolators_.back().get();
      },
      LOG_DSP);
}

void TZN_ACU::Free(const ACU_TABLE* table) {
  const auto entry = FindIn(tables_, table);
  if (entry != tables_.end()) tables_.erase(entry);
}

int TZN_ACU::ReleaseWavetable(const ACU_TABLE* table, const ACU_INTERPOLATOR* interpolator) {
  if (!table) return 1;
  return kd::GuardedStep(
      "ACU CAN'T RELEASE WAVETABLE",
      [&] {
        // Only what this unit handed out and still holds is touched; anything else is a caller's fault.
        // Coefficient tables go with their interpolator, never alone.
        const auto table_entry = FindIn(tables_, table);
        // The type is read only after the table was found in the list; the order of the two tests
        // keeps a stale pointer from being followed.
        if (table_entry == tables_.end() || table->type >= kTypeFirstRefused) return 1;
        if (interpolator) {
          const auto entry = FindIn(interpolators_, interpolator);
          // Leaves before any count has changed, so a failed release takes nothing from the table
          // either.
          if (entry == interpolators_.end()) return 1;
          if (--(*entry)->reference_count <= 0) {
            for (const ACU_TABLE* coefficients : (*entry)->tables) Free(coefficients);
            interpolators_.erase(entry);
          }
        }
        // Looked up afresh because freeing coefficient tables erases from the same vector, which
        // can invalidate the earlier iterator.
        ACU_TABLE& record = **FindIn(tables_, table);
        if (--record.reference_count <= 0) {
          // Has to come before Free, which destroys the record the code is read from.
          if (int* count = CounterOf(record.quality_code)) --*count;
          Free(table);
        }
        return 0;
      },
      LOG_DSP);
}

// Pointers handed out earlier are invalid after this, whoever still holds them.
int TZN_ACU::ReleaseAll() {
  return kd::GuardedStep(
      "ACU RELEASING WAVETABLES",
      [&] {
        while (!tables_.empty()) {
          tables_.erase(tables_.begin());
          TDELWIN::LogInfo("[DEBUG] ACU RELEASED WAVETABLE", LOG_GENERAL);
        }
        while (!interpolators_.empty()) {
          interpolators_.erase(interpolators_.begin());
          TDELWIN::LogInfo("[DEBUG] ACU RELEASED INTERPOLATOR", LOG_GENERAL);
        }
        // Erasing directly from the list bypasses the counters, so they are reset here; otherwise
        // the limits would go on counting tables that are gone.
        counts_.fill(0);
        return 0;
      },
      LOG_GENERAL);
}

void TZN_ACU::StatusDump() const {
  auto line = [](const std::string& text) { TDELWIN::LogInfo(text, LOG_GENERAL); };
  line("[AUDIO CONVERSION UNIT - STATUS DUMP]");
  if (tables_.empty()) {
    line("NO WAVETABLE LOADED");
    return;
  }
  line("WAVETABLES STATUS :");
  for (size_t level = 0; level < kQualities.size(); ++level) {
    line(std::string(kQualities[level].name) + " QUALITY : " + std::to_string(counts_[level]) + "/" +
         std::to_string(config_.Get(kQualities[level].limit)));
  }
  // Coefficient tables are listed here as well, so there can be more entries than the quality
  // lines above add up to.
  for (const auto& table : tables_) {
    line("TABLE TYPE " + std::to_string(table->type) + " SIZE " + std::to_string(table->size()));
    line("REF COUNT " + std::to_string(table->reference_count));
  }
  if (interpolators_.empty()) return;
  line("INTERPOLATORS :");
  for (const auto& interpolator : interpolators_) {
    line("INTERPOLATION TYPE " + std::to_string(interpolator->type));
    line("REF COUNT " + std::to_string(interpolator->reference_count));
    line("TABLE COUNT " + std::to_string(interpolator->table_count()));
  }
}
