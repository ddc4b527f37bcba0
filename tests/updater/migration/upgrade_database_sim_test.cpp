// The database upgrade on a simulated unit with the database stand-in: which
// commands each migration flag runs, in which order and as which account
// (traced by the stand-in's tools), what they do to a real server holding an
// old firmware's databases, and volume paths that must stay paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/database_support.h"
#include "support/files.h"
#include "support/migration_state.h"
#include "updater/operations.h"
#include "updater/state.h"

namespace {

using updater_test::ResetFlags;
using updater_test::SetVolume;

namespace fs = std::filesystem;
using tavo::testing::CaseName;
using tavo::testing::DatabaseTrace;
using tavo::testing::FileExists;
using tavo::testing::Query;
using tavo::testing::ReadFile;
using tavo::testing::WriteFile;
using Trace = std::vector<std::string>;

// Who ran each tool, in which directory (a login shell of su starts in the
// account's home) and what it received, argument by argument.
const char kTimetaken[] =
    "admin@/home/admin: psql [photo] [-c] [ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)]";
// Each expected trace line reads account@directory, then the tool, then every argument in
// brackets; the SQL stays a single argument.
const char kAdminColumn[] =
    "admin@/home/admin: psql [photo] [-c] [ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false]";
// A logged message, recorded in the trace ahead of the two video-table commands.
const char kVideoLog[] = "err Update photo db to add video tables";
// The shell takes the double quotes around comment away.
const char kVideoComment[] =
    "admin@/home/admin: psql [photo] [-c] [CREATE TABLE video_comment(id serial NOT NULL,path text NOT "
    "NULL,name "
    "varchar(100),email varchar(128),comment text,date timestamp,updated char(1),CONSTRAINT "
    "video_comment_pkey "
    "PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO admin;]";
const char kVideoDesc[] =
    "admin@/home/admin: psql [photo] [-c] [CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, "
    "title text, "
    "description text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key "
    "UNIQUE "
    "(path)) WITH OIDS;ALTER TABLE video_desc OWNER TO admin;]";
// dropdb runs as admin, while the dumps and the reindex run as root.
const char kDropdb[] = "admin@/home/admin: dropdb [mediaserver]";
const char kDumpPhoto[] = "root@/: pg_dump [-C] [-o] [-U] [admin] [photo]";
const char kDumpDownload[] = "root@/: pg_dump [-C] [-o] [-U] [admin] [download]";
// The reindex runs last in every case, whatever the flags.
const char kReindex[] = "root@/: tavoindex [-R] [all]";

class UpgradeDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test needs the simulated unit; anywhere else it stops here.
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    tavo::testing::InstallDatabase();
    ResetFlags();
    SetVolume("/volume1");
    // Root's tools run in this directory, so their trace lines read root@/.
    ASSERT_EQ(chdir("/"), 0);
  }

  // photo is a bit set: 1 adds the two photo columns, 2 adds the video tables, and 4 alone does
  // nothing.
  static void Flags(int photo, int drop, int dump) {
    nPgsqlPhotoUpgrade = photo;
    fDropMediaserverDb = drop;
    fPgsqlDumpReindex = dump;
  }
};

struct FlagCase {
  const char *name;
  int photo, drop, dump;
  // The expected trace, in order.
  Trace trace;
};

class UpgradeDatabaseFlagTest : public UpgradeDatabaseTest, public ::testing::WithParamInterface<FlagCase> {};

// No server runs here: every command fails, and each is still attempted and
// the upgrade still reports 0.
TEST_P(UpgradeDatabaseFlagTest, RunsItsCommandsInOrderWhateverTheyReturn) {
  const FlagCase &c = GetParam();
  // With no server, each command fails; the upgrade still returns 0 and every command still
  // appears in the trace.
  Flags(c.photo, c.drop, c.dump);
  EXPECT_EQ(UPDTUpgradeDatabase(), 0);
  EXPECT_EQ(DatabaseTrace(), c.trace);
  // The dump directory exists only when dumps were asked for, and then with mode 0700.
  EXPECT_EQ(fs::is_directory("/volume1/@pgsql_upgrade"), c.dump == 1);
  if (c.dump == 1) {
    EXPECT_EQ(fs::status("/volume1/@pgsql_upgrade").permissions(), fs::perms::owner_all);
  }
}

