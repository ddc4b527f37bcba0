// The delete CGI behind the unit's real web server, spoken to with curl: an
// unauthenticated request gets 401 and starts nothing; an authenticated
// POST gets the redirect to the progress page at once (the time is printed)
// and the worker then ends each case as it does when run directly; a
// SIGTERM to the worker during a large removal stops it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "webfm_http_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tavo::testing;
using namespace tavo::testing::webfm_http;

class ZapperHttp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_THROW(SetUpUnit()); }
};

// The answer to a delete is the redirect to the progress page with the time
// stamp percent-encoded, sent at once.
void ExpectRedirect(const HttpResponse &resp, const std::string &encoded_stamp) {
  EXPECT_EQ(resp.code, 302) << resp.body;
  EXPECT_EQ(resp.Header("Location"), "./zapclock.cgi?time_stamp=" + encoded_stamp);
  std::printf("time to the redirect: %.1f ms\n", resp.seconds * 1000);
  EXPECT_LT(resp.seconds, 5.0) << "the answer waited for the worker";
}

// The owner of path (not following a link); -1 when it is missing.
uid_t Owner(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// The entries of dir (not below it).
std::size_t CountEntries(const std::string &dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// The entries of dir and below.
std::size_t CountFiles(const std::string &dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

// The server listens on the unit's loopback, port 80, and nowhere else.
TEST_F(ZapperHttp, ListensOnTheUnitsLoopbackOnly) {
  const RunResult r = tavo::testing::Run({"ss", "-Hltnu"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> local;
  for (const std::string &line : SplitLines(r.out)) {
    std::istringstream fields(line);
    std::string proto, state, recv_q, send_q, address;
    fields >> proto >> state >> recv_q >> send_q >> address;
    local.push_back(proto + " " + address);
  }
  EXPECT_EQ(local, std::vector<std::string>{"tcp 127.0.0.1:80"}) << r.out;
}

TEST_F(ZapperHttp, UnauthenticatedStartsNothing) {
  AliceFile("/volume1/public/a");
  DeleteRequest req;
  req.entries = {"a"};
  const std::string body = DeleteBody(req);
  struct Attempt {
    const char *what, *user, *password;
  } attempts[] = {
      {"no credentials", "", ""}, {"a wrong password", kAlice, "wrong"}, {"an unknown user", "carol", "x"}};
  for (const Attempt &a : attempts) {
    SCOPED_TRACE(a.what);
    const HttpResponse resp = HttpRequest("POST", "/webfm/zapper.cgi", a.user, a.password, body);
    EXPECT_EQ(resp.code, 401);
    EXPECT_EQ(resp.Header("Location"), "");
  }
  // Neither the program nor a worker ran: no progress folder, no status.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(Exists("/tmp/webfm"));
  EXPECT_FALSE(ReadStatus(StatusPathOf(req)).has_value());
  EXPECT_TRUE(Exists("/volume1/public/a"));
}

class ZapperHttpCase : public ZapperHttp, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(ZapperHttpCase, EndsAsWhenRunDirectly) {
  const DeleteCase &c = GetParam();
  ASSERT_NO_THROW(c.prepare());
  // What must stay keeps its owner too (root's file stays root's).
  std::vector<uid_t> owners;
  for (const std::string &p : c.kept) owners.push_back(Owner(p));
  const auto start = std::chrono::steady_clock::now();
  const HttpResponse resp = PostDelete(c.request);
  ExpectRedirect(resp, c.request.time_stamp);
  std::vector<int> seen;
  const auto final_status = WaitFinalStatus(StatusPathOf(c.request), 20000, &seen);
  ASSERT_TRUE(final_status.has_value()) << "no final status";
  std::printf("delete ended after %.1f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  EXPECT_EQ(final_status->status, c.status);
  EXPECT_EQ(final_status->err_all, c.err_all);
  EXPECT_EQ(final_status->err_each, c.err_each);
  EXPECT_GT(final_status->pid, 0);
  ASSERT_FALSE(seen.empty());
  if (seen.size() > 1) {
    EXPECT_EQ(seen.front(), 3) << "the first status seen is running";
  }
  for (std::size_t i = 0; i < c.kept.size(); ++i) {
    EXPECT_TRUE(Exists(c.kept[i])) << c.kept[i] << " was removed";
    EXPECT_EQ(Owner(c.kept[i]), owners[i]) << c.kept[i];
  }
  for (const std::string &p : c.removed) EXPECT_FALSE(Exists(p)) << p << " is still there";
}

INSTANTIATE_TEST_SUITE_P(Cases, ZapperHttpCase, ::testing::ValuesIn(DeleteCases()),
                         [](const ::testing::TestParamInfo<DeleteCase> &param) { return param.param.name; });

// The server runs zapper with the test preload that stops the worker right
// after its first report: the redirect has arrived while the worker waits,
// the report is 3/1 with the worker's pid, and once let go the worker ends
// 1/1; for an empty list and for a file and a folder.
TEST_F(ZapperHttp, ReportsRunningFirstAndAnswersWithoutWaiting) {
  const std::string build = BuildBin("zapper").substr(0, BuildBin("zapper").rfind("/bin/"));
  // The served name is a link to the program: replaced, not written through.
  ASSERT_EQ(::unlink("/usr/tavo/www/webfm/zapper.cgi"), 0);
  // In a sanitizer build the preloaded library comes before the sanitizer's
  // runtime, which must then be told that this is meant.
  WriteFile("/usr/tavo/www/webfm/zapper.cgi",
            "#!/bin/sh\nASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + build +
                "/lib/libwebfm_pause.so exec " + build + "/bin/zapper\n",
            0755);
  AliceFile("/volume1/public/a");
  AliceTree("/volume1/public/tree", 300);
  const std::vector<std::vector<std::string>> lists = {{}, {"a", "tree"}};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(lists[i].size());
    DeleteRequest req;
    req.time_stamp = "17657000001" + std::to_string(i);
    req.entries = lists[i];
    ExpectRedirect(PostDelete(req), req.time_stamp);
    std::optional<StatusFile> first;
    for (int tries = 0; tries < 10000 && !first; ++tries) {
      first = ReadStatus(StatusPathOf(req));
      if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(first.has_value()) << "no first report";
    EXPECT_EQ(first->status, 3);
    EXPECT_EQ(first->err_all, 1);
    ASSERT_GT(first->pid, 0);
    EXPECT_TRUE(WaitStopped(first->pid)) << "the worker is not the one stopped";
    ASSERT_EQ(::kill(first->pid, SIGCONT), 0);
    const auto final_status = WaitFinalStatus(StatusPathOf(req));
    ASSERT_TRUE(final_status.has_value());
    EXPECT_EQ(final_status->status, 1);
    EXPECT_EQ(final_status->err_all, 1);
    EXPECT_EQ(final_status->pid, first->pid);
  }
  EXPECT_FALSE(Exists("/volume1/public/a"));
  EXPECT_FALSE(Exists("/volume1/public/tree"));
}

// A time stamp with bytes outside the URL's plain set reaches the progress
// page's link percent-encoded, and names the same status file.
TEST_F(ZapperHttp, TimeStampEncodedInTheRedirect) {
  DeleteRequest req;
  req.time_stamp = "17 a/b&c";
  ExpectRedirect(PostDelete(req), "17%20a%2Fb%26c");
  const auto final_status = WaitFinalStatus(StatusPathOf(req));
  ASSERT_TRUE(final_status.has_value());
  EXPECT_EQ(final_status->status, 1);
}

// SIGTERM to the pid of the status file while the removal runs: 2/5 with
// that pid, the removal stops part-way and nothing of the worker is left.
TEST_F(ZapperHttp, SigtermStopsTheRemoval) {
  AliceTree("/volume1/public/big", 20000);
  const std::size_t folders = CountEntries("/volume1/public/big");
  DeleteRequest req;
  req.entries = {"big"};
  ExpectRedirect(PostDelete(req), req.time_stamp);

  const std::string status_path = StatusPathOf(req);
  std::optional<StatusFile> running;
  for (int i = 0; i < 5000 && !running; ++i) {
    auto s = ReadStatus(status_path);
    if (s && s->status == 3) running = s;
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(running.has_value()) << "the worker was never seen running";
  EXPECT_EQ(running->err_all, 1);
  // Let the removal get under way (a first folder of 100 files gone), then
  // stop it.
  for (int i = 0; i < 10000 && CountEntries("/volume1/public/big") == folders; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_LT(CountEntries("/volume1/public/big"), folders) << "the removal did not start";
  ASSERT_EQ(::kill(running->pid, SIGTERM), 0) << "the worker " << running->pid << " is gone";

  const auto final_status = WaitFinalStatus(status_path);
  ASSERT_TRUE(final_status.has_value());
  EXPECT_EQ(final_status->status, 2);
  EXPECT_EQ(final_status->err_all, 5);
  EXPECT_EQ(final_status->pid, running->pid);
  // The worker's process group (the worker and its rm) ends, and what was
  // not removed yet stays.
  int tries = 0;
  while (::kill(-running->pid, 0) == 0 && tries++ < 500)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int gone = ::kill(-running->pid, 0) == -1 ? errno : 0;
  EXPECT_EQ(gone, ESRCH) << "a process of the worker's group is left";
  const std::size_t left = CountFiles("/volume1/public/big");
  EXPECT_GT(left, 0u) << "the removal ran to its end";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(CountFiles("/volume1/public/big"), left) << "the removal went on";
}

}  // namespace
