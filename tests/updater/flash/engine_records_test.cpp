// What the flash engine hands to others: the FIS entry request's bytes, the
// default FIS directory, and the shell command lines of backup and restore.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"
#include "updater/engine.h"
#include "updater/execute.h"
#include "updater/fis.h"
#include "updater/fis_default.h"
#include "updater/mtd.h"

namespace {

using tavo::testing::FileExists;
using tavo::testing::ReadFile;
using tavo::testing::TempDir;
using tavo::testing::WorkingDirectory;
using tavo::testing::WriteFile;

// Each int is narrowed to unsigned char, so expected bytes can be written as a mix of character
// literals and hex values.
std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
  std::vector<unsigned char> out;
  for (int v : values) out.push_back(static_cast<unsigned char>(v));
  return out;
}

// The buffer is exactly updt::kFisModifySize bytes and EncodeFisModify fills it in the given byte
// order, so tests compare the full request byte for byte.
std::vector<unsigned char> Encode(const FIS_MODIFY &rec, std::endian order) {
  std::vector<unsigned char> out(updt::kFisModifySize);
  updt::EncodeFisModify(rec, order, out.data());
  return out;
}

// Sixteen name bytes come first, then three 32-bit words: flash base, size and data length. In big
// order 0xFFFF0000 is FF FF 00 00; in little order each word is reversed to 00 00 FF FF, while the
// name bytes stay the same.
TEST(FisModify, BigEndianBytesAsTheAppliancesDriverTakesThem) {
  FIS_MODIFY rec = updt::MakeFisModify("FIS Directory", 0xFFFF0000, 0x00010000, 0x00000600);
  EXPECT_EQ(Encode(rec, std::endian::big),
            Bytes({'F',  'I',  'S',  ' ',  'D',  'i',  'r',  'e',  'c',  't',  'o',  'r', 'y', 0, 0, 0,  //
                   0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00}));
  EXPECT_EQ(Encode(rec, std::endian::little),
            Bytes({'F',  'I',  'S',  ' ',  'D',  'i',  'r',  'e',  'c',  't',  'o',  'r', 'y', 0, 0, 0,  //
                   0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x06, 0x00, 0x00}));
}

// In the processor's order the bytes are the driver's struct itself, which
// is what the appliance's (and the simulated) driver reads.
TEST(FisModify, NativeOrderIsTheDriversStruct) {
  // The native-order bytes are copied straight into a FIS_MODIFY and read back field by field.
  // This only passes if the encoded bytes match the struct's own layout.
  FIS_MODIFY rec = updt::MakeFisModify("zImage", 0xFF800000, 0x001A0000, 0x0012C3E4);
  std::vector<unsigned char> bytes = Encode(rec, std::endian::native);
  FIS_MODIFY seen;
  std::memcpy(&seen, bytes.data(), sizeof seen);
  EXPECT_STREQ(seen.name, "zImage");
  EXPECT_EQ(seen.flash_base, 0xFF800000u);
  EXPECT_EQ(seen.size, 0x001A0000u);
  EXPECT_EQ(seen.data_length, 0x0012C3E4u);
}

// A 20-character name keeps its first 15 characters plus one terminator. An empty name and a null
// name both send sixteen zero bytes.
TEST(FisModify, NameIsCutToFifteenCharactersAndPadded) {
  struct Case {
    const char *name;
    std::string sent;  // the 16 name bytes
  } cases[] = {
      {"zImage", std::string("zImage") + std::string(10, '\0')},
      {"ABCDEFGHIJKLMNOPQRST", std::string("ABCDEFGHIJKLMNO") + '\0'},
      {"", std::string(16, '\0')},
      {nullptr, std::string(16, '\0')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    std::vector<unsigned char> bytes = Encode(updt::MakeFisModify(c.name, 1, 2, 3), std::endian::big);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), c.sent);
  }
  // Garbage after the terminator of a hand-filled record is not sent.
  FIS_MODIFY rec;
  // Filling the whole record with 'X' makes any byte copied past the terminator show up in the
  // result. The memcpy copies six bytes, which includes the terminator of "rd.gz".
  std::memset(&rec, 'X', sizeof rec);
  std::memcpy(rec.name, "rd.gz", 6);
  std::vector<unsigned char> bytes = Encode(rec, std::endian::big);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), std::string("rd.gz") + std::string(11, '\0'));
}

TEST(DefaultFisDirectory, SixBigEndianEntriesOfTheJuniorLayout) {
  const auto dir = updt::DefaultFisDirectory();
  // 1536 is 0x600, the same data length that the directory records for its own "FIS Directory"
  // entry.
  ASSERT_EQ(dir.size(), 1536u);
  struct Want {
    const char *name;
    uint32_t base, size, length;
  } want[] = {
      {"RedBoot", 0xFFF00000, 0x00040000, 0x0003A448},
      {"zImage", 0xFFE00000, 0x000D0000, 0x000C5EDA},
      {"rd.gz", 0xFFF40000, 0x000B0000, 0x000AEE2C},
      {"vendor", 0xFFED0000, 0x00010000, 0x00010000},
      {"RedBoot Config", 0xFFEE0000, 0x00010000, 0x00010000},
      {"FIS Directory", 0xFFFF0000, 0x00010000, 0x00000600},
  };
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(want[i].name);
    const unsigned char *e = updt::FisEntry(dir.data(), i);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e), 16),
              std::string(want[i].name) + std::string(16 - std::strlen(want[i].name), '\0'));
    // In each entry the memory base repeats the flash base and the entry point is 0. Every byte
    // after the data-length word, up to FIS_ENTRY_SIZE, must be zero.
    EXPECT_EQ(UPDTFisWord(e, FIS_OFF_FLASH_BASE), want[i].base);
    EXPECT_EQ(UPDTFisWord(e, FIS_OFF_MEM_BASE), want[i].base);
    EXPECT_EQ(UPDTFisWord(e, FIS_OFF_SIZE), want[i].size);
    EXPECT_EQ(UPDTFisWord(e, FIS_OFF_ENTRY_POINT), 0u);
    EXPECT_EQ(UPDTFisWord(e, FIS_OFF_DATA_LENGTH), want[i].length);
    for (int off = FIS_OFF_DATA_LENGTH + 4; off < FIS_ENTRY_SIZE; ++off) EXPECT_EQ(e[off], 0) << off;
  }
  // The words lie most significant byte first.
  const unsigned char *fis_dir = updt::FisEntry(dir.data(), 5);
  // Bytes 16 to 35 of the last entry hold five words, each most significant byte first: flash
  // base, memory base, size 0x10000, entry point 0 and data length 0x600.
  EXPECT_EQ(std::vector<unsigned char>(fis_dir + 16, fis_dir + 36),
            Bytes({0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0}));
}

