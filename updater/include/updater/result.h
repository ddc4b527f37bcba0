// Result codes of an update run. The number is the program's exit status and
// is written negated into the progress file; the name is the code's fixed
// name in the result-name table the management interface shows.
#ifndef UPDATER_RESULT_H
#define UPDATER_RESULT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  UPDT_SUCCESS = 0,
  UPDT_ERR_OPEN_CWD = 1,
  UPDT_ERR_RETURN_CWD = 2,
  UPDT_ERR_CHDIR = 3,
  UPDT_ERR_BOOTMEDIA_4 = 4,
  UPDT_ERR_BOOTMEDIA_5 = 5,
  UPDT_ERR_READ_VER = 6,
  UPDT_ERR_READ_PATCH_VER = 7,
  UPDT_ERR_READ_MOD = 8,
  UPDT_ERR_READ_PATCH_MOD = 9,
  UPDT_ERR_VERSION = 10,
  UPDT_ERR_MODEL = 11,
  UPDT_ERR_COMPANY = 12,
  UPDT_ERR_PATCH = 13,
  UPDT_ERR_UNKNOWN = 14,
  UPDT_ERR_BACKUP = 15,
  UPDT_ERR_NO_MEMORY = 16,
  UPDT_ERR_CONFIG = 17,
  UPDT_ERR_PARTITION_INFO = 18,
  UPDT_ERR_PATCH_PLAN = 19,
  UPDT_ERR_WRITE = 20,
  UPDT_ERR_FTP_PORT = 21,
  UPDT_ERR_DEFAULTFS = 22,
  UPDT_ERR_DRIVER_BUFFER = 23,
  UPDT_ERR_REBOOT = 24,
  // The roll-back after a failed write or migration did not complete: the
  // sealed backup of the old firmware is kept and the next run restores the
  // flash from it before anything else.
  UPDT_ERR_ROLLBACK = 25,
  // The flash could not be restored from the sealed backup of an interrupted
  // update; the backup is kept and nothing else was done.
  UPDT_ERR_RECOVERY = 26,
} UPDT_RESULT;

// The fixed name of a result code ("upgrade_success", "error_dirop", ...),
// or null for a number outside 0 to 26.
const char *SzUPDTResultName(int code);

#ifdef __cplusplus
}
#endif

#endif
