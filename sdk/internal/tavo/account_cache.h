// The lifecycle the account caches share (the user cache and the group
// cache). A cache is a set of record files under one prefix, each a store
// of the cache's handle; the first store (".name") stands for the whole
// cache: its mark says that another process replaced the cache, its stamp
// is cleared while a dump replaces the text files, and it reaches the disk
// last. A cache is opened and built as one, replaced whole by a rebuild
// into temporary files beside it, and compared by stamps with the text
// files it is built from.
//
// The operations are written once for every kind of cache; each kind is
// described by a CacheKind constant (kUserCache in user_db.h, kGroupCache
// in group_db.h). Failures are recorded in the error state as the public
// operations document.
#ifndef TAVO_INTERNAL_ACCOUNT_CACHE_H
#define TAVO_INTERNAL_ACCOUNT_CACHE_H

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tavo/dump_mark.h"
#include "tavosdk/bdb.h"

namespace tavo {

// The longest path of a cache's record file.
inline constexpr std::size_t kCachePathMax = 4096;

// One record file of a cache of handle type Db.
template <class Db>
struct CacheStore {
  const char *suffix;      // appended to the cache's prefix
  TAVOBDB *Db::*member;    // the handle's store
  bool allow_dup;          // several records may share a key (an id store)
  bool root_only = false;  // holds password hashes: mode 0600
};

// A store stamped with the modification time of the text file at path.
template <class Db>
struct CacheStamp {
  const char *path;
  TAVOBDB *Db::*member;
};

// What one kind of cache is made of.
template <class Db>
struct CacheKind {
  // The kind's part of the public names ("User" for TAVOUserDBRebuild),
  // as the log texts name them.
  const char *label;
  const char *prefix;      // the cache
  const char *tmp_prefix;  // the cache a rebuild fills beside it
  // The stores, in the order their files are opened and renamed; the first
  // stands for the cache (see the top of this file).
  std::span<const CacheStore<Db>> stores;
  // The stores in the order their marks are read.
  std::span<TAVOBDB * Db::*const> marked;
  // The stamps compared to find a stale cache, in that order.
  std::span<const CacheStamp<Db>> stamps;
  // The kind's public operations the lifecycle calls.
  int (*open_file)(Db **pdb, const char *prefix);
  void (*close)(Db *db);
  int (*build)(Db *db);
  int (*check_and_rebuild)(Db **pdb);
  int (*rebuild)();
  // The mark of a dump of the text files under way (tavo/dump_mark.h).
  const DumpMark *dump_mark;
};

// Opens the stores of kind under prefix into a new handle, creating the
// missing ones and building the cache from the text files when any was
// created; a file this call created is removed again when the build fails,
// so that the next open builds afresh. On success *pdb (closed first)
// becomes the new handle. Returns 1 (built), 0 (all existed) or -1.
// The caller has checked pdb and prefix. May throw std::bad_alloc.
template <class Db>
[[nodiscard]] int OpenCacheFile(const CacheKind<Db> &kind, Db **pdb, const char *prefix);

// Closes the stores db holds and frees it (db may be null).
template <class Db>
void CloseCache(const CacheKind<Db> &kind, Db *db);

// Opens the cache at its prefix and, when it existed, brings it up to date
// (a failed check leaves it as opened). Null when it cannot be opened.
template <class Db>
[[nodiscard]] Db *OpenCache(const CacheKind<Db> &kind);

// Builds a new cache from the text files at the temporary prefix (what an
// interrupted rebuild left there removed first), renames its files over
// the cache's in store order, then marks the old cache replaced. 0 or -1.
// May throw std::bad_alloc.
template <class Db>
[[nodiscard]] int RebuildCache(const CacheKind<Db> &kind);

// Brings the open cache *pdb up to date: reopened when another process
// marked it replaced, rebuilt (then marked replaced and reopened) when a
// text file is newer than its stamp or a store lacks its mark or stamp
// (what a builder killed part-way leaves). Returns 0 (current), 1
// (reopened) or -1. The caller has checked pdb. May throw std::bad_alloc.
template <class Db>
[[nodiscard]] int CheckAndRebuildCache(const CacheKind<Db> &kind, Db **pdb);

// A dump's first step on the cache, before any text file is replaced: the
// first store's stamp is read into *old_stamp and cleared, then every
// store reaches the disk, so that a process killed after the renames
// leaves a cache the next open rebuilds. False with the store's code.
template <class Db>
[[nodiscard]] bool CacheOnDiskNotCurrent(const CacheKind<Db> &kind, Db *db, int32_t *old_stamp);

// Puts the text files a dump has written whole at their temporary names
// (written: false when writing them failed) in place of the files, in the
// order that never leaves a cache looking current over files it does not
// hold, nor the files half old and half new: the cache unstamped and
// synced (CacheOnDiskNotCurrent), the dump marked, the files moved, the
// mark removed. A failure before the mark removes the temporaries and gives
// the first store its stamp back, so that the cache keeps its changes for
// the next dump; a failed move leaves the temporaries and the mark, and the
// next open finishes the moves. True when the files are in place; false
// with the code in the error state.
template <class Db>
[[nodiscard]] bool ReplaceDumpedFiles(const CacheKind<Db> &kind, Db *db, bool written);

// A dump's last step, after the restamp: every store reaches the disk, the
// first store last, so that the cache reads as current only when all of
// it is. False with the store's code.
template <class Db>
[[nodiscard]] bool CacheOnDiskCurrent(const CacheKind<Db> &kind, Db *db);

// Whether the name store of a cache holds the first len bytes of
// upper_name (a terminator counted in len ends it), and its stored name
// (the line's text up to its first ':') copied into out when out is not
// null. 1, or 0 with the code in the error state: not_found for an absent
// name, ERR_BAD_PARAMETER, ERR_BAD_FORMAT, ERR_BUFFER_TOO_SMALL, or the
// store's code.
[[nodiscard]] int CacheNameExists(TAVOBDB *names, const char *upper_name, int len, char *out, int out_size,
                                  int not_found);

// Cuts the line feed off a line.
[[nodiscard]] inline std::string_view ChompLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

// The id field of a passwd or group line as a number; false for a field
// that is no number (it reads as 0 without starting with '0') or does not
// fit.
[[nodiscard]] inline bool ParseIdField(const std::string &field, int32_t *id) {
  errno = 0;
  char *end = nullptr;
  const long value = std::strtol(field.c_str(), &end, 10);
  if (value == 0 && (field.empty() || field[0] != '0')) return false;
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  *id = static_cast<int32_t>(value);
  return true;
}

// The parts of a passwd or group line that its cache's build reads: the
// name (before the first ':'), the id field (between the second and the
// third ':'), the line up to the id's end and what follows the third ':'.
struct IdLineFields {
  std::string_view name;
  std::string_view id;
  std::string_view head;  // the line up to the end of the id field
  std::string_view rest;  // after the ':' that ends the id field
};

// Splits line into *out; false for a line with fewer than three ':', which
// the build passes over.
[[nodiscard]] inline bool SplitIdLine(std::string_view line, IdLineFields *out) {
  std::size_t colons = 0;
  for (char c : line) colons += c == ':' ? 1 : 0;
  if (colons < 3) return false;
  const std::size_t name_end = line.find(':');
  const std::size_t id_at = line.find(':', name_end + 1) + 1;
  const std::size_t id_end = line.find(':', id_at);
  out->name = line.substr(0, name_end);
  out->id = line.substr(id_at, id_end - id_at);
  out->head = line.substr(0, id_end);
  out->rest = line.substr(id_end + 1);
  return true;
}

// A text file whose lines begin with an account name followed by
// separator.
struct NamedLineFile {
  const char *path;
  char separator;
  const char *what;  // the kind of name, for the log ("user", "group")
  bool secret;       // holds password hashes: no line reaches the log
};

// Upper-cases a name into *upper; false with the code in the error state.
using UpperFn = std::function<bool(const std::string &name, std::string *upper)>;

// Stores every line of file under its upper-cased name (the whole line,
// its line feed cut); empty lines and lines starting with '#' are passed
// over, a line without the separator is logged and passed over. 0, or -1
// with the code in the error state (ERR_OPEN_FAILED, ERR_IO_FAILED for a
// read error, upper_of's or the store's code).
[[nodiscard]] int BuildNamedLines(const NamedLineFile &file, TAVOBDB *store, const UpperFn &upper_of);

// The ids a kind of account is given, for FreeId.
struct FreeIdRange {
  int32_t first;
  int32_t last;
  bool free_when_empty;  // with no account at all, first is free
  int none_free;         // the code when no id is free
};

// An id of range that the id store ids (keys "%06d") does not hold: the
// one after the highest id stored when that lies in the range, else the
// first, then onwards, wrapping to first after last. -1 with
// range.none_free when every id is taken (or the store is empty and the
// kind does not count from nothing), or the store's code.
[[nodiscard]] int FreeId(TAVOBDB *ids, const FreeIdRange &range);

}  // namespace tavo

#endif