// The photo commands come first, then dropdb, then the two dumps, then the reindex.
INSTANTIATE_TEST_SUITE_P(
    Flags, UpgradeDatabaseFlagTest,
    ::testing::Values(FlagCase{"None", 0, 0, 0, {kReindex}},
                      FlagCase{"PhotoColumns", 1, 0, 0, {kTimetaken, kAdminColumn, kReindex}},
                      FlagCase{"VideoTables", 2, 0, 0, {kVideoLog, kVideoComment, kVideoDesc, kReindex}},
                      FlagCase{"BothPhotoBits",
                               3,
                               0,
                               0,
                               {kTimetaken, kAdminColumn, kVideoLog, kVideoComment, kVideoDesc, kReindex}},
                      FlagCase{"OtherPhotoBitsOnly", 4, 0, 0, {kReindex}},
                      FlagCase{"DropMediaserver", 0, 1, 0, {kDropdb, kReindex}},
                      FlagCase{"DumpsAndReindex", 0, 0, 1, {kDumpPhoto, kDumpDownload, kReindex}},
                      FlagCase{"Everything",
                               3,
                               1,
                               1,
                               {kTimetaken, kAdminColumn, kVideoLog, kVideoComment, kVideoDesc, kDropdb,
                                kDumpPhoto, kDumpDownload, kReindex}}),
    CaseName<FlagCase>);

TEST_F(UpgradeDatabaseTest, UpgradesAnOldFirmwaresDatabases) {
  // A real server holding an old firmware's databases, mediaserver among them.
  tavo::testing::StartDatabase();
  Flags(3, 1, 1);
  EXPECT_EQ(UPDTUpgradeDatabase(), 0);

  // timetaken becomes varchar(64) and keeps its values, with the missing one staying empty.
  EXPECT_EQ(Query("photo",
                  "SELECT data_type, character_maximum_length FROM information_schema.columns "
                  "WHERE table_name = 'photo_image' AND column_name = 'timetaken'"),
            "character varying|64\n");
  EXPECT_EQ(Query("photo", "SELECT path, timetaken FROM photo_image ORDER BY id"),
            "/volume1/photo/harbour.jpg|2006-07-14 18:30:00\n/volume1/photo/snow.jpg|\n");
  // The new admin column defaults to false, and the existing guest row gets f.
  EXPECT_EQ(Query("photo",
                  "SELECT data_type, column_default FROM information_schema.columns "
                  "WHERE table_name = 'photo_user' AND column_name = 'admin'"),
            "boolean|false\n");
  EXPECT_EQ(Query("photo", "SELECT username, admin FROM photo_user"), "guest|f\n");

  // Both video tables exist and are owned by admin, with their columns in order and both
  // constraints in place.
  EXPECT_EQ(
      Query("photo", "SELECT tablename, tableowner FROM pg_tables WHERE tablename LIKE 'video%' ORDER BY 1"),
      "video_comment|admin\nvideo_desc|admin\n");
  EXPECT_EQ(
      Query("photo",
            "SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM information_schema.columns "
            "WHERE table_name = 'video_comment'"),
      "id,path,name,email,comment,date,updated\n");
  EXPECT_EQ(
      Query("photo", "SELECT conname FROM pg_constraint WHERE conrelid = 'video_desc'::regclass ORDER BY 1"),
      "video_path_key\nvideo_pkey\n");

  // mediaserver is gone, while download and photo remain.
  EXPECT_EQ(Query("postgres", "SELECT datname FROM pg_database WHERE NOT datistemplate ORDER BY 1"),
            "download\nphoto\npostgres\n");

  // Each dump holds its CREATE DATABASE and its data. The photo dump already contains video_desc,
  // so the dumps are taken after the schema changes.
  const std::string photo = ReadFile("/volume1/@pgsql_upgrade/photo.sql");
  EXPECT_NE(photo.find("CREATE DATABASE photo"), std::string::npos);
  EXPECT_NE(photo.find("CREATE TABLE public.video_desc"), std::string::npos);
  EXPECT_NE(photo.find("/volume1/photo/harbour.jpg"), std::string::npos);
  const std::string download = ReadFile("/volume1/@pgsql_upgrade/download.sql");
  EXPECT_NE(download.find("CREATE DATABASE download"), std::string::npos);
  EXPECT_NE(download.find("http://example.org/file.iso"), std::string::npos);
  // The reindex is still last.
  EXPECT_EQ(DatabaseTrace().back(), kReindex);
}

