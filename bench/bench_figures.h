// The figures every benchmark program reports: iteration times taken by
// hand, their minimum and median, and for our side of a pair the ratios to
// the baseline measured earlier in the same run.
#ifndef BENCH_BENCH_FIGURES_H
#define BENCH_BENCH_FIGURES_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace tavo::bench {

// The iteration times of one benchmark (manual timing).
class Samples {
 public:
  // One iteration's time, also reported as the iteration's time.
  void Add(double seconds, benchmark::State &state) {
    Keep(seconds);
    state.SetIterationTime(seconds);
  }
  // A time kept for the figures only (a part of an iteration).
  void Keep(double seconds) { seconds_.push_back(seconds); }
  double Min() const { return *std::min_element(seconds_.begin(), seconds_.end()); }
  double Median() const {
    std::vector<double> s = seconds_;
    std::sort(s.begin(), s.end());
    std::size_t n = s.size();
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
  bool Empty() const { return seconds_.empty(); }

 private:
  std::vector<double> seconds_;
};

struct Figures {
  double min = 0, median = 0;
};

inline std::map<std::string, Figures> &Baselines() {
  static std::map<std::string, Figures> baselines;
  return baselines;
}

// Reports min_ms and median_ms; the baseline keeps its figures under pair,
// ours adds ratio (median / the baseline's median) and ratio_min.
inline void Report(benchmark::State &state, const Samples &samples, const std::string &pair, bool baseline) {
  if (samples.Empty()) return;
  Figures f{samples.Min(), samples.Median()};
  state.counters["min_ms"] = f.min * 1e3;
  state.counters["median_ms"] = f.median * 1e3;
  if (baseline) {
    Baselines()[pair] = f;
    return;
  }
  auto it = Baselines().find(pair);
  if (it == Baselines().end()) {
    state.SetLabel("no baseline in this run");
    return;
  }
  state.counters["ratio"] = f.median / it->second.median;
  state.counters["ratio_min"] = f.min / it->second.min;
}

// Seconds fn takes; *ok gets its result.
template <typename Fn>
double Timed(Fn fn, bool *ok) {
  const auto t0 = std::chrono::steady_clock::now();
  *ok = fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace tavo::bench

#endif
