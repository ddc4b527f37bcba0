// The delete CGI's worker against rm -rf, and the web server's answer to a
// delete, in the same run.
//
// Run (as root, from the repository, after building this build directory):
//   tools/unit fresh -- build/bin/zapper_bench
// It writes the unit's accounts and shares and starts the unit's web
// server, so it refuses to run outside a unit.
//
// Pairs (baseline first, then ours, which reports ratio = ours / baseline of
// the median times, and ratio_min of the minimum times):
// 1. Tree: a folder of 10,000 files (100 subfolders of 100 files of 64
//    bytes, owned by the deleting user) on a share, removed by running
//    "/bin/rm -rf" on it, against a delete of it through zapper run as a CGI
//    (the request read, the answer sent, the worker forked, the privilege
//    check against the share database, the path check, the switch to the
//    user's identity, its rm -rf and the status file), timed from the start
//    of zapper until its worker has exited. Goal: ratio <= 1.1 (the worker's
//    own work vanishes against the removal).
// 2. Redirect (no baseline): from the connection to the unit's web server
//    (lighttpd on 127.0.0.1:80) until the whole answer to an authenticated
//    POST of a delete (an empty entry list) has arrived: the 302 redirect to
//    the progress page, sent before the worker does anything.
// 3. Empty (no baseline): a delete of an empty entry list through zapper
//    run as a CGI, timed as in 1: what the program and its worker cost
//    besides the removal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "support/unit.h"
#include "support/web_support.h"
#include "support/webfm_support.h"
#include "tavosdk/strutil.h"

namespace {

using tavo::bench::Report;
using tavo::bench::Samples;
namespace t = tavo::testing;

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "bench-pw";
constexpr uid_t kUid = 1026;
constexpr gid_t kGid = 100;
constexpr char kShareDir[] = "/volume1/public";
constexpr char kTree[] = "/volume1/public/tree";
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kTreeRuns = 10;
constexpr int kRedirects = 50;

bool InUnit() {
  const char *in = std::getenv("TAVO_IN_UNIT");
  return in != nullptr && std::strcmp(in, "1") == 0;
}

// The unit's user, its share and its web server, once.
bool Ready() {
  static const bool ready = [] {
    if (!InUnit()) return false;
    t::WriteWebfmUnit({{kUser, kUid, {}}}, {{.name = "public", .path = kShareDir, .type = "rw"}});
    t::StartWebServer();
    t::AddWebUser(kUser, kPassword);
    // The worker of a delete is reparented to this process, which waits
    // for it to end.
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  }();
  return ready;
}

void Fail(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The tree to delete, owned by the user.
void MakeTree() {
  if (::mkdir(kTree, 0755) != 0 || ::chown(kTree, kUid, kGid) != 0) Fail(std::string("mkdir ") + kTree);
  const std::string data(64, 'x');
  for (int d = 0; d < kFolders; ++d) {
    const std::string dir = std::string(kTree) + "/d" + std::to_string(d);
    if (::mkdir(dir.c_str(), 0755) != 0 || ::chown(dir.c_str(), kUid, kGid) != 0) Fail("mkdir " + dir);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const std::string file = dir + "/f" + std::to_string(f);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) Fail("create " + file);
      const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
                      ::fchown(fd, kUid, kGid) == 0;
      ::close(fd);
      if (!ok) Fail("write " + file);
    }
  }
  ::sync();
}

