// Steps of the configuration migration that runs after the flash write
// (UPDTUpdateConfig in operations.h). Each step logs its own failures under
// the operation name "UPDTUpdateConfig" and reports them to the caller, which
// decides whether they count for the migration's result.
#ifndef UPDATER_MIGRATION_H
#define UPDATER_MIGRATION_H

#include "tavosdk/base.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes sure the accounts "ftp" and "anonymous" and the group "ftp" exist;
// 0, or -1 on failure.
TAVO_MUST_CHECK int UPDTAddFtpAccount(void);

// When name is an ordinary user (uid above 1024), creates a copy of it
// under the first free name "<name><n>" (n from 1 to 127, free for the
// system and the user database in any letter case) with a free uid, gid
// 100, the old description and expiry and the old password (its stored
// crypt string and Samba hashes); the old user stays as it was. 0 when
// there was nothing to copy or the copy is complete; -1 (logged) when no
// name is free or a read, the creation or the password failed (a copy
// created without its password keeps one that nobody knows).
TAVO_MUST_CHECK int UPDTCopyReservedUser(const char *name);

#ifdef __cplusplus
}

#include <string>
#include <string_view>

namespace updt {

inline constexpr char kUpdateConfigFn[] = "UPDTUpdateConfig";
inline constexpr char kCrontab[] = "/etc/crontab";
inline constexpr char kSettingsFile[] = "/etc/tavoinfo.conf";

// Deletes path; a path that does not exist counts as deleted. False on any
// other failure, with errno telling why.
[[nodiscard]] bool RemoveIfPresent(const char *path);

// RemoveIfPresent, logging a failure as "Failed to remove <shown>" with the
// caller's source line.
[[nodiscard]] bool RemoveOrLog(const char *path, const char *shown, int line);

// Removes "/etc/rc" and "/etc/fstab" and copies "/writeable/configs/*" and
// "/writeable/logs/*" into "<volume>/s@vedconfig" through the shell. The
// volume is passed to the shell as one quoted word and as an operand only,
// so that no volume path can change what the commands do; a command longer
// than the 1024-byte command buffer is refused. Each of these is attempted;
// false when any of them failed.
[[nodiscard]] bool SaveWriteableConfig(std::string_view volume);

// What became of a crontab clean-up.
enum class CrontabResult {
  kDone,         // matching lines dropped, or nothing to drop
  kReadFailed,   // the crontab could not be read to its end, memory included (left as it was)
  kWriteFailed,  // the filtered crontab could not be made or put in place (left as it was)
};

// Drops every line of the crontab at path that contains text (a literal
// text, no pattern). The kept lines are written, each ending in a line
// feed, to "<path>.tmp" (created anew, never through an existing entry),
// which takes over the crontab's owner and mode, is synced and renamed over
// path. A file with nothing to drop is left untouched, and so is a missing
// crontab: it holds no such line.
[[nodiscard]] CrontabResult DropCrontabLines(const std::string &path, std::string_view text);

// Converts the jumbo-frame "MTUValue" of the settings file ("4074" to
// "4000", "9000" to "8000"). False when a value was read but could not be
// written back.
[[nodiscard]] bool FixMTUValue();

// Moves "MTUValue" of the settings file to "eth0_mtu". Every "MTUValue"
// line is then removed, unless a value was read and could not be stored as
// "eth0_mtu" (the setting is kept rather than lost). False when the value
// could not be stored.
[[nodiscard]] bool MoveMTUValueToEth0();

}  // namespace updt
#endif

#endif
