// The group block: one heap block holding the record's header, its member
// pointer array and its strings.
#define TAVO_MODULE "group_alloc"
#include "tavo/error.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "tavo/group_db.h"

namespace {

// Whether text lies inside the size bytes at block.
bool Inside(const void *block, uint32_t size, const char *text) {
  // Compares the addresses as integers, since pointers into unrelated objects cannot be ordered
  // directly; after at >= begin the unsigned difference is the offset. Example: block at 1000 and
  // size 64 puts text at 1063 inside (offset 63) and text at 1064 outside (offset 64).
  const auto begin = reinterpret_cast<uintptr_t>(block);
  const auto at = reinterpret_cast<uintptr_t>(text);
  return at >= begin && at - begin < size;
}

}  // namespace

// Builds *pgroup in place as the header, then the member pointer array with a null end, then the
// name and member strings. *pgroup is either null, for a fresh block, or a block whose cbAlloc
// holds its capacity. Returns 0, or -1 with the error set.
extern "C" int TAVOGroupAlloc2(TAVOGROUP **pgroup, const char *name, int32_t gid,
                               const char *const *members) {
  if (pgroup == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // The members kept: "nobody" and empty names are dropped.
  std::vector<const char *> kept;
  if (members != nullptr) {
    for (const char *const *m = members; *m != nullptr; ++m) {
      if (**m != '\0' && std::strcmp(*m, "nobody") != 0) kept.push_back(*m);
    }
  }
  // A string inside the block would be overwritten (or freed) while the
  // block is rebuilt.
  if (*pgroup != nullptr) {
    // Every kept member is checked, not only the name, because every string is copied into the
    // block after it may have moved.
    const uint32_t size = (*pgroup)->cbAlloc;
    bool inside = name != nullptr && Inside(*pgroup, size, name);
    for (const char *m : kept) inside = inside || Inside(*pgroup, size, m);
    if (inside) {
      TAVO_ERR(ERR_BAD_PARAMETER);
      return -1;
    }
  }
  const std::size_t name_len = name == nullptr ? 0 : std::strlen(name);
  // Example: name "staff" with kept members "ann" and "bo" needs the header, 3 pointers, 6 bytes
  // for "staff", then 4 and 3 bytes for the members.
  std::size_t need = sizeof(TAVOGROUP) + (kept.size() + 1) * sizeof(char *) + name_len + 1;
  for (const char *m : kept) need += std::strlen(m) + 1;
  if (need > INT_MAX) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  void *block = *pgroup;
  // The current capacity, or 0 for a fresh block, lets TAVOCheckAndRealloc decide whether the
  // block must grow.
  int alloc = block == nullptr ? 0 : static_cast<int>((*pgroup)->cbAlloc);
  const int grown = TAVOCheckAndRealloc(&block, &alloc, static_cast<int>(need));
  *pgroup = static_cast<TAVOGROUP *>(block);
  // *pgroup already holds whatever block the call left, so on failure the caller still has one
  // pointer to free.
  if (grown < 0) return -1;

  char *base = static_cast<char *>(block);
  auto **array = reinterpret_cast<char **>(base + sizeof(TAVOGROUP));
  char *next = base + sizeof(TAVOGROUP) + (kept.size() + 1) * sizeof(char *);
  TAVOGROUP *group = *pgroup;
  group->szName = next;
  // A null name is stored as an empty string, which still takes one byte.
  std::memcpy(next, name == nullptr ? "" : name, name_len + 1);
  next += name_len + 1;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::size_t len = std::strlen(kept[i]) + 1;
    std::memcpy(next, kept[i], len);
    array[i] = next;
    next += len;
  }
  array[kept.size()] = nullptr;
  group->gid = gid;
  group->ppszMembers = array;
  group->type = name_len == 0                       ? TAVO_GROUP_NONE
                : tavo::IsDomainName(group->szName) ? TAVO_GROUP_DOMAIN
                                                    : TAVO_GROUP_LOCAL;
  // The stored capacity can exceed need, and it is what the next rebuild of this block reads as
  // its size.
  group->cbAlloc = static_cast<uint32_t>(alloc);
  return 0;
}

// Parses one stored line into a fresh block and returns it, or returns null after freeing any
// block the parse had already allocated.
extern "C" TAVOGROUP *TAVOGroupAlloc(const char *line) {
  TAVOGROUP *group = nullptr;
  if (TAVOGroupDBUnpack(line, &group) < 0) {
    std::free(group);
    return nullptr;
  }
  return group;
}
