// Shared message of the operations this build does not contain yet.
#ifndef UPDATER_PENDING_NOT_AVAILABLE_H
#define UPDATER_PENDING_NOT_AVAILABLE_H

#include "tavo/syslog.h"

namespace updt {

// Logs "<operation>: not available in this build" and returns `failure`.
inline int NotAvailable(const char *operation, int failure) {
  tavo::SysLog(LOG_ERR, "%s: not available in this build", operation);
  return failure;
}

}  // namespace updt

#endif
