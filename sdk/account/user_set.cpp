// Creating, updating and renaming users, and carrying each change into the
// rest of the system: the group member lists and the share user lists of a
// renamed user, the web server's password file of "admin", the AFP guest
// module of "guest", the network-backup accounts of "root", "admin" and
// "rsync", and the scheduler's notice.
#define TAVO_MODULE "user_set"
#include "tavo/error.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavo/io.h"
#include "tavo/named_lock.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavo/unique_fd.h"
#include "tavo/user_db.h"
#include "tavo/user_ops.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/conffile.h"
#include "tavosdk/filelock.h"
#include "tavosdk/group.h"
#include "tavosdk/hash.h"
#include "tavosdk/netbkp.h"
#include "tavosdk/share.h"
#include "tavosdk/strutil.h"
#include "tavosdk/szlist.h"
#include "tavosdk/unicode.h"

namespace {

constexpr int32_t kDefaultGid = 100;
constexpr int kMapSize = 512;
constexpr const char *kDefaultsPath = "/etc.defaults/tavoinfo.conf";
constexpr const char *kSchedulerPidPath = "/var/run/scheduler.pid";
constexpr const char *kHtpasswdPath = "/usr/tavo/etc/.htpasswd";
constexpr mode_t kHtpasswdMode = 0644;  // the web server reads it; only root writes it
constexpr const char *kAfpdConfPath = "/usr/tavo/etc/afpd.conf";
// Renames that reached the user files but perhaps not yet the group and
// share lists: "UPPER-OLD:new" lines, written before the user files and
// removed once both lists carry them.
constexpr const char *kRenameJournalPath = "/etc/user_rename.pending";
constexpr mode_t kRenameJournalMode = 0600;
constexpr std::size_t kFileLimit = 1 << 20;
constexpr int kNetBkpBufSize = 769;

// ---- Whole small files -------------------------------------------------------

// Reads the regular file at path (never through a symbolic link) into
// *out. 1 read, 0 missing, -1 failed (errno set).
int ReadSmallFile(const char *path, std::string *out) {
  tavo::UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? 0 : -1;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  return tavo::ReadAll(fd.get(), out, kFileLimit) ? 1 : -1;
}

// Replaces path whole with content, the new file made with exactly mode and
// owned by this process (temporary file, sync, rename). False with errno set.
bool ReplaceWhole(const char *path, std::string_view content, mode_t mode) {
  tavo::FileReplacer out;
  if (!out.CreateWithMode(path, mode)) return false;
  if (!out.Write(content) || !out.Finish()) {
    out.Remove();
    return false;
  }
  if (!out.Commit()) {
    out.Remove();
    return false;
  }
  return true;
}

// ---- The rename journal ------------------------------------------------------

using RenameList = std::vector<std::pair<std::string, std::string>>;  // upper old name, new
                                                                      // name

// The renames a killed or failed set left for the lists.
RenameList ReadRenameJournal() {
  RenameList renames;
  std::string text;
  if (ReadSmallFile(kRenameJournalPath, &text) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d read %s failed. errno=%d", TAVO_MODULE, __LINE__, kRenameJournalPath, errno);
    return renames;
  }
  for (const std::string_view line : tavo::SplitFields(text, '\n')) {
    const std::vector<std::string_view> f = tavo::SplitFields(line, ':');
    if (f.size() != 2 || f[0].empty() || f[1].empty()) continue;
    renames.emplace_back(std::string(f[0]), std::string(f[1]));
  }
  return renames;
}

// Writes the journal (an empty one still marks a set under way). False
// (logged) when that failed.
bool WriteRenameJournal(const RenameList &renames) {
  std::string text;
  for (const auto &[old_upper, new_name] : renames) text += old_upper + ":" + new_name + "\n";
  if (!ReplaceWhole(kRenameJournalPath, text, kRenameJournalMode)) {
    tavo::SysLog(LOG_ERR, "%s:%d write %s failed. errno=%d", TAVO_MODULE, __LINE__, kRenameJournalPath,
                 errno);
    return false;
  }
  return true;
}

// Removes the journal: the set is over and the lists carry its renames.
void RemoveRenameJournal() {
  if (::unlink(kRenameJournalPath) != 0 && errno != ENOENT) {
    tavo::SysLog(LOG_ERR, "%s:%d unlink %s failed. errno=%d", TAVO_MODULE, __LINE__, kRenameJournalPath,
                 errno);
  }
}

// The renames with each chain (a to b, then b to c) made one rename to its
// last name, in the order given.
RenameList ComposeRenames(RenameList renames) {
  for (std::size_t i = 0; i < renames.size(); ++i) {
    for (std::size_t j = i + 1; j < renames.size(); ++j) {
      std::string upper;
      if (TAVO_UPPER_NAME(renames[i].second.c_str(), upper, tavo::kUpperNameSize) &&
          upper == renames[j].first) {
        renames[i].second = renames[j].second;
      }
    }
  }
  return renames;
}

// Whether a journalled rename is what the user files show: the user now
// stored under the new name has exactly that name, and the old name is
// gone (or is the same user, for a change of letter case).
bool RenameReachedUsers(TAVOUSERDB *db, const std::string &old_upper, const std::string &new_name) {
  std::string new_upper;
  if (!TAVO_UPPER_NAME(new_name.c_str(), new_upper, tavo::kUpperNameSize)) return false;
  char stored[tavo::kUpperNameSize] = {};
  if (TAVOUserDBCheckExists(db, new_upper.c_str(), static_cast<int>(new_upper.size()), stored,
                            sizeof stored) != 1 ||
      new_name != stored) {
    return false;
  }
  if (old_upper == new_upper) return true;
  return TAVOUserDBCheckExists(db, old_upper.c_str(), static_cast<int>(old_upper.size()), nullptr, 0) == 0;
}

// ---- Renames carried in the text files ---------------------------------------

constexpr const char *kGroupPath = "/etc/group";
constexpr const char *kSmbConfPath = "/usr/tavo/etc/smb.conf";
constexpr mode_t kListFileMode = 0644;  // as the group and share dumps write them
constexpr int kEntryUpperSize = 493;

// list (comma-separated) with each entry whose upper-cased form a rename
// names replaced by its new name; *changed tells whether one was.
std::string RenameInList(std::string_view list, const RenameList &renames, bool *changed) {
  std::string out;
  bool first = true;
  for (const std::string_view field : tavo::SplitFields(list, ',')) {
    std::string entry(field);
    std::string upper;
    if (!entry.empty() && TAVO_UPPER_NAME(entry.c_str(), upper, kEntryUpperSize)) {
      for (const auto &[old_upper, new_name] : renames) {
        if (upper == old_upper) {
          entry = new_name;
          *changed = true;
          break;
        }
      }
    }
    if (!first) out += ',';
    out += entry;
    first = false;
  }
  return out;
}

// Rewrites path line by line through edit(line without its line feed),
// replacing it whole when a line changed. False (logged) on failure.
template <typename Edit>
bool RenameInFile(const char *path, Edit edit) {
  std::string text;
  const int got = ReadSmallFile(path, &text);
  if (got == 0) return true;
  if (got < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d read %s failed. errno=%d", TAVO_MODULE, __LINE__, path, errno);
    return false;
  }
  std::string out;
  bool changed = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool has_lf = end != std::string::npos;
    if (!has_lf) end = text.size();
    out += edit(std::string_view(text.data() + at, end - at), &changed);
    if (has_lf) out += '\n';
    at = end + 1;
  }
  if (!changed) return true;
  struct stat before;
  const bool had = ::lstat(path, &before) == 0;
  if (!ReplaceWhole(path, out, kListFileMode)) {
    tavo::SysLog(LOG_ERR, "%s:%d write %s failed. errno=%d", TAVO_MODULE, __LINE__, path, errno);
    return false;
  }
  // Caches are stamped with whole seconds: a file rewritten within the
  // second of its last stamp is moved on a second, so that its cache is
  // rebuilt from it.
  struct stat after;
  if (had && ::lstat(path, &after) == 0 && after.st_mtime == before.st_mtime) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {before.st_mtime + 1, 0}};
    if (::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) != 0) {
      tavo::SysLog(LOG_ERR, "%s:%d utimensat %s failed. errno=%d", TAVO_MODULE, __LINE__, path, errno);
      return false;
    }
  }
  return true;
}

