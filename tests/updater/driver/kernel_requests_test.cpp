// The flash driver request codes are formed with the kernel's macros; on the
// appliance's PowerPC processor they must come out as its documented codes.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/kernel_services.h"

namespace {

// PowerPC's ioctl number layout: 13 size bits and 3 direction bits, with
// write = 4 and read = 2.
uint32_t EncodeForPowerPc(unsigned long host_code) {
  uint32_t dir = 0;
  if (_IOC_DIR(host_code) & _IOC_WRITE) dir |= 4;
  if (_IOC_DIR(host_code) & _IOC_READ) dir |= 2;
  return (dir << 29) | (static_cast<uint32_t>(_IOC_SIZE(host_code)) << 16) |
         (static_cast<uint32_t>(_IOC_TYPE(host_code)) << 8) | static_cast<uint32_t>(_IOC_NR(host_code));
}

struct Code {
  const char *name;
  unsigned long code;
  uint32_t powerpc;
  unsigned nr;
  unsigned size;
};

TEST(KernelRequests, EncodeToTheAppliancesCodes) {
  const Code codes[] = {
      {"partition placement", TAVO_APPLIANCE_MTD_SET_PART_PLACE, 0x80084D16u, 22, 8},
      {"FIS entry", TAVO_APPLIANCE_MTD_MODIFY_FIS_ENTRY, 0x801C4D17u, 23, 28},
      {"format", TAVO_APPLIANCE_DOC_FORMAT, 0x80044D18u, 24, 4},
      {"partition", TAVO_APPLIANCE_DOC_PARTITION, 0x80044D19u, 25, 4},
      {"read sizes", TAVO_APPLIANCE_DOC_READ_SIZES, 0x40044D1Au, 26, 4},
  };
  for (const Code &c : codes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_IOC_TYPE(c.code), 'M');
    EXPECT_EQ(_IOC_NR(c.code), c.nr);
    EXPECT_EQ(_IOC_SIZE(c.code), c.size);
    EXPECT_EQ(EncodeForPowerPc(c.code), c.powerpc);
#if defined(__powerpc__)
    EXPECT_EQ(static_cast<uint32_t>(c.code), c.powerpc);
#endif
  }
}

TEST(KernelRequests, RecordsHaveTheDriversLayout) {
  EXPECT_EQ(sizeof(TAVO_PART_PLACE), 8u);
  EXPECT_EQ(sizeof(FIS_MODIFY), 28u);
  EXPECT_EQ(offsetof(FIS_MODIFY, flash_base), 16u);
  EXPECT_EQ(offsetof(FIS_MODIFY, data_length), 24u);
}

// The host's disk-on-chip codes keep type and number; only the data they
// carry differs, so that the simulator receives whole tables.
TEST(KernelRequests, HostCodesKeepTypeAndNumber) {
  EXPECT_EQ(TAVO_MTD_SET_PART_PLACE, TAVO_APPLIANCE_MTD_SET_PART_PLACE);
  EXPECT_EQ(TAVO_MTD_MODIFY_FIS_ENTRY, TAVO_APPLIANCE_MTD_MODIFY_FIS_ENTRY);
#ifndef TAVO_APPLIANCE
  EXPECT_EQ(_IOC_NR(TAVO_DOC_FORMAT), 24u);
  EXPECT_EQ(_IOC_DIR(TAVO_DOC_FORMAT), static_cast<unsigned>(_IOC_NONE));
  EXPECT_EQ(_IOC_NR(TAVO_DOC_PARTITION), 25u);
  EXPECT_EQ(_IOC_SIZE(TAVO_DOC_PARTITION), 32u);
  EXPECT_EQ(_IOC_NR(TAVO_DOC_READ_SIZES), 26u);
  EXPECT_EQ(_IOC_SIZE(TAVO_DOC_READ_SIZES), 64u);
#endif
}

}  // namespace
