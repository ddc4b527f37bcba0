// What the ring-log operations share: opening and locking a ring file, its
// header, and walking its records (tavosdk/log.h describes the format).
#ifndef TAVO_INTERNAL_LOG_RING_H
#define TAVO_INTERNAL_LOG_RING_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/unique_fd.h"

namespace tavo::logring {

inline constexpr int32_t kHeaderSize = 16;
inline constexpr int32_t kRecordHeaderSize = 24;
inline constexpr int32_t kWrapMarkSize = 2;

// Opens path (flags: O_RDONLY or O_RDWR, with O_CREAT to make it with mode
// 0600), never following a symbolic link and without blocking; a failed
// open is tried again after one second, up to 10 more times. The file must
// be a regular file with one name. Returns the descriptor or an invalid one
// with the error code in *code (ERR_OPEN_FAILED, ERR_ACCESS_DENIED).
[[nodiscard]] UniqueFd Open(const char *path, int flags, int *code);

// Takes a flock (LOCK_EX or LOCK_SH) on fd, trying for about 11 seconds.
[[nodiscard]] bool Lock(int fd, int operation);

// Whether path still names the file open on fd (a cut renames a new file
// over it); *st gets the open file's status.
[[nodiscard]] bool StillNamed(const char *path, int fd, struct stat *st);

// Reads exactly n bytes at offset. 1 when read, 0 at the end of the file
// (fewer bytes there), -1 on a read error.
[[nodiscard]] int ReadAt(int fd, void *buf, std::size_t n, off_t offset);

// Big-endian fields.
void Put16(unsigned char *p, uint32_t v);
void Put32(unsigned char *p, uint32_t v);
[[nodiscard]] uint32_t Get16(const unsigned char *p);
[[nodiscard]] uint32_t Get32(const unsigned char *p);

// The fresh header: magic, zero, start 16, end 16.
[[nodiscard]] std::string FreshHeader();

// Stores start (at 8) or end (at 12). False with errno set.
[[nodiscard]] bool StoreField(int fd, off_t at, int32_t value);

// One record's place in a ring.
struct Span {
  int32_t offset;
  int32_t length;
};

// Walks the image of a whole ring file oldest record first into *out.
// Returns 0 or ERR_BAD_FORMAT (see TAVOLogWalk).
[[nodiscard]] int Parse(std::string_view image, std::vector<Span> *out);

}  // namespace tavo::logring

#endif
