// Walking a ring log file oldest record first.
#define TAVO_MODULE "log_walk"
#include "tavo/error.h"

#include <fcntl.h>
#include <sys/file.h>

#include <string>
#include <vector>

#include "tavo/io.h"
#include "tavo/log_ring.h"
#include "tavosdk/log.h"

namespace {

namespace ring = tavo::logring;

int Fail(int code) {
  TAVO_ERR(code);
  return -1;
}

}  // namespace

extern "C" int TAVOLogWalk(const char *path, TAVOLogVisitFn visit, void *ctx) {
  if (path == nullptr || visit == nullptr) return Fail(ERR_BAD_PARAMETER);
  int code = 0;
  tavo::UniqueFd fd = ring::Open(path, O_RDONLY, &code);
  if (!fd) return Fail(code);
  // A shared lock lets several walkers read at once while TAVOLogSet's exclusive lock keeps a
  // writer out, so the image is never read halfway through a write.
  if (!ring::Lock(fd.get(), LOCK_SH)) return Fail(ERR_LOCK_FAILED);
  std::string image;
  if (!tavo::ReadAll(fd.get(), &image)) return Fail(ERR_IO_FAILED);
  // The descriptor, and with it the lock, is dropped once the whole file is in memory: the visits
  // below work on this copy, and a writer waiting for the lock can go on meanwhile.
  fd.reset();
  std::vector<ring::Span> records;
  // When the magic, start, end or any record's field lengths are wrong, nothing is visited. For a
  // wrapped ring, Parse lists start up to the wrap mark, then 16 up to end, so spans come oldest
  // first.
  if (int bad = ring::Parse(image, &records); bad != 0) return Fail(bad);

  int visited = 0;
  for (const ring::Span &span : records) {
    const auto *r = reinterpret_cast<const unsigned char *>(image.data()) + span.offset;
    TAVOLOGRECORD rec{};
    rec.offset = span.offset;
    rec.length = static_cast<uint16_t>(span.length);
    rec.type = static_cast<uint16_t>(ring::Get16(r + 2));
    rec.time = ring::Get32(r + 4);
    rec.event = ring::Get32(r + 12);
    // Each field as a NUL-terminated copy.
    uint16_t lens[6] = {static_cast<uint16_t>(ring::Get16(r + 8)),
                        static_cast<uint16_t>(ring::Get16(r + 10))};
    for (int i = 0; i < 4; ++i) lens[2 + i] = static_cast<uint16_t>(ring::Get16(r + 16 + 2 * i));
    std::string fields[6];
    std::size_t at = static_cast<std::size_t>(span.offset) + ring::kRecordHeaderSize;
    for (int i = 0; i < 6; ++i) {
      // Parse found that the six lengths plus the record header add up to the record's length
      // inside the image, so each copy stays within the image.
      fields[i].assign(image, at, lens[i]);
      at += lens[i];
    }
    // These pointers live only until this loop turn ends, when fields is destroyed, so visit must
    // copy anything it keeps.
    rec.program = fields[0].c_str();
    rec.programLen = lens[0];
    rec.user = fields[1].c_str();
    rec.userLen = lens[1];
    for (int i = 0; i < 4; ++i) {
      rec.text[i] = fields[2 + i].c_str();
      rec.textLen[i] = lens[2 + i];
    }
    ++visited;
    if (visit(&rec, ctx) != 0) break;
  }
  // The count includes the record whose visit returned nonzero; an empty ring gives 0.
  return visited;
}
