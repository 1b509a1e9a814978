// The figures the benchmarks are held to: each compares what one or two benchmarks measured with its target,
// and every benchmark program prints, after its own results, those whose benchmarks it ran.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kd::bench {

struct Figure {
  enum class Kind {
    Ratio,    // the time of `measured` over the time of `reference`, at most `limit`
    Seconds,  // the time of `measured`, at most `limit` seconds
    Counter,       // the counter `counter` of `measured`, at most `limit`
    CounterTimes,  // the same, where the counter is itself a ratio
    CounterRatio,  // the counter `counter` of `measured` over the same counter of `reference`, at most `limit`
  };
  Kind kind;
  std::string_view what;
  // A benchmark name; one '*' stands for any text, the same in `measured` and `reference`, and gives one
  // figure for each name it matches.
  std::string_view measured;
  std::string_view reference;  // Ratio and CounterRatio only
  std::string_view counter;    // Counter and CounterRatio only
  double limit;
};

// The table of every figure.
const std::vector<Figure>& Figures();

struct Measurement {
  double seconds = 0;  // processor time an iteration
  std::map<std::string, double> counters;
};

struct Line {
  std::string what;  // with the name the '*' stood for, if any
  double value;
  std::string valueText;
  std::string targetText;
  bool met;
};

// The figures that `runs` (by benchmark name) allow, in the table's order.
std::vector<Line> Evaluate(const std::vector<Figure>& figures, const std::map<std::string, Measurement>& runs);

}  // namespace kd::bench
