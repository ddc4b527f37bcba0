// Migration operations that have not landed yet: none at present. A new
// stand-in reports that it is not available (not_available.h).
#include "updater/migration.h"
#include "not_available.h"
#include "updater/operations.h"
