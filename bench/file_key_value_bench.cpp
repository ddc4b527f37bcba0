// Reading a key near the end of a 500-line settings file, against the least
// a reader can do (one pass over the lines comparing the key), and setting a
// key in that file.
//
// Goal: BM_GetKeyValue within 1.5 times BM_MinimalScan.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tavosdk/conffile.h"

namespace {

constexpr int kLines = 500;
constexpr const char *kKey = "key_490";

// The settings file, in a directory of the build tree made for this run.
class SettingsFile {
 public:
  SettingsFile() {
    std::filesystem::path base = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    base /= "bench-tmp";
    std::filesystem::create_directories(base);
    std::string dir = (base / "kv-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    dir_ = dir;
    path_ = dir + "/tavoinfo.conf";
    std::string text = "# settings of the unit\n";
    for (int i = 0; i < kLines - 1; ++i) {
      if (i % 50 == 0) text += "; section " + std::to_string(i / 50) + "\n";
      text += "key_" + std::to_string(i) + "=\"value number " + std::to_string(i) + " of the settings\"\n";
    }
    FILE *fp = std::fopen(path_.c_str(), "w");
    if (fp == nullptr || std::fwrite(text.data(), 1, text.size(), fp) != text.size() ||
        std::fclose(fp) != 0) {
      std::abort();
    }
  }
  ~SettingsFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const char *path() const { return path_.c_str(); }

 private:
  std::string dir_;
  std::string path_;
};

const SettingsFile &Settings() {
  static SettingsFile file;
  return file;
}

void BM_GetKeyValue(benchmark::State &state) {
  char buf[128];
  for (auto _ : state) {
    int n = TLIBFileGetKeyValue(Settings().path(), kKey, buf, sizeof buf, 0);
    if (n <= 0) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_GetKeyValue);

// Baseline: read the lines once, stop at the first that starts with the key
// and "=", copy what follows.
void BM_MinimalScan(benchmark::State &state) {
  const std::size_t key_len = std::strlen(kKey);
  char buf[128];
  for (auto _ : state) {
    FILE *fp = std::fopen(Settings().path(), "re");
    char *line = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    bool found = false;
    while ((n = getline(&line, &cap, fp)) > 0) {
      if (std::strncmp(line, kKey, key_len) == 0 && line[key_len] == '=') {
        std::size_t len = static_cast<std::size_t>(n) - key_len - 1;
        std::memcpy(buf, line + key_len + 1, len < sizeof buf ? len : sizeof buf - 1);
        found = true;
        break;
      }
    }
    std::free(line);
    std::fclose(fp);
    if (!found) state.SkipWithError("key not found");
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_MinimalScan);

// Each set rewrites the whole file and syncs it to disk.
void BM_SetKeyValue(benchmark::State &state) {
  long i = 0;
  for (auto _ : state) {
    std::string value = "value " + std::to_string(++i);
    if (TLIBFileSetKeyValue(Settings().path(), kKey, value.c_str(), "%s=\"%s\"\n") != 1) {
      state.SkipWithError("set failed");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetKeyValue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
