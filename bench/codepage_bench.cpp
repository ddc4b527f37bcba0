// Converting UTF-8 text into code pages through the library against ICU
// called directly on the same converter: ucnv_fromAlgorithmic from UTF-8 in
// one call is the baseline; the UTF-16 round trip (u_strFromUTF8, then
// ucnv_fromUChars) that the library makes is shown beside it.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "tavosdk/codepage.h"

namespace {

struct Sample {
  const char *label;
  int index;
  std::string text;
};

std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::vector<Sample> &Samples() {
  static const std::vector<Sample> samples = {
      {"437-password", 1, "Pässwörd-123"},
      {"932-name", 7, "日本語のユーザー名"},
      {"2932-name", 29, "日本語のユーザー名"},
      {"1252-4k", 13, Repeat("Café crème à la Zürich, naïve résumé. ", 108)},
      {"932-4k", 7, Repeat("東京都の共有フォルダー、写真と音楽。", 76)},
  };
  return samples;
}

void BM_Library(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<std::size_t>(state.range(0))];
  std::vector<char> out(s.text.size() * 4 + 1);
  state.SetLabel(s.label);
  for (auto _ : state) {
    int len = TLIBUnicodeStrUTF8ToCP(s.index, s.text.c_str(), out.data(), static_cast<int>(out.size()));
    if (len < 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.text.size()));
}

// Baseline: ICU straight from UTF-8 into the same converter.
void BM_IcuDirect(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<std::size_t>(state.range(0))];
  UConverter *cnv = TLIBUnicodeOpenConvertor(s.index);
  std::vector<char> out(s.text.size() * 4 + 1);
  state.SetLabel(s.label);
  for (auto _ : state) {
    UErrorCode ec = U_ZERO_ERROR;
    ucnv_fromAlgorithmic(cnv, UCNV_UTF8, out.data(), static_cast<int32_t>(out.size()), s.text.data(),
                         static_cast<int32_t>(s.text.size()), &ec);
    if (U_FAILURE(ec)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.text.size()));
}

// ICU through UTF-16 with buffers kept between calls: the library's work
// without its allocations and checks.
void BM_IcuViaUtf16(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<std::size_t>(state.range(0))];
  UConverter *cnv = TLIBUnicodeOpenConvertor(s.index);
  std::vector<UChar> utf16(s.text.size() * 2 + 1);
  std::vector<char> out(s.text.size() * 4 + 1);
  state.SetLabel(s.label);
  for (auto _ : state) {
    UErrorCode ec = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &units, s.text.data(),
                  static_cast<int32_t>(s.text.size()), &ec);
    ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()), utf16.data(), units, &ec);
    if (U_FAILURE(ec)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.text.size()));
}

void EachSample(benchmark::internal::Benchmark *b) {
  for (std::size_t i = 0; i < Samples().size(); ++i) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_IcuDirect)->Apply(EachSample);
BENCHMARK(BM_IcuViaUtf16)->Apply(EachSample);
BENCHMARK(BM_Library)->Apply(EachSample);

}  // namespace