// Carries renames into the member lists of /etc/group and the user lists
// of smb.conf as the files hold them. This is how a rename that reached the
// user files but not the lists (a set killed or failing in between) is
// mended: the group and share caches may since have been rebuilt from those
// files without the old names, which were no longer users, so only the
// files still hold them. The caches rebuild from the mended files. True when
// both files are in step.
bool CarryRenamesInFiles(const RenameList &renames) {
  const bool groups = RenameInFile(kGroupPath, [&](std::string_view line, bool *changed) {
    if (line.empty() || line[0] == '#') return std::string(line);
    const std::vector<std::string_view> f = tavo::SplitFields(line);
    if (f.size() != 4) return std::string(line);
    std::string out(line.substr(0, line.size() - f[3].size()));
    return out + RenameInList(f[3], renames, changed);
  });
  const bool shares = RenameInFile(kSmbConfPath, [&](std::string_view line, bool *changed) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || line.empty() || line[0] == '#' || line[0] == ';')
      return std::string(line);
    std::string key(line.substr(0, eq));
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
    bool list = false;
    for (const char *name : {"invalid users", "valid users", "read list", "write list"}) {
      list = list || strcasecmp(key.c_str(), name) == 0;
    }
    if (!list) return std::string(line);
    std::string_view value = line.substr(eq + 1);
    const std::size_t lead = value.find_first_not_of(" \t");
    const std::string head(line.substr(0, eq + 1 + (lead == std::string_view::npos ? value.size() : lead)));
    value.remove_prefix(lead == std::string_view::npos ? value.size() : lead);
    return head + RenameInList(value, renames, changed);
  });
  return groups && shares;
}

