#include "updater/migration.h"
#include "not_available.h"
#include "updater/operations.h"

extern "C" {

int CheckAndUpdateSmmspGroup(void) { return updt::NotAvailable("CheckAndUpdateSmmspGroup", -1); }
int UPDTAddFtpAccount(void) { return updt::NotAvailable("UPDTAddFtpAccount", -1); }

}  // extern "C"
