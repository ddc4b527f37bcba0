// The delete CGI run directly as a CGI (its environment and standard input
// as a web server hands them over) inside a unit: the answer, the worker's
// status file from its first report to its last, what is removed and what
// stays (and whose it is), refusals of paths and entries, SIGTERM, a link
// planted at the status file's temporary name, a fork that fails; and the
// progress page's text for each state.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/webfm.h"
#include "support/files.h"
#include "support/unit.h"
#include "support/webfm_support.h"

namespace {

using namespace tavo::testing;

// Ids the unit gives alice, bob and carol, used both to own the files a test makes and to check
// who owns what the worker leaves; the SIGTERM test also spells 1030 and 100 out in the expected
// /proc status lines, so a change here must be made there too.
constexpr uid_t kAlice = 1030, kBob = 1031, kCarol = 1032;
constexpr gid_t kUsers = 100;

// A unit with three users and four shares: "public" (everyone writes),
// "docs" (read-only for everyone but alice, on its write list), "rovol"
// (a read-only volume, mounted by the test that needs it) and "team"
// (writable through the group "staff" only).
void SetUpUnit() {
  // "rovol" is listed as writable so that only the read-only mount in ReadOnlyVolume can refuse
  // it, which is what makes its expected kind 3 rather than the 2 of a share refusal; "docs" is
  // opened to alice by its write list, "team" to her through "@staff".
  std::vector<WebfmShare> shares = {
      {.name = "public", .path = "/volume1/public", .type = "rw"},
      {.name = "docs", .path = "/volume1/docs", .type = "ro", .write_list = "alice"},
      {.name = "rovol", .path = "/volume1/rovol", .type = "rw"},
      {.name = "team",
       .path = "/volume1/team",
       .type = "none",
       .write_list = "@staff",
       .read_list = "carol"}};
  // Only alice is in "staff", which is what lets her delete from "team" while bob (no list) and
  // carol (read list only) are refused.
  WriteWebfmUnit({{"alice", kAlice, {"staff"}}, {"bob", kBob, {}}, {"carol", kCarol, {}}}, shares);
  // Turns on the records that WebfmIndexRecords and WebfmEaRecords read back, so each test can
  // check which removals were reported.
  EnableWebfmRecords();
}

// One delete request; tests override single fields with designated initializers and keep the rest.
// The status file is found by user, id and time_stamp together, so two deletes in one test need
// different time stamps.
struct Delete {
  std::string user = "alice";
  std::string id = "7";
  std::string path = "/public";
  std::string time_stamp = "1765700000123";
  std::vector<std::string> entries;
};

// The entries travel as one "selected_entries" field built by EntryList, the form WfmParseEntries
// reads.
std::string Body(const Delete &d) {
  return FormEncode({{"id", d.id},
                     {"path", d.path},
                     {"time_stamp", d.time_stamp},
                     {"selected_entries", EntryList(d.entries)}});
}

// Runs the delete CGI with no preload, so the worker runs straight through; used where the test
// watches or disturbs the worker itself.
CgiResult Post(const Delete &d) {
  CgiRequest req;
  req.body = Body(d);
  req.remote_user = d.user;
  return RunCgi(BuildBin("zapper"), req);
}

// The CGI must exit 0 and send the browser to the progress page, the time stamp URL-encoded; for
// "2026-12-14 06:00" the space becomes %20.
void ExpectRedirect(const CgiResult &r, const Delete &d) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.Header("Status"), "302 Found");
  EXPECT_EQ(r.Header("Location"), "./zapclock.cgi?time_stamp=" + WfmUrlEncode(d.time_stamp));
}

