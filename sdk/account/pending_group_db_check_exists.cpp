// Stand-in for the group database's existence test until that database
// lands: reports that it is not available.
#define TAVO_MODULE "group_db_check_exists"
#include "tavo/error.h"

#include "tavo/account_pending.h"
#include "tavo/syslog.h"

extern "C" int TAVOGroupDBCheckExists(TAVOGROUPDB *, const char *, int, char *, int) {
  tavo::SysLog(LOG_ERR, "%s: not available in this build", "TAVOGroupDBCheckExists");
  TAVO_ERR(ERR_FAILED);
  return -1;
}
