// The patch plan and its rebalancing: block arithmetic, the flash-size
// limit, donors and the moves of the partitions that follow a grown one.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "updater/engine.h"
#include "updater/layout.h"

namespace {

using engine_test::FisDirectory;
using engine_test::FisRow;
using engine_test::kBlock;
using engine_test::kJuniorRows;
using engine_test::kOrdinaryRows;
using tavo::testing::TempDir;
using tavo::testing::WriteFile;

// A plan of one layout over a directory, with package files of given sizes.
struct Planned {
  std::vector<PATCH_INFO> plan;
  int rc = 0;
};

Planned MakePlan(bool junior, const std::vector<FisRow> &rows, const std::map<std::string, size_t> &files) {
  TempDir package;
  for (const auto &[name, bytes] : files) WriteFile(package.Join(name), std::string(bytes, 'x'));
  const PATCH_INFO *layout = junior ? gUPDTLayoutJunior : gUPDTLayoutNormal;
  Planned p;
  p.plan.assign(layout, layout + UPDT_MAX_PARTS);
  const int count = junior ? 6 : 8;
  std::vector<unsigned char> fis = FisDirectory(rows);
  p.rc = updt::BuildPlan(fis.data(), static_cast<int>(rows.size()), kBlock, package.path().c_str(),
                         p.plan.data(), count);
  return p;
}

const PATCH_INFO &Rec(const Planned &p, const std::string &part) {
  for (const PATCH_INFO &r : p.plan)
    if (r.part != nullptr && part == r.part) return r;
  throw std::runtime_error("no record " + part);
}

std::vector<FisRow> Without(std::vector<FisRow> rows, const std::string &name) {
  std::erase_if(rows, [&](const FisRow &r) { return r.name == name; });
  return rows;
}

struct RecordWant {
  const char *part;
  uint32_t start, size, datalen;
  int balance, fneedupdate;
};

TEST(PatchPlan, OnlyThePackagesImagesAreMarked) {
  Planned p = MakePlan(true, kJuniorRows, {{"zImage", 100000}, {"rd.bin", 200000}});
  ASSERT_EQ(p.rc, 0);
  const RecordWant want[] = {
      {"RedBoot", 0xFFF00000, 0x40000, 0x3A448, 0, 0},  // 4 blocks of data in 4
      {"zImage", 0xFFE00000, 0xD0000, 100000, 13 - 2, 1},
      {"rd.gz", 0xFFF40000, 0xB0000, 200000, 11 - 4, 1},
      {"vendor", 0xFFED0000, 0x10000, 0x10000, 0, 0},
      {"RedBoot Config", 0xFFEE0000, 0x10000, 0x10000, 0, 0},
      {"FIS Directory", 0xFFFF0000, 0x10000, 0x600, 0, 0},
  };
  for (const RecordWant &w : want) {
    SCOPED_TRACE(w.part);
    const PATCH_INFO &r = Rec(p, w.part);
    EXPECT_EQ(r.start, w.start);
    EXPECT_EQ(r.size, w.size);
    EXPECT_EQ(r.datalen, w.datalen);
    EXPECT_EQ(r.balance, w.balance);
    EXPECT_EQ(r.ndelta, 0);
    EXPECT_EQ(r.fneedupdate, w.fneedupdate);
  }
  EXPECT_EQ(UPDTNeedResize(p.plan.data(), 6), 0);
}

TEST(PatchPlan, BalanceCountsWholeBlocksAgainstThePartition) {
  struct Case {
    size_t zimage;
    int balance;
  } cases[] = {
      {0xC0000, 1}, {0xC0001, 0}, {0xD0000, 0}, {0xD0001, -1}, {1, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zimage);
    Planned p = MakePlan(true, kJuniorRows, {{"zImage", c.zimage}});
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(Rec(p, "zImage").balance, c.balance);
    EXPECT_EQ(UPDTNeedResize(p.plan.data(), 6), c.balance < 0 ? 1 : 0);
  }
}

// The junior flash holds 32 blocks; the directory's own images take 31 of
// them, so zImage may take 14 (one more than its partition) but not 15.
TEST(PatchPlan, EveryPartitionCountsTowardsTheFlashSize) {
  struct Case {
    size_t zimage;
    int rc;
  } cases[] = {{14 * kBlock, 0}, {14 * kBlock + 1, -1}, {0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zimage);
    std::map<std::string, size_t> files;
    if (c.zimage) files["zImage"] = c.zimage;
    EXPECT_EQ(MakePlan(true, kJuniorRows, files).rc, c.rc);
  }
}

TEST(PatchPlan, FlashSizeFromTheDirectoryAndTheLowestImage) {
  std::vector<FisRow> top_only = {{"FIS Directory", 0xFFFF0000, 0x10000, 0x600}};
  std::vector<FisRow> low_dir = {{"FIS Directory", 0x00F00000, 0x10000, 0x600}};
  std::vector<FisRow> above = {{"zImage", 0xFFFF8000, 0x8000, 0}, {"FIS Directory", 0xFFFF0000, 0x8000, 0}};
  std::vector<FisRow> no_size = {{"zImage", 0xFFE00000, 0x10000, 0}, {"FIS Directory", 0xFFFF0000, 0, 0}};
  struct Case {
    const char *what;
    std::vector<FisRow> rows;
    uint32_t size, base;
  } cases[] = {
      {"junior", kJuniorRows, 0x200000, 0xFFE00000},
      {"ordinary", kOrdinaryRows, 0x800000, 0xFF800000},
      {"no zImage, directory at the top: the 32-bit sum wraps to 0", top_only, 0, 0},
      {"no zImage: from address 0", low_dir, 0x00F10000, 0},
      {"zImage above the directory", above, 0, 0xFFFF8000},
      {"directory of size 0", no_size, 0, 0xFFE00000},
      {"no directory", Without(kJuniorRows, "FIS Directory"), 0, 0xFFE00000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> fis = FisDirectory(c.rows);
    uint32_t base = 1;
    EXPECT_EQ(updt::FlashSize(fis.data(), static_cast<int>(c.rows.size()), &base), c.size);
    EXPECT_EQ(base, c.base);
  }
  // A plan needs a flash size.
  EXPECT_EQ(MakePlan(true, Without(kJuniorRows, "zImage"), {}).rc, -1);
}

TEST(PatchPlan, RefusesALayoutPartitionMissingFromTheDirectory) {
  EXPECT_EQ(MakePlan(true, Without(kJuniorRows, "vendor"), {}).rc, -1);
  EXPECT_EQ(MakePlan(false, Without(kOrdinaryRows, "tavocfg"), {}).rc, -1);
  EXPECT_EQ(MakePlan(false, kJuniorRows, {}).rc, -1);  // no AllLib.tgz, no tavocfg
}

// A directory left half-updated by a power cut: zImage's entry already
// grown over rd.gz, which has not moved yet; or an entry beyond the flash.
// Writing by such a plan would put one image over another, so no plan is
// made, whether or not the package would rebalance it.
TEST(PatchPlan, RefusesWindowsThatOverlapOrLeaveTheFlash) {
  struct Case {
    const char *name;
    const char *part;
    uint32_t base, size;
    std::map<std::string, size_t> files;
  } cases[] = {
      {"zImage grown over rd.gz", "zImage", 0xFF800000, 0x00190000, {{"rd.bin", 0x1000}}},
      {"zImage grown, nothing packaged", "zImage", 0xFF800000, 0x00190000, {}},
      {"rd.gz moved onto AllLib.tgz", "rd.gz", 0xFF990000, 0x00300000, {{"zImage", 0x1000}}},
      {"AllLib.tgz below the flash", "AllLib.tgz", 0xFF700000, 0x00010000, {}},
  };
  EXPECT_EQ(MakePlan(false, kOrdinaryRows, {{"rd.bin", 0x1000}}).rc, 0) << "the layout itself is sound";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FisRow> rows = kOrdinaryRows;
    for (FisRow &r : rows)
      if (r.name == c.part) r.base = c.base, r.size = c.size;
    EXPECT_EQ(MakePlan(false, rows, c.files).rc, -1);
  }
}

TEST(PatchPlan, NamesMatchWithoutLetterCase) {
  std::vector<FisRow> rows = kJuniorRows;
  rows[1].name = "ZIMAGE";
  rows[5].name = "fis directory";
  Planned p = MakePlan(true, rows, {{"zImage", 10}});
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(Rec(p, "zImage").start, 0xFFE00000u);
  EXPECT_EQ(Rec(p, "zImage").fneedupdate, 1);

  std::vector<unsigned char> fis = FisDirectory(rows);
  EXPECT_EQ(GetIdxByName("zimage", fis.data(), 6), 1);
  EXPECT_EQ(GetIdxByName("FIS DIRECTORY", fis.data(), 6), 5);
  EXPECT_EQ(GetIdxByName("FIS DIRECTORY", fis.data(), 5), -1);  // only the first count entries
  EXPECT_EQ(GetIdxByName("AllLib.tgz", fis.data(), 6), -1);
  EXPECT_EQ(GetIdxByName(nullptr, fis.data(), 6), -1);
  EXPECT_EQ(GetIdxByName("zImage", nullptr, 6), -1);

  UPDTLoadLayout(1);
  EXPECT_STREQ(SzUPDTGetDeviceByName("REDBOOT CONFIG"), "/dev/mtd4");
  EXPECT_EQ(SzUPDTGetDeviceByName("tavocfg"), nullptr);
  EXPECT_EQ(SzUPDTGetDeviceByName(nullptr), nullptr);
  UPDTLoadLayout(0);
  EXPECT_STREQ(SzUPDTGetDeviceByName("tavocfg"), "/dev/mtd5");
}

// --- rebalancing -------------------------------------------------------------

// A record of a hand-made plan, sizes in blocks from a base address.
struct Part {
  const char *name;
  uint32_t start_block, blocks;
  int balance;
};

std::vector<PATCH_INFO> HandPlan(const std::vector<Part> &parts) {
  std::vector<PATCH_INFO> plan;
  for (const Part &p : parts) {
    PATCH_INFO r{};
    r.part = p.name;
    r.file = p.name;
    r.start = 0x01000000 + p.start_block * kBlock;
    r.size = p.blocks * kBlock;
    r.balance = p.balance;
    plan.push_back(r);
  }
  plan.push_back(PATCH_INFO{});
  return plan;
}

class Rebalance : public ::testing::Test {
 protected:
  void SetUp() override {
    gEraseBlockSize = kBlock;
    updt::gFlashExtent = {};
  }
};

TEST_F(Rebalance, EachMissingBlockComesFromTheLargestBalanceAtThatStep) {
  // a and b are short; c and d have two spare blocks each.
  std::vector<PATCH_INFO> plan =
      HandPlan({{"a", 0, 4, -1}, {"b", 4, 4, -2}, {"c", 8, 4, 2}, {"d", 12, 4, 2}});
  ASSERT_EQ(UPDTNeedResize(plan.data(), 4), 1);
  ASSERT_EQ(ErrUPDTAdjustPartitionSize(plan.data(), 4), 0);
  // a takes from c (the earlier of two equal donors); b then takes from d
  // (2 > 1), then from c (1 = 1, the earlier).
  struct Want {
    int ndelta, balance;
    uint32_t start_block, blocks;
  } want[] = {{1, 0, 0, 5}, {2, 0, 5, 6}, {-2, 0, 11, 2}, {-1, 1, 13, 3}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(plan[i].part);
    EXPECT_EQ(plan[i].ndelta, want[i].ndelta);
    EXPECT_EQ(plan[i].balance, want[i].balance);
    EXPECT_EQ(plan[i].start, 0x01000000 + want[i].start_block * kBlock);
    EXPECT_EQ(plan[i].size, want[i].blocks * kBlock);
    EXPECT_EQ(plan[i].fneedupdate, 1);
  }
  EXPECT_EQ(UPDTNeedResize(plan.data(), 4), 0);
}

TEST_F(Rebalance, FixedPartitionsAreNeverDonors) {
  // Only the fixed partitions have spare blocks.
  std::vector<PATCH_INFO> plan =
      HandPlan({{"zImage", 0, 4, -1}, {"rd.gz", 4, 4, 0}, {"vendor", 8, 9, 8}, {"tavocfg", 17, 9, 8}});
  EXPECT_EQ(ErrUPDTAdjustPartitionSize(plan.data(), 4), -1);
  EXPECT_EQ(plan[2].balance, 8);
  EXPECT_EQ(plan[2].ndelta, 0);
  EXPECT_EQ(plan[2].size, 9 * kBlock);
}

TEST_F(Rebalance, NoSpareBlockLeftFails) {
  // rd.gz gives its one spare block, then there is none for the second.
  std::vector<PATCH_INFO> plan =
      HandPlan({{"zImage", 0, 4, -2}, {"rd.gz", 4, 4, 1}, {"AllLib.tgz", 8, 4, 0}});
  EXPECT_EQ(ErrUPDTAdjustPartitionSize(plan.data(), 3), -1);
  EXPECT_EQ(ErrUPDTAdjustPartitionSize(nullptr, 3), -1);
}

TEST_F(Rebalance, FixedPartitionsStayWhileLaterOnesMove) {
  // zImage grows by 2; the fixed partition between the others keeps its
  // place; the partitions after zImage move and the donor shrinks.
  std::vector<PATCH_INFO> plan = HandPlan({{"zImage", 0, 4, -2},
                                           {"vendor", 30, 1, 0},
                                           {"rd.gz", 4, 4, 0},
                                           {"AllLib.tgz", 8, 8, 3},
                                           {"x", 16, 2, 0}});
  ASSERT_EQ(ErrUPDTAdjustPartitionSize(plan.data(), 5), 0);
  struct Want {
    uint32_t start_block, blocks;
    int fneedupdate;
  } want[] = {{0, 6, 1}, {30, 1, 0}, {6, 4, 1}, {10, 6, 1}, {16, 2, 0}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(plan[i].part);
    EXPECT_EQ(plan[i].start, 0x01000000 + want[i].start_block * kBlock);
    EXPECT_EQ(plan[i].size, want[i].blocks * kBlock);
    EXPECT_EQ(plan[i].fneedupdate, want[i].fneedupdate);
  }
}

TEST_F(Rebalance, GrownImageOnTheOrdinaryLayout) {
  // zImage needs two more blocks; AllLib.tgz has the most spare (8).
  Planned p = MakePlan(false, kOrdinaryRows, {{"zImage", 0x180000 + 2 * kBlock}});
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(UPDTNeedResize(p.plan.data(), 8), 1);
  ASSERT_EQ(ErrUPDTAdjustPartitionSize(p.plan.data(), 8), 0);
  const RecordWant want[] = {
      {"RedBoot", 0xFFFB0000, 0x40000, 0x3A448, 0, 0},      {"zImage", 0xFF800000, 0x1A0000, 0x1A0000, 0, 1},
      {"rd.gz", 0xFF9A0000, 0x300000, 0x2B1E70, 4, 1},  // moved, not in the package
      {"AllLib.tgz", 0xFFCA0000, 0x2D0000, 0x26A010, 6, 1}, {"vendor", 0xFFF70000, 0x10000, 0x10000, 0, 0},
      {"tavocfg", 0xFFF80000, 0x20000, 0x20000, 0, 0},
  };
  for (const RecordWant &w : want) {
    SCOPED_TRACE(w.part);
    const PATCH_INFO &r = Rec(p, w.part);
    EXPECT_EQ(r.start, w.start);
    EXPECT_EQ(r.size, w.size);
    EXPECT_EQ(r.datalen, w.datalen);
    EXPECT_EQ(r.balance, w.balance);
    EXPECT_EQ(r.fneedupdate, w.fneedupdate);
  }
}

// Partitions that do not lie back to back in table order cannot be moved
// that way: the move would write one image over another partition.
TEST_F(Rebalance, RefusesAMoveOntoAnotherPartition) {
  struct Case {
    const char *what;
    bool junior;
    std::map<std::string, size_t> files;
  } cases[] = {
      {"RedBoot grows over the FIS directory", false, {{"RedBoot.msys", 5 * kBlock}}},
      {"junior zImage grows over vendor", true, {{"zImage", 14 * kBlock}, {"rd.bin", 5 * kBlock}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Planned p = MakePlan(c.junior, c.junior ? kJuniorRows : kOrdinaryRows, c.files);
    ASSERT_EQ(p.rc, 0);
    const int count = c.junior ? 6 : 8;
    ASSERT_EQ(UPDTNeedResize(p.plan.data(), count), 1);
    std::vector<PATCH_INFO> before = p.plan;
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(p.plan.data(), count), -1);
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(before[i].part);
      EXPECT_EQ(p.plan[i].start, before[i].start);
      EXPECT_EQ(p.plan[i].size, before[i].size);
      EXPECT_EQ(p.plan[i].fneedupdate, before[i].fneedupdate);
    }
  }
}

}  // namespace
