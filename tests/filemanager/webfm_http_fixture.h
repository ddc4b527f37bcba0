// A unit whose web server serves the delete CGI and its progress page, for
// the tests that reach them through HTTP (curl) and through a browser: two
// users with web passwords, four shares and the folders a delete works on,
// requests posted to "/webfm/zapper.cgi" and the cases of a delete with
// their setup and outcome. Header-only: shared by the programs of this
// folder that speak to the server.
#ifndef TESTS_FILEMANAGER_WEBFM_HTTP_FIXTURE_H
#define TESTS_FILEMANAGER_WEBFM_HTTP_FIXTURE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/unit.h"
#include "support/web_support.h"
#include "support/webfm_support.h"

namespace tavo::testing::webfm_http {

inline constexpr char kAlice[] = "alice";
inline constexpr char kBob[] = "bob";
inline constexpr char kPassword[] = "secret-1";
inline constexpr uid_t kAliceUid = 1026;
inline constexpr uid_t kBobUid = 1027;
inline constexpr gid_t kUsersGid = 100;

// The unit's accounts and shares ("public" writable by everyone, "docs"
// read-only, "rovol" for a read-only volume) and its web server with the
// passwords of both users and of root (whose delete the worker refuses).
inline void SetUpUnit() {
  WriteWebfmUnit({{kAlice, kAliceUid, {}}, {kBob, kBobUid, {}}},
                 {{.name = "public", .path = "/volume1/public", .type = "rw"},
                  {.name = "docs", .path = "/volume1/docs", .type = "ro"},
                  {.name = "rovol", .path = "/volume1/rovol", .type = "rw"}});
  EnableWebfmRecords();
  StartWebServer();
  AddWebUser(kAlice, kPassword);
  AddWebUser(kBob, kPassword);
  AddWebUser("root", kPassword);
}

// One delete as the browser posts it.
struct DeleteRequest {
  std::string user = kAlice;
  std::string id = "7";
  std::string path = "/public";
  std::string time_stamp = "1765700000123";
  std::vector<std::string> entries;
};

inline std::string DeleteBody(const DeleteRequest &r) {
  return FormEncode({{"id", r.id},
                     {"path", r.path},
                     {"time_stamp", r.time_stamp},
                     {"selected_entries", EntryList(r.entries)}});
}

// Posts the delete with the user's password.
inline HttpResponse PostDelete(const DeleteRequest &r) {
  return HttpRequest("POST", "/webfm/zapper.cgi", r.user, kPassword, DeleteBody(r));
}

// The server path of a redirect "./zapclock.cgi?..." given by the delete.
inline std::string ProgressTarget(const std::string &location) {
  const std::string prefix = "./";
  if (location.rfind(prefix, 0) != 0) throw std::runtime_error("not a relative redirect: " + location);
  return "/webfm/" + location.substr(prefix.size());
}

inline std::string StatusPathOf(const DeleteRequest &r) { return StatusPath(r.user, r.id, r.time_stamp); }

// A file of alice's.
inline void AliceFile(const std::string &path) { MakeFile(path, "data\n", kAliceUid, kUsersGid, 0644); }

// A folder of alice's with files "f0" ... in subfolders of 100 files each.
inline void AliceTree(const std::string &path, int files) {
  MakeFolder(path, kAliceUid, kUsersGid, 0755);
  for (int i = 0; i < files; ++i) {
    const std::string sub = path + "/d" + std::to_string(i / 100);
    if (i % 100 == 0) MakeFolder(sub, kAliceUid, kUsersGid, 0755);
    AliceFile(sub + "/f" + std::to_string(i));
  }
}

// Whether path exists (a link is not followed).
inline bool Exists(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// One case of a delete that runs to its end: how the unit is prepared, the
// request, the outcome in the status file and the paths kept and removed.
struct DeleteCase {
  const char *name;
  std::function<void()> prepare;
  DeleteRequest request;
  int status;
  int err_all;
  std::vector<std::string> err_each;
  std::vector<std::string> kept;
  std::vector<std::string> removed;
};

// The cases through the web server, each as the worker ends it when run
// directly.
inline std::vector<DeleteCase> DeleteCases() {
  std::vector<DeleteCase> cases;
  auto with = [](std::string path, std::vector<std::string> entries, std::string user = kAlice) {
    DeleteRequest r;
    r.user = std::move(user);
    r.path = std::move(path);
    r.entries = std::move(entries);
    return r;
  };
  cases.push_back({"EmptyList",
                   [] { AliceFile("/volume1/public/a"); },
                   with("/public", {}),
                   1,
                   1,
                   {},
                   {"/volume1/public/a"},
                   {}});
  cases.push_back({"FileAndFolder",
                   [] {
                     AliceFile("/volume1/public/a");
                     AliceTree("/volume1/public/tree", 3000);
                     AliceFile("/volume1/public/other");
                   },
                   with("/public", {"a", "tree"}),
                   1,
                   1,
                   {},
                   {"/volume1/public/other"},
                   {"/volume1/public/a", "/volume1/public/tree"}});
  // The second entry holds a file only root may remove: the worker runs as
  // alice, so it stays.
  cases.push_back({"SecondEntryUnremovable",
                   [] {
                     AliceFile("/volume1/public/a");
                     MakeFolder("/volume1/public/locked", 0, 0, 0755);
                     MakeFile("/volume1/public/locked/inner", "root's\n", 0, 0, 0644);
                   },
                   with("/public", {"a", "locked"}),
                   2,
                   6,
                   {"locked"},
                   {"/volume1/public/locked/inner"},
                   {"/volume1/public/a"}});
  cases.push_back(
      {"ReadOnlyVolume",
       [] {
         RunResult r = Run({"mount", "-t", "tmpfs", "-o", "mode=0777", "tmpfs", "/volume1/rovol"});
         if (r.status != 0) throw std::runtime_error("mount a volume: " + r.err);
         AliceFile("/volume1/rovol/f");
         r = Run({"mount", "-o", "remount,ro", "/volume1/rovol"});
         if (r.status != 0) throw std::runtime_error("remount read-only: " + r.err);
       },
       with("/rovol", {"f"}),
       2,
       3,
       {},
       {"/volume1/rovol/f"},
       {}});
  cases.push_back({"MissingShare", [] {}, with("/nosuch", {"f"}), 2, 4, {}, {}, {}});
  cases.push_back({"DotDotPath",
                   [] {
                     MakeFolder("/volume1/secret", 0, 0, 0777);
                     AliceFile("/volume1/secret/keep");
                   },
                   with("/public/../secret", {"keep"}),
                   2,
                   2,
                   {},
                   {"/volume1/secret/keep"},
                   {}});
  cases.push_back({"LinkOutOfShare",
                   [] {
                     MakeFolder("/volume1/secret", 0, 0, 0777);
                     AliceFile("/volume1/secret/keep");
                     if (::symlink("/volume1/secret", "/volume1/public/out") != 0)
                       throw std::runtime_error("symlink /volume1/public/out");
                   },
                   with("/public/out", {"keep"}),
                   2,
                   2,
                   {},
                   {"/volume1/secret/keep"},
                   {}});
  cases.push_back({"NoWriteAccess",
                   [] { AliceFile("/volume1/docs/f"); },
                   with("/docs", {"f"}, kBob),
                   2,
                   2,
                   {},
                   {"/volume1/docs/f"},
                   {}});
  // The web server knows root, but the worker never deletes as root.
  cases.push_back({"RootRefused",
                   [] { AliceFile("/volume1/public/a"); },
                   with("/public", {"a"}, "root"),
                   2,
                   8,
                   {},
                   {"/volume1/public/a"},
                   {}});
  cases.push_back({"BadEntries",
                   [] {
                     AliceFile("/volume1/x");
                     MakeFolder("/volume1/public/a", kAliceUid, kUsersGid, 0755);
                     AliceFile("/volume1/public/a/b");
                   },
                   with("/public", {"../x", "a/b", "."}),
                   2,
                   6,
                   {"../x", "a/b", "."},
                   {"/volume1/x", "/volume1/public/a/b", "/volume1/public"},
                   {}});
  return cases;
}

}  // namespace tavo::testing::webfm_http

#endif
