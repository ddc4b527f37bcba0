// The flash's partition directory as the updater reads it: the FIS
// directory read from its device (256-byte entries up to the first whose
// name starts with 0xFF), the entries' names and words, the NOR patch plan
// and its rebalancing built from them, and the disk-on-chip plan from its
// partition table. Invariants: the read never stores past the buffer it is
// given and counts exactly the entries it stored; a name is NUL-terminated
// within its 16 bytes; a plan that is accepted (built or rebalanced) has
// partition windows that lie on the flash and off one another.
#include <string>

#include "fuzz_support.h"
#include "updater/engine.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/msys.h"
#include "updater/mtd.h"
#include "updater/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const uint8_t room = data[1];
  const std::string device = fuzz::Path("mtd");
  fuzz::WriteFile(device, std::string_view(reinterpret_cast<const char *>(data) + 2, size - 2));

  // Counting only, then into a buffer of exactly the size counted.
  int bytes = -1;
  const int count = TAVOMTDGetPartitionInfo(device.c_str(), nullptr, 0, &bytes);
  if (count < 0) return 0;
  FUZZ_CHECK(bytes == count * FIS_ENTRY_SIZE && static_cast<size_t>(bytes) < size);
  {
    // A buffer declared smaller than the directory (with canaries after it).
    const size_t declared = static_cast<size_t>(room) * 16;
    fuzz::Canary small(declared);
    int got_bytes = -1;
    const int n = TAVOMTDGetPartitionInfo(device.c_str(), reinterpret_cast<unsigned char *>(small.data()),
                                          declared == 0 ? 1 : static_cast<int>(declared), &got_bytes);
    FUZZ_CHECK(small.Intact());
    FUZZ_CHECK(n == -1 ? static_cast<size_t>(bytes) > std::max<size_t>(declared, 1) : n == count);
  }
  if (count == 0) return 0;
  fuzz::Exact dir(static_cast<size_t>(bytes));
  auto *fis = reinterpret_cast<unsigned char *>(dir.data());
  int got = -1;
  FUZZ_CHECK(TAVOMTDGetPartitionInfo(device.c_str(), fis, bytes, &got) == count && got == bytes);
  FUZZ_CHECK(std::memcmp(fis, data + 2, static_cast<size_t>(bytes)) == 0);

  for (int i = 0; i < count; ++i) {
    fuzz::Canary name(FIS_NAME_SIZE);
    UPDTFisName(updt::FisEntry(fis, static_cast<size_t>(i)), name.data());
    FUZZ_CHECK(name.Terminated() && name.Intact());
    FUZZ_CHECK(updt::FindFisEntry(fis, count, name.data()) >= 0 || name.data()[0] == '\0');
  }
  updt::LogFisEntries(fis, count);

  // The NOR plan of the unit's layout, from an empty package (each
  // partition keeps its data length), then rebalanced when an image does
  // not fit.
  UPDTLoadLayout(flags & 1);
  static const uint32_t kEraseBlocks[] = {0x10000, 0x20000, 0x4000, 0x1000};
  const uint32_t erase_block = kEraseBlocks[(flags >> 1) & 3];
  const std::string package = fuzz::WorkDir() + "/package";
  if (updt::BuildPlan(fis, count, erase_block, package.c_str(), gPatchInfo, gPartCount) == 0) {
    FUZZ_CHECK(updt::PlanWindowsSound(gPatchInfo, gPartCount, updt::gFlashExtent, "fuzz"));
    if (UPDTNeedResize(gPatchInfo, gPartCount) && ErrUPDTAdjustPartitionSize(gPatchInfo, gPartCount) == 0)
      FUZZ_CHECK(updt::PlanWindowsSound(gPatchInfo, gPartCount, updt::gFlashExtent, "fuzz"));
  }

  // The disk-on-chip plan from the same entries as its partition table.
  UPDTLoadLayout(0);
  std::snprintf(gszUpdateDir, sizeof gszUpdateDir, "%s", package.c_str());
  (void)UPDTMSysInitPatchInfo(fis, count);
  return 0;
}
