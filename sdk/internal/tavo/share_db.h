// What the share database's operations share: the store's paths, the text
// checks that keep smb.conf's lines whole, the layout of a share block,
// the reserved-section keys and owners of a share block and of an open
// share database.
#ifndef TAVO_INTERNAL_SHARE_DB_H
#define TAVO_INTERNAL_SHARE_DB_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "tavosdk/account.h"
#include "tavosdk/base.h"
#include "tavosdk/group.h"
#include "tavosdk/share.h"
#include "tavosdk/szlist.h"

namespace tavo {

// The cache, the cache a rebuild fills beside it, and smb.conf's
// temporary file (smb.conf itself: kSmbConfPath in tavo/smb_conf.h).
inline constexpr const char *kShareDbPath = "/tmp/.db.tavoshare";
inline constexpr const char *kShareDbTmpPath = "/tmp/.db.tavoshare.tmp";

// The stored form: a zero word, a header of ten 32-bit big-endian words,
// the strings.
inline constexpr std::size_t kShareStoredLead = 4;
inline constexpr std::size_t kShareStoredHeader = 40;

// The six strings of a share in the order of the record's words.
inline constexpr char *TAVOSHARE::*kShareStrings[] = {
    &TAVOSHARE::szName,         &TAVOSHARE::szComment,   &TAVOSHARE::szPath,
    &TAVOSHARE::szInvalidUsers, &TAVOSHARE::szWriteList, &TAVOSHARE::szReadList,
};
inline constexpr int kShareStringCount = 6;

// Whether text, written as a value of smb.conf, would break its line: a
// carriage return or a line feed would start a new line (a new directive),
// a backslash at its end would join the next line to it.
[[nodiscard]] inline bool BreaksConfLine(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos || (!text.empty() && text.back() == '\\');
}

// The string of a share field, "" for null.
[[nodiscard]] inline std::string_view ShareField(const TAVOSHARE *share, int i) {
  const char *s = share->*kShareStrings[i];
  return s == nullptr ? std::string_view() : std::string_view(s);
}

// The values a share block is made of.
struct ShareFields {
  std::string_view text[kShareStringCount];
  int32_t type = 0;
  int32_t browseable = 0;
};

// Lays fields out as a share block in *pshare (null, or a block from this
// library, reused and grown with TAVOCheckAndRealloc): the header, the
// non-empty strings packed from the end downward and a final 0 byte that
// the empty strings point at. cbAlloc is the allocated size, size the
// bytes in use. 0, or -1 with ERR_OUT_OF_MEMORY (the caller's block is
// then released and *pshare null) or ERR_BAD_PARAMETER (a block too large),
// recorded for module.
[[nodiscard]] inline int LayOutShare(const ShareFields &fields, TAVOSHARE **pshare, const char *module) {
  std::size_t need = sizeof(TAVOSHARE) + 1;
  for (std::string_view s : fields.text) {
    if (!s.empty()) need += s.size() + 1;
  }
  if (need > INT32_MAX) {
    TLIBErrSet(ERR_BAD_PARAMETER, module, __LINE__);
    return -1;
  }
  // The strings may lie inside the block being reused: copy them first.
  std::string bytes;
  bytes.reserve(need);
  for (std::string_view s : fields.text) bytes.append(s).push_back('\0');
  void *block = *pshare;
  int cap = block == nullptr ? 0 : static_cast<int>((*pshare)->cbAlloc);
  const int grown = TAVOCheckAndRealloc(&block, &cap, static_cast<int>(need));
  *pshare = static_cast<TAVOSHARE *>(block);
  if (grown < 0) return -1;
  char *base = static_cast<char *>(block);
  std::memset(base, 0, static_cast<std::size_t>(cap));
  TAVOSHARE *share = *pshare;
  char *const last = base + need - 1;
  char *low = last;
  const char *src = bytes.data();
  for (int i = 0; i < kShareStringCount; ++i) {
    const std::size_t len = std::strlen(src);
    if (len == 0) {
      share->*kShareStrings[i] = last;
    } else {
      low -= len + 1;
      std::memcpy(low, src, len + 1);
      share->*kShareStrings[i] = low;
    }
    src += len + 1;
  }
  share->fType = fields.type;
  share->browseable = fields.browseable;
  share->cbAlloc = static_cast<uint32_t>(cap);
  share->size = static_cast<uint32_t>(need);
  return 0;
}

// The key of a reserved section: "#" and the name with each ASCII letter
// upper-cased (the NUL is added where the key is stored).
[[nodiscard]] inline std::string ReservedSectionKey(std::string_view name) {
  std::string key("#");
  for (char c : name) key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return key;
}

// A share block, released with TAVOShareFree.
struct ShareFreer {
  void operator()(TAVOSHARE *share) const { TAVOShareFree(share); }
};
using SharePtr = std::unique_ptr<TAVOSHARE, ShareFreer>;

// An open share database, closed with TAVOShareDBClose.
struct ShareDbCloser {
  void operator()(TAVOSHAREDB *db) const { TAVOShareDBClose(db); }
};
using ShareDbPtr = std::unique_ptr<TAVOSHAREDB, ShareDbCloser>;

// An open group database, closed with TAVOGroupDBClose.
struct GroupDbCloser {
  void operator()(TAVOGROUPDB *db) const { TAVOGroupDBClose(db); }
};
using GroupDbPtr = std::unique_ptr<TAVOGROUPDB, GroupDbCloser>;

// ShareAllocFromConf with the user and group databases already open (a
// build opens them once for all its sections).
[[nodiscard]] TAVOSHARE *ShareFromSection(const char *section, const TLIBSZHASH *hash, TAVOUSERDB *user_db,
                                          TAVOGROUPDB *group_db);

}  // namespace tavo

#endif
