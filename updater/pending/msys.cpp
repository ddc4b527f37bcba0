/*
 * Logs that UPDTMSysUpdate is unavailable and returns UPDT_ERR_PARTITION_INFO, ignoring `phase`.
 */
#include "not_available.h"
#include "updater/operations.h"
#include "updater/result.h"

extern "C" int UPDTMSysUpdate(char *) {
  return updt::NotAvailable("UPDTMSysUpdate", UPDT_ERR_PARTITION_INFO);
}
