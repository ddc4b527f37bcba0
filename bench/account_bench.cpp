// The user database on a unit with 10,000 users in its four text files
// (/etc/passwd, /etc/shadow, /etc/mail, the file-sharing password file),
// each of our operations against a plain baseline on the same files in the
// same run.
//
// Run (as root, from the repository, after building this build directory):
//   TAVO_BUILD_DIR=$PWD/build-bench tools/unit fresh -- build-bench/bin/account_bench
// It writes the unit's account files and cache, so it refuses to run
// outside a unit. The whole program runs in a few seconds. A fresh unit
// keeps its files on a tmpfs, where fsync costs nothing; a persistent unit
// (tools/unit create DIR, then tools/unit run DIR -- ...) has them on DIR's
// disk.
//
// Pairs (baseline first, then ours, which reports ratio = ours / baseline of
// the median iteration times, and ratio_min of the minimum times):
// 1. Build: TAVOUserDBRebuild (a new cache of five record files built from
//    the four files, moved over the old one) against reading the same four
//    files once into std::map (name -> line, and uid -> name).
//    Goal: ratio <= 3.
// 2. Lookup: 200 users looked up by name, each upper-cased
//    (TLIBUnicodeUTF8StrUpper) and read with TAVOUserDBGet on an open
//    handle, against glibc's getpwnam on the same /etc/passwd.
//    Goal: ratio < 1 (faster).
// 3. SetUser: one new user set into the database (TAVOUserDBSet, with its
//    password encrypted and hashed, then TAVOUserDBDump rewriting the four
//    files) against writing the same four files once, each to a temporary
//    file with write + fsync, renamed over it. Ours also reports
//    set_median_ms, the TAVOUserDBSet part alone. Goal: ratio <= 2.
#include <benchmark/benchmark.h>

#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "account_fixture.h"
#include "bench_figures.h"
#include "tavosdk/account.h"
#include "tavosdk/unicode.h"

namespace {

using tavo::bench::ErrText;
using tavo::bench::kFirstUid;
using tavo::bench::kUserFiles;
using tavo::bench::kUsers;
using tavo::bench::ReadWhole;
using tavo::bench::Report;
using tavo::bench::Samples;
using tavo::bench::Timed;
using tavo::bench::TimeEach;
using tavo::bench::UserName;

// Refuses to start on the host, before any benchmark touches /etc or /tmp.
const bool kInUnit =
    tavo::bench::RequireUnit("account_bench", "/etc/passwd, /etc/shadow and the user cache in /tmp");

constexpr int kLookups = 200;

// The four files of a unit with kUsers users (and root), written once.
bool PrepareUnit(benchmark::State &state) {
  static int ready = -1;
  if (ready < 0) ready = tavo::bench::WriteUnit(kUserFiles, tavo::bench::UserTexts()) ? 1 : 0;
  if (ready != 1) state.SkipWithError("cannot write the unit's account files");
  return ready == 1;
}

// ------------------------------------------------------------ 1. build

void BM_Build_StdMap(benchmark::State &state) {
  if (!PrepareUnit(state)) return;
  Samples samples;
  std::size_t entries = 0;
  TimeEach(
      state, samples,
      [&] {
        std::map<std::string, std::string> stores[4];
        std::map<std::string, std::string> uids;
        for (int f = 0; f < 4; ++f) {
          std::string text;
          if (!ReadWhole(kUserFiles[f].path, &text)) return false;
          const char sep = f == 2 ? '=' : ':';
          std::istringstream in(text);
          std::string line;
          while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const std::size_t end = line.find(sep);
            if (end == std::string::npos) continue;
            const std::string name = line.substr(0, end);
            if (f == 0) {
              const std::size_t uid_at = line.find(':', line.find(':', end + 1) + 1);
              uids.emplace(line.substr(end + 3, uid_at - end - 3), name);
            }
            stores[f].emplace(name, std::move(line));
          }
        }
        entries = stores[0].size() + stores[1].size() + stores[2].size() + stores[3].size() + uids.size();
        return entries > 0;
      },
      [] { return "cannot read the account files"; });
  state.counters["records"] = static_cast<double>(entries);
  Report(state, samples, "build", true);
}
BENCHMARK(BM_Build_StdMap)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Build_TAVOUserDBRebuild(benchmark::State &state) {
  if (!PrepareUnit(state)) return;
  Samples samples;
  TimeEach(
      state, samples, [] { return TAVOUserDBRebuild() == 0; },
      [] { return "TAVOUserDBRebuild failed, " + ErrText(); });
  Report(state, samples, "build", false);
}
BENCHMARK(BM_Build_TAVOUserDBRebuild)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// ----------------------------------------------------------- 2. lookup

