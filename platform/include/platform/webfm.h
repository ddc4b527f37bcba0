// The web file manager layer: what the file manager's CGI programs (the
// delete worker "zapper" and its progress page "zapclock.cgi") stand on.
// A request object over the CGI/1.1 environment, the user the web server
// authenticated, the privilege check against the share database, share path
// translation and checking, the switch to the user's identity, the entry-list
// form, the progress-file paths, program execution without a shell, and
// recording stand-ins for the file index and the extended-attribute store.
//
// Functions that fail leave a code in the system library's error state
// (TLIBErrGet, tavosdk/base.h) as each one states; WfmLibHasPrivilege keeps
// its own reason (WfmLibGetErr). Nothing here throws.
#ifndef PLATFORM_WEBFM_H
#define PLATFORM_WEBFM_H

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tavosdk/szlist.h"

// ---- Request object ---------------------------------------------------------

// Upper bound of a request body (application/x-www-form-urlencoded POST):
// a larger CONTENT_LENGTH makes the request malformed before anything is
// read.
#define WFM_MAX_BODY (1024 * 1024)

// Redirect kinds (WFMan::Redirect).
#define WFM_REDIRECT_FOUND 1  // "Status: 302 Found"

// One CGI/1.1 request. Parameters come from QUERY_STRING (any method) and,
// for REQUEST_METHOD "POST" with CONTENT_TYPE
// "application/x-www-form-urlencoded" (parameters such as "; charset=..."
// allowed), from exactly CONTENT_LENGTH bytes of standard input (at most
// WFM_MAX_BODY; a short body or a read error makes the request malformed,
// never a shorter body). Both are "name=value" pairs joined by '&', '+'
// meaning a space and "%XX" (two hex digits) a byte; a '%' not followed by
// two hex digits, or a name or value that decodes to a NUL byte, makes the
// request malformed. A body parameter comes before a query parameter of the
// same name; among equals the first wins. Any other method or content type
// of a body is malformed.
//
// The constructor reads the request at once when read_request is 1 (with
// 0 it reads no parameters); it also makes its user (see
// PageAuth) the layer's current user, which WfmGetPgFilePath and
// WfmFindPgFile use. The six string arguments are accepted for the
// caller's sake and not used (pass null).
class WFMan {
 public:
  WFMan(int read_request, const char *a1, const char *a2, const char *a3, const char *a4, const char *a5,
        const char *a6);
  // When the request was neither answered (Redirect, Page, Error) nor
  // handed off by WfmCloseProcessIO, the destructor answers it: "Status:
  // 400 Bad Request" for a malformed request, "Status: 401 Unauthorized"
  // without a user, else "Status: 500 Internal Server Error", each with a
  // short plain-text body.
  ~WFMan();
  WFMan(const WFMan &) = delete;
  WFMan &operator=(const WFMan &) = delete;

  // The user the web server authenticated (REMOTE_USER, non-empty, without
  // control bytes, '/' or ':'), never a parameter of the request; null when
  // there is none or the request is malformed.
  const char *PageAuth() const;

  // The decoded value of parameter name, or def when the request has none
  // (or is malformed). The pointer lives as long as the object.
  const char *In(const char *name, const char *def) const;

  // Whether the request could be read (see the class comment).
  bool Valid() const { return valid_; }

  // Answers with a redirect of kind (WFM_REDIRECT_FOUND) to target, with
  // "?" + query appended when query is non-empty: "Status: 302 Found",
  // "Location: <target>?<query>" and an empty body. target and query must
  // be printable ASCII without spaces (query already percent-encoded).
  // Returns 0, or -1 (ERR_BAD_PARAMETER for another kind or a text outside
  // that set, ERR_WRITE_FAILED) with nothing sent.
  int Redirect(int kind, const char *query, const char *target);

  // Answers "Status: <status> <reason>" with an HTML page: the title and
  // the body's text are HTML-escaped here; extra_head (trusted markup of
  // the caller, may be null) goes into <head>, body_html (trusted markup,
  // may be null) after the text. Returns 0 or -1 (ERR_WRITE_FAILED).
  int Page(int status, const char *reason, const char *title, const char *text, const char *extra_head,
           const char *body_html);

  // Page(status, reason, reason, text, null, null).
  int Error(int status, const char *reason, const char *text);

 private:
  bool valid_ = false;
  bool answered_ = false;
  std::string user_;
  std::vector<std::pair<std::string, std::string>> params_;
};

// The worker's hand-off: starts a session of its own (setsid, so that a
// signal to its process group reaches only it and its children), points
// standard input, output and error at "/dev/null", and closes every other
// descriptor (the system logger's connection is closed first and reopened
// by the next message), so that the web server sees the answer end. After
// it a request object of this process sends nothing. Returns 0, or -1
// (ERR_OPEN_FAILED when "/dev/null" cannot be opened).
int WfmCloseProcessIO();

