// The process-wide table of named file locks.
#include "tavo/filelock_state.h"

namespace tavo {

std::array<LockRow, kLockRowCount> &LockTable() {
  // Taken in this order by every process, which is what keeps two processes
  // asking for overlapping sets from holding each other up: it is not the
  // order of the bits.
  static std::array<LockRow, kLockRowCount> table = {{
      {"/tmp/lock/lock_tavoinfo", 0x800, {}},
      {"/tmp/lock/lock_pw", 0x10, {}},
      {"/tmp/lock/lock_gr", 0x20, {}},
      {"/tmp/lock/lock_rc", 0x80, {}},
      {"/tmp/lock/lock_host", 0x100, {}},
      {"/tmp/lock/lock_smb", 0x40, {}},
      {"/tmp/lock/lock_exports", 0x200, {}},
      {"/tmp/lock/lock_nw", 0x400, {}},
      {"/tmp/lock/lock_apple", 0x1000, {}},
      {"/tmp/lock/lock_snmp", 0x2000, {}},
      {"/tmp/lock/lock_win", 0x4000, {}},
      {"/tmp/lock/lock_tapebkp", 0x8000, {}},
      {"/tmp/lock/lock_connect", 0x10000, {}},
      {"/tmp/lock/lock_usbidmap", 0x20000, {}},
      {"/tmp/lock/lock_duseruid", 0x40000, {}},
      {"/tmp/lock/lock_dusergid", 0x80000, {}},
      {"/tmp/lock/lock_fstab", 0x100000, {}},
      {"/tmp/lock/lock_hotswap", 0x200000, {}},
  }};
  return table;
}

}  // namespace tavo
