// The number of users of chosen kinds.
#define TAVO_MODULE "user_total_num"
#include "tavo/error.h"

#include "tavosdk/account.h"
#include "tavosdk/szlist.h"

// Counts by enumerating names into a list that is then discarded. The mask needs the local or
// domain bit. Returns TAVOUserEnum's result, or -1 when the list cannot be allocated.
extern "C" int TAVOUserTotalNum(int mask) {
  if ((mask & (TAVO_USER_ENUM_LOCAL | TAVO_USER_ENUM_DOMAIN)) == 0) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  TLIBSZLIST *list = PtlTLIBSzListAlloc(1024);
  if (list == nullptr) return -1;
  const int count = TAVOUserEnum(&list, mask);
  TLIBSzListFree(list);
  return count;
}