// ---- The scheduler -----------------------------------------------------------

// The one positive process number the pid file holds (digits, then at most
// white space), or 0 when it holds anything else.
pid_t ParseSchedulerPid(const std::string &text) {
  std::size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return 0;
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  const std::string_view digits(text.data() + begin, end + 1 - begin);
  if (digits.size() > 10) return 0;
  long long n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  if (n <= 0 || n > INT_MAX) return 0;
  return static_cast<pid_t>(n);
}

// Tells the scheduler that the users changed (SIGUSR1), when the unit runs
// it. Only a pid file holding one positive process number is signalled: a
// "0", a negative number, several numbers or other text would signal a
// process group or every process, and are logged instead.
void SignalScheduler() {
  // The failure of an entry stays the one the caller reads.
  struct KeepError {
    int code = TLIBErrGet();
    const char *file = TLIBErrGetFile();
    int line = TLIBErrGetLine();
    ~KeepError() {
      if (code != 0) TLIBErrSet(code, file, line);
    }
  } keep;
  char value[16] = {};
  if (TLIBFileGetKeyValue(kDefaultsPath, "support_download", value, sizeof value, 0) <= 0 ||
      strcasecmp(value, "yes") != 0) {
    return;
  }
  std::string text;
  const int got = ReadSmallFile(kSchedulerPidPath, &text);
  if (got <= 0) {
    tavo::SysLog(LOG_ERR, "%s:%d %s cannot be read. errno=%d", TAVO_MODULE, __LINE__, kSchedulerPidPath,
                 got == 0 ? ENOENT : errno);
    return;
  }
  const pid_t pid = ParseSchedulerPid(text);
  if (pid <= 0) {
    tavo::SysLog(LOG_ERR, "%s:%d %s does not hold one process number; no signal sent", TAVO_MODULE, __LINE__,
                 kSchedulerPidPath);
    return;
  }
  if (::kill(pid, SIGUSR1) != 0) {
    tavo::SysLog(LOG_ERR, "%s:%d kill -USR1 %d failed. errno=%d", TAVO_MODULE, __LINE__,
                 static_cast<int>(pid), errno);
  }
}

// ---- Special accounts --------------------------------------------------------

