/*
 * Each of these flash-engine entry points ignores its parameters, logs through NotAvailable that
 * it is not available in this build, and returns -1, so every caller sees a failure.
 */
#include "not_available.h"
#include "updater/operations.h"

extern "C" {

int RecoverFISDirTable_K53GPlus_V284(void) { return updt::NotAvailable("RecoverFISDirTable_K53GPlus_V284", -1); }

int TAVOMTDGetPartitionInfo(const char *, unsigned char *, int, int *) {
  return updt::NotAvailable("TAVOMTDGetPartitionInfo", -1);
}

int UPDTInitPatchInfo(const unsigned char *, int) { return updt::NotAvailable("UPDTInitPatchInfo", -1); }
int UPDTBackupOldPartition(const unsigned char *, int) { return updt::NotAvailable("UPDTBackupOldPartition", -1); }
int UPDTDoPatch(const unsigned char *, int) { return updt::NotAvailable("UPDTDoPatch", -1); }
int UPDTRollBack(const unsigned char *, int) { return updt::NotAvailable("UPDTRollBack", -1); }

}  // extern "C"
