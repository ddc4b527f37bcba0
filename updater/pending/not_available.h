// Shared message of the operations this build does not contain yet.
#ifndef UPDATER_PENDING_NOT_AVAILABLE_H
#define UPDATER_PENDING_NOT_AVAILABLE_H

#include "updater/log.h"

namespace updt {

// Logs "<operation>: not available in this build" and returns `failure`.
inline int NotAvailable(const char *operation, int failure) {
  UPDT_LOG("%s: not available in this build", operation);
  return failure;
}

}  // namespace updt

#endif
