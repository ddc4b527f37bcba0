// The stored forms read back from the record store: a packed string list
// and a packed share record. What unpacks is a container every later
// operation can use without leaving its block; packing it and unpacking it
// again gives the same bytes and entries.
#include <memory>

#include "fuzz_support.h"
#include "tavosdk/share.h"
#include "tavosdk/szlist.h"

namespace {

// A list that fails to unpack ends the run; an accepted one must repack to the same bytes, unpack
// again to the same entries, and survive one operation chosen by op.
void ListRoundTrip(const std::string &bytes, uint8_t op) {
  // An exact-size copy: reading past the stored form is caught.
  fuzz::Exact in(bytes.size());
  std::memcpy(in.data(), bytes.data(), bytes.size());
  TLIBSZLIST *list = TAVOListDBUnpack(in.data(), bytes.size());
  if (list == nullptr) return;
  // The unpacked size equals the stored length, which is why list->size is the byte count passed
  // to the packer below.
  FUZZ_CHECK(list->size == bytes.size());
  std::vector<std::string> entries;
  for (int i = 0; i < static_cast<int>(list->count); ++i) {
    const char *s = SzTLIBSzListGet(list, i);
    FUZZ_CHECK(s != nullptr);
    entries.emplace_back(s);
  }
  void *packed = TAVOListDBPack(list, list->size);
  FUZZ_CHECK(packed != nullptr);
  FUZZ_CHECK(std::memcmp(packed, bytes.data(), bytes.size()) == 0);
  TLIBSZLIST *again = TAVOListDBUnpack(packed, bytes.size());
  std::free(packed);
  // Counts are compared first, because the loop that follows indexes entries by again's count.
  FUZZ_CHECK(again != nullptr && again->count == list->count);
  for (int i = 0; i < static_cast<int>(again->count); ++i)
    FUZZ_CHECK(entries[i] == SzTLIBSzListGet(again, i));
  TLIBSzListFree(again);

  // The operations a caller makes on a list read from a store.
  switch (op % 6) {
    // op is below 0x80 here, so all six cases can be reached.
    case 0:
      if (!entries.empty()) (void)TLIBSzListFind(list, entries.back().c_str());
      break;
    case 1:
      // A push may be refused; an accepted one must be found, except in SZLIST_SORTED_NOCASE mode,
      // where the check is waived.
      if (TLIBSzListPush(&list, "fuzz-entry") >= 0)
        FUZZ_CHECK(TLIBSzListFind(list, "fuzz-entry") >= 0 || list->mode == SZLIST_SORTED_NOCASE);
      break;
    case 2:
      if (!entries.empty()) FUZZ_CHECK(SzTLIBSzListRemove(list, 0) != nullptr);
      break;
    case 3:
      // Replacing the last entry with longer text makes the list need more room than its unpacked
      // block, and the list is passed by address so that it can move.
      if (!entries.empty())
        (void)TLIBSzListSet(&list, static_cast<int>(entries.size()) - 1, "a-longer-text-than-before");
      break;
    case 4:
      FUZZ_CHECK(TLIBSzListSetMode(list, SZLIST_SORTED) == 0);
      break;
    case 5: {
      // Expand returns the list to use from now on, keeping every entry.
      TLIBSZLIST *bigger = TLIBSzListExpand(list);
      FUZZ_CHECK(bigger != nullptr && bigger->count == entries.size());
      list = bigger;
      break;
    }
  }
  // After any operation, every index up to count must still read back.
  for (int i = 0; i < static_cast<int>(list->count); ++i) FUZZ_CHECK(SzTLIBSzListGet(list, i) != nullptr);
  TLIBSzListFree(list);
}

void ShareRoundTrip(const std::string &bytes) {
  fuzz::Exact in(bytes.size());
  std::memcpy(in.data(), bytes.data(), bytes.size());
  TAVOSHARE *share = nullptr;
  // On a refused record, share is freed whatever it holds, and then the run ends.
  if (TAVOShareDBUnPack(in.data(), bytes.size(), &share) != 0) {
    TAVOShareFree(share);
    return;
  }
  FUZZ_CHECK(share != nullptr && share->size <= share->cbAlloc);
  // The six texts are copied out before repacking, so the later comparison does not read from
  // share.
  const std::string fields[] = {share->szName,         share->szComment,   share->szPath,
                                share->szInvalidUsers, share->szWriteList, share->szReadList};
  size_t len = 0;
  void *packed = TAVOShareDBPack(share, &len);
  FUZZ_CHECK(packed != nullptr && len > 0);
  TAVOSHARE *again = nullptr;
  // The repacked form must be accepted, and its texts, type and browseable flag must equal the
  // first unpack's.
  FUZZ_CHECK(TAVOShareDBUnPack(packed, len, &again) == 0);
  std::free(packed);
  const std::string back[] = {again->szName,         again->szComment,   again->szPath,
                              again->szInvalidUsers, again->szWriteList, again->szReadList};
  for (int i = 0; i < 6; ++i) FUZZ_CHECK(fields[i] == back[i]);
  FUZZ_CHECK(again->fType == share->fType && again->browseable == share->browseable);
  TAVOShareFree(again);
  TAVOShareFree(share);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first byte chooses the test: its high bit selects a share record, otherwise a list with
  // that byte as the operation. The remaining bytes are the stored form.
  if (size < 1) return 0;
  const uint8_t op = data[0];
  const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (op & 0x80)
    ShareRoundTrip(bytes);
  else
    ListRoundTrip(bytes, op);
  return 0;
}