// kLookups names spread over the file, in a shuffled order.
const std::vector<std::string> &LookupNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int k = 0; k < kLookups; ++k) n.push_back(UserName(k * (kUsers / kLookups) + 7));
    std::shuffle(n.begin(), n.end(), std::mt19937(2));
    return n;
  }();
  return names;
}

void BM_Lookup_Getpwnam(benchmark::State &state) {
  if (!PrepareUnit(state)) return;
  Samples samples;
  TimeEach(
      state, samples,
      [] {
        for (const std::string &name : LookupNames()) {
          const struct passwd *pw = getpwnam(name.c_str());
          if (pw == nullptr || pw->pw_uid < static_cast<uid_t>(kFirstUid)) return false;
        }
        return true;
      },
      [] { return "getpwnam did not find a user"; });
  Report(state, samples, "lookup", true);
}
BENCHMARK(BM_Lookup_Getpwnam)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Lookup_TAVOUserDBGet(benchmark::State &state) {
  if (!PrepareUnit(state)) return;
  TAVOUSERDB *db = TAVOUserDBOpen();
  if (db == nullptr) {
    state.SkipWithError("TAVOUserDBOpen failed");
    return;
  }
  TAVOUSER *user = nullptr;
  Samples samples;
  TimeEach(
      state, samples,
      [&] {
        char upper[512];
        for (const std::string &name : LookupNames()) {
          if (TLIBUnicodeUTF8StrUpper(name.c_str(), upper, sizeof upper) < 0 ||
              TAVOUserDBGet(db, upper, &user) != 0 || user->uid < kFirstUid)
            return false;
        }
        return true;
      },
      [] { return "TAVOUserDBGet did not find a user"; });
  std::free(user);
  TAVOUserDBClose(db);
  Report(state, samples, "lookup", false);
}
BENCHMARK(BM_Lookup_TAVOUserDBGet)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------- 3. set one user

void BM_SetUser_WriteFsyncRename(benchmark::State &state) {
  if (PrepareUnit(state)) tavo::bench::WriteFilesOnce(state, kUserFiles, "set");
}
BENCHMARK(BM_SetUser_WriteFsyncRename)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SetUser_TAVOUserDB(benchmark::State &state) {
  if (!PrepareUnit(state)) return;
  TAVOUSERDB *db = TAVOUserDBOpen();
  if (db == nullptr) {
    state.SkipWithError("TAVOUserDBOpen failed");
    return;
  }
  TAVOUSER *user = nullptr;
  Samples samples, set_part;  // the whole operation; the set alone
  int next = 0;
  for (auto _ : state) {
    const std::string name = "added" + std::to_string(next);
    if (TAVOUserAlloc(&user, name.c_str(), "pass word", kFirstUid + kUsers + next, 100, "Added", "", "", 0,
                      "") != 0) {
      state.SkipWithError("TAVOUserAlloc failed");
      break;
    }
    ++next;
    bool set_ok = false, dump_ok = false;
    double t_set = Timed([&] { return TAVOUserDBSet(db, nullptr, 0, user) == 0; }, &set_ok);
    double t_dump = set_ok ? Timed([&] { return TAVOUserDBDump(db) == 0; }, &dump_ok) : 0;
    if (!dump_ok) {
      state.SkipWithError(("TAVOUserDBSet or TAVOUserDBDump failed, " + ErrText()).c_str());
      break;
    }
    samples.Add(t_set + t_dump, state);
    set_part.Keep(t_set);
  }
  std::free(user);
  TAVOUserDBClose(db);
  if (!set_part.Empty()) state.counters["set_median_ms"] = set_part.Median() * 1e3;
  Report(state, samples, "set", false);
}
BENCHMARK(BM_SetUser_TAVOUserDB)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
