// The web file manager's programs in a unit, for tests that run inside a
// fresh unit: the unit's users, groups, shares and volume folders, a CGI
// program run with a given environment and body, and the delete's status
// files. Every function throws std::logic_error outside a unit and
// std::runtime_error when the unit does not answer as it should.
#ifndef TESTS_SUPPORT_WEBFM_SUPPORT_H
#define TESTS_SUPPORT_WEBFM_SUPPORT_H

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavo::testing {

// One account of the unit.
struct WebfmUser {
  std::string name;
  uid_t uid = 0;
  std::vector<std::string> groups;  // extra groups (created when missing)
};

// One share of smb.conf.
struct WebfmShare {
  std::string name;           // section name
  std::string path;           // folder, made when missing (root, 0777)
  std::string type = "rw";    // "rw" (guest ok, writeable), "ro", "none"
  std::string write_list;     // "alice,@staff" or empty
  std::string read_list;      // likewise
  std::string invalid_users;  // likewise
};

// Writes the unit's account files with root, nobody and users (each in the
// group "users", gid 100, home "/home/<name>", plus its extra groups, which
// get gids from 65536 on), the group files, and smb.conf with a "[global]"
// section and shares; makes each share's folder. Call once per unit.
void WriteWebfmUnit(const std::vector<WebfmUser> &users, const std::vector<WebfmShare> &shares);

// Makes the stand-ins' record folder "/sim/webfm" (mode 0777) so that the
// file index and extended-attribute stand-ins record their calls.
void EnableWebfmRecords();

// The records of "/sim/webfm/index" and "/sim/webfm/ea" (lines without
// their line feeds; none when the file is missing).
std::vector<std::string> WebfmIndexRecords();
std::vector<std::string> WebfmEaRecords();

// Makes path (and missing parents, root-owned 0755) as a folder owned by
// uid:gid with mode, or a file of content when is_file.
void MakeFolder(const std::string &path, uid_t uid, gid_t gid, unsigned mode);
void MakeFile(const std::string &path, const std::string &content, uid_t uid, gid_t gid, unsigned mode);

// A CGI run: the program's exit status (128 + signal number when killed),
// its answer split at the first empty line into header lines (without
// their line ends) and body, and its standard error.
struct CgiResult {
  int status = -1;
  std::vector<std::string> headers;
  std::string body;
  std::string err;
  // The value of the first header "name: value" (name compared without
  // regard to letter case), or empty.
  std::string Header(const std::string &name) const;
};

// A CGI request as a web server hands it over.
struct CgiRequest {
  std::string method = "POST";
  std::string query;  // QUERY_STRING
  std::string body;   // POST body
  std::string content_type = "application/x-www-form-urlencoded";
  std::string remote_user;                       // REMOTE_USER (unset when empty)
  std::map<std::string, std::string> extra_env;  // more variables (override)
  // The program's own fork and clone calls fail with EAGAIN (a seccomp
  // filter set before it starts), as when the unit has no process to spare.
  bool deny_fork = false;
};

// Runs program as a CGI: a clean environment of PATH, GATEWAY_INTERFACE
// "CGI/1.1", SERVER_PROTOCOL, SCRIPT_NAME, REQUEST_METHOD, QUERY_STRING,
// CONTENT_TYPE and CONTENT_LENGTH (POST), REMOTE_USER and AUTH_TYPE "Basic"
// when a user is given, then extra_env; the body on standard input. Waits
// for the program to exit and for its output to reach end of file (so a
// background worker that kept the output would make this wait: it fails
// after timeout_ms with std::runtime_error).
CgiResult RunCgi(const std::string &program, const CgiRequest &req, int timeout_ms = 10000);

// "a=b&c=d" from name/value pairs, each percent-encoded.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>> &params);

// The entry-list form of names (one percent-encoded name per line).
std::string EntryList(const std::vector<std::string> &names);

// A delete's status file.
struct StatusFile {
  int status = 0;
  int err_all = 0;
  int pid = 0;
  std::vector<std::string> err_each;
};

// The status file of user's delete with id and time_stamp
// ("/tmp/webfm/<user>/del.<time_stamp>.<id>", each part reduced as the
// layer reduces names).
std::string StatusPath(const std::string &user, const std::string &id, const std::string &time_stamp);

// Reads a status file; nullopt when it is missing. Throws
// std::runtime_error for a file that is not a status file.
std::optional<StatusFile> ReadStatus(const std::string &path);

// Polls path until it shows a status other than 3 (running); nullopt when
// none did within timeout_ms. Every status seen, in order (repeats
// dropped), goes to *seen when given.
std::optional<StatusFile> WaitFinalStatus(const std::string &path, int timeout_ms = 20000,
                                          std::vector<int> *seen = nullptr);

// The state letter of process pid ("/proc/<pid>/stat": 'R', 'S', 'T'
// stopped, 'Z' ended ...), 0 when there is no such process.
char ProcessState(pid_t pid);

// Polls until process pid is stopped ('T'); false when it was not within
// timeout_ms. A worker that stops itself after a report may be read
// between the report and the stop.
bool WaitStopped(pid_t pid, int timeout_ms = 20000);

}  // namespace tavo::testing

#endif
