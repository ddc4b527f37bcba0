/*
 * Installs and starts the unit's database by running its install and start scripts. It runs SQL
 * through psql, whose directory is read from server.conf on each query. It also collects the
 * database and indexer lines from the system log. InstallDatabase and StartDatabase share MustRun,
 * which turns a nonzero exit into std::runtime_error carrying the tool's output.
 */
#include "support/database_support.h"

#include <stdexcept>

#include "support/files.h"
#include "support/unit.h"

namespace tavo::testing {

namespace {

// Path of this machine's PostgreSQL tools, as the stand-in recorded it.
std::string ServerBin() {
  // The file must begin with "server_bin=". The value runs up to the first line feed.
  const std::string conf = ReadFile("/usr/tavo/pgsql/share/server.conf");
  const std::string key = "server_bin=";
  if (conf.rfind(key, 0) != 0) throw std::runtime_error("unexpected server.conf: " + conf);
  // With no line feed, find returns npos, and npos minus the key length is still larger than what
  // is left. So substr takes the rest of the file, for example "server_bin=/x" gives "/x".
  return conf.substr(key.size(), conf.find('\n') - key.size());
}

void MustRun(const std::vector<std::string> &argv) {
  RunResult r = Run(argv);
  if (r.status != 0)
    throw std::runtime_error(argv[0] + " exited with " + std::to_string(r.status) + ": " + r.err + r.out);
}

}  // namespace

void InstallDatabase() { MustRun({TAVO_PGSQL_INSTALL}); }

void StartDatabase() { MustRun({"/usr/tavo/etc/rc.d/S20pgsql.sh", "start"}); }

std::string Query(const std::string &db, const std::string &sql) {
  // -X skips the user's psqlrc, and -q, -A and -t give bare rows with '|' between columns.
  // ON_ERROR_STOP=1 makes failing SQL exit nonzero, which the status check below relies on.
  RunResult r = Run({ServerBin() + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-U", "admin",
                     "-d", db, "-c", sql});
  if (r.status != 0) throw std::runtime_error("query [" + sql + "] on " + db + " failed: " + r.err);
  return r.out;
}

std::vector<std::string> DatabaseTrace() {
  std::vector<std::string> trace;
  for (const std::string &line : SyslogLines()) {
    // The matches are not exclusive. One log line yields one entry for each pattern it contains,
    // in the order they are checked.
    for (const std::string tag : {" pgsql-client: ", " tavoindex: "}) {
      size_t at = line.find(tag);
      if (at != std::string::npos) trace.push_back(line.substr(at + tag.size()));
    }
    size_t at = line.find("Update photo db");
    // The prefix kept is the line's first space-separated word.
    if (at != std::string::npos) trace.push_back(line.substr(0, line.find(' ')) + " " + line.substr(at));
  }
  return trace;
}

}  // namespace tavo::testing