// Sets the "admin:" line of the web server's password file to crypt (an
// MD5-crypt string), keeping the other lines, replacing the file whole
// (never through a link planted at its name). 0 or -1 (logged).
int SetHtpasswdAdmin(const std::string &crypt) {
  std::string old;
  if (ReadSmallFile(kHtpasswdPath, &old) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TLIBFileSetLine() write %s failed", TAVO_MODULE, __LINE__, kHtpasswdPath);
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  const std::string line = "admin:" + crypt + "\n";
  std::string text;
  bool set = false;
  std::size_t at = 0;
  while (at < old.size()) {
    std::size_t end = old.find('\n', at);
    end = end == std::string::npos ? old.size() : end + 1;
    const std::string_view current(old.data() + at, end - at);
    if (!set && current.starts_with("admin:")) {
      text += line;
      set = true;
    } else {
      text.append(current);
      if (current.back() != '\n') text += '\n';
    }
    at = end;
  }
  if (!set) text += line;
  if (!ReplaceWhole(kHtpasswdPath, text, kHtpasswdMode)) {
    tavo::SysLog(LOG_ERR, "%s:%d TLIBFileSetLine() write %s failed", TAVO_MODULE, __LINE__, kHtpasswdPath);
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  return 0;
}

// Switches the AFP server's guest login: with a password the guest module
// "uams_guest.so" becomes "uams_noguest.so", without one the other way.
// Returns 1 (switched), 0 (the configuration names no module list) or -1
// (ERR_FILE_MISSING, a failed rewrite).
int SDKISetGuestAfpd(int has_password) {
  struct stat st;
  if (::lstat(kAfpdConfPath, &st) != 0) {
    tavo::SysLog(LOG_ERR, "%s:%d %s not found!", TAVO_MODULE, __LINE__, kAfpdConfPath);
    TAVO_ERR(ERR_FILE_MISSING);
    return -1;
  }
  char line[4096];
  const int found = TLIBFileGetLine(kAfpdConfPath, "-uamlist", line, sizeof line, 0);
  if (found == 0) return 0;
  if (found < 0 && TLIBErrGet() != ERR_BUFFER_TOO_SMALL) return -1;
  // The substitution rewrites the file whole (temporary file, sync, rename)
  // and keeps its mode and owner.
  const char *from = has_password != 0 ? "uams_guest.so" : "uams_noguest.so";
  const char *to = has_password != 0 ? "uams_noguest.so" : "uams_guest.so";
  if (TLIBFileReplaceSubStr(kAfpdConfPath, from, to) < 0) return -1;
  return 1;
}

// The network-backup secret of a password: its network-backup crypt, "|",
// and the Base64 form of its rotor encipherment. False (logged, never the
// secret) on failure.
bool BuildNetBackupSecret(const char *passwd, std::string *secret) {
  char crypt[kNetBkpBufSize] = {};
  char enciphered[kNetBkpBufSize] = {};
  bool ok = TAVONetBkpCryptPass(passwd, crypt, sizeof crypt) == 0 &&
            TAVOStrCrypt(passwd, enciphered, sizeof enciphered) == 0;
  if (ok) {
    const char *encoded = SzBase64EncodeOneLine(enciphered, sizeof enciphered);
    if (encoded == nullptr) {
      tavo::SysLog(LOG_ERR, "%s:%d SzBase64EncodeOneLine() failed!", TAVO_MODULE, __LINE__);
      ok = false;
    } else {
      *secret = std::string(crypt) + "|" + encoded;
    }
  }
  explicit_bzero(crypt, sizeof crypt);
  explicit_bzero(enciphered, sizeof enciphered);
  return ok;
}

// Keeps the mail-submission group and the rsync daemon's accounts in step
// with a user that is, or was, a network-backup account. 0 or -1.
int NetBackupAuthUserSet(const char *old_name, const char *new_name, const char *passwd) {
  if (passwd == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const bool old_backup = old_name != nullptr && NetBackupIsBackupUser(old_name) == 1;
  const bool new_backup = new_name != nullptr && NetBackupIsBackupUser(new_name) == 1;
  if (!old_backup && !new_backup) return 0;

  // The daemon knows the administrator as "root".
  const auto daemon_name = [](const char *name) { return std::strcmp(name, "admin") == 0 ? "root" : name; };
  std::string secret;
  if (new_backup) {
    if (old_backup && TAVOUserIsPasswdMD5Encrypt(passwd) == 1) {
      // The password did not change: the stored secret goes on.
      char stored[NETBKP_SECRETS_LINE_SIZE] = {};
      if (TAVONetBackupGetServerPasswd(daemon_name(old_name), stored, sizeof stored) < 0) return -1;
      secret = stored;
      explicit_bzero(stored, sizeof stored);
    } else if (!BuildNetBackupSecret(passwd, &secret)) {
      return -1;
    }
  }
  int set = 0;
  if (new_backup && !old_backup) {
    if (TAVOSmmspGroupSet(nullptr, new_name, TAVO_SMMSP_ADD) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOSmmspGroupSet() add [%s] failed!! tavoerr=0x%04X", TAVO_MODULE,
                   __LINE__, new_name, TLIBErrGet());
      return -1;
    }
    set = TAVONetBackupSetServerPasswd(nullptr, new_name, secret.c_str(), NETBKP_OP_ADD);
  } else if (old_backup && !new_backup) {
    if (TAVOSmmspGroupSet(old_name, nullptr, TAVO_SMMSP_DELETE) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOSmmspGroupSet() delete [%s] failed!! tavoerr=0x%04X", TAVO_MODULE,
                   __LINE__, old_name, TLIBErrGet());
      return -1;
    }
    set = TAVONetBackupSetServerPasswd(old_name, nullptr, nullptr, NETBKP_OP_DEL);
  } else {
    if (std::strcmp(old_name, new_name) != 0 &&
        TAVOSmmspGroupSet(old_name, new_name, TAVO_SMMSP_MODIFY) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOSmmspGroupSet() modify [%s]->[%s] failed!! tavoerr=0x%04X",
                   TAVO_MODULE, __LINE__, old_name, new_name, TLIBErrGet());
      explicit_bzero(secret.data(), secret.size());
      return -1;
    }
    set = TAVONetBackupSetServerPasswd(daemon_name(old_name), daemon_name(new_name), secret.c_str(),
                                       NETBKP_OP_SET);
  }
  explicit_bzero(secret.data(), secret.size());
  if (set < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVONetBackupSetServerPasswd() failed", TAVO_MODULE, __LINE__);
    return -1;
  }
  return 0;
}

