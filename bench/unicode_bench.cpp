// Upper-casing UTF-8 text through the library against ICU called directly on
// the same texts: ucasemap_utf8ToUpper (one call, UTF-8 in and out, case map
// opened once) is the baseline; the three-call UTF-16 round trip the library
// itself makes is shown beside it.
#include <benchmark/benchmark.h>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tavosdk/unicode.h"

namespace {

// One text to upper-case: label names the run in the report, and its index in Samples() is the
// benchmark argument.
struct Sample {
  const char *label;
  std::string text;
};

// Concatenates n copies of s; the mixed-4k phrase is 46 bytes, so 100 copies give 4600 bytes.
std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Built once in a function-local static; AllSamples registers indexes 0 to size - 1, so every
// entry runs under all three benchmarks.
const std::vector<Sample> &Samples() {
  static const std::vector<Sample> samples = {
      {"ascii-name", "administrator"},
      {"latin-name", "Müller-Lüdenscheid straße"},
      {"cjk-name", "日本語のユーザー名"},
      {"greek-text", "Ελληνικά κείμενα ΐ"},
      {"mixed-4k", Repeat("The Straße to Zürich, 日本, Ελλάδα; ", 100)},
  };
  return samples;
}

// Upper-casing can lengthen UTF-8, e.g. ΐ (2 bytes) becomes three code points (6 bytes), so three
// bytes per input byte plus a terminator are reserved.
std::vector<char> OutputFor(const std::string &text) { return std::vector<char>(text.size() * 3 + 1); }

void BM_TavoUTF8StrUpper(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<size_t>(state.range(0))];
  std::vector<char> out = OutputFor(s.text);
  for (auto _ : state) {
    int len = TLIBUnicodeUTF8StrUpper(s.text.c_str(), out.data(), static_cast<int>(out.size()));
    // A length equal to or above the buffer size means the result, with its terminator, did not
    // fit.
    if (len < 0 || len >= static_cast<int>(out.size())) state.SkipWithError("upper-casing failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(s.label);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.text.size()));
}

void BM_IcuCaseMapUpper(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<size_t>(state.range(0))];
  std::vector<char> out = OutputFor(s.text);
  UErrorCode ec = U_ZERO_ERROR;
  // Opened once with the root locale, outside the loop, so only the mapping is timed; the
  // unique_ptr closes it on every return.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> csm(ucasemap_open("", 0, &ec), &ucasemap_close);
  if (U_FAILURE(ec)) {
    state.SkipWithError("ucasemap_open failed");
    return;
  }
  for (auto _ : state) {
    // Reset each iteration, since an ICU call given an already failed code does nothing.
    ec = U_ZERO_ERROR;
    int32_t len = ucasemap_utf8ToUpper(csm.get(), out.data(), static_cast<int32_t>(out.size()), s.text.data(),
                                       static_cast<int32_t>(s.text.size()), &ec);
    if (U_FAILURE(ec) || len >= static_cast<int32_t>(out.size())) state.SkipWithError("upper-casing failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(s.label);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.text.size()));
}

void BM_IcuRoundTripUpper(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<size_t>(state.range(0))];
  std::vector<char> out = OutputFor(s.text);
  // A UTF-8 text never needs more UTF-16 units than it has bytes, so its byte count plus a
  // terminator is enough.
  std::vector<UChar> utf16(s.text.size() + 1);
  std::vector<UChar> upper(s.text.size() * 3 + 1);
  for (auto _ : state) {
    UErrorCode ec = U_ZERO_ERROR;
    int32_t n16 = 0;
    // The same error code flows through all three calls, so a failure makes the later ones no-ops
    // and one check after them suffices.
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &n16, s.text.c_str(), -1, &ec);
    int32_t nup = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), utf16.data(), n16, "", &ec);
    int32_t len = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len, upper.data(), nup, &ec);
    if (U_FAILURE(ec)) state.SkipWithError("upper-casing failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(s.label);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.text.size()));
}

void AllSamples(benchmark::internal::Benchmark *b) {
  for (size_t i = 0; i < Samples().size(); ++i) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_TavoUTF8StrUpper)->Apply(AllSamples);
BENCHMARK(BM_IcuCaseMapUpper)->Apply(AllSamples);
BENCHMARK(BM_IcuRoundTripUpper)->Apply(AllSamples);

}  // namespace