// An earlier upgrade's dump directory makes mkdir fail; the new dumps
// replace the old ones.
TEST_F(UpgradeDatabaseTest, ReplacesTheDumpsOfAnEarlierRun) {
  tavo::testing::StartDatabase();
  // Stale dumps from an earlier run, with their directory already present.
  WriteFile("/volume1/@pgsql_upgrade/photo.sql", "-- stale\n");
  WriteFile("/volume1/@pgsql_upgrade/download.sql", "-- stale\n");
  Flags(0, 0, 1);
  EXPECT_EQ(UPDTUpgradeDatabase(), 0);
  for (const char *db : {"photo", "download"}) {
    const std::string dump = ReadFile(std::string("/volume1/@pgsql_upgrade/") + db + ".sql");
    // Neither dump keeps the old text.
    EXPECT_EQ(dump.find("stale"), std::string::npos) << db;
    EXPECT_NE(dump.find(std::string("CREATE DATABASE ") + db), std::string::npos) << db;
  }
}

struct HostileVolume {
  const char *name;
  const char *volume;
};

class UpgradeDatabaseVolumeTest : public UpgradeDatabaseTest,
                                  public ::testing::WithParamInterface<HostileVolume> {};

// The volume comes from the command line: whatever it holds, the dumps go
// below it and nothing else runs.
TEST_P(UpgradeDatabaseVolumeTest, IsOnlyEverAPath) {
  const HostileVolume &c = GetParam();
  // The volume is set and then created on disk. The working directory /volume1 is where a relative
  // pwned from the substitution case would land.
  SetVolume(c.volume);
  ASSERT_EQ(chdir("/volume1"), 0);
  fs::create_directories(c.volume);
  Flags(0, 0, 1);
  EXPECT_EQ(UPDTUpgradeDatabase(), 0);
  // The dumps are expected right below the literal volume; for -m0777, that means below /volume1.
  EXPECT_TRUE(FileExists(std::string(c.volume) + "/@pgsql_upgrade/photo.sql"));
  EXPECT_TRUE(FileExists(std::string(c.volume) + "/@pgsql_upgrade/download.sql"));
  // None of these may appear: the files touch would create, or a dump directory anywhere other
  // than below the volume.
  for (const char *planted : {"/pwned", "/volume1/pwned", "/volume1/@pgsql_upgrade", "/@pgsql_upgrade"})
    EXPECT_FALSE(FileExists(planted)) << planted;
}

// A single-quoted break-out, a blank with command substitution, and a volume that looks like an
// option.
INSTANTIATE_TEST_SUITE_P(Volumes, UpgradeDatabaseVolumeTest,
                         ::testing::Values(HostileVolume{"Quotes", "/volume1/v'; touch /pwned; '"},
                                           HostileVolume{"Substitution", "/volume1/a b$(touch pwned)"},
                                           HostileVolume{"Option", "-m0777"}),
                         CaseName<HostileVolume>);

}  // namespace