// What follows a successful set of a special account; failures are logged
// only. web_crypt: the MD5-crypt string now stored for the user.
void UserSetSpecialAccount(const char *old_name, const char *new_name, const char *passwd,
                           const std::string &web_crypt) {
  if (std::strcmp(new_name, "admin") == 0) {
    if (web_crypt.empty()) {
      // Only a crypt string ever reaches the file, never a plain password.
      tavo::SysLog(LOG_ERR, "%s:%d no crypt string stored for admin; %s left as it is", TAVO_MODULE, __LINE__,
                   kHtpasswdPath);
    } else {
      (void)SetHtpasswdAdmin(web_crypt);
    }
  }
  if (std::strcmp(new_name, "guest") == 0 && SDKISetGuestAfpd(*passwd != '\0' ? 1 : 0) == -1) {
    tavo::SysLog(LOG_ERR, "%s:%d SDKISetGuestAfpd failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
  }
  if (NetBackupAuthUserSet(old_name, new_name, passwd) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d NetBackupAuthUserSet [%s] failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 old_name != nullptr ? old_name : "", TLIBErrGet());
  }
}

// ---- Create and update ---------------------------------------------------------

// Upper-cases a record's name; false (logged) when it fails or is empty.
bool UpperRecordName(const TAVOUSER *user, std::string *upper) {
  if (user->szName == nullptr || !TAVO_UPPER_NAME(user->szName, *upper, tavo::kUpperNameSize) ||
      upper->empty()) {
    tavo::SysLog(LOG_NOTICE, "%s:%d pUser->szName[%s] is BAD.", TAVO_MODULE, __LINE__,
                 user->szName != nullptr ? user->szName : "");
    if (TLIBErrGet() == 0) TAVO_ERR(ERR_BAD_PARAMETER);
    return false;
  }
  return true;
}

// 1 when upper names a user, 0 when not, -1 when the lookup failed.
int Exists(TAVOUSERDB *db, const std::string &upper) {
  const int found = TAVOUserDBCheckExists(db, upper.c_str(), static_cast<int>(upper.size()), nullptr, 0);
  if (found == 1) return 1;
  return TLIBErrGet() == ERR_USER_NOT_FOUND ? 0 : -1;
}

