// The configured code page of a kind, as a code-page index.
#include <cstring>
#include <string_view>

#include "tavo/codepage_table.h"
#include "tavosdk/codepage.h"
#include "tavosdk/conffile.h"

#define TAVO_MODULE "conf_get_code_page"
#include "tavo/error.h"

namespace {

constexpr const char *kSettings = "/etc/tavoinfo.conf";
constexpr int kValueSize = 32;

const char *KindKey(int kind) {
  switch (kind) {
    case CODEPAGE_KIND_DOS:
      return "codepage";
    case CODEPAGE_KIND_APPLE:
      return "codepage_apple";
    case CODEPAGE_KIND_MEDIASERVICE:
      return "codepage_mediaservice";
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

int TLIBConfGetCodePage(int kind, int *index) {
  const char *key = KindKey(kind);
  if (index == nullptr || key == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  char value[kValueSize] = {};
  // 0 (no such key) and -1 leave the reader's code in the error state.
  if (TLIBFileGetKeyValue(kSettings, key, value, sizeof value, 0) <= 0) return -1;

  // Index 33 (UTF-16) has no configured value.
  const std::string_view configured(value);
  for (int i = 0; i < CODEPAGE_INDEX_UTF16; ++i) {
    if (tavo::kCodePages[static_cast<std::size_t>(i)].value == configured) {
      *index = i;
      return 1;
    }
  }
  TAVO_ERR(ERR_NOT_FOUND);
  return -1;
}

}  // extern "C"
