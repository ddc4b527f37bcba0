// String lists and hashes against the standard containers.
//
// List: push 100 000 short strings, then read every entry back.
//   Goal: at most 2x std::vector<std::string>.
// Hash: set 50 000 keys (reported), then look every key up, for numbered
// and for lettered names.
//   Goal for lookups: at most 3x std::unordered_map<std::string, std::string>.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavosdk/szlist.h"

namespace {

constexpr int kListStrings = 100000;
constexpr int kHashKeys = 50000;

// Short strings of the kind the lists carry: user, group and share names.
// The first kHashKeys of them are the hash's keys.
const std::vector<std::string> &Names() {
  static std::vector<std::string> names = [] {
    std::vector<std::string> v;
    v.reserve(kListStrings);
    char buf[32];
    for (int i = 0; i < kListStrings; ++i) {
      std::snprintf(buf, sizeof buf, "user%d", i * 7919 % 1000003);
      v.emplace_back(buf);
    }
    return v;
  }();
  return names;
}

const std::vector<std::string> &Values() {
  static std::vector<std::string> values = [] {
    std::vector<std::string> v;
    v.reserve(kHashKeys);
    for (int i = 0; i < kHashKeys; ++i) v.push_back("/volume1/home/" + std::to_string(i));
    return v;
  }();
  return values;
}

void BM_ListPushGet(benchmark::State &state) {
  const auto &names = Names();
  for (auto _ : state) {
    TLIBSZLIST *list = PtlTLIBSzListAlloc(0);
    int failed = 0;
    for (const std::string &s : names) failed |= TLIBSzListPush(&list, s.c_str());
    if (failed != 0) state.SkipWithError("push failed");
    size_t total = 0;
    for (int i = 0; i < kListStrings; ++i) total += static_cast<unsigned char>(SzTLIBSzListGet(list, i)[0]);
    benchmark::DoNotOptimize(total);
    TLIBSzListFree(list);
  }
  state.SetItemsProcessed(state.iterations() * kListStrings);
}
BENCHMARK(BM_ListPushGet)->Unit(benchmark::kMillisecond);

void BM_VectorPushGet(benchmark::State &state) {
  const auto &names = Names();
  for (auto _ : state) {
    std::vector<std::string> list;
    for (const std::string &s : names) list.emplace_back(s.c_str());
    size_t total = 0;
    for (int i = 0; i < kListStrings; ++i) total += static_cast<unsigned char>(list[i].c_str()[0]);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kListStrings);
}
BENCHMARK(BM_VectorPushGet)->Unit(benchmark::kMillisecond);

// Key sets for the hash. The hash function sums the key's bytes as 32-bit
// words, so keys that differ only in a run of digits share few home slots
// and make long probe runs; names of letters spread well.
using KeySet = const std::vector<std::string> &(*)();

const std::vector<std::string> &NumberedKeys() {
  static std::vector<std::string> keys(Names().begin(), Names().begin() + kHashKeys);
  return keys;
}

const std::vector<std::string> &LetteredKeys() {
  static std::vector<std::string> keys = [] {
    std::vector<std::string> v;
    std::unordered_map<std::string, bool> seen;
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 16) & 0x7fff; };
    while (v.size() < static_cast<size_t>(kHashKeys)) {
      std::string name(5 + next() % 8, ' ');
      for (char &c : name) c = static_cast<char>('a' + next() % 26);
      if (!seen.emplace(name, true).second) continue;
      v.push_back(name);
    }
    return v;
  }();
  return keys;
}

void BM_HashSet(benchmark::State &state, KeySet key_set) {
  const auto &keys = key_set();
  const auto &values = Values();
  for (auto _ : state) {
    TLIBSZHASH *hash = TLIBSzHashAlloc(0);
    int failed = 0;
    for (int i = 0; i < kHashKeys; ++i)
      failed |= TLIBSzHashSetValue(&hash, keys[i].c_str(), values[i].c_str());
    if (failed != 0) state.SkipWithError("set failed");
    benchmark::DoNotOptimize(hash);
    TLIBSzHashFree(hash);
  }
  state.SetItemsProcessed(state.iterations() * kHashKeys);
}
BENCHMARK_CAPTURE(BM_HashSet, numbered, NumberedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HashSet, lettered, LetteredKeys)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapSet(benchmark::State &state, KeySet key_set) {
  const auto &keys = key_set();
  const auto &values = Values();
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> map;
    for (int i = 0; i < kHashKeys; ++i) map[keys[i].c_str()] = values[i].c_str();
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations() * kHashKeys);
}
BENCHMARK_CAPTURE(BM_UnorderedMapSet, numbered, NumberedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnorderedMapSet, lettered, LetteredKeys)->Unit(benchmark::kMillisecond);

void BM_HashGet(benchmark::State &state, KeySet key_set) {
  const auto &keys = key_set();
  const auto &values = Values();
  TLIBSZHASH *hash = TLIBSzHashAlloc(0);
  int failed = 0;
  for (int i = 0; i < kHashKeys; ++i) failed |= TLIBSzHashSetValue(&hash, keys[i].c_str(), values[i].c_str());
  if (failed != 0) state.SkipWithError("set failed");
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < kHashKeys; ++i)
      total += static_cast<unsigned char>(SzTLIBSzHashGetValue(hash, keys[i].c_str())[0]);
    benchmark::DoNotOptimize(total);
  }
  TLIBSzHashFree(hash);
  state.SetItemsProcessed(state.iterations() * kHashKeys);
}
BENCHMARK_CAPTURE(BM_HashGet, numbered, NumberedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HashGet, lettered, LetteredKeys)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapGet(benchmark::State &state, KeySet key_set) {
  const auto &keys = key_set();
  const auto &values = Values();
  std::unordered_map<std::string, std::string> map;
  for (int i = 0; i < kHashKeys; ++i) map[keys[i]] = values[i];
  for (auto _ : state) {
    size_t total = 0;
    // The lookup starts from the same C string the hash gets.
    for (int i = 0; i < kHashKeys; ++i)
      total += static_cast<unsigned char>(map.find(keys[i].c_str())->second.c_str()[0]);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kHashKeys);
}
BENCHMARK_CAPTURE(BM_UnorderedMapGet, numbered, NumberedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UnorderedMapGet, lettered, LetteredKeys)->Unit(benchmark::kMillisecond);

}  // namespace