// ---- Percent-encoding ----------------------------------------------------------

// Decodes "%XX" sequences (and '+' as a space when plus_is_space). False
// for a malformed '%' sequence or a decoded NUL byte.
bool WfmPercentDecode(const std::string &in, bool plus_is_space, std::string *out);

// Encodes every byte outside [A-Za-z0-9-._~] as "%XX" (upper-case hex):
// the form for a URL query value.
std::string WfmUrlEncode(const std::string &in);

// Encodes '%', the control bytes 0x00-0x1F and 0x7F as "%XX" and keeps
// every other byte: the form of one name in the entry list, in a status
// file's "ErrEach=" line and in the stand-ins' records (the text can
// never hold a line break).
std::string WfmLineEncode(const std::string &in);

// WfmLineEncode into out: at most cap bytes, no NUL added, an escape never
// split (encoding stops before the first byte whose form does not fit).
// Returns the bytes written. Async-signal-safe (no allocation, no locks).
size_t WfmLineEncodeTo(char *out, size_t cap, const char *in);

// HTML-escapes '&', '<', '>', '"' and '\''.
std::string WfmHtmlEscape(const std::string &in);

// ---- Progress files ----------------------------------------------------------

// Root of the progress files: "/tmp/webfm" (owned by root, 0755), with one
// folder per user, "/tmp/webfm/<reduced user>" (owned by the user, 0700).
#define WFM_PG_ROOT "webfm"

// The reduced form of a text used in a file name: letters, digits and '-'
// are kept, every other byte becomes "_XX" (two upper-case hex digits), so
// that two different texts never reduce to the same name and the result
// holds no '/', '.' or control byte. The empty text reduces to "_".
std::string WfmReduceName(const std::string &in);

// The progress file of one operation of the current user (the request
// object's user, see WFMan): "/tmp/webfm/<user>/<kind>.<time_stamp>.<id>",
// each part reduced (WfmReduceName), into buf (size bytes). extra must be
// null. Returns 0, or -1 (ERR_BAD_PARAMETER: a null argument, no current
// user, a kind that is not lower-case letters; ERR_BUFFER_TOO_SMALL when
// the path does not fit, buf then emptied).
int WfmGetPgFilePath(char *buf, int size, const char *kind, const char *id, const char *time_stamp,
                     const char *extra);

// The progress file of the current user's operation of kind with
// time_stamp whatever its id: the newest (by modification time) of
// "/tmp/webfm/<user>/<kind>.<time_stamp>.*" that is a regular file (not
// a ".tmp"). Returns 0 with the path in buf, or -1 (ERR_BAD_PARAMETER,
// ERR_NO_SUCH_FILE when there is none, ERR_BUFFER_TOO_SMALL).
int WfmFindPgFile(char *buf, int size, const char *kind, const char *time_stamp);

// Makes sure the current user's progress folder exists and is safe: base
// must be "/tmp". "<base>/webfm" is made (0755) when missing and must be a
// directory (not a link) owned by root that no group or other may write;
// "<base>/webfm/<user>" is made (0700, then given to the user) when missing
// and must be a directory (not a link) owned by the user's uid with no
// group or other access; a user without an account on the unit gets a
// folder of root's (the worker then never leaves root). Only root can make
// the folders; the user's own worker finds them made. Returns 0, or -1
// (ERR_BAD_PARAMETER: another base or no current user; ERR_MKDIR_FAILED;
// ERR_ACCESS_DENIED for a link, a file, a foreign owner or loose modes).
int WfmCreateTmpDir(const char *base);

// ---- Shares, privileges and paths ---------------------------------------------------

// Reasons of WfmLibGetErr.
#define WFM_ERR_NONE 0
#define WFM_ERR_BAD_PARAMETER 1    // a null or empty argument, a path without a share
#define WFM_ERR_DB 2               // the share database could not be read
#define WFM_ERR_SHARE_NOT_FOUND 6  // the path's share does not exist
#define WFM_ERR_USER_NOT_FOUND 9   // the user has no account on the unit

// Modes of WfmLibHasPrivilege.
#define WFM_PRIV_READ 1
#define WFM_PRIV_WRITE 2

// Whether user may read (WFM_PRIV_READ) or change (WFM_PRIV_WRITE) the
// folder path, a share path "/<share>[/...]" (the share's name in any
// letter case), decided from the share database: a user named in the
// share's invalid users (directly or through "@group") may do nothing; one
// in its write list may change; one in its read list may only read; anyone
// else may read unless the share is TAVO_SHARE_NO_ACCESS and may change
// only when it is TAVO_SHARE_READ_WRITE. Group membership is the user's
// primary group and the member lists of "/etc/group". id is not used.
// The share is looked up before the user (a missing share is reason 6
// whoever asks). Returns 1 (allowed), 0 (not allowed) or -1 with the reason in
// WfmLibGetErr (WFM_ERR_BAD_PARAMETER, WFM_ERR_DB, WFM_ERR_SHARE_NOT_FOUND,
// WFM_ERR_USER_NOT_FOUND).
int WfmLibHasPrivilege(const char *path, const char *user, const char *id, int mode);

