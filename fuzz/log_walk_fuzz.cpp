// Walking a ring log file oldest record first. Invariants: every record
// handed to the visitor lies inside the file after its header, its fields
// add up to its length, the walk visits no more records than the file can
// hold, and the copies handed out are as long as their lengths say (the
// copies end at their NUL, the bytes before it are the file's).
#include "fuzz_support.h"
#include "tavosdk/log.h"

namespace {

struct Walk {
  std::string image;
  int visited = 0;
  int stop_after = -1;
};

int Visit(const TAVOLOGRECORD *r, void *ctx) {
  Walk &w = *static_cast<Walk *>(ctx);
  FUZZ_CHECK(r->offset >= 16);
  FUZZ_CHECK(static_cast<size_t>(r->offset) + r->length <= w.image.size());
  uint32_t sum = 24u + r->programLen + r->userLen;
  for (int i = 0; i < 4; ++i) sum += r->textLen[i];
  FUZZ_CHECK(sum == r->length);
  size_t at = static_cast<size_t>(r->offset) + 24;
  const char *fields[6] = {r->program, r->user, r->text[0], r->text[1], r->text[2], r->text[3]};
  const uint16_t lens[6] = {r->programLen, r->userLen,    r->textLen[0],
                            r->textLen[1], r->textLen[2], r->textLen[3]};
  for (int i = 0; i < 6; ++i) {
    FUZZ_CHECK(fields[i] != nullptr);
    const size_t shown = std::strlen(fields[i]);
    FUZZ_CHECK(shown <= lens[i]);
    FUZZ_CHECK(std::memcmp(fields[i], w.image.data() + at, shown) == 0);
    at += lens[i];
  }
  ++w.visited;
  FUZZ_CHECK(static_cast<size_t>(w.visited) * 24 <= w.image.size());
  return w.visited == w.stop_after ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  Walk w;
  w.stop_after = data[0] & 0x0f ? data[0] & 0x0f : -1;
  // The magic is given, so that the fuzzer spends its time on the records.
  w.image = std::string("TAVO", 4) + std::string(reinterpret_cast<const char *>(data) + 1, size - 1);
  const std::string path = fuzz::Path("ring.log");
  fuzz::WriteFile(path, w.image);
  const int n = TAVOLogWalk(path.c_str(), Visit, &w);
  FUZZ_CHECK(n == -1 || n == w.visited);
  return 0;
}
