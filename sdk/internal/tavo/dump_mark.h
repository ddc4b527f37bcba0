// The mark of a dump under way: a dump that replaces several text files
// together (/etc/passwd and its siblings, /etc/group and /etc/group_desc)
// writes each one whole beside its place ("<file>.tmp", synced), then makes
// its mark (synced), moves the files into place in its fixed order and
// removes the mark. A process killed among the moves leaves the mark, and
// the next process that opens or rebuilds the cache makes the rest of the
// moves before it reads any of the files: the files are never left half
// old and half new (a user renamed in /etc/shadow but not in /etc/passwd
// would lose its passwords at the next rebuild). Temporary files without a
// mark were left by a dump killed before it had written them all: they are
// never moved into place (the next dump writes them afresh).
#ifndef TAVO_INTERNAL_DUMP_MARK_H
#define TAVO_INTERNAL_DUMP_MARK_H

#include "tavosdk/account.h"
#include "tavosdk/filelock.h"
#include "tavosdk/group.h"

namespace tavo {

struct DumpMark {
  const char *path;  // the mark, a root-only empty file
  int lock_bits;     // the named lock the files' writers hold
  // Moves each "<file>.tmp" still there into place, in the dump's order;
  // 0 or -1.
  int (*move_into_place)(void);
  const char *move_name;
  // Removes whatever is at the temporary names; 0 or -1.
  int (*remove_temporaries)(void);
  const char *remove_name;
};

// Makes the mark once every temporary file is written and synced. False
// with the code in the error state (the dump must then not move anything).
[[nodiscard]] bool SetDumpMark(const DumpMark &mark);

// Removes the mark once every file is in place. False with the code in the
// error state (the next open finds nothing left to move and removes it).
[[nodiscard]] bool ClearDumpMark(const DumpMark &mark);

// Finishes a dump that a killed process left marked: holding mark's lock
// shared (so that no writer is under way; a lock this process holds already
// counts), moves what is still at the temporary names into place and
// removes the mark. Returns 1 when it moved the files (a cache stamped
// before may look current and is not), 0 when there was no mark or the lock
// was busy (the writer holding it finishes or leaves the mark for later),
// -1 with the code in the error state.
[[nodiscard]] int FinishMarkedDump(const DumpMark &mark);

// The user files' and the group files' marks.
inline constexpr DumpMark kUserDumpMark = {"/etc/user_dump.pending", TLIB_LOCK_PASSWD,
                                           USERIRenameTmpFiles,      "USERIRenameTmpFiles",
                                           USERIRemoveTmpFiles,      "USERIRemoveTmpFiles"};
inline constexpr DumpMark kGroupDumpMark = {"/etc/group_dump.pending", TLIB_LOCK_GROUP,
                                            GROUPIRenameTempFiles,     "GROUPIRenameTempFiles",
                                            GROUPIRemoveTempFiles,     "GROUPIRemoveTempFiles"};

}  // namespace tavo

#endif
