/*
 * Holds the table of performance targets and compares measured benchmark runs with it. Each row
 * names its run by a pattern that may contain one '*'; Evaluate tries each row on each run, and
 * the text found for the '*' is put into the row's description and into the name of the run it is
 * compared with. The outcome is a line with the value, its target and whether it was met, and each
 * limit is an upper bound. A row whose run, reference or counter is absent gives no line, so a
 * missing measurement shows up as an absence, not as a failure.
 */
#include "figures/figures.h"

#include <cstdio>
#include <optional>

namespace kd::bench {

namespace {

using Kind = Figure::Kind;

// What `name` gives for the '*' of `pattern`; nothing when it does not match.
std::optional<std::string> Match(std::string_view pattern, std::string_view name) {
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos) {
    // An exact match gives an empty string, which differs from no value: the caller tests whether
    // there is a value, not whether there is text.
    if (pattern == name) return std::string();
    return std::nullopt;
  }
  const std::string_view head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  // The length test keeps head and tail from sharing characters: "ab*ba" must not match "aba",
  // which does start with "ab" and end with "ba".
  if (name.size() < head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
    return std::nullopt;
  return std::string(name.substr(head.size(), name.size() - head.size() - tail.size()));
}

std::string Fill(std::string_view pattern, const std::string& part) {
  std::string text(pattern);
  // Text without a '*' comes back unchanged, so a row can compare many runs with one fixed
  // reference.
  if (const size_t star = text.find('*'); star != std::string::npos) text.replace(star, 1, part);
  return text;
}

// The format must take exactly one double. Results longer than 63 characters are cut off.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Three significant digits in the largest unit that keeps the number at 1 or more: 0.016 gives "16
// ms", 0.000267 gives "267 us". Anything under a microsecond, 0 included, is in nanoseconds.
std::string Duration(double seconds) {
  if (seconds >= 1.0) return Format("%.3g s", seconds);
  if (seconds >= 1e-3) return Format("%.3g ms", seconds * 1e3);
  if (seconds >= 1e-6) return Format("%.3g us", seconds * 1e6);
  return Format("%.3g ns", seconds * 1e9);
}

}  // namespace

const std::vector<Figure>& Figures() {
  // The fields are kind, description, measured run, reference run, counter and limit. Names must
  // include what the library appends, such as /iterations:20000, so changing a benchmark's
  // iteration count means changing its rows here, or they silently match nothing. For 1000 modules
  // against 100, growth in proportion would be 10x: a limit of 8 asks for less than that, while 12
  // leaves some room above it.
  static const std::vector<Figure> figures = {
      // Signal groundwork.
      {Kind::Ratio, "settled smoothed gain against a bare multiply, * frames", "BM_SettledSmoothedGain/*",
       "BM_BareMultiply/*", {}, 1.3},
      {Kind::Ratio, "recursive block *: decaying tail against loud signal (denormals flushed)", "*/1/1", "*/0/1",
       {}, 1.2},
      // The processing frame and the patch.
      {Kind::Ratio, "200 gains in series against the bare loop, 64 frames", "BM_PatchSeries/64/200",
       "BM_BareSeries/64/200", {}, 3.0},
      {Kind::Ratio, "200 gains in series against the bare loop, 512 frames", "BM_PatchSeries/512/200",
       "BM_BareSeries/512/200", {}, 1.5},
      {Kind::Ratio, "block time, 1000 modules against 100", "BM_PatchSeries/64/1000", "BM_PatchSeries/64/100", {},
       8.0},
      {Kind::Ratio, "the engine's block in the program, 1000 gains in series against 100",
       "BM_EngineBlockOfAGainSeries/1000/iterations:20000", "BM_EngineBlockOfAGainSeries/100/iterations:20000",
       {}, 8.0},
      {Kind::Ratio, "connecting, 1000 modules against 100", "BM_Connect/1000", "BM_Connect/100", {}, 12.0},
      {Kind::Counter, "100-module patch at 128 frames: 99.9th percentile block over half its period",
       "BM_BlockPercentile/128/100/iterations:100000", {}, "p999_of_half_period", 1.0},
      // Plug-ins.
      {Kind::CounterTimes, "light plug-in * in series in a patch, above the empty patch, against called bare",
       "PluginHosting/light/*", {}, "ratio", 1.5},
      {Kind::CounterTimes, "heavy plug-in * in series in a patch, above the empty patch, against called bare",
       "PluginHosting/heavy/*", {}, "ratio", 1.1},
      {Kind::Counter, "plug-ins * in series in a patch: system calls a block", "PluginHosting/*", {},
       "syscalls_a_block", 0.0},
      {Kind::Counter, "a guarded call into a plug-in: system calls", "BM_PluginCallGuarded", {}, "syscalls_a_call",
       0.0},
      // Modules.
      {Kind::Ratio, "*: decaying tail against loud signal", "*/tail", "*/loud", {}, 1.2},
      {Kind::Ratio, "16 x 16 matrix, diagonal at rest against every gain open", "Matrix16/diagonal_at_rest",
       "Matrix16/every_gain_open", {}, 0.25},
      // MIDI.
      {Kind::Seconds, "a panic's 2048 events delivered to a MIDI output sink, within a tenth of a 128-frame block at 48 kHz",
       "BM_PanicDelivery", {}, {}, 0.000267},
      // Recording.
      {Kind::Counter, "a minute of 32 channels at 96 kHz recorded: blocks overrun",
       "BM_RecordAMinuteOf32ChannelsAt96kHz/iterations:1", {}, "overrun_blocks", 0.0},
      {Kind::Counter, "a minute of 32 channels at 96 kHz recorded: memory growth after the first ten seconds, bytes",
       "BM_RecordAMinuteOf32ChannelsAt96kHz/iterations:1", {}, "memory_drift_bytes", 1 << 20},
      // Start-up.
      {Kind::Counter, "start-up with the splash off: the demo sounds after, seconds",
       "BM_StartUpToTheDemoSounding/iterations:3/real_time", {}, "seconds_to_sound", 3.0},
      {Kind::Counter, "start-up: resident memory of the program with the demo playing, less the sound server's shared segments, MiB",
       "BM_StartUpToTheDemoSounding/iterations:3/real_time", {}, "resident_own_mib", 150.0},
      {Kind::Counter, "start-up of 1000 gains in series: its ports are there after, seconds",
       "BM_StartUpOfAGainSeries/1000/iterations:3/real_time", {}, "seconds_to_ports", 3.0},
      {Kind::Counter, "start-up of * gains in series: log entries lost",
       "BM_StartUpOfAGainSeries/*/iterations:3/real_time", {}, "log_entries_lost", 0.0},
      {Kind::CounterRatio, "the running program's audio thread a block, 1000 gains in series against 100",
       "BM_AudioThreadOfAGainSeries/1000/iterations:1/real_time",
       "BM_AudioThreadOfAGainSeries/100/iterations:1/real_time", "audio_thread_us_a_block", 8.0},
      // The patch bay.
      {Kind::Seconds, "patch bay frame of 200 boxes and 400 links", "PaintFrame/200", {}, {}, 0.016},
      {Kind::Ratio, "patch bay frame, 2000 boxes (200 in view) against 200", "PaintFrame/2000", "PaintFrame/200",
       {}, 2.0},
      {Kind::Counter, "patch bay opening animation of * boxes in series: seconds to the settled view",
       "OpeningAnimation/*", {}, "seconds_to_settle", 0.34},
      // Screens.
      {Kind::Ratio, "refresh tick of a full 1920 x 1080 screen, one control a panel moving, against repainting it",
       "RefreshTickOfAFullScreen/1", "RepaintOfAFullScreen", {}, 0.2},
  };
  return figures;
}

std::vector<Line> Evaluate(const std::vector<Figure>& figures, const std::map<std::string, Measurement>& runs) {
  std::vector<Line> lines;
  for (const Figure& figure : figures) {
    // The map is sorted by name as text, so within a row the run for 128 frames comes before the
    // one for 32.
    for (const auto& [name, measured] : runs) {
      const std::optional<std::string> part = Match(figure.measured, name);
      if (!part) continue;
      Line line{Fill(figure.what, *part), 0, {}, {}, false};
      switch (figure.kind) {
        case Kind::Ratio: {
          const auto reference = runs.find(Fill(figure.reference, *part));
          // Besides a missing reference this skips a time of 0, which cannot be divided by. The
          // continue inside the switch belongs to the loop over the runs, so no line is added.
          if (reference == runs.end() || reference->second.seconds <= 0) continue;
          // With 130 ns measured and 100 ns for the reference the value is 1.3, shown as "1.30x
          // (130 ns against 100 ns)".
          line.value = measured.seconds / reference->second.seconds;
          line.valueText = Format("%.2fx", line.value) + " (" + Duration(measured.seconds) + " against " +
                           Duration(reference->second.seconds) + ")";
          line.targetText = Format("at most %gx", figure.limit);
          break;
        }
        case Kind::Seconds:
          line.value = measured.seconds;
          line.valueText = Duration(measured.seconds);
          line.targetText = "at most " + Duration(figure.limit);
          break;
        case Kind::Counter:
        // CounterTimes reads a counter that is already a ratio, so the two kinds differ in the
        // text alone: "1.20x" against a bare number.
        case Kind::CounterTimes: {
          const auto counter = measured.counters.find(std::string(figure.counter));
          if (counter == measured.counters.end()) continue;
          line.value = counter->second;
          const bool times = figure.kind == Kind::CounterTimes;
          // Ten digits keep byte counts whole: 1048576 prints as it is, where a plain %g would
          // give 1.04858e+06.
          line.valueText = Format(times ? "%.2fx" : "%.10g", line.value);
          line.targetText = Format(times ? "at most %gx" : "at most %.10g", figure.limit);
          break;
        }
        case Kind::CounterRatio: {
          const auto reference = runs.find(Fill(figure.reference, *part));
          if (reference == runs.end()) continue;
          const auto counter = measured.counters.find(std::string(figure.counter));
          const auto base = reference->second.counters.find(std::string(figure.counter));
          // The same counter is needed from both runs, and the reference's must be above 0 as the
          // divisor. A measured 0 is accepted and gives 0.
          if (counter == measured.counters.end() || base == reference->second.counters.end() || base->second <= 0)
            continue;
          line.value = counter->second / base->second;
          line.valueText = Format("%.2fx", line.value) + " (" + Format("%.4g", counter->second) + " against " +
                           Format("%.4g", base->second) + ")";
          line.targetText = Format("at most %gx", figure.limit);
          break;
        }
      }
      // The limit itself still meets the target, which lets a limit of 0 demand exactly none, and
      // a negative value, such as memory that shrank, passes too. The unrounded value decides:
      // 1.304 against 1.3 is shown as "1.30x" and is not met.
      line.met = line.value <= figure.limit;
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

}  // namespace kd::bench
