// The disk-on-chip patch plan: the NOR plan's records, on a chip of fixed
// geometry whose partitions are paired with the layout by position.
#include <sys/stat.h>

#include <string>

#include "updater/engine.h"
#include "updater/fis.h"
#include "updater/layout.h"
#include "updater/log.h"
#include "updater/msys.h"
#include "updater/state.h"

namespace {

constexpr char kFn[] = "UPDTMSysInitPatchInfo";

// Fills record r from its partition entry e and the package: returns the
// units its data needs.
uint32_t PlanRecord(PATCH_INFO &r, const unsigned char *e) {
  r.start = UPDTFisWord(e, FIS_OFF_FLASH_BASE);
  r.size = UPDTFisWord(e, FIS_OFF_SIZE);
  const std::string path = std::string(gszUpdateDir) + "/" + (r.file ? r.file : "");
  struct stat st {};
  if (r.file != nullptr && stat(path.c_str(), &st) == 0) {
    r.datalen = static_cast<uint32_t>(st.st_size);
    r.fneedupdate = 1;
  } else {
    UPDT_LOG("%s(%d): file [%s] not included in the patch package ", kFn, __LINE__,
             r.file ? r.file : "(null)");
    r.datalen = UPDTFisWord(e, FIS_OFF_DATA_LENGTH);
    r.fneedupdate = 0;
  }
  const uint64_t bytes = r.fneedupdate ? static_cast<uint64_t>(st.st_size) : r.datalen;
  const uint32_t units = updt::MSysUnits(bytes);
  r.balance = static_cast<int>(static_cast<long long>(r.size / UPDT_MSYS_UNIT_BYTES) - units);
  r.ndelta = 0;
  UPDT_LOG(
      "PATCHINFO: partition[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%d] balance[%d] "
      "fneedupdate[%d]",
      r.part, r.file ? r.file : "(null)", r.start, static_cast<int>(r.size), r.datalen,
      static_cast<int>(units), r.balance, r.fneedupdate);
  return units;
}

}  // namespace

extern "C" int UPDTMSysInitPatchInfo(const unsigned char *table, int count) {
  if (table == nullptr || count <= 0) {
    UPDT_LOG("%s(%d): parameter error ", kFn, __LINE__);
    return -1;
  }
  if (count < gPartCount) {
    UPDT_LOG("%s(%d): %d partitions for a layout of %d", kFn, __LINE__, count, gPartCount);
    return -1;
  }
  gEraseBlockSize = UPDT_MSYS_UNIT_BYTES;
  UPDT_LOG("Available flash units = %d blocks, eraseblock = %d bytes", UPDT_MSYS_UNITS, UPDT_MSYS_UNIT_BYTES);
  // The rebalancing keeps every moved partition on the chip.
  updt::gFlashExtent = {0, static_cast<uint32_t>(UPDT_MSYS_UNITS) * UPDT_MSYS_UNIT_BYTES};
  long long total = 0;
  for (int k = 0; k < gPartCount; ++k)
    total += PlanRecord(gPatchInfo[k], updt::FisEntry(table, static_cast<size_t>(k)));
  if (total > UPDT_MSYS_UNITS) {
    UPDT_LOG("%s(%d): the binary size exceeds flash size limit(total = %d blocks)", kFn, __LINE__,
             static_cast<int>(total));
    return -1;
  }
  return 0;
}
