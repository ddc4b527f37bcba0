// The database upgrade after a flash write: changes the photo database's
// tables, drops the obsolete media server database and saves dumps on the
// data volume, as the old build's migration flags ask, then has the media
// indexer rebuild its index. Every command is attempted and none decides the
// outcome: the database server and its tools are outside the updater.
#include <cstring>
#include <string>
#include <string_view>

#include "updater/execute.h"
#include "updater/log.h"
#include "updater/operations.h"
#include "updater/state.h"

namespace {

// Commands are formed for a buffer of this many bytes (with the NUL).
constexpr size_t kDatabaseCommandBuffer = 512;

// The SQL texts are kept one clause to a line, as the database reads them.
// clang-format off
constexpr const char *kPhotoColumns[] = {
    "su -l admin -c \"/usr/tavo/pgsql/bin/psql photo -c '"
        "ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)"
    "'\"",
    "su -l admin -c \"/usr/tavo/pgsql/bin/psql photo -c '"
        "ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false"
    "'\"",
};

// The double quotes around comment end and reopen the outer quoting, so the
// column reaches the database as the plain name comment.
constexpr const char *kVideoTables[] = {
    "su -l admin -c \"/usr/tavo/pgsql/bin/psql photo -c '"
        "CREATE TABLE video_comment("
            "id serial NOT NULL,"
            "path text NOT NULL,"
            "name varchar(100),"
            "email varchar(128),"
            "\"comment\" text,"
            "date timestamp,"
            "updated char(1),"
            "CONSTRAINT video_comment_pkey PRIMARY KEY (id)) WITH OIDS;"
        "ALTER TABLE video_comment OWNER TO admin;"
    "'\"",
    "su -l admin -c \"/usr/tavo/pgsql/bin/psql photo -c '"
        "CREATE TABLE video_desc("
            "id serial NOT NULL,"
            "path text NOT NULL, "
            "title text, "
            "description text,"
            "updated char(1),"
            "CONSTRAINT video_pkey PRIMARY KEY (id),"
            "CONSTRAINT video_path_key UNIQUE (path)) WITH OIDS;"
        "ALTER TABLE video_desc OWNER TO admin;"
    "'\"",
};
// clang-format on

constexpr char kDropMediaserver[] = "su -l admin -c \"/usr/tavo/pgsql/bin/dropdb mediaserver\"";
constexpr char kReindex[] = "/usr/tavo/bin/tavoindex -R all";
constexpr char kDumpDir[] = "/@pgsql_upgrade";

// Runs command through the shell, whatever becomes of it. A command that
// does not fit the command buffer is not run (and logged), never cut.
void Attempt(const std::string &command) {
  // The outcome is left to the database tools (see above): failures are
  // logged by UPDTExecute and change nothing here.
  (void)updt::RunCommand(command, kDatabaseCommandBuffer, {.who = "UPDTUpgradeDatabase", .verb = "not run"});
}

// The dump directory and the two dumps. The volume path comes from the
// command line: it is passed as one quoted word, and as an operand only.
void DumpDatabases(std::string_view volume) {
  const std::string dir = std::string(volume) + kDumpDir;
  // The dumps hold the databases' content: root's alone, whatever the umask.
  Attempt("mkdir -m 0700 -- " + updt::ShellQuote(dir));
  for (const char *db : {"photo", "download"}) {
    Attempt(std::string("/usr/tavo/pgsql/bin/pg_dump -C -o -U admin ") + db + " > " +
            updt::ShellQuote(dir + "/" + db + ".sql"));
  }
}

}  // namespace

extern "C" int UPDTUpgradeDatabase(void) {
  if (nPgsqlPhotoUpgrade & 1) {
    for (const char *command : kPhotoColumns) Attempt(command);
  }
  if (nPgsqlPhotoUpgrade & 2) {
    UPDT_LOG("%s", "Update photo db to add video tables");
    for (const char *command : kVideoTables) Attempt(command);
  }
  if (fDropMediaserverDb == 1) Attempt(kDropMediaserver);
  if (fPgsqlDumpReindex == 1)
    DumpDatabases(std::string_view(gszUpgradeVolume, strnlen(gszUpgradeVolume, sizeof gszUpgradeVolume)));
  Attempt(kReindex);
  return 0;
}
