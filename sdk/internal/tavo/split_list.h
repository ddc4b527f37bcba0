// Splitting a text into a string list, token by token, for the split
// operations that differ only in how the next token is found. Errors are
// recorded under the module of the operation that includes this header
// (after "tavo/error.h").
#ifndef TAVO_INTERNAL_SPLIT_LIST_H
#define TAVO_INTERNAL_SPLIT_LIST_H

#include <cstring>

#include "tavo/owners.h"
#include "tavosdk/strutil.h"
#include "tavosdk/szlist.h"

namespace tavo {

// Splits a copy of text at delims, next(&cursor, delims) handing out one
// token after the other (null at the end), and pushes each onto *plist.
// Returns the number pushed, or -1: ERR_BAD_PARAMETER for a null argument or
// list, ERR_OUT_OF_MEMORY when the copy cannot be made, or the push's error
// (tokens pushed before it stay in the list).
template <typename NextToken>
[[nodiscard]] int SplitIntoList(const char *text, const char *delims, TLIBSZLIST **plist, NextToken next) {
  if (text == nullptr || delims == nullptr || plist == nullptr || *plist == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  MallocPtr<char> copy = OwnMalloc(strdup(text));
  if (!copy) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  int pushed = 0;
  char *cursor = copy.get();
  while (const char *token = next(&cursor, delims)) {
    if (TLIBSzListPush(plist, token) < 0) return -1;
    ++pushed;
  }
  return pushed;
}

}  // namespace tavo

#endif