int UserSetNew(TAVOUSERDB *db, const TAVOUSER *user) {
  std::string upper;
  if (!UpperRecordName(user, &upper)) return -1;
  const int exists = Exists(db, upper);
  if (exists != 0) {
    if (exists == 1) {
      TAVO_ERR(ERR_USER_EXISTS);
      tavo::SysLog(LOG_ERR, "%s:%d pUser->szName[%s] is EXIST.", TAVO_MODULE, __LINE__, user->szName);
    }
    return -1;
  }
  TAVOUSER stored = *user;  // the caller's record is never changed
  if (stored.gid == -1) stored.gid = kDefaultGid;
  if (stored.uid == -1) {
    stored.uid = TAVOUserGetFreeUid(db);
    if (stored.uid < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOUserGetFreeUid failed. TavoErr=[0x%04X]", TAVO_MODULE, __LINE__,
                   TLIBErrGet());
      return -1;
    }
  }
  return TAVOUserDBSet(db, nullptr, 0, &stored);
}

// Updates the user old_name; a rename (a change of letter case included)
// is entered into *map, and taken out again when the update fails.
int UserSetUpdate(TAVOUSERDB *db, const char *old_name, const TAVOUSER *user, TLIBSZHASH **map) {
  std::string upper;
  if (!UpperRecordName(user, &upper)) return -1;
  if (TLIBUnicodeUTF8StrCaseCmp(old_name, user->szName) != 0) {
    const int exists = Exists(db, upper);
    if (exists != 0) {
      if (exists == 1) {
        TAVO_ERR(ERR_USER_EXISTS);
        tavo::SysLog(LOG_ERR, "%s:%d pUser->szName[%s] is EXIST.", TAVO_MODULE, __LINE__, user->szName);
      }
      return -1;
    }
  }
  std::string upper_old;
  if (!TAVO_UPPER_NAME(old_name, upper_old, tavo::kUpperNameSize)) {
    tavo::SysLog(LOG_ERR, "%s:%d TLIBUnicodeUTF8StrUpper [%s] failed.", TAVO_MODULE, __LINE__, old_name);
    return -1;
  }
  if (SzTLIBSzHashGetValue(*map, upper_old.c_str()) != nullptr) {
    tavo::SysLog(LOG_NOTICE, "%s:%d Duplicated key:[%s]", TAVO_MODULE, __LINE__, upper_old.c_str());
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const int old_exists = Exists(db, upper_old);
  if (old_exists != 1) {
    if (old_exists == 0) {
      tavo::SysLog(LOG_ERR, "%s:%d szOldName=[%s] is NOT EXIST.", TAVO_MODULE, __LINE__, old_name);
      TAVO_ERR(ERR_USER_NOT_FOUND);
    }
    return -1;
  }
  if (TLIBSzHashSetValue(map, upper_old.c_str(), user->szName) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d HashSetValue failed.", TAVO_MODULE, __LINE__);
    return -1;
  }
  const auto forget = [&]() { (void)SzTLIBSzHashRemove(*map, upper_old.c_str()); };
  TAVOUSER stored = *user;
  if (stored.gid == -1) stored.gid = kDefaultGid;
  if (stored.uid == -1) {
    TAVOUSER *raw = nullptr;
    const int got = TAVOUserDBGet(db, upper_old.c_str(), &raw);
    const tavo::UserPtr old = tavo::OwnMalloc(raw);
    if (got < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOUserDBGet failed. TavoErr=[0x%04X]", TAVO_MODULE, __LINE__,
                   TLIBErrGet());
      forget();
      return -1;
    }
    stored.uid = old->uid;
  }
  if (TAVOUserDBSet(db, upper_old.c_str(), static_cast<int>(upper_old.size() + 1), &stored) < 0) {
    forget();
    return -1;
  }
  return 0;
}

// The MD5-crypt string stored for the user name, or empty.
std::string StoredCrypt(TAVOUSERDB *db, const char *name) {
  std::string upper;
  if (!TAVO_UPPER_NAME(name, upper, tavo::kUpperNameSize)) return {};
  TAVOUSER *raw = nullptr;
  const int got = TAVOUserDBGet(db, upper.c_str(), &raw);
  const tavo::UserPtr user = tavo::OwnMalloc(raw);
  if (got < 0 || TAVOUserIsPasswdMD5Encrypt(user->szPasswd) != 1 ||
      std::strpbrk(user->szPasswd, ":\r\n") != nullptr) {
    return {};
  }
  return user->szPasswd;
}

