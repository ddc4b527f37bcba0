// The unit's database stand-in for tests that run inside a fresh unit: its
// installation, its server, queries through this machine's client and the
// trace the stand-in's tools leave in the system log.
#ifndef TESTS_UPDATER_DATABASE_SUPPORT_H
#define TESTS_UPDATER_DATABASE_SUPPORT_H

#include <string>
#include <vector>

namespace tavo::testing {

// Installs the stand-in (account admin, start script, client tools, media
// indexer) into this unit. Throws std::runtime_error when it fails.
void InstallDatabase();

// Starts the server through "/usr/tavo/etc/rc.d/S20pgsql.sh start" (the
// first start loads the old firmware's databases). Throws when it fails.
void StartDatabase();

// Result of sql run as admin in database db: one line per row, columns
// separated by '|', no headers. Throws when the query fails.
std::string Query(const std::string &db, const std::string &sql);

// What the stand-in's programs and the upgrade reported, in order: every
// system-log line of the client tools ("admin@/home/admin: psql [photo]
// [-c] [...]": user, working directory, arguments), of the media indexer
// ("root@/: tavoindex [-R] [all]"), each without its
// severity and tag, and the upgrade's own message with its severity only
// ("err Update photo db ...").
std::vector<std::string> DatabaseTrace();

}  // namespace tavo::testing

#endif