bool TreeGone() {
  struct stat st {};
  return ::lstat(kTree, &st) != 0 && errno == ENOENT;
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Tree_RmRf(benchmark::State &state) {
  if (!Ready()) {
    state.SkipWithError("needs a simulated unit: tools/unit fresh -- build/bin/zapper_bench");
    return;
  }
  Samples samples;
  for (auto _ : state) {
    state.PauseTiming();
    MakeTree();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const t::RunResult r = t::Run({"/bin/rm", "-rf", "--", kTree});
    const double seconds = Since(t0);
    if (r.status != 0 || !TreeGone()) {
      state.SkipWithError("rm -rf failed");
      return;
    }
    samples.Add(seconds, state);
  }
  Report(state, samples, "Tree", true);
}

// Deletes entries of the share through zapper run as a CGI, each run after
// prepare (untimed); the time from the start of zapper until its worker
// has exited.
template <typename Prepare>
void RunZapper(benchmark::State &state, const std::vector<std::string> &entries, Prepare prepare,
               const char *pair) {
  if (!Ready()) {
    state.SkipWithError("needs a simulated unit: tools/unit fresh -- build/bin/zapper_bench");
    return;
  }
  const std::string zapper = t::BuildBin("zapper");
  Samples samples;
  static int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    t::CgiRequest req;
    const std::string stamp = "bench" + std::to_string(run++);
    req.remote_user = kUser;
    req.body = t::FormEncode({{"id", "1"},
                              {"path", "/public"},
                              {"time_stamp", stamp},
                              {"selected_entries", t::EntryList(entries)}});
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const t::CgiResult answer = t::RunCgi(zapper, req);
    // The worker, reparented here once the answering process ended.
    int status = 0;
    const pid_t worker = ::waitpid(-1, &status, 0);
    const double seconds = Since(t0);
    const auto final_status = t::ReadStatus(t::StatusPath(kUser, "1", stamp));
    if (answer.status != 0 || worker < 0 || !final_status || final_status->status != 1 ||
        final_status->pid != worker || !TreeGone()) {
      state.SkipWithError("the delete through zapper did not finish as expected");
      return;
    }
    samples.Add(seconds, state);
  }
  Report(state, samples, pair, false);
}

void BM_Tree_Zapper(benchmark::State &state) { RunZapper(state, {"tree"}, MakeTree, "Tree"); }

void BM_Empty_Zapper(benchmark::State &state) {
  RunZapper(
      state, {}, [] {}, "Empty");
  state.SetLabel("the worker's own work: an empty entry list");
}

// One HTTP/1.1 request to 127.0.0.1:80 with the connection closed after the
// answer; the whole answer.
std::string Exchange(const std::string &request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(80);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  char buf[4096];
  for (ssize_t n; ok && (n = ::recv(fd, buf, sizeof buf, 0)) != 0;) {
    if (n < 0 && errno != EINTR) ok = false;
    if (n > 0) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) Fail("HTTP exchange");
  return answer;
}

void BM_Redirect_WebServer(benchmark::State &state) {
  if (!Ready()) {
    state.SkipWithError("needs a simulated unit: tools/unit fresh -- build/bin/zapper_bench");
    return;
  }
  const std::string credentials = std::string(kUser) + ":" + kPassword;
  const char *auth = SzBase64EncodeOneLine(credentials.c_str(), static_cast<int>(credentials.size()));
  if (auth == nullptr) {
    state.SkipWithError("base64");
    return;
  }
  const std::string authorization = auth;
  Samples samples;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string stamp = "redirect" + std::to_string(run++);
    const std::string body = t::FormEncode({{"id", "1"}, {"path", "/public"}, {"time_stamp", stamp}});
    const std::string request =
        "POST /webfm/zapper.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + authorization +
        "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const std::string answer = Exchange(request);
    const double seconds = Since(t0);
    if (answer.rfind("HTTP/1.1 302", 0) != 0 ||
        answer.find("\r\nLocation: ./zapclock.cgi?time_stamp=" + stamp + "\r\n") == std::string::npos) {
      state.SkipWithError(("no redirect: " + answer.substr(0, 200)).c_str());
      return;
    }
    samples.Add(seconds, state);
    // Each worker ends before the next request (it is not part of the time).
    state.PauseTiming();
    (void)t::WaitFinalStatus(t::StatusPath(kUser, "1", stamp), 10000);
    state.ResumeTiming();
  }
  Report(state, samples, "Redirect", false);
  state.SetLabel("request to redirect received");
}

}  // namespace

BENCHMARK(BM_Tree_RmRf)->Iterations(kTreeRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree_Zapper)->Iterations(kTreeRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Empty_Zapper)->Iterations(kTreeRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redirect_WebServer)->Iterations(kRedirects)->UseManualTime()->Unit(benchmark::kMillisecond);