// Brings the group and share caches up to date while the user files still
// show every old name: a cache built later, from text files, keeps only
// members that are users, and would no longer hold the names a rename must
// replace. Failures are logged; the carrying reports its own.
void RefreshListCaches() {
  TAVOGROUPDB *groups = TAVOGroupDBOpen();
  if (groups == nullptr) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOGroupDBOpen failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
  }
  TAVOGroupDBClose(groups);
  TAVOSHAREDB *shares = nullptr;
  if (TAVOShareDBOpen(&shares) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOShareDBOpen failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
  }
  TAVOShareDBClose(shares);
}

// Carries renames into the share lists and the group member lists. True
// when both succeeded.
bool CarryRenames(const RenameList &renames) {
  tavo::SzHashPtr map(TLIBSzHashAlloc(kMapSize));
  if (map == nullptr) return false;
  for (const auto &[old_upper, new_name] : renames) {
    TLIBSZHASH *raw = map.release();
    const int stored = TLIBSzHashSetValue(&raw, old_upper.c_str(), new_name.c_str());
    map.reset(raw);
    if (stored < 0) return false;
  }
  bool ok = true;
  if (TAVOUserModifySmbConf(map.get()) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOUserModifySmbConf failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    ok = false;
  }
  if (TAVOUserModifyGroup(map.get()) < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOUserModifyGroup failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
    ok = false;
  }
  return ok;
}

struct Outcome {
  bool done = false;
  std::string web_crypt;  // for "admin": the crypt string now stored
};

}  // namespace

