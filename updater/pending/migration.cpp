#include "updater/migration.h"
#include "not_available.h"
#include "updater/operations.h"

extern "C" {

int UPDTAddFtpAccount(void) { return updt::NotAvailable("UPDTAddFtpAccount", -1); }

}  // extern "C"
