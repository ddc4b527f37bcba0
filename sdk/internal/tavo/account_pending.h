// Operations of the account databases that the user records call but that
// this build does not contain yet. Each logs "<name>: not available in this
// build" and fails with ERR_FAILED (result -1), so a caller stops as it does
// for any failing step. When the real operation lands, delete its stand-in
// (sdk/account/pending_<module>.cpp) and its declaration here.
#ifndef TAVO_INTERNAL_ACCOUNT_PENDING_H
#define TAVO_INTERNAL_ACCOUNT_PENDING_H

#include "tavosdk/account.h"
#include "tavosdk/szlist.h"

extern "C" {

// Appends the domain users that shares refer to: the number appended; here
// always -1.
[[nodiscard]] int TAVOUserPushDUserUsed(TLIBSZLIST **plist);

}  // extern "C"

#endif
