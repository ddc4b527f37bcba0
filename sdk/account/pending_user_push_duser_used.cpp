// Stand-in for the list of domain users in use until the user operations
// land: reports that it is not available.
#define TAVO_MODULE "user_push_duser_used"
#include "tavo/error.h"

#include "tavo/account_pending.h"
#include "tavo/syslog.h"

extern "C" int TAVOUserPushDUserUsed(TLIBSZLIST **) {
  tavo::SysLog(LOG_ERR, "%s: not available in this build", "TAVOUserPushDUserUsed");
  TAVO_ERR(ERR_FAILED);
  return -1;
}
