// A stored share record back into a share block, every length and offset
// checked against the value's size before it is used.
#define TAVO_MODULE "share_db_unpack"
#include "tavo/error.h"

#include <new>
#include <string_view>

#include "tavo/share_db.h"
#include "tavo/syslog.h"
#include "tavo/szlist_block.h"

extern "C" int TAVOShareDBUnPack(const void *value, size_t len, TAVOSHARE **pshare) {
  if (value == nullptr || pshare == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  const auto *bytes = static_cast<const unsigned char *>(value);
  // The smallest value is the lead word, the header, and one final zero byte that every empty
  // string points at.
  const std::size_t min = tavo::kShareStoredLead + tavo::kShareStoredHeader + 1;
  // Stored lengths are 32-bit words, so a longer value cannot match them, and a nonzero lead word
  // marks a value of another form.
  if (len < min || len > UINT32_MAX || tavo::szlist::LoadBE32(bytes) != 0) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  const unsigned char *record = bytes + tavo::kShareStoredLead;
  // size counts the record without the lead word, as the record's second length is written.
  const std::size_t size = len - tavo::kShareStoredLead;
  // The value's two lengths, and a last byte 0 that ends every string.
  if (tavo::szlist::LoadBE32(record + 32) != len || tavo::szlist::LoadBE32(record + 36) != size ||
      record[size - 1] != 0) {
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  tavo::ShareFields fields;
  for (int i = 0; i < tavo::kShareStringCount; ++i) {
    const uint32_t offset = tavo::szlist::LoadBE32(record + 4 * i);
    // Offsets below the header would point into the ten words, and with the last byte already
    // checked as 0, an offset below size makes each string end inside the value. An empty string's
    // offset is size - 1.
    if (offset < tavo::kShareStoredHeader || offset >= size) {
      TAVO_ERR(ERR_BAD_FORMAT);
      return -1;
    }
    // Each view points into value's bytes and is valid only as long as value is.
    fields.text[i] = std::string_view(reinterpret_cast<const char *>(record + offset));
  }
  // The type and browseable words are taken as stored, with no range check here.
  fields.type = static_cast<int32_t>(tavo::szlist::LoadBE32(record + 24));
  fields.browseable = static_cast<int32_t>(tavo::szlist::LoadBE32(record + 28));
  try {
    if (tavo::LayOutShare(fields, pshare, TAVO_MODULE) < 0) {
      tavo::SysLog(LOG_ERR, "%s:%d TAVOCheckAndRealloc failed. tavoerr=0x%04X", TAVO_MODULE, __LINE__,
                   static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  return 0;
}
