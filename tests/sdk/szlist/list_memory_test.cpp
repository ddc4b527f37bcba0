// Buffer growing, and what lists and hashes do when memory runs out.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/memory_limit.h"
#include "tavosdk/base.h"
#include "tavosdk/szlist.h"

namespace {

TEST(CheckAndRealloc, RefusesBadArguments) {
  void *buf = std::malloc(8);
  ASSERT_NE(buf, nullptr);
  void *none = nullptr;
  int alloc8 = 8;
  int alloc0 = 0;
  struct Case {
    const char *what;
    void **pdata;
    int *palloc;
    int need;
  } cases[] = {
      {"null buffer reference", nullptr, &alloc8, 8},
      {"null size reference", &none, nullptr, 8},
      {"need 0", &none, &alloc8, 0},
      {"negative need", &none, &alloc8, -4},
      {"buffer with size 0", &buf, &alloc0, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOCheckAndRealloc(c.pdata, c.palloc, c.need), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(alloc8, 8);
  EXPECT_EQ(alloc0, 0);
  std::free(buf);
}

TEST(CheckAndRealloc, LargeEnoughBufferIsLeftAlone) {
  void *buf = std::malloc(100);
  ASSERT_NE(buf, nullptr);
  void *before = buf;
  int alloc = 100;
  EXPECT_EQ(TAVOCheckAndRealloc(&buf, &alloc, 50), 0);
  EXPECT_EQ(buf, before);
  EXPECT_EQ(alloc, 100);
  std::free(buf);
}

TEST(CheckAndRealloc, AllocatesZeroFilledThenGrowsKeepingTheBytes) {
  void *buf = nullptr;
  int alloc = 0;
  ASSERT_EQ(TAVOCheckAndRealloc(&buf, &alloc, 64), 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(alloc, 64);
  const auto *bytes = static_cast<const unsigned char *>(buf);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], 0) << i;

  std::memcpy(buf, "keep me", 8);
  ASSERT_EQ(TAVOCheckAndRealloc(&buf, &alloc, 4096), 0);
  EXPECT_EQ(alloc, 4096);
  EXPECT_STREQ(static_cast<const char *>(buf), "keep me");
  static_cast<char *>(buf)[4095] = 'x';  // all of it is usable
  std::free(buf);
}

TEST(Reallocf, AllocatesResizesAndReleases) {
  EXPECT_EQ(TLIBReallocf(nullptr, 0), nullptr);
  void *block = TLIBReallocf(nullptr, 16);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789abcde", 16);
  block = TLIBReallocf(block, 1 << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(static_cast<const char *>(block), "0123456789abcde");
  // Size 0 releases the block (the leak checker of the sanitizer build
  // would report it otherwise).
  EXPECT_EQ(TLIBReallocf(block, 0), nullptr);
}

// ---- Running out of memory -----------------------------------------------
//
// Each case runs in a forked child whose address space is capped a few
// megabytes above what it uses, so that large allocations fail for real.
// Under the sanitizer a failed allocation must return null as it does
// without it, instead of ending the program.

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#endif

constexpr size_t kMiB = 1 << 20;

// Caps the address space at what is mapped now plus extra bytes.
void CapAddressSpace(size_t extra) {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  ASSERT_GT(pages, 0u);
  rlimit cap{};
  cap.rlim_cur = cap.rlim_max = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + extra;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
}

template <typename F>
void InCappedChild(F body) {
  if (!tavo::testing::AddressLimitBinds()) GTEST_SKIP() << tavo::testing::kNoLimitUnderEmulator;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Large blocks are mapped on their own and unmapped when released, so
    // the cap counts exactly the blocks alive at a time.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    TLIBErrSetCode(0);  // loads what the stack snapshot needs before the cap
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(OutOfMemory, FailedFirstExpansionLeavesTheListAsItWas) {
  InCappedChild([] {
    TLIBSZLIST *list = PtlTLIBSzListAlloc(16 * kMiB);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(TLIBSzListPush(&list, "keep"), 0);
    TLIBSZLIST *before = list;
    uint32_t free_before = list->free;
    CapAddressSpace(20 * kMiB);  // no room for a 32 MiB block
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBSzListInsert(&list, static_cast<int>(5 * kMiB), "x"), -1);  // needs 20 MiB free
    EXPECT_EQ(TLIBErrGet(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(list, before);
    EXPECT_EQ(list->count, 1u);
    EXPECT_EQ(list->free, free_before);
    EXPECT_STREQ(SzTLIBSzListGet(list, 0), "keep");

    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBSzListExpand(list), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_OUT_OF_MEMORY);
    EXPECT_STREQ(SzTLIBSzListGet(list, 0), "keep");
    TLIBSzListFree(list);
  });
}

TEST(OutOfMemory, FailedLaterExpansionLeavesTheLastLargerBlock) {
  InCappedChild([] {
    TLIBSZLIST *list = PtlTLIBSzListAlloc(16 * kMiB);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(TLIBSzListPush(&list, "keep"), 0);
    TLIBSZLIST *before = list;
    CapAddressSpace(60 * kMiB);  // a 32 MiB block fits, a 64 MiB one no more
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBSzListInsert(&list, static_cast<int>(10 * kMiB), "x"), -1);  // needs 40 MiB free
    EXPECT_EQ(TLIBErrGet(), ERR_OUT_OF_MEMORY);
    EXPECT_NE(list, before);
    EXPECT_EQ(list->size, 32 * kMiB);
    EXPECT_EQ(list->count, 1u);
    EXPECT_STREQ(SzTLIBSzListGet(list, 0), "keep");
    EXPECT_EQ(list->free, list->size - 24 - 4 - 5);
    TLIBSzListFree(list);
  });
}

TEST(OutOfMemory, FailedRebuildLeavesTheHashUntouched) {
  InCappedChild([] {
    TLIBSZHASH *hash = TLIBSzHashAlloc(0);
    ASSERT_NE(hash, nullptr);
    ASSERT_GE(TLIBSzHashSetValue(&hash, "old", "value"), 0);
    TLIBSZHASH *before = hash;
    std::string big(4 * kMiB, 'b');
    CapAddressSpace(2 * kMiB);  // the rebuilt block is larger than the value
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBSzHashSetValue(&hash, "new", big.c_str()), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(hash, before);
    EXPECT_EQ(hash->count, 1u);
    EXPECT_STREQ(SzTLIBSzHashGetValue(hash, "old"), "value");
    EXPECT_EQ(SzTLIBSzHashGetValue(hash, "new"), nullptr);
    TLIBSzHashFree(hash);
  });
}

TEST(OutOfMemory, AllocationsReportIt) {
  InCappedChild([] {
    CapAddressSpace(8 * kMiB);
    TLIBErrSetCode(0);
    EXPECT_EQ(PtlTLIBSzListAlloc(static_cast<int>(64 * kMiB)), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_OUT_OF_MEMORY);
    TLIBErrSetCode(0);
    EXPECT_EQ(TLIBSzHashAlloc(static_cast<int>(64 * kMiB)), nullptr);
    EXPECT_EQ(TLIBErrGet(), ERR_OUT_OF_MEMORY);

    void *fresh = nullptr;
    int fresh_alloc = 0;
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOCheckAndRealloc(&fresh, &fresh_alloc, static_cast<int>(64 * kMiB)), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(fresh, nullptr);

    void *buf = std::malloc(16);
    ASSERT_NE(buf, nullptr);
    int alloc = 16;
    TLIBErrSetCode(0);
    EXPECT_EQ(TAVOCheckAndRealloc(&buf, &alloc, static_cast<int>(64 * kMiB)), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(buf, nullptr);  // released, not leaked
  });
}

}  // namespace
