// A list from its stored form.
#include <cstdlib>
#include <cstring>

#define TAVO_MODULE "list_db_unpack"
#include "tavo/szlist_block.h"

namespace sz = tavo::szlist;

namespace {

// Whether the stored bytes describe a list of exactly len bytes whose
// locations all lie inside it, so that no later access leaves the block.
bool Describes(const unsigned char *in, size_t len) {
  if (len < sz::kHeaderBytes + 1 || len > sz::kMaxSize) return false;
  uint32_t size = sz::LoadBE32(in);
  uint32_t count = sz::LoadBE32(in + 4);
  uint32_t free = sz::LoadBE32(in + 8);
  uint32_t mode = sz::LoadBE32(in + 12);
  uint32_t low = sz::LoadBE32(in + 16);
  uint32_t empty = sz::LoadBE32(in + 20);
  if (size != len || !sz::IsKnownMode(mode) || empty != size - 1 || in[empty] != 0) return false;
  uint64_t table_end = sz::kHeaderBytes + 4 * uint64_t{count};
  if (table_end > low || low > size || free != low - table_end) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = sz::LoadBE32(in + sz::kHeaderBytes + 4 * size_t{i});
    if (offset != empty && (offset < low || offset >= size))
      return false;  // the last byte is 0: every string ends
  }
  return true;
}

}  // namespace

extern "C" TLIBSZLIST *TAVOListDBUnpack(const void *data, size_t len) {
  const auto *in = static_cast<const unsigned char *>(data);
  if (in == nullptr || !Describes(in, len)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  auto *list = static_cast<TLIBSZLIST *>(std::malloc(len));
  if (list == nullptr) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  std::memcpy(list, in, len);
  list->size = sz::LoadBE32(in);
  list->count = sz::LoadBE32(in + 4);
  list->free = sz::LoadBE32(in + 8);
  list->mode = sz::LoadBE32(in + 12);
  list->low = sz::LoadBE32(in + 16);
  list->empty = sz::LoadBE32(in + 20);
  for (uint32_t i = 0; i < list->count; ++i)
    list->entry[i] = sz::LoadBE32(in + sz::kHeaderBytes + 4 * size_t{i});
  return list;
}