extern "C" int TAVOUserSetList(const char *const *old_names, TAVOUSER *const *users, int count) {
  if (old_names == nullptr || users == nullptr || count < 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (count == 0) return 0;
  TLIBSZHASH *map_raw = TLIBSzHashAlloc(kMapSize);
  if (map_raw == nullptr) return -1;
  tavo::SzHashPtr map(map_raw);
  std::vector<Outcome> outcome(static_cast<std::size_t>(count));

  tavo::NamedLock lock = tavo::NamedLock::Take(
      TLIB_LOCK_PASSWD | TLIB_LOCK_GROUP | TLIB_LOCK_SMB | TLIB_LOCK_EXCLUSIVE_NB, tavo::kUserLockWait);
  if (!lock.ok()) {
    TAVO_ERR(ERR_LOCK_FAILED);
    return -1;
  }
  const auto finish = [&lock](int result) {
    if (lock.Release() < 0) {
      TAVO_ERR(ERR_UNLOCK_FAILED);
      return -1;
    }
    return result;
  };

  // A journal left behind means a set stopped part-way: the user cache may
  // hold part of a user it was storing, and looks current all the same. It
  // is built again from the text files, which hold only whole users.
  if (::access(kRenameJournalPath, F_OK) == 0 && TAVOUserDBRebuild() < 0) {
    tavo::SysLog(LOG_ERR, "%s:%d TAVOUserDBRebuild failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                 TLIBErrGet());
  }
  RenameList renames;
  {
    tavo::UserDbPtr db(TAVOUserDBOpen());
    if (db == nullptr) {
      TAVO_ERR(ERR_OPEN_FAILED);
      return finish(-1);
    }
    // Renames an earlier set brought into the user files without reaching
    // the lists are carried into the list files first; one that cannot be
    // goes along with this call's own.
    RenameList pending;
    for (auto &rename : ComposeRenames(ReadRenameJournal())) {
      if (RenameReachedUsers(db.get(), rename.first, rename.second)) pending.push_back(std::move(rename));
    }
    if (!pending.empty() && !CarryRenamesInFiles(pending)) renames = std::move(pending);
    RefreshListCaches();
    RenameList journal = renames;  // what the journal must name from here on
    // The journal marks the set under way before the cache changes.
    (void)WriteRenameJournal(journal);

    int succeeded = 0;
    for (int i = 0; i < count; ++i) {
      if (users[i] == nullptr) {
        TAVO_ERR(ERR_BAD_PARAMETER);
        continue;
      }
      if (old_names[i] == nullptr) {
        if (UserSetNew(db.get(), users[i]) < 0) {
          tavo::SysLog(LOG_NOTICE, "%s:%d UserSetNew() failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                       TLIBErrGet());
          continue;
        }
      } else {
        // A rename is journalled before it can reach the cache: a set killed
        // after that leaves it for the next dump, which must find it.
        std::string upper_old;
        const bool renaming = users[i]->szName != nullptr &&
                              std::strcmp(old_names[i], users[i]->szName) != 0 &&
                              TAVO_UPPER_NAME(old_names[i], upper_old, tavo::kUpperNameSize);
        if (renaming) {
          RenameList next = journal;
          next.emplace_back(upper_old, users[i]->szName);
          (void)WriteRenameJournal(next);
        }
        TLIBSZHASH *raw = map.release();
        const int updated = UserSetUpdate(db.get(), old_names[i], users[i], &raw);
        map.reset(raw);
        if (updated == 0 && renaming) journal.emplace_back(upper_old, users[i]->szName);
        if (updated < 0) {
          tavo::SysLog(LOG_NOTICE, "%s:%d UserSetUpdate() failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                       TLIBErrGet());
          continue;
        }
      }
      outcome[static_cast<std::size_t>(i)].done = true;
      ++succeeded;
    }
    // Only real renames stay in the map; a change of letter case is one.
    for (int i = 0; i < count; ++i) {
      if (old_names[i] == nullptr || users[i] == nullptr || users[i]->szName == nullptr ||
          std::strcmp(old_names[i], users[i]->szName) != 0) {
        continue;
      }
      std::string upper_old;
      if (TAVO_UPPER_NAME(old_names[i], upper_old, tavo::kUpperNameSize)) {
        (void)SzTLIBSzHashRemove(map.get(), upper_old.c_str());
      }
    }

    SignalScheduler();
    if (succeeded == 0) return finish(-1);

    // This call's renames, each journalled rename carried on to a name this
    // call renames again.
    for (int i = 0; i < count; ++i) {
      if (old_names[i] == nullptr || !outcome[static_cast<std::size_t>(i)].done) continue;
      std::string upper_old;
      if (!TAVO_UPPER_NAME(old_names[i], upper_old, tavo::kUpperNameSize)) continue;
      const char *new_name = SzTLIBSzHashGetValue(map.get(), upper_old.c_str());
      if (new_name == nullptr) continue;
      for (auto &rename : renames) {
        std::string upper_target;
        if (TAVO_UPPER_NAME(rename.second.c_str(), upper_target, tavo::kUpperNameSize) &&
            upper_target == upper_old) {
          rename.second = new_name;
        }
      }
      renames.emplace_back(upper_old, new_name);
    }
    // The renames are journalled before the user files show them, so that a
    // set killed or failing before the lists carry them leaves them for the
    // next set.
    if (!renames.empty()) (void)WriteRenameJournal(renames);

    if (TAVOUserDBDump(db.get()) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOUserDBDump failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   TLIBErrGet());
      return finish(-1);
    }
    for (int i = 0; i < count; ++i) {
      Outcome &o = outcome[static_cast<std::size_t>(i)];
      if (o.done && std::strcmp(users[i]->szName, "admin") == 0) o.web_crypt = StoredCrypt(db.get(), "admin");
    }
  }

  // The journal goes once the lists carry every rename it named (also when
  // none of its renames had reached the user files).
  if (renames.empty() || CarryRenames(renames)) RemoveRenameJournal();

  for (int i = 0; i < count; ++i) {
    const Outcome &o = outcome[static_cast<std::size_t>(i)];
    if (!o.done) continue;
    const char *passwd = users[i]->szPasswd != nullptr ? users[i]->szPasswd : "";
    UserSetSpecialAccount(old_names[i], users[i]->szName, passwd, o.web_crypt);
  }
  return finish(0);
}

extern "C" int TAVOUserSet(const char *old_name, TAVOUSER *user) {
  if (user == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const char *old_names[1] = {old_name};
  TAVOUSER *users[1] = {user};
  return TAVOUserSetList(old_names, users, 1);
}
