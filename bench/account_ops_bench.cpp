// Renaming one user on a unit with 10,000 users, 500 groups and 200
// shares, against rewriting the same files once, in the same run.
//
// Run (as root, from the repository, after building this build directory):
//   TAVO_BUILD_DIR=$PWD/build-bench tools/unit fresh -- build-bench/bin/account_ops_bench
// It writes the unit's account files, smb.conf and caches, so it refuses to
// run outside a unit. The whole program runs in well under a minute.
//
// Pair (baseline first, then ours, which reports ratio = ours / baseline of
// the median iteration times, and ratio_min of the minimum times):
//   Rename: TAVOUserSet with an old name (user3 renamed, and back on the
//   next iteration; the user is a member of one group and on one share's
//   write list, so the rename reaches /etc/group and smb.conf: the user
//   database is set and dumped, then every group and every share is read
//   and the changed group and share are written back) against writing the
//   seven files it rewrites (/etc/passwd, /etc/shadow, /etc/mail, the
//   file-sharing password file, /etc/group, /etc/group_desc, smb.conf)
//   once, each to a temporary file with write + fsync, renamed over it.
//   Goal: ratio <= 2.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>

#include "account_fixture.h"
#include "bench_figures.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"

namespace {

using tavo::bench::ErrText;
using tavo::bench::ReadWhole;
using tavo::bench::Report;
using tavo::bench::Samples;
using tavo::bench::TextFile;
using tavo::bench::Timed;
using tavo::bench::UserName;

// Refuses to start on the host, before any benchmark touches /etc or /tmp.
const bool kInUnit = tavo::bench::RequireUnit(
    "account_ops_bench", "/etc/passwd, /etc/group, smb.conf and the account caches in /tmp");

constexpr int kGroups = 500;
constexpr int kShares = 200;
constexpr int kFirstGid = 65536;
constexpr int kGroupMembers = 10;
constexpr int kShareUsers = 5;
constexpr int kRenamed = 3;  // in group0 and on share0's write list

// The user database's four files, then the three a rename also rewrites.
const TextFile kFiles[] = {
    tavo::bench::kUserFiles[0],       tavo::bench::kUserFiles[1], tavo::bench::kUserFiles[2],
    tavo::bench::kUserFiles[3],       {"/etc/group", 0644},       {"/etc/group_desc", 0644},
    {"/usr/tavo/etc/smb.conf", 0644},
};

// A share section as the share database writes it.
std::string ShareSection(int j) {
  std::string write_list, read_list;
  for (int k = 0; k < kShareUsers; ++k) {
    write_list += UserName(j * 50 + kRenamed + k) + ",";
    read_list += UserName(j * 50 + 25 + k) + ",";
  }
  write_list += "@group" + std::to_string(j) + ",";
  const std::string name = "share" + std::to_string(j);
  return "[" + name +
         "]\n"
         "\tinvalid users=nobody,nobody\n"
         "\tvalid users=nobody,nobody\n"
         "\tcomment=\"Share " +
         std::to_string(j) +
         "\"\n"
         "\tpath=/volume1/" +
         name +
         "\n"
         "\tguest ok=no\n"
         "\tbrowseable=yes\n"
         "\tread list=nobody," +
         read_list +
         "nobody\n"
         "\twrite list=nobody," +
         write_list +
         "nobody\n"
         "\twriteable=no\n";
}

// The unit's account files and smb.conf, written once.
bool PrepareUnit(benchmark::State &state) {
  static int ready = -1;
  if (ready < 0) {
    const std::array<std::string, 4> users = tavo::bench::UserTexts();
    std::string group = "#$_@GID__INDEX@_$" + std::to_string(kFirstGid + kGroups) +
                        "$\nroot:x:0:\nsmmsp:x:25:admin\nusers:x:100:\n";
    std::string group_desc;
    for (int g = 0; g < kGroups; ++g) {
      std::string members;
      for (int k = 0; k < kGroupMembers; ++k) members += UserName(g * 20 + k) + ",";
      const std::string name = "group" + std::to_string(g);
      group += name + ":x:" + std::to_string(kFirstGid + g) + ":nobody," + members + "nobody\n";
      group_desc += name + ":Group " + std::to_string(g) + "\n";
    }
    std::string smb_conf = "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n";
    for (int j = 0; j < kShares; ++j) smb_conf += ShareSection(j);
    const std::string texts[] = {users[0], users[1], users[2], users[3], group, group_desc, smb_conf};
    ready = tavo::bench::WriteUnit(kFiles, texts) ? 1 : 0;
  }
  if (ready != 1) state.SkipWithError("cannot write the unit's account files");
  return ready == 1;
}

// The record of user from under the name to, every other field kept (the
// stored crypt string keeps the password); null on failure.
TAVOUSER *Renamed(const std::string &from, const std::string &to) {
  TAVOUSER *old = nullptr, *user = nullptr;
  if (TAVOUserGet(from.c_str(), &old) != 0 ||
      TAVOUserAlloc(&user, to.c_str(), old->szPasswd, old->uid, old->gid, old->szGecos, old->szHomeDir,
                    old->szShell, old->expire, old->szEmail) != 0) {
    std::free(user);
    user = nullptr;
  }
  std::free(old);
  return user;
}

bool Rename(const std::string &from, const std::string &to) {
  TAVOUSER *user = Renamed(from, to);
  const bool ok = user != nullptr && TAVOUserSet(from.c_str(), user) == 0;
  std::free(user);
  return ok;
}

// The renamed user's name at a step: user3 and renamed3 in turn.
std::string NameAt(int step) {
  return step % 2 == 0 ? UserName(kRenamed) : "renamed" + std::to_string(kRenamed);
}

// Caches built and one rename there and back, before any timing.
bool WarmUp(benchmark::State &state) {
  static int ready = -1;
  if (ready < 0) ready = Rename(NameAt(0), NameAt(1)) && Rename(NameAt(1), NameAt(0));
  if (ready != 1) state.SkipWithError(("the warm-up rename failed, " + ErrText()).c_str());
  return ready == 1;
}

void BM_Rename_WriteFsyncRename(benchmark::State &state) {
  if (PrepareUnit(state) && WarmUp(state)) tavo::bench::WriteFilesOnce(state, kFiles, "rename");
}
BENCHMARK(BM_Rename_WriteFsyncRename)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Rename_TAVOUserSet(benchmark::State &state) {
  if (!PrepareUnit(state) || !WarmUp(state)) return;
  Samples samples;
  int step = 0;
  for (auto _ : state) {
    const std::string from = NameAt(step), to = NameAt(step + 1);
    ++step;
    TAVOUSER *user = Renamed(from, to);
    bool ok = false;
    double t = user == nullptr ? 0 : Timed([&] { return TAVOUserSet(from.c_str(), user) == 0; }, &ok);
    std::free(user);
    if (!ok) {
      state.SkipWithError(("TAVOUserSet failed, " + ErrText()).c_str());
      break;
    }
    samples.Add(t, state);
  }
  // The rename reached the group and the share.
  std::string group, smb_conf;
  const std::string now = NameAt(step);
  if (!ReadWhole("/etc/group", &group) || !ReadWhole("/usr/tavo/etc/smb.conf", &smb_conf) ||
      group.find("," + now + ",") == std::string::npos || smb_conf.find("," + now + ",") == std::string::npos)
    state.SkipWithError("the rename did not reach /etc/group and smb.conf");
  Report(state, samples, "rename", false);
}
BENCHMARK(BM_Rename_TAVOUserSet)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
