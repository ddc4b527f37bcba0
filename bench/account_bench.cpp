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

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "tavosdk/account.h"
#include "tavosdk/unicode.h"

namespace {

using tavo::bench::Report;
using tavo::bench::Samples;
using tavo::bench::Timed;

// Refuses to start on the host, before any benchmark touches /etc or /tmp.
const bool kInUnit = [] {
  if (std::getenv("TAVO_IN_UNIT") == nullptr) {
    std::fprintf(
        stderr,
        "account_bench: writes /etc/passwd, /etc/shadow and the user cache in /tmp; run it in a unit: "
        "tools/unit fresh -- <build>/bin/account_bench\n");
    std::exit(2);
  }
  return true;
}();

constexpr int kUsers = 10000;
constexpr int kFirstUid = 2000;
constexpr int kLookups = 200;

struct TextFile {
  const char *path;
  mode_t mode;
};
const TextFile kFiles[] = {
    {"/etc/passwd", 0644},
    {"/etc/shadow", 0600},
    {"/etc/mail", 0644},
    {"/usr/tavo/etc/private/smbpasswd", 0600},
};

std::string UserName(int i) { return "user" + std::to_string(i); }

// "tavoerr=0x...." of the error state.
std::string ErrText() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "tavoerr=0x%04X", static_cast<unsigned>(TLIBErrGet()));
  return buf;
}

// Writes text to path + ".tmp" (mode), fsyncs it and renames it over path.
bool WriteWhole(const std::string &path, const std::string &text, mode_t mode) {
  const std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    done += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

bool ReadWhole(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return !in.bad();
}

// The four files of a unit with kUsers users (and root), written once.
bool PrepareUnit(benchmark::State &state) {
  static int ready = -1;
  if (ready < 0) {
    std::string passwd = "root:x:0:0:root:/root:/bin/sh\n", shadow = "root:*:19000:0:99999:7:::\n";
    std::string mail = "# record user email\n", smb;
    std::mt19937 random(1);
    const char *salt_chars = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    auto crypt_chars = [&](int n) {
      std::string s;
      for (int k = 0; k < n; ++k) s += salt_chars[random() % 64];
      return s;
    };
    auto hex = [&] {
      std::string s;
      for (int k = 0; k < 32; ++k) s += "0123456789ABCDEF"[random() % 16];
      return s;
    };
    for (int i = 0; i < kUsers; ++i) {
      const std::string name = UserName(i), uid = std::to_string(kFirstUid + i);
      passwd +=
          name + ":x:" + uid + ":100:User " + std::to_string(i) + ":/volume1/homes/" + name + ":/bin/sh\n";
      shadow += name + ":$1$" + crypt_chars(8) + "$" + crypt_chars(22) + ":20000:0:99999:7:::\n";
      mail += name + "=\"" + name + "@example.com\"\n";
      smb += name + ":" + uid + ":" + hex() + ":" + hex() + ":[U          ]:LCT-6B000000:\n";
    }
    mkdir("/usr/tavo", 0755);
    mkdir("/usr/tavo/etc", 0755);
    mkdir("/usr/tavo/etc/private", 0700);
    const std::string *texts[] = {&passwd, &shadow, &mail, &smb};
    ready =
        WriteWhole("/etc/tavoinfo.conf", "eth0_mtu=\"1500\"\ndefaultfs=\"ext3\"\ncodepage=\"437\"\n", 0644);
    for (int f = 0; f < 4 && ready == 1; ++f) ready = WriteWhole(kFiles[f].path, *texts[f], kFiles[f].mode);
  }
  if (ready != 1) state.SkipWithError("cannot write the unit's account files");
  return ready == 1;
}

// ------------------------------------------------------------ 1. build

void BM_Build_StdMap(benchmark::State &state) {
  if (!PrepareUnit(state)) return;
  Samples samples;
  std::size_t entries = 0;
  for (auto _ : state) {
    bool ok = false;
    double t = Timed(
        [&] {
          std::map<std::string, std::string> stores[4];
          std::map<std::string, std::string> uids;
          for (int f = 0; f < 4; ++f) {
            std::string text;
            if (!ReadWhole(kFiles[f].path, &text)) return false;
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
        &ok);
    if (!ok) {
      state.SkipWithError("cannot read the account files");
      break;
    }
    samples.Add(t, state);
  }
  state.counters["records"] = static_cast<double>(entries);
  Report(state, samples, "build", true);
}
BENCHMARK(BM_Build_StdMap)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Build_TAVOUserDBRebuild(benchmark::State &state) {
  if (!PrepareUnit(state)) return;
  Samples samples;
  for (auto _ : state) {
    bool ok = false;
    double t = Timed([] { return TAVOUserDBRebuild() == 0; }, &ok);
    if (!ok) {
      state.SkipWithError(("TAVOUserDBRebuild failed, " + ErrText()).c_str());
      break;
    }
    samples.Add(t, state);
  }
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
  for (auto _ : state) {
    bool ok = false;
    double t = Timed(
        [] {
          for (const std::string &name : LookupNames()) {
            const struct passwd *pw = getpwnam(name.c_str());
            if (pw == nullptr || pw->pw_uid < static_cast<uid_t>(kFirstUid)) return false;
          }
          return true;
        },
        &ok);
    if (!ok) {
      state.SkipWithError("getpwnam did not find a user");
      break;
    }
    samples.Add(t, state);
  }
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
  for (auto _ : state) {
    bool ok = false;
    double t = Timed(
        [&] {
          char upper[512];
          for (const std::string &name : LookupNames()) {
            if (TLIBUnicodeUTF8StrUpper(name.c_str(), upper, sizeof upper) < 0 ||
                TAVOUserDBGet(db, upper, &user) != 0 || user->uid < kFirstUid)
              return false;
          }
          return true;
        },
        &ok);
    if (!ok) {
      state.SkipWithError("TAVOUserDBGet did not find a user");
      break;
    }
    samples.Add(t, state);
  }
  std::free(user);
  TAVOUserDBClose(db);
  Report(state, samples, "lookup", false);
}
BENCHMARK(BM_Lookup_TAVOUserDBGet)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------- 3. set one user

void BM_SetUser_WriteFsyncRename(benchmark::State &state) {
  if (!PrepareUnit(state)) return;
  std::string texts[4];
  for (int f = 0; f < 4; ++f) {
    if (!ReadWhole(kFiles[f].path, &texts[f])) {
      state.SkipWithError("cannot read the account files");
      return;
    }
  }
  Samples samples;
  for (auto _ : state) {
    bool ok = false;
    double t = Timed(
        [&] {
          for (int f = 0; f < 4; ++f)
            if (!WriteWhole(kFiles[f].path, texts[f], kFiles[f].mode)) return false;
          return true;
        },
        &ok);
    if (!ok) {
      state.SkipWithError("write, fsync or rename failed");
      break;
    }
    samples.Add(t, state);
  }
  Report(state, samples, "set", true);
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