// lstat, so a link counts as present even when dangling and is never followed.
bool Exists(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Throws instead of returning a value for a missing path, so a test asking whose a file is cannot
// pass on a file that is gone.
uid_t Owner(const std::string &path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("missing: " + path);
  return st.st_uid;
}

// One delete from request to final status: the redirect at once, the
// first report (3/1 with the worker's pid) and the last. The worker runs
// with a preload that stops it right after its first report, so that
// report is read before the worker goes on (then SIGCONT).
struct Outcome {
  // The status file as read right after the worker's first write, and as read once the worker has
  // finished.
  StatusFile first, last;
};

Outcome DeleteAndWatch(const Delete &d) {
  CgiRequest req;
  req.body = Body(d);
  req.remote_user = d.user;
  // The pause library stops the worker after its first report; ASan normally insists on being
  // first in the library list and would refuse to start with another library preloaded ahead of
  // it.
  req.extra_env = {{"LD_PRELOAD", std::string(std::getenv("TAVO_BUILD_DIR")) + "/lib/libwebfm_pause.so"},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  ExpectRedirect(RunCgi(BuildBin("zapper"), req), d);
  const std::string path = StatusPath(d.user, d.id, d.time_stamp);
  std::optional<StatusFile> first;
  // ReadStatus gives no value until a status file can be read whole, so this polls every 2 ms for
  // up to 20 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(first = ReadStatus(path)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!first) throw std::runtime_error("no first report at " + path);
  // Checking that the worker is stopped proves the report just read is its first one and not a
  // later report written while the test was polling.
  if (!WaitStopped(first->pid)) throw std::runtime_error("the worker did not stop after its first report");
  if (::kill(first->pid, SIGCONT) != 0) throw std::runtime_error("no worker to continue");
  // Only after SIGCONT can the worker go on to remove entries and write its last report.
  std::optional<StatusFile> last = WaitFinalStatus(path);
  if (!last) throw std::runtime_error("no final status at " + path);
  Outcome o{*first, *last};
  // Every delete, whatever its result, first reports running (3) with kind 1, no failed entries
  // and its own pid; the same pid in the last report shows one worker wrote both.
  EXPECT_EQ(o.first.status, 3) << "first report";
  EXPECT_EQ(o.first.err_all, 1);
  EXPECT_TRUE(o.first.err_each.empty());
  EXPECT_GT(o.first.pid, 1);
  EXPECT_EQ(o.last.pid, o.first.pid);
  return o;
}

class Zapper : public ::testing::Test {
 protected:
  // Each test starts from a freshly written unit, so files, records and status folders from one
  // test never reach the next.
  void SetUp() override { SetUpUnit(); }
};

TEST_F(Zapper, UnauthenticatedRequestStartsNoWorker) {
  CgiRequest req;
  req.body = Body({.entries = {"a"}});
  MakeFile("/volume1/public/a", "x", kAlice, kUsers, 0644);
  CgiResult r = RunCgi(BuildBin("zapper"), req);
  // Without REMOTE_USER the CGI answers 401 itself and starts nothing.
  EXPECT_EQ(r.status, 255);  // -1
  EXPECT_EQ(r.Header("Location"), "");
  EXPECT_EQ(r.Header("Status"), "401 Unauthorized");
  // A user named by the request itself is no user either.
  req.query = "REMOTE_USER=alice";
  r = RunCgi(BuildBin("zapper"), req);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.Header("Location"), "");
  // Gives any worker that did start time to write; no /tmp/webfm at all means none wrote a status
  // folder.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists("/tmp/webfm")) << "a worker ran";
  EXPECT_TRUE(Exists("/volume1/public/a"));
}

TEST_F(Zapper, ForkFailureAnswersWithAnErrorPage) {
  MakeFile("/volume1/public/a", "x", kAlice, kUsers, 0644);
  CgiRequest req;
  req.body = Body({.entries = {"a"}});
  req.remote_user = "alice";
  req.deny_fork = true;
  req.extra_env = {{"ASAN_OPTIONS", "detect_leaks=0"}};  // its leak check needs a clone too
  CgiResult r = RunCgi(BuildBin("zapper"), req);
  EXPECT_EQ(r.status, 255);  // -1
  EXPECT_EQ(r.Header("Status"), "500 Internal Server Error");
  EXPECT_EQ(r.Header("Location"), "");
  EXPECT_NE(r.body.find("The delete could not be started."), std::string::npos) << r.body;
  // The fork failure is logged with errno's text; the CGI then answers with a page and leaves the
  // entries alone.
  EXPECT_TRUE(SyslogHas("(58) : fork error, errno=Resource temporarily unavailable"));
  EXPECT_FALSE(Exists("/tmp/webfm")) << "a status file was written";
  EXPECT_TRUE(Exists("/volume1/public/a"));
}

TEST_F(Zapper, DeletesAsTheUserAndKeepsIndexInStep) {
  // A name with a space checks that form decoding keeps it whole.
  MakeFile("/volume1/public/a b", "x", kAlice, kUsers, 0644);
  MakeFolder("/volume1/public/dir", kAlice, kUsers, 0755);
  MakeFile("/volume1/public/dir/inner", "x", kAlice, kUsers, 0644);
  MakeFile("/volume1/public/stays", "x", kAlice, kUsers, 0644);
  Delete d{.entries = {"a b", "dir"}};
  Outcome o = DeleteAndWatch(d);
  EXPECT_EQ(o.last.status, 1);
  EXPECT_EQ(o.last.err_all, 1);
  EXPECT_TRUE(o.last.err_each.empty());
  EXPECT_FALSE(Exists("/volume1/public/a b"));
  EXPECT_FALSE(Exists("/volume1/public/dir"));
  EXPECT_TRUE(Exists("/volume1/public/stays"));
  // One index record per top-level entry removed, none for "dir/inner", in request order; "stays"
  // was never asked for and gets none.
  EXPECT_EQ(WebfmIndexRecords(),
            (std::vector<std::string>{"2 /volume1/public/a b", "2 /volume1/public/dir"}));
  EXPECT_EQ(WebfmEaRecords(),
            (std::vector<std::string>{"remove /volume1/public/a b", "remove /volume1/public/dir"}));
  // The last report was written by the worker as alice, privately.
  struct stat st;
  // The worker writes its final status as alice with mode 0600, through a ".tmp" name that must be
  // gone once the final status is in place.
  ASSERT_EQ(::lstat(StatusPath("alice", "7", d.time_stamp).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kAlice);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(Exists(StatusPath("alice", "7", d.time_stamp) + ".tmp"));
}

TEST_F(Zapper, EmptyListFinishesWithoutError) {
  // An empty list is a success, not a refusal, and leaves no index record.
  Outcome o = DeleteAndWatch({.entries = {}});
  EXPECT_EQ(o.last.status, 1);
  EXPECT_EQ(o.last.err_all, 1);
  EXPECT_TRUE(WebfmIndexRecords().empty());
}

TEST_F(Zapper, EntriesThatCannotGoAreListedAsRequested) {
  // The second entry is a root-owned folder holding a file: alice's worker
  // cannot empty it, so it stays whole and root's. Its name holds a line
  // break: still one "ErrEach=" line, naming it as requested.
  MakeFile("/volume1/public/first", "x", kAlice, kUsers, 0644);
  MakeFolder("/volume1/public/root's\ndir", 0, 0, 0755);
  MakeFile("/volume1/public/root's\ndir/f", "x", 0, 0, 0644);
  Outcome o = DeleteAndWatch({.entries = {"first", "root's\ndir"}});
  // Status 2 with kind 6 means the folder was usable but some entries stayed; those entries are
  // listed one per ErrEach line.
  EXPECT_EQ(o.last.status, 2);
  EXPECT_EQ(o.last.err_all, 6);
  EXPECT_EQ(o.last.err_each, std::vector<std::string>{"root's\ndir"});
  EXPECT_FALSE(Exists("/volume1/public/first"));
  // The folder and its file are still root's, so the worker neither removed nor took over anything
  // it could not delete.
  EXPECT_EQ(Owner("/volume1/public/root's\ndir"), 0u);
  EXPECT_EQ(Owner("/volume1/public/root's\ndir/f"), 0u);
  // Only the entry actually removed gets an index record.
  EXPECT_EQ(WebfmIndexRecords(), std::vector<std::string>{"2 /volume1/public/first"});
}

TEST_F(Zapper, EntryNamesLeavingTheFolderAreFailedEntries) {
  MakeFile("/volume1/x", "outside", 0, 0, 0666);
  MakeFolder("/volume1/public/a", kAlice, kUsers, 0755);
  MakeFile("/volume1/public/a/b", "x", kAlice, kUsers, 0644);
  MakeFile("/volume1/public/keep", "x", kAlice, kUsers, 0644);
  // Names that climb out, hold a slash, or are "." or ".." are refused one by one; the empty name
  // comes from the form's empty slot.
  Outcome o = DeleteAndWatch({.entries = {"../x", "a/b", ".", "..", ""}});
  EXPECT_EQ(o.last.status, 2);
  EXPECT_EQ(o.last.err_all, 6);
  // Every one named as requested (the empty name is an empty slot, not
  // written).
  EXPECT_EQ(o.last.err_each, (std::vector<std::string>{"../x", "a/b", ".", ".."}));
  EXPECT_TRUE(Exists("/volume1/x"));
  EXPECT_TRUE(Exists("/volume1/public/a/b"));
  EXPECT_TRUE(Exists("/volume1/public/keep"));
  // No record at all shows that none of these names led to a removal.
  EXPECT_TRUE(WebfmIndexRecords().empty());
}

TEST_F(Zapper, RefusedFoldersTouchNothing) {
  MakeFolder("/volume1/secret", 0, 0, 0777);
  MakeFile("/volume1/secret/f", "x", 0, 0, 0666);
  ASSERT_EQ(::symlink("/volume1/secret", "/volume1/public/link"), 0);
  ASSERT_EQ(::symlink("../secret", "/volume1/public/rel"), 0);
  MakeFolder("/volume1/public/bobs", kBob, kUsers, 0755);
  MakeFile("/volume1/public/bobs/f", "x", kBob, kUsers, 0644);
  MakeFile("/volume1/docs/f", "x", kAlice, kUsers, 0666);
  MakeFile("/volume1/team/f", "x", kAlice, kUsers, 0666);
  struct Case {
    const char *what;
    Delete d;
    int status, kind;
  };
  // Kind 2 means the user may not change the folder (a path climbing or linking out of its share
  // counts too), kind 4 that the share or folder is not found; each leaves its entry in place.
  const std::vector<Case> cases = {
      {"dot-dot in the folder", {.path = "/public/../secret", .entries = {"f"}}, 2, 2},
      {"link out of the share", {.path = "/public/link", .entries = {"f"}}, 2, 2},
      {"relative link out of the share", {.path = "/public/rel", .entries = {"f"}}, 2, 2},
      {"missing share", {.path = "/nosuch/x", .entries = {"f"}}, 2, 4},
      {"missing folder", {.path = "/public/none", .entries = {"f"}}, 2, 4},
      {"read-only share, user not on its write list",
       {.user = "carol", .path = "/docs", .entries = {"f"}},
       2,
       2},
      {"share closed to the user", {.user = "bob", .path = "/team", .entries = {"f"}}, 2, 2},
      {"read list only", {.user = "carol", .path = "/team", .entries = {"f"}}, 2, 2},
      {"folder the user may not write", {.path = "/public/bobs", .entries = {"f"}}, 2, 2},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Delete d = c.d;
    // Gives each case its own status file, "ts0", "ts1" and so on, so one case's final report
    // cannot be read as the next one's.
    d.time_stamp = "ts" + std::to_string(n++);
    Outcome o = DeleteAndWatch(d);
    EXPECT_EQ(o.last.status, c.status);
    EXPECT_EQ(o.last.err_all, c.kind);
  }
  EXPECT_TRUE(Exists("/volume1/secret/f"));
  EXPECT_TRUE(Exists("/volume1/public/bobs/f"));
  EXPECT_TRUE(Exists("/volume1/docs/f"));
  EXPECT_TRUE(Exists("/volume1/team/f"));
  EXPECT_TRUE(WebfmIndexRecords().empty());
  // Allowed through the group and the write list.
  Outcome team = DeleteAndWatch({.path = "/team", .time_stamp = "t-team", .entries = {"f"}});
  EXPECT_EQ(team.last.status, 1);
  EXPECT_FALSE(Exists("/volume1/team/f"));
  // The share is named "DOCS" here, so the share lookup is expected to ignore case; alice gets in
  // through the write list of the read-only "docs".
  Outcome docs = DeleteAndWatch({.path = "/DOCS", .time_stamp = "t-docs", .entries = {"f"}});
  EXPECT_EQ(docs.last.status, 1);
  EXPECT_FALSE(Exists("/volume1/docs/f"));
}

TEST_F(Zapper, ReadOnlyVolume) {
  MakeFolder("/volume1/rovol", 0, 0, 0777);
  // Mounting needs privilege; the file is made while the mount is still writable and the remount
  // then makes the whole volume read-only, which the worker reports as kind 3.
  ASSERT_EQ(::mount("tmpfs", "/volume1/rovol", "tmpfs", 0, "mode=0777"), 0) << std::strerror(errno);
  MakeFile("/volume1/rovol/f", "x", kAlice, kUsers, 0644);
  ASSERT_EQ(::mount(nullptr, "/volume1/rovol", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  Outcome o = DeleteAndWatch({.path = "/rovol", .entries = {"f"}});
  EXPECT_EQ(o.last.status, 2);
  EXPECT_EQ(o.last.err_all, 3);
  EXPECT_TRUE(Exists("/volume1/rovol/f"));
}

TEST_F(Zapper, UnknownUserIsRefusedWithItsOwnStatus) {
  // The web server knows "dave"; the unit has no account of that name.
  Outcome o = DeleteAndWatch({.user = "dave", .entries = {"f"}});
  // A user the web server passed but the unit does not know gets status 7 and kind 8, apart from
  // the refusals of status 2.
  EXPECT_EQ(o.last.status, 7);
  EXPECT_EQ(o.last.err_all, 8);
}

// The processes whose parent is pid.
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> kids;
  DIR *d = ::opendir("/proc");
  // /proc holds one numbered folder per process; atoi gives 0 for the other names, which are
  // skipped.
  while (struct dirent *e = d == nullptr ? nullptr : ::readdir(d)) {
    const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
    if (p <= 0) continue;
    std::string stat;
    if (!TryReadFile("/proc/" + std::to_string(p) + "/stat", &stat)) continue;
    // The command name in /proc/<pid>/stat is in parentheses and may hold spaces or ')', so the
    // state and parent pid are read after the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    // Zombies are left out, so an rm that has already exited is not taken for a running one.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid && state != 'Z')
      kids.push_back(p);
  }
  if (d != nullptr) ::closedir(d);
  return kids;
}

size_t CountFiles(const std::string &dir) {
  size_t n = 0;
  DIR *d = ::opendir(dir.c_str());
  while (struct dirent *e = d == nullptr ? nullptr : ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  if (d != nullptr) ::closedir(d);
  return n;
}

TEST_F(Zapper, SigtermStopsTheWorkerAndItsRemoval) {
  // A large tree: many files in a few folders.
  MakeFolder("/volume1/public/big", kAlice, kUsers, 0755);
  // 20 folders of 2500 files, 50000 in all, so the removal is still running when the test finds it
  // and sends SIGTERM.
  constexpr int kFolders = 20, kPerFolder = 2500;
  for (int f = 0; f < kFolders; ++f) {
    const std::string dir = "/volume1/public/big/" + std::to_string(f);
    MakeFolder(dir, kAlice, kUsers, 0755);
    for (int i = 0; i < kPerFolder; ++i) {
      // O_EXCL makes a name made twice fail the test rather than pass quietly.
      const int fd = ::open((dir + "/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  // The files are made by the test process, so they are handed to alice (1030:100) for her worker
  // to be able to remove them.
  ASSERT_EQ(::system("chown -R 1030:100 /volume1/public/big"), 0);
  Delete d{.entries = {"big"}};
  const std::string path = StatusPath(d.user, d.id, d.time_stamp);
  ExpectRedirect(Post(d), d);
  // The worker reports, then runs rm as alice (real, effective and saved
  // ids: root is out of reach).
  pid_t worker = 0;
  std::vector<pid_t> rm;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The worker's pid is read from its first report; then its children are polled until the removal
  // process shows up or 20 s pass.
  while (rm.empty() && std::chrono::steady_clock::now() < deadline) {
    if (worker == 0) {
      std::optional<StatusFile> st = ReadStatus(path);
      if (st) {
        EXPECT_EQ(st->status, 3);
        EXPECT_EQ(st->err_all, 1);
        worker = st->pid;
      }
    }
    if (worker != 0) rm = Children(worker);
    if (rm.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(rm.empty()) << "no removal seen";
  std::string status;
  ASSERT_TRUE(TryReadFile("/proc/" + std::to_string(worker) + "/status", &status));
  // The four Uid and Gid fields are the real, effective, saved and filesystem ids; all four at
  // alice's values show the worker cannot get back to root.
  EXPECT_NE(status.find("Uid:\t1030\t1030\t1030\t1030\n"), std::string::npos) << status;
  EXPECT_NE(status.find("Gid:\t100\t100\t100\t100\n"), std::string::npos) << status;
  ASSERT_EQ(::kill(worker, SIGTERM), 0);
  std::optional<StatusFile> last = WaitFinalStatus(path);
  ASSERT_TRUE(last.has_value());
  // A worker stopped by SIGTERM still writes a final report: status 2, kind 5, with its own pid.
  EXPECT_EQ(last->status, 2);
  EXPECT_EQ(last->err_all, 5);
  EXPECT_EQ(last->pid, worker);
  // The removal stopped with the worker: what is left stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Each removal process must be gone (a state of 0) or a zombie once the worker has stopped.
  for (pid_t p : rm) {
    const char state = ProcessState(p);
    EXPECT_TRUE(state == 0 || state == 'Z') << "rm still runs";
  }
  // The remaining files are counted twice 300 ms apart; the same count shows nothing kept deleting
  // after the stop, and a nonzero count that it stopped part way.
  size_t left = 0;
  for (int f = 0; f < kFolders; ++f) left += CountFiles("/volume1/public/big/" + std::to_string(f));
  EXPECT_GT(left, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  size_t later = 0;
  for (int f = 0; f < kFolders; ++f) later += CountFiles("/volume1/public/big/" + std::to_string(f));
  EXPECT_EQ(later, left);
  // "big" was not removed whole, so it gets no index record.
  EXPECT_TRUE(WebfmIndexRecords().empty());
}

TEST_F(Zapper, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
  MakeFile("/etc/precious", "keep\n", 0, 0, 0644);
  MakeFile("/volume1/public/a", "x", kAlice, kUsers, 0644);
  Delete d{.entries = {"a"}};
  const std::string path = StatusPath(d.user, d.id, d.time_stamp);
  // The test makes alice's progress folder itself, owned by her with 0700, so the worker finds it
  // ready and the link at the temporary name is in place before the worker starts.
  MakeFolder("/tmp/webfm", 0, 0, 0755);
  MakeFolder("/tmp/webfm/alice", kAlice, kUsers, 0700);
  const std::string tmp = path + ".tmp";
  ASSERT_EQ(::symlink("/etc/precious", tmp.c_str()), 0);
  // The link is alice's too, so it passes for one of her own files.
  ASSERT_EQ(::lchown(tmp.c_str(), kAlice, kUsers), 0);
  ExpectRedirect(Post(d), d);
  std::optional<StatusFile> last = WaitFinalStatus(path);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->status, 1);
  // The worker wrote its status without following the link: the linked file is unchanged and a
  // regular file sits at the status path.
  EXPECT_EQ(ReadFile("/etc/precious"), "keep\n");
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(Zapper, ForeignProgressFolderIsNotUsed) {
  // alice's progress folder owned by bob: the worker writes nothing there.
  MakeFolder("/tmp/webfm", 0, 0, 0755);
  // A progress folder of the right name but owned by bob is refused, and no status is written
  // anywhere the test could wait for.
  MakeFolder("/tmp/webfm/alice", kBob, kUsers, 0700);
  MakeFile("/volume1/public/a", "x", kAlice, kUsers, 0644);
  Delete d{.entries = {"a"}};
  ExpectRedirect(Post(d), d);
  // There is no status to wait for, so the test gives the worker 1.5 s before checking that
  // nothing was written.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(Exists(StatusPath("alice", d.id, d.time_stamp)));
  EXPECT_TRUE(SyslogHas("failed to create tmp path for webfm"));
}

// ---- The progress page ----

CgiResult Page(const std::string &user, const std::string &query) {
  // The progress page is a GET with the time stamp in the query.
  CgiRequest req;
  req.method = "GET";
  req.query = query;
  req.remote_user = user;
  return RunCgi(BuildBin("zapclock.cgi"), req);
}

TEST_F(Zapper, ProgressPageShowsEachState) {
  MakeFolder("/tmp/webfm", 0, 0, 0755);
  MakeFolder("/tmp/webfm/alice", kAlice, kUsers, 0700);
  struct Case {
    const char *file;
    std::vector<std::string> texts;
    bool refresh;
  };
  // Only the running state (3) asks the browser to reload; ErrEach values are percent-decoded and
  // then HTML-escaped, so "%3Cb%3E&x" appears as "&lt;b&gt;&amp;x".
  const std::vector<Case> cases = {
      {"Status=3\nErrAll=1\nPID=41\n", {"Deleting", "The delete is running.", "running"}, true},
      {"Status=1\nErrAll=1\nPID=41\n", {"Delete finished", "All selected entries were deleted."}, false},
      {"Status=2\nErrAll=2\nPID=41\n", {"Delete failed", "You may not change this folder."}, false},
      {"Status=2\nErrAll=3\nPID=41\n", {"The folder is on a read-only volume."}, false},
      {"Status=2\nErrAll=4\nPID=41\n", {"The folder was not found."}, false},
      {"Status=2\nErrAll=5\nPID=41\n", {"The delete was stopped."}, false},
      {"Status=2\nErrAll=6\nErrEach=%3Cb%3E&x\nErrEach=<i>\nPID=41\n",
       {"Some entries could not be deleted.", "<li>&lt;b&gt;&amp;x</li>", "<li>&lt;i&gt;</li>"},
       false},
      {"Status=7\nErrAll=8\nPID=41\n", {"Your account is not known on this unit."}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // The status file is made at the path for time stamp "t 1", which the query names as "t%201".
    MakeFile(StatusPath("alice", "7", "t 1"), c.file, kAlice, kUsers, 0600);
    CgiResult r = Page("alice", "time_stamp=t%201");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.Header("Status"), "200 OK");
    for (const std::string &t : c.texts) EXPECT_NE(r.body.find(t), std::string::npos) << t << "\n" << r.body;
    EXPECT_EQ(r.body.find("http-equiv=\"refresh\"") != std::string::npos, c.refresh) << r.body;
  }
  // Another user sees none of alice's deletes; no time stamp, no user, no
  // such delete: each a clear page.
  EXPECT_EQ(Page("bob", "time_stamp=t%201").Header("Status"), "404 Not Found");
  EXPECT_EQ(Page("alice", "").Header("Status"), "400 Bad Request");
  EXPECT_EQ(Page("", "time_stamp=t%201").Header("Status"), "401 Unauthorized");
  EXPECT_EQ(Page("alice", "time_stamp=other").Header("Status"), "404 Not Found");
  // A bad escape in the query is a bad request, not a delete that is missing.
  EXPECT_EQ(Page("alice", "time_stamp=%zz").Header("Status"), "400 Bad Request");
}

TEST_F(Zapper, ProgressPageAfterARealDelete) {
  MakeFile("/volume1/public/gone", "x", kAlice, kUsers, 0644);
  // The angle brackets in the name that stays must come out escaped in the page's list.
  MakeFolder("/volume1/public/kept <dir>", 0, 0, 0755);
  MakeFile("/volume1/public/kept <dir>/f", "x", 0, 0, 0644);
  Delete d{.time_stamp = "2026-12-14 06:00", .entries = {"gone", "kept <dir>"}};
  Outcome o = DeleteAndWatch(d);
  ASSERT_EQ(o.last.err_all, 6);
  CgiResult r = Page("alice", "time_stamp=" + WfmUrlEncode(d.time_stamp));
  EXPECT_NE(r.body.find("Delete failed"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<li>kept &lt;dir&gt;</li>"), std::string::npos) << r.body;
  // The page shows the pid the worker wrote into its status.
  EXPECT_NE(r.body.find("Worker process " + std::to_string(o.last.pid)), std::string::npos) << r.body;
}

}  // namespace