// The reason of the last WfmLibHasPrivilege failure (WFM_ERR_NONE when the
// last call succeeded).
int WfmLibGetErr();

// Translates the share path "/<share>[/<rest>]" to the file-system path
// "<share's path>[/<rest>]" in buf (size bytes) and remembers the share's
// path for WfmCheckPath. Returns 0, or non-zero with ERR_BAD_PARAMETER (not
// a share path), ERR_SHARE_NOT_FOUND, ERR_BUFFER_TOO_SMALL or the share
// database's code.
int WfmLibTransFullPath(const char *path, char *buf, int size);

// Checks a full path from WfmLibTransFullPath: no component may be "..",
// and the path with every link followed must be the share's folder (itself
// resolved) or lie below it. Returns 0, or non-zero with ERR_ACCESS_DENIED
// (a ".." component, a resolved path outside the share, no translation
// before, a folder the caller may not search), ERR_NO_SUCH_FILE (the path
// or the share's folder does not exist) or ERR_FAILED (any other reason).
int WfmCheckPath(const char *full_path);

// Switches the process to user's identity for good: supplementary groups
// (initgroups), gid and uid from the user's account. Refuses root (uid 0)
// and verifies that the real, effective and saved ids are the user's and
// that setuid(0) now fails. id is not used. Returns 0, or -1
// (ERR_BAD_PARAMETER, ERR_USER_NOT_FOUND, ERR_ACCESS_DENIED when a switch
// failed or root could be regained).
int WfmLibUGIDSet(const char *id, const char *user);

// ---- Entry lists ------------------------------------------------------------------

// The entry-list form: entry names separated by line feeds (a final line
// feed ends the last entry and adds none; a carriage return before a line
// feed is dropped), each name percent-encoded ("%XX"; '+' stays '+'). The
// empty text is the empty list. Returns a new list of the decoded names in
// order (released with TLIBSzListFree), or null (ERR_BAD_PARAMETER for a
// malformed '%' sequence or a decoded NUL byte, ERR_OUT_OF_MEMORY).
TLIBSZLIST *WfmParseEntries(const char *text);

// Whether name may be removed as an entry of a folder: false for the empty
// name, ".", ".." and any name holding '/'. An entry that fails this is a
// failed entry and is never removed.
bool WfmEntryNameIsValid(const char *name);

// ---- Programs, file index, extended attributes ----------------------------------

// Runs the program at path (absolute) with argv (null-terminated) directly,
// never through a shell, and waits for it. The child gets SIGTERM's default
// action and an unblocked signal mask; the caller's SIGTERM is blocked
// between fork and the child's reset. flag 1: the child's standard output
// and error go to "/dev/null". Returns 0 when the program ran and exited
// with 0; -1 otherwise (ERR_BAD_PARAMETER, ERR_CHILD_FAILED).
int WfmLibExec(const char *path, char *const argv[], int flag);

// Stand-ins for the file index and the extended-attribute store. Each
// appends one record to its file below "/sim/webfm" when that folder
// exists ("/sim/webfm/index": "<op> <path>\n"; "/sim/webfm/ea": "remove
// <path>\n"; the path in WfmLineEncode form), opened without following a
// link; without the folder they record nothing. TAVOEARemove returns 0, or
// -1 (ERR_BAD_PARAMETER, ERR_WRITE_FAILED) when the record cannot be
// written; TLIBTavoIndexAdd returns the same and its callers may ignore it.
int TLIBTavoIndexAdd(const char *path, int op);
int TAVOEARemove(const char *path);

#define WFM_SIM_DIR "/sim/webfm"

// ---- Status files --------------------------------------------------------------

// A delete's status file as the progress page reads it: "Status=%d",
// "ErrAll=%d", "ErrEach=%s" lines (each name in WfmLineEncode form, decoded
// here) and "PID=%d".
struct WfmStatus {
  int status = 0;
  int err_all = 0;
  int pid = 0;
  std::vector<std::string> err_each;
};

// Reads the status file at path (never through a link; only a regular
// file, at most 1 MiB). Returns 0, or -1 (ERR_NO_SUCH_FILE, ERR_OPEN_FAILED
// also for a link or another kind of file, ERR_IO_FAILED, ERR_BAD_FORMAT for an
// unknown line or a missing Status, ErrAll or PID line).
int WfmReadStatus(const char *path, WfmStatus *out);

#endif
