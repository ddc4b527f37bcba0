// The process-wide table of named file locks.
#include "tavo/filelock_state.h"
#include "tavosdk/filelock.h"

namespace tavo {

std::array<LockRow, kLockRowCount> &LockTable() {
  // Taken in this order by every process, which is what keeps two processes
  // asking for overlapping sets from holding each other up: it is not the
  // order of the bits.
  static std::array<LockRow, kLockRowCount> table = {{
      {"/tmp/lock/lock_tavoinfo", TLIB_LOCK_SETTINGS, {}},
      {"/tmp/lock/lock_pw", TLIB_LOCK_PASSWD, {}},
      {"/tmp/lock/lock_gr", TLIB_LOCK_GROUP, {}},
      {"/tmp/lock/lock_rc", TLIB_LOCK_RC, {}},
      {"/tmp/lock/lock_host", TLIB_LOCK_HOST, {}},
      {"/tmp/lock/lock_smb", TLIB_LOCK_SMB, {}},
      {"/tmp/lock/lock_exports", TLIB_LOCK_EXPORTS, {}},
      {"/tmp/lock/lock_nw", TLIB_LOCK_NW, {}},
      {"/tmp/lock/lock_apple", TLIB_LOCK_APPLE, {}},
      {"/tmp/lock/lock_snmp", TLIB_LOCK_SNMP, {}},
      {"/tmp/lock/lock_win", TLIB_LOCK_WIN, {}},
      {"/tmp/lock/lock_tapebkp", TLIB_LOCK_TAPE_BACKUP, {}},
      {"/tmp/lock/lock_connect", TLIB_LOCK_CONNECT, {}},
      {"/tmp/lock/lock_usbidmap", TLIB_LOCK_USB_ID_MAP, {}},
      {"/tmp/lock/lock_duseruid", TLIB_LOCK_DUSER_UID, {}},
      {"/tmp/lock/lock_dusergid", TLIB_LOCK_DUSER_GID, {}},
      {"/tmp/lock/lock_fstab", TLIB_LOCK_FSTAB, {}},
      {"/tmp/lock/lock_hotswap", TLIB_LOCK_HOTSWAP, {}},
  }};
  return table;
}

}  // namespace tavo