// Each value sits in single quotes. An embedded quote becomes '\'' (close the quote, add an
// escaped quote, reopen), so "it's; x" stays one word and its ';' never ends the command. Backup
// reads in 16384-byte blocks and restore writes in 131072-byte blocks.
TEST(FlashCommands, EveryValueIsQuotedAsOneWord) {
  EXPECT_EQ(updt::BackupPrepareCommand("/volume1/upd@te"),
            "/bin/rm -rf -- '/volume1/upd@te/b@ckup'; /bin/mkdir -m 0700 -- '/volume1/upd@te/b@ckup'");
  EXPECT_EQ(updt::BackupCommand("/dev/mtd7", "/volume1/upd@te", "FIS Directory"),
            "/bin/dd if='/dev/mtd7' of='/volume1/upd@te/b@ckup/mtd_FIS Directory' bs=16384");
  EXPECT_EQ(updt::RestoreCommand("/volume1/upd@te", "RedBoot Config", "/dev/mtd6"),
            "/bin/dd if='/volume1/upd@te/b@ckup/mtd_RedBoot Config' of='/dev/mtd6' bs=131072");
  EXPECT_EQ(updt::BackupCommand("/dev/mtd1", "/v/it's; x", "zImage"),
            "/bin/dd if='/dev/mtd1' of='/v/it'\\''s; x/b@ckup/mtd_zImage' bs=16384");
}

// The lines do what they say when run, whatever the package directory's
// name holds, and a line too long for the buffer is not run at all. The
// test runs in its temporary directory with relative names, so the depth of
// the build tree does not push the lines past the command buffer.
TEST(FlashCommands, BackupAndRestoreRoundTripThroughTheShell) {
  TempDir root;
  WorkingDirectory in_root(root.path());
  // Unquoted, the ';' or the $(...) in this name would run touch and create "pwned".
  const std::string package = "pkg dir; touch pwned 'x' $(touch pwned)";
  const std::string device = "mtd7";
  const std::string restored = "mtd7.new";
  std::string image;
  // The value i*7 wraps modulo 256. The 40000 bytes are two full 16384-byte blocks plus 7232, so
  // dd's last, partial block is checked too.
  for (int i = 0; i < 40000; ++i) image += static_cast<char>(i * 7);
  WriteFile(root.Join(device), image);
  WriteFile(root.Join(restored), "");
  // A leftover file in b@ckup shows that the prepare line removes an earlier backup before making
  // the directory again.
  WriteFile(root.Join(package + "/b@ckup/stale"), "old");

  const std::string prepare = updt::BackupPrepareCommand(package);
  const std::string backup = updt::BackupCommand(device, package, "FIS Directory");
  const std::string restore = updt::RestoreCommand(package, "FIS Directory", restored);
  // Each line must stay under 256 characters, or RunCommand refuses it, as the next test shows.
  for (const std::string *line : {&prepare, &backup, &restore}) ASSERT_LT(line->size(), 256u) << *line;
  ASSERT_EQ(updt::RunCommand(prepare), 0);
  EXPECT_FALSE(FileExists(root.Join(package + "/b@ckup/stale")));
  ASSERT_EQ(updt::RunCommand(backup), 0);
  EXPECT_EQ(ReadFile(root.Join(package + "/b@ckup/mtd_FIS Directory")), image);
  ASSERT_EQ(updt::RunCommand(restore), 0);
  EXPECT_EQ(ReadFile(root.Join(restored)), image);
  EXPECT_FALSE(FileExists(root.Join("pwned")));
  // A directory named "pkg dir" would exist only if the name had been cut at its ';'.
  EXPECT_FALSE(FileExists(root.Join("pkg dir")));
}

TEST(FlashCommands, ALineLongerThanTheBufferIsRefusedNotCut) {
  TempDir root;
  WorkingDirectory in_root(root.path());
  const std::string marker = "ran";
  // The '#' turns the padding into a shell comment, so only the touch runs.
  std::string line = "touch '" + marker + "' #";
  // This line is exactly 255 characters long and runs; one more character gives 256, which
  // RunCommand refuses with -1 without running anything, so the marker file is never made.
  std::string fits = line + std::string(255 - line.size(), 'x');
  std::string too_long = fits + "x";
  EXPECT_EQ(updt::RunCommand(too_long), -1);
  EXPECT_FALSE(FileExists(marker));
  EXPECT_EQ(updt::RunCommand(fits), 0);
  EXPECT_TRUE(FileExists(marker));
}

}  // namespace
