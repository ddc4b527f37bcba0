/*
 * Simulates an MTD flash chip backed by an image file, answering open, read, write and ioctl
 * requests for configured partitions and logging each one as a single line. Each request loads the
 * fault set afresh and checks it. The faults inject errors, stuck bits, short reads and corrupted
 * reads, plus power cuts counted in bytes across requests that kill the calling processes. NOR
 * chips program by clearing bits only, keep per-block locks in a locks file and move their
 * partition windows to follow the FIS directory at start-up and after each power cut. Other chips
 * instead take chip-wide format, partition and size requests on their first partition.
 */
#include "flash_device.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fis_dir.h"
#include "flash_requests.h"
#include "tavo/io.h"

namespace flashsim {

// Context for one request. what and details go into the log line, pid names the caller, and faults
// is loaded once per request so every check within it sees the same set.
struct FlashDevice::Op {
  std::string what, dev, name, details;
  pid_t pid = 0;
  FaultSet faults;
};

namespace {

// Falls back to "?" when the process has gone or its comm file gives nothing, so every log line
// names some process.
std::string Comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string comm;
  if (!std::getline(in, comm) || comm.empty()) return "?";
  return comm;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (comm) state ppid ..."; comm may hold blanks and parentheses.
  size_t close = stat.rfind(')');
  // A stat file with no closing parenthesis, including one that could not be read, gives 0.
  // PowerCut's walk up the process tree stops on 0.
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  // Parses from just past the comm field, skipping the state letter. Any parse failure also gives
  // 0.
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

std::string Range32(uint32_t start, uint32_t size) { return Hex32(start) + "+" + Hex32(size); }

std::string Errno(int err) { return ErrnoName(err); }

// Spreads the bits of x into a well-mixed 64-bit hash. The function is deterministic, so Scramble
// gets the same bytes for the same inputs.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// What a block whose erase was cut short holds: each byte, chosen by a hash
// of its chip offset and of where in the block the cut fell, is 0xFF, its
// old value, its old value with some bits set (partly erased) or any value;
// so, over a block, neither the old content nor erased, and the same for the
// same cut every time.
void Scramble(uint64_t chip_off, uint64_t cut_in_block, unsigned char *bytes, size_t len) {
  // Seeding with the cut's position inside the block means the same cut reproduces the same bytes,
  // while a cut at another point gives different ones.
  const uint64_t seed = Mix(cut_in_block);
  for (size_t i = 0; i < len; ++i) {
    uint64_t h = Mix((chip_off + i) ^ seed);
    unsigned char noise = static_cast<unsigned char>(h >> 8);
    // The low two bits pick each byte's fate and bits 8..15 supply the noise, so the two choices
    // come from different parts of the hash.
    switch (h & 3) {
      case 0:
        bytes[i] = 0xFF;
        break;
      case 1:
        break;
      case 2:
        bytes[i] |= noise;
        break;
      default:
        bytes[i] = noise;
        break;
    }
  }
}

// "4 blocks erased" and the like.
std::string Quantity(uint64_t n, const char *what) { return std::to_string(n) + " " + what; }

}  // namespace

// Geometry loads first because locks and partitions are checked against it. The chip file must be
// open before RebuildWindows, which reads the directory from it. Any failure returns nullptr with
// *error set, and the half-built device is destroyed.
std::unique_ptr<FlashDevice> FlashDevice::Open(const StatePaths &paths, std::string *error) {
  std::unique_ptr<FlashDevice> d(new FlashDevice());
  d->paths_ = paths;
  if (!LoadGeometry(paths.flash_conf, &d->geometry_, error)) return nullptr;
  if (!LoadPartitions(paths.partitions, &d->parts_, error)) return nullptr;
  if (d->parts_.empty()) {
    *error = paths.partitions + ": no partitions";
    return nullptr;
  }
  std::vector<Range> locks;
  if (!LoadLocks(paths.locks, &locks, error)) return nullptr;
  const Geometry &g = d->geometry_;
  // Holds one flag per erase block of the chip, indexed by chip offset divided by erase_size.
  d->locked_.assign(g.size / g.erase_size, false);
  for (const Range &r : locks) {
    // The end is summed in 64 bits, so a range reaching the top of the 32-bit address space does
    // not wrap.
    if (r.start < g.base || uint64_t{r.start} + r.size > uint64_t{g.base} + g.size) {
      *error = paths.locks + ": range " + Range32(r.start, r.size) + " lies outside the chip";
      return nullptr;
    }
    // Steps by erase_size from the range's start and marks the block holding each step. With
    // erase_size 0x10000, the range base+0x20000 of size 0x18000 marks blocks 2 and 3.
    for (uint64_t a = r.start - g.base; a < uint64_t{r.start} - g.base + r.size; a += g.erase_size)
      d->locked_[a / g.erase_size] = true;
  }
  for (const Partition &p : d->parts_) {
    if (p.start < g.base || uint64_t{p.start} + p.size > uint64_t{g.base} + g.size) {
      *error = paths.partitions + ": " + p.device + " lies outside the chip";
      return nullptr;
    }
  }
  d->chip_fd_ = ::open(paths.chip.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st;
  if (d->chip_fd_ < 0 || ::fstat(d->chip_fd_, &st) != 0) {
    *error = paths.chip + ": " + std::strerror(errno);
    return nullptr;
  }
  // The image must be exactly the chip size, so every chip offset below geometry_.size has bytes
  // in the file.
  if (static_cast<uint64_t>(st.st_size) != g.size) {
    *error =
        paths.chip + ": " + std::to_string(st.st_size) + " bytes, flash.conf says " + std::to_string(g.size);
    return nullptr;
  }
  // The log opens for appending, so lines from successive runs build up in one file.
  d->log_fd_ = ::open(paths.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (d->log_fd_ < 0) {
    *error = paths.log + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!LoadCounters(paths.counters, &d->counters_, error)) return nullptr;
  // A starting unit finds its partitions where the directory on the chip says.
  if (!d->RebuildWindows(LoadFaults(paths.faults), error)) return nullptr;
  return d;
}

FlashDevice::~FlashDevice() {
  // Flushes the chip image and the log before closing them.
  Sync();
  if (chip_fd_ >= 0) ::close(chip_fd_);
  if (log_fd_ >= 0) ::close(log_fd_);
}

void FlashDevice::Sync() {
  if (chip_fd_ >= 0) ::fsync(chip_fd_);
  if (log_fd_ >= 0) ::fsync(log_fd_);
}

std::vector<std::string> FlashDevice::Devices() const {
  std::vector<std::string> out;
  for (const Partition &p : parts_) out.push_back(p.device);
  return out;
}

bool FlashDevice::HasDevice(const std::string &dev) const {
  for (const Partition &p : parts_)
    if (p.device == dev) return true;
  return false;
}

Partition *FlashDevice::Find(const std::string &dev) {
  for (Partition &p : parts_)
    if (p.device == dev) return &p;
  return nullptr;
}

// erases_ counts erase requests per partition name. The try number is the index of the latest
// erase (0 after the first) or -1 before any. Erase bumps the count before its own fault checks,
// so reads and writes after erase k see try k.
int FlashDevice::TryOf(const Partition &p) const {
  auto it = erases_.find(p.name);
  return it == erases_.end() ? -1 : it->second - 1;
}

bool FlashDevice::Matches(const Fault &f, const Partition &p) const {
  // A fault flagged for the FIS device matches only the geometry's fis_device partition, whatever
  // its target says.
  if (f.fis_device) return p.device == geometry_.fis_device;
  return f.target == "*" || f.target == p.name || f.target == p.device;
}

const Fault *FlashDevice::FindFault(const Op &op, FaultType type, const Partition &p, int try_no) const {
  for (const Fault &f : op.faults.faults) {
    if (f.type != type || !Matches(f, p)) continue;
    // A fault with no try number applies on every try. The first matching fault in list order
    // wins.
    if (f.try_no && *f.try_no != try_no) continue;
    return &f;
  }
  return nullptr;
}

// Returns how many bytes a reader may see. It starts from the partition size and lowers it for
// each matching short-read fault, either to that fault's byte count or to the offset of the
// directory's end mark.
uint64_t FlashDevice::ShortLimit(const Partition &p, const FaultSet &faults) {
  uint64_t limit = p.size;
  for (const Fault &f : faults.faults) {
    if (f.type != FaultType::kShortRead || !Matches(f, p)) continue;
    if (f.bytes) {
      limit = std::min<uint64_t>(limit, *f.bytes);
      continue;
    }
    // At the directory's end mark: the first entry starting with 0xFF.
    for (uint64_t off = 0; off + kFisEntrySize <= p.size; off += kFisEntrySize) {
      unsigned char first = 0;
      if (!ChipRead(ChipOffset(p) + off, &first, 1)) break;
      if (first == 0xFF) {
        limit = std::min(limit, off);
        break;
      }
    }
  }
  return limit;
}

// Loops over short reads and retries on EINTR. End of file (n == 0) or any other error gives
// false, leaving errno for the caller's log line.
bool FlashDevice::ChipRead(uint64_t off, unsigned char *buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(chip_fd_, buf + done, len - done, static_cast<off_t>(off + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FlashDevice::ChipWrite(uint64_t off, const unsigned char *buf, size_t len) {
  return tavo::WriteAllAt(chip_fd_, std::string_view(reinterpret_cast<const char *>(buf), len),
                          static_cast<off_t>(off));
}

// buf holds the chip bytes starting at offset off. Each stuck-bit fault whose address falls in
// [base + off, base + off + len) sets or clears its bit there, and faults below the chip base are
// skipped. Callers apply this after each image read and before each image write.
void FlashDevice::ApplyStuckBits(const FaultSet &faults, uint64_t off, unsigned char *buf, size_t len) const {
  for (const Fault &f : faults.faults) {
    if (f.type != FaultType::kStuckBit || f.addr < geometry_.base) continue;
    uint64_t at = uint64_t{f.addr} - geometry_.base;
    if (at < off || at >= off + len) continue;
    unsigned char mask = static_cast<unsigned char>(1u << f.bit);
    if (f.value)
      buf[at - off] |= mask;
    else
      buf[at - off] &= static_cast<unsigned char>(~mask);
  }
}

bool FlashDevice::EraseBlocks(const FaultSet &faults, uint64_t first, uint64_t count,
                              std::optional<uint64_t> cut_at) {
  const uint64_t es = geometry_.erase_size;
  // When a cut is given, only the blocks that cut_at covers in full get erased. For example,
  // erase_size 0x10000, count 4 and cut_at 0x18000 erase one block and scramble the second.
  const uint64_t whole = cut_at ? std::min(count, *cut_at / es) : count;
  std::vector<unsigned char> block(es);
  for (uint64_t b = first; b < first + whole; ++b) {
    // The buffer is refilled for every block because ApplyStuckBits changed it for the previous
    // one.
    std::fill(block.begin(), block.end(), 0xFF);
    ApplyStuckBits(faults, b * es, block.data(), block.size());
    if (!ChipWrite(b * es, block.data(), block.size())) return false;
  }
  // Reached with no cut, or when cut_at covers all count blocks. A cut landing exactly on a block
  // boundary inside the range still scrambles the next block, with an in-block position of 0.
  if (whole == count) return true;
  // The block the cut falls in.
  const uint64_t at = (first + whole) * es;
  if (!ChipRead(at, block.data(), block.size())) return false;
  Scramble(at, *cut_at % es, block.data(), block.size());
  ApplyStuckBits(faults, at, block.data(), block.size());
  return ChipWrite(at, block.data(), block.size());
}

// Tests each block from the one holding off to the one holding off + len - 1. Block indexes past
// the lock table count as unlocked.
bool FlashDevice::AnyLocked(uint64_t off, uint64_t len) const {
  if (len == 0) return false;
  for (uint64_t b = off / geometry_.erase_size; b <= (off + len - 1) / geometry_.erase_size; ++b)
    if (b < locked_.size() && locked_[b]) return true;
  return false;
}

// True only for a non-empty, block-aligned range of chip addresses (not offsets) that lies wholly
// inside the chip.
bool FlashDevice::WholeBlocksOfChip(uint32_t start, uint32_t size) const {
  const uint32_t es = geometry_.erase_size;
  return size != 0 && start % es == 0 && size % es == 0 && start >= geometry_.base &&
         uint64_t{start} + size <= uint64_t{geometry_.base} + geometry_.size;
}

// A power-cut fault counts toward requests of its kinds until it has fired, and cuts_fired_ lives
// as long as the device, so each cut fires at most once. Format cuts match only by device or "*",
// never by name or the FIS flag.
bool FlashDevice::CutCounts(const Fault &f, unsigned kind, const Partition &p) const {
  if (f.type != FaultType::kPowerCut || (f.kinds & kind) == 0 || cuts_fired_.count(f.text) != 0) return false;
  if (kind == kCutFormat) return f.target == "*" || f.target == p.device;
  return Matches(f, p);
}

// Decides how many of the n bytes get through before a power cut. For each armed cut, left is its
// budget minus the bytes already counted toward it. The smallest left that is not above n wins and
// becomes *cut. For example, a 1000-byte cut with 900 already counted lets a 300-byte write pass
// 100 bytes. When left equals n exactly, the whole request passes but still counts as cut.
uint64_t FlashDevice::Count(const Op &op, unsigned kind, const Partition &p, uint64_t n, const Fault **cut) {
  *cut = nullptr;
  uint64_t done = n;
  for (const Fault &f : op.faults.faults) {
    if (!CutCounts(f, kind, p)) continue;
    uint64_t counted = cut_written_[f.text];
    // Saturates at 0 once earlier requests have passed the budget.
    uint64_t left = counted >= *f.bytes ? 0 : *f.bytes - counted;
    // Because of <=, a tie goes to the later fault in the list.
    if (left <= done) {
      done = left;
      *cut = &f;
    }
  }
  std::vector<std::string> reached;
  // The second pass adds the granted bytes to every armed cut, not only the winner, so all budgets
  // advance together. Cuts that reach their count are marked fired after the loop, so CutCounts
  // inside the loop is not affected.
  for (const Fault &f : op.faults.faults) {
    if (!CutCounts(f, kind, p)) continue;
    uint64_t &counted = cut_written_[f.text];
    counted += done;
    if (counted >= *f.bytes) reached.push_back(f.text);
  }
  cuts_fired_.insert(reached.begin(), reached.end());
  if (done == 0) return 0;
  // Each kind has its own running total, written to the counters file after every request that
  // passes any bytes.
  uint64_t &slot = kind == kCutWrite   ? counters_.write
                   : kind == kCutErase ? counters_.erase
                   : kind == kCutFis   ? counters_.fis
                                       : counters_.format;
  slot += done;
  std::string error;
  if (!SaveCounters(paths_.counters, counters_, &error))
    std::fprintf(stderr, "flashsim: %s\n", error.c_str());
  return done;
}

// Flushes the chip and log, logs the cut request's result, kills the processes and logs the kill,
// then rereads the directory as a restarted unit would.
void FlashDevice::Strike(const Op &op, const Fault &cut, const std::string &result, const std::string &how) {
  Sync();
  std::string said = result + " power_cut after " + std::to_string(*cut.bytes) + " bytes";
  if (!how.empty()) said += " (" + how + ")";
  Log(op, said);
  Op note = op;
  note.what = "power_cut";
  note.details = "killed " + PowerCut(op.pid, cut.upto);
  Log(note, "0");
  // The unit comes back up and finds its partitions where the directory says.
  std::string error;
  if (!RebuildWindows(op.faults, &error))
    std::fprintf(stderr, "flashsim: after the power cut: %s\n", error.c_str());
}

bool FlashDevice::RebuildWindows(const FaultSet &faults, std::string *error) {
  // Only NOR chips carry a FIS directory. With no directory device configured, the windows stay as
  // they were loaded.
  if (geometry_.kind != Kind::kNor) return true;
  Partition *fis = Find(geometry_.fis_device);
  if (fis == nullptr) return true;
  std::vector<unsigned char> dir(fis->size);
  if (!ChipRead(ChipOffset(*fis), dir.data(), dir.size())) {
    *error = paths_.chip + ": cannot read the FIS directory";
    return false;
  }
  // The directory is read as the chip presents it, stuck bits included.
  ApplyStuckBits(faults, ChipOffset(*fis), dir.data(), dir.size());
  std::vector<FisEntry> entries;
  // Takes the entries up to the first one whose first byte is 0xFF, or up to the end of the
  // partition.
  for (size_t off = 0; off + kFisEntrySize <= dir.size() && dir[off] != 0xFF; off += kFisEntrySize)
    entries.push_back(DecodeFisEntry(&dir[off]));
  std::vector<Op> moved;
  for (Partition &p : parts_) {
    if (p.device == geometry_.fis_device) continue;  // the directory never moves
    auto e =
        std::find_if(entries.begin(), entries.end(), [&](const FisEntry &x) { return x.name == p.name; });
    // A partition with no entry of its name, or whose entry is not whole blocks of the chip, keeps
    // its place.
    if (e == entries.end() || !WholeBlocksOfChip(e->flash_base, e->size)) continue;
    if (e->flash_base == p.start && e->size == p.size) continue;
    // Each move is logged with this process as the actor.
    moved.push_back(Op{"window",
                       p.device,
                       p.name,
                       Range32(e->flash_base, e->size) + " was " + Range32(p.start, p.size),
                       ::getpid(),
                       {}});
    p.start = e->flash_base;
    p.size = e->size;
  }
  if (moved.empty()) return true;
  // All moves are made in memory before a single save. If the save fails, the windows stay moved
  // in memory and each move is logged as EIO.
  const bool saved = SavePartitionsFile(error);
  for (const Op &op : moved) Log(op, saved ? "0" : "EIO (" + *error + ")");
  return saved;
}

void FlashDevice::Log(const Op &op, const std::string &result) {
  // Builds the line: what dev "name" [details] -> result by comm[pid]. It goes out in one write
  // call, and a failed write is ignored.
  std::string line = op.what + " " + op.dev + " \"" + op.name + "\"";
  if (!op.details.empty()) line += " " + op.details;
  line += " -> " + result + " by " + Comm(op.pid) + "[" + std::to_string(op.pid) + "]\n";
  ssize_t ignored = ::write(log_fd_, line.data(), line.size());
  (void)ignored;
}

// Turns a save outcome into the request's result. It logs and returns 0, or logs EIO with the
// error and returns -EIO.
int FlashDevice::Saved(const Op &op, bool saved, const std::string &error) {
  if (!saved) {
    Log(op, "EIO (" + error + ")");
    return -EIO;
  }
  Log(op, "0");
  return 0;
}

bool FlashDevice::SavePartitionsFile(std::string *error) {
  return SavePartitions(paths_.partitions, parts_, error);
}

bool FlashDevice::SaveLocksFile(std::string *error) {
  std::vector<Range> ranges;
  // Merges runs of locked blocks into ranges. Blocks 2, 3 and 5 give base+2*es of size 2*es and
  // base+5*es of size es.
  for (size_t b = 0; b < locked_.size(); ++b) {
    if (!locked_[b]) continue;
    uint32_t addr = geometry_.base + static_cast<uint32_t>(b) * geometry_.erase_size;
    if (!ranges.empty() && ranges.back().start + ranges.back().size == addr)
      ranges.back().size += geometry_.erase_size;
    else
      ranges.push_back({addr, geometry_.erase_size});
  }
  return SaveLocks(paths_.locks, ranges, error);
}

// Reloads the faults, so the size reflects the current short-read faults. An unknown device
// reports 0.
uint64_t FlashDevice::VisibleSize(const std::string &dev) {
  Partition *p = Find(dev);
  if (p == nullptr) return 0;
  return ShortLimit(*p, LoadFaults(paths_.faults));
}

int FlashDevice::OpenDevice(const std::string &dev, int flags, pid_t pid) {
  Partition *p = Find(dev);
  if (p == nullptr) return -ENODEV;
  Op op{"open", dev, p->name, "", pid, LoadFaults(paths_.faults)};
  int acc = flags & O_ACCMODE;
  op.details = acc == O_RDONLY ? "r" : acc == O_WRONLY ? "w" : "rw";
  if (flags & O_TRUNC) op.details += ",trunc";
  // A fault set carrying a load error makes open, read, write and ioctl requests fail with EINVAL
  // while the error lasts.
  if (!op.faults.error.empty()) {
    Log(op, "EINVAL (" + op.faults.error + ")");
    return -EINVAL;
  }
  // Open faults are matched against the partition's current erase try number.
  if (const Fault *f = FindFault(op, FaultType::kNoOpen, *p, TryOf(*p)); f != nullptr) {
    Log(op, Errno(f->error) + " (no_open)");
    return -f->error;
  }
  Log(op, "0");
  return 0;
}

ssize_t FlashDevice::Read(const std::string &dev, char *buf, size_t len, uint64_t off, pid_t pid) {
  Partition *p = Find(dev);
  if (p == nullptr) return -ENODEV;
  Op op{"read", dev, p->name, "", pid, LoadFaults(paths_.faults)};
  op.details = Hex32(static_cast<uint32_t>(off)) + "+" + std::to_string(len);
  int t = TryOf(*p);
  if (t >= 0) op.details += " try=" + std::to_string(t);
  if (!op.faults.error.empty()) {
    Log(op, "EINVAL (" + op.faults.error + ")");
    return -EINVAL;
  }
  uint64_t limit = ShortLimit(*p, op.faults);
  // A read at or past the visible limit returns 0, as at end of file.
  if (off >= limit || len == 0) {
    Log(op, "0");
    return 0;
  }
  // Clamped to the visible limit: with limit 0x400, off 0x3F0 and len 0x100, the read returns 16
  // bytes.
  size_t n = static_cast<size_t>(std::min<uint64_t>(len, limit - off));
  auto *ubuf = reinterpret_cast<unsigned char *>(buf);
  if (!ChipRead(ChipOffset(*p) + off, ubuf, n)) {
    Log(op, "EIO (chip.bin: " + std::string(std::strerror(errno)) + ")");
    return -EIO;
  }
  ApplyStuckBits(op.faults, ChipOffset(*p) + off, ubuf, n);
  std::string result = std::to_string(n);
  // A verify fault flips only the low bit of the first byte after a successful read, so the count
  // is right and the data is wrong.
  if (FindFault(op, FaultType::kVerifyFail, *p, t) != nullptr) {
    ubuf[0] ^= 0x01;
    result += " corrupted";
  }
  Log(op, result);
  return static_cast<ssize_t>(n);
}

ssize_t FlashDevice::Write(const std::string &dev, const char *buf, size_t len, uint64_t off, pid_t pid) {
  Partition *p = Find(dev);
  if (p == nullptr) return -ENODEV;
  Op op{"write", dev, p->name, "", pid, LoadFaults(paths_.faults)};
  op.details = Hex32(static_cast<uint32_t>(off)) + "+" + std::to_string(len);
  int t = TryOf(*p);
  if (t >= 0) op.details += " try=" + std::to_string(t);
  if (!op.faults.error.empty()) {
    Log(op, "EINVAL (" + op.faults.error + ")");
    return -EINVAL;
  }
  if (len == 0) {
    Log(op, "0");
    return 0;
  }
  // A write must start inside the partition and is cut at its end, giving a short count.
  if (off >= p->size) {
    Log(op, "ENOSPC");
    return -ENOSPC;
  }
  size_t n = static_cast<size_t>(std::min<uint64_t>(len, p->size - off));
  uint64_t chip_off = ChipOffset(*p) + off;
  bool nor = geometry_.kind == Kind::kNor;
  // Locks are checked only on NOR.
  if (nor && AnyLocked(chip_off, n)) {
    Log(op, "EROFS (locked)");
    return -EROFS;
  }
  if (const Fault *f = FindFault(op, FaultType::kWriteFail, *p, t); f != nullptr) {
    Log(op, Errno(f->error) + " (write_fail)");
    return -f->error;
  }
  std::vector<unsigned char> cells(n);
  if (!ChipRead(chip_off, cells.data(), n)) {
    Log(op, "EIO (chip.bin: " + std::string(std::strerror(errno)) + ")");
    return -EIO;
  }
  // cells holds what the chip presents now, stuck bits included. The strict check and the NOR AND
  // both start from these bytes.
  ApplyStuckBits(op.faults, chip_off, cells.data(), n);
  auto *data = reinterpret_cast<const unsigned char *>(buf);
  // Strict: as a NOR chip, the bytes before the first one that would need
  // a 0 bit set are programmed, then the write fails.
  size_t k = n;
  std::string strict;
  // A byte needs an erase when data has a 1 bit where the cell has a 0: a cell of 0xF0 cannot take
  // 0x0F. Only strict NOR geometry checks this, and k becomes the number of bytes that can be
  // programmed.
  for (size_t i = 0; nor && geometry_.strict && i < n; ++i) {
    if ((data[i] & ~cells[i]) == 0) continue;
    char why[96];
    std::snprintf(why, sizeof why, "EIO (strict: 0x%08X holds 0x%02X, cannot program 0x%02X)",
                  static_cast<unsigned>(geometry_.base + chip_off + i), cells[i], data[i]);
    strict = why;
    k = i;
    break;
  }
  const Fault *cut = nullptr;
  // A power cut can shorten the programmed prefix further, so m is at most k.
  const size_t m = static_cast<size_t>(Count(op, kCutWrite, *p, k, &cut));
  // NOR programming can only clear bits (new = old AND data), while other chips store the data as
  // given.
  for (size_t i = 0; i < m; ++i) cells[i] = nor ? (cells[i] & data[i]) : data[i];
  ApplyStuckBits(op.faults, chip_off, cells.data(), m);
  if (m > 0 && !ChipWrite(chip_off, cells.data(), m)) {
    Log(op, "EIO (chip.bin: " + std::string(std::strerror(errno)) + ")");
    return -EIO;
  }
  // Non-NOR partitions record the end of the furthest write as data_length and save it at once.
  // NOR partitions leave it unchanged.
  if (!nor && off + m > p->data_length) {
    p->data_length = static_cast<uint32_t>(off + m);
    std::string error;
    if (!SavePartitionsFile(&error)) {
      Log(op, "EIO (" + error + ")");
      return -EIO;
    }
  }
  // A cut takes priority over a strict failure. If no bytes got through the caller gets EIO,
  // otherwise the short count.
  if (cut != nullptr) {
    Strike(op, *cut, std::to_string(m), "");
    return m > 0 ? static_cast<ssize_t>(m) : -EIO;
  }
  if (k < n) {
    Log(op, strict);
    return -EIO;
  }
  Log(op, std::to_string(m));
  return static_cast<ssize_t>(m);
}

// Kills the writer. When upto is set and an ancestor with that comm is found, it kills the writer
// and every ancestor up to that one instead. Returns the killed processes' names for the log.
std::string FlashDevice::PowerCut(pid_t writer, const std::string &upto) {
  std::vector<pid_t> victims{writer};
  if (!upto.empty()) {
    std::vector<pid_t> chain{writer};
    bool found = false;
    // The walk stops at init, at this process, at an unreadable parent, or after 64 links. If upto
    // is not found, only the writer is killed.
    for (pid_t q = ParentOf(writer); q > 1 && q != ::getpid() && chain.size() < 64; q = ParentOf(q)) {
      chain.push_back(q);
      if (Comm(q) == upto) {
        found = true;
        break;
      }
    }
    if (found) victims = chain;
  }
  std::string names;
  // The topmost first, so that no parent sees a child die and acts on it.
  for (auto it = victims.rbegin(); it != victims.rend(); ++it) {
    // Init and this process are never signalled.
    if (*it <= 1 || *it == ::getpid()) continue;
    std::string who = Comm(*it) + "[" + std::to_string(*it) + "]";
    // Only processes that kill() succeeded on are named.
    if (::kill(*it, SIGKILL) == 0) names += (names.empty() ? "" : ",") + who;
  }
  return names.empty() ? "nothing" : names;
}

// Returns the errno of the first refuse fault for this request, or 0. When a target is given (a
// FIS entry name), the fault's target is compared with it instead of with the partition.
int FlashDevice::Refused(Op &op, const char *request, const std::string &target, const Partition &p) {
  for (const Fault &f : op.faults.faults) {
    if (f.type != FaultType::kRefuse || f.request != request) continue;
    bool hit = target.empty() ? Matches(f, p) : (f.target == "*" || f.target == target);
    if (hit) return f.error;
  }
  return 0;
}

int FlashDevice::Ioctl(const std::string &dev, unsigned int cmd, void *data, size_t data_size, uintptr_t arg,
                       bool writable, pid_t pid) {
  Partition *p = Find(dev);
  if (p == nullptr) return -ENODEV;
  Op op{"ioctl", dev, p->name, "", pid, LoadFaults(paths_.faults)};
  char code[32];
  std::snprintf(code, sizeof code, "0x%08X", cmd);
  if (!op.faults.error.empty()) {
    op.details = code;
    Log(op, "EINVAL (" + op.faults.error + ")");
    return -EINVAL;
  }
  const bool nor = geometry_.kind == Kind::kNor;
  // Argument records must be present and exactly the expected size.
  auto want = [&](size_t size) { return data != nullptr && data_size == size; };
  // Info is answered on every chip kind.
  if (cmd == MEMGETINFO) return Info(op, *p, data, data_size);
  if (cmd == MEMERASE || cmd == MEMLOCK || cmd == MEMUNLOCK) {
    op.what = cmd == MEMERASE ? "erase" : cmd == MEMLOCK ? "lock" : "unlock";
    if (!want(sizeof(erase_info_user))) {
      op.details = code;
      Log(op, "EINVAL (argument record)");
      return -EINVAL;
    }
    erase_info_user e;
    std::memcpy(&e, data, sizeof e);
    if (cmd == MEMERASE && !writable) {
      // As the MTD character device: erasing needs a device open for writing.
      op.details = Range32(e.start, e.length);
      Log(op, "EPERM (opened read-only)");
      return -EPERM;
    }
    if (cmd == MEMERASE) return Erase(op, *p, e.start, e.length);
    return Lock(op, *p, e.start, e.length, cmd == MEMLOCK);
  }
  // Placement and FIS edits exist only on NOR, and the format and partition requests only on other
  // chips. A request sent to the wrong kind falls through to ENOTTY.
  if (nor && cmd == kSetPartPlace) return Place(op, *p, data, data_size);
  if (nor && cmd == kModifyFisEntry) return ModifyFis(op, *p, data, data_size);
  // One format request carries the unit count in the argument itself. The other points at a 32-bit
  // word, and a missing or wrongly sized word leaves units at 0, which DocFormat rejects unless
  // the chip has no units.
  if (!nor && cmd == kDocFormatValue) return DocFormat(op, *p, static_cast<uint32_t>(arg));
  if (!nor && cmd == kDocFormatWord) {
    uint32_t units = 0;
    if (want(sizeof units)) std::memcpy(&units, data, sizeof units);
    return DocFormat(op, *p, units);
  }
  // Matched by type and number only, ignoring the direction and size bits, so the handler checks
  // the record size itself.
  if (!nor && _IOC_TYPE(cmd) == 'M' && _IOC_NR(cmd) == kDocPartitionNr)
    return DocPartition(op, *p, data, data_size);
  if (!nor && _IOC_TYPE(cmd) == 'M' && _IOC_NR(cmd) == kDocReadSizesNr)
    return DocSizes(op, *p, data, data_size);
  op.details = code;
  Log(op, "ENOTTY (unknown request)");
  return -ENOTTY;
}

int FlashDevice::Info(Op &op, Partition &p, void *data, size_t size) {
  op.what = "info";
  if (int err = Refused(op, "info", "", p); err != 0) {
    Log(op, Errno(err) + " (refuse)");
    return -err;
  }
  if (data == nullptr || size != sizeof(mtd_info_user)) {
    Log(op, "EINVAL (argument record)");
    return -EINVAL;
  }
  mtd_info_user info;
  std::memset(&info, 0, sizeof info);
  if (geometry_.kind == Kind::kNor) {
    info.type = MTD_NORFLASH;
    info.flags = MTD_CAP_NORFLASH;
    info.writesize = 1;
  } else {
    info.type = MTD_NANDFLASH;
    info.flags = MTD_CAP_NANDFLASH;
    info.writesize = 512;
    info.oobsize = 16;
  }
  info.size = p.size;
  info.erasesize = geometry_.erase_size;
  std::memcpy(data, &info, sizeof info);
  op.details = "size=" + Hex32(p.size) + " erasesize=" + Hex32(geometry_.erase_size);
  Log(op, "0");
  return 0;
}

int FlashDevice::Erase(Op &op, Partition &p, uint32_t start, uint32_t length) {
  // The try counter advances before any check, so an erase rejected below still uses up a try.
  int k = erases_[p.name]++;
  op.details = Range32(start, length) + " try=" + std::to_string(k);
  const uint32_t es = geometry_.erase_size;
  // start and length are partition offsets and must be whole erase blocks inside the partition.
  if (length == 0 || start % es != 0 || length % es != 0 || uint64_t{start} + length > p.size) {
    Log(op, "EINVAL (not whole erase blocks of the partition)");
    return -EINVAL;
  }
  uint64_t chip_off = ChipOffset(p) + start;
  if (geometry_.kind == Kind::kNor && AnyLocked(chip_off, length)) {
    Log(op, "EROFS (locked)");
    return -EROFS;
  }
  uint64_t first = chip_off / es, count = length / es;
  // A failed erase leaves the partition half erased.
  const Fault *fail = FindFault(op, FaultType::kEraseFail, p, k);
  // An erase fault erases only the first half of the blocks, rounded down, so 5 blocks erase 2.
  const uint64_t todo = fail != nullptr ? count / 2 : count;
  const Fault *cut = nullptr;
  // The cut budget counts bytes. done is what got through, and EraseBlocks turns it into whole
  // blocks plus one scrambled block.
  const uint64_t done = Count(op, kCutErase, p, todo * es, &cut);
  if (!EraseBlocks(op.faults, first, todo, cut != nullptr ? std::optional<uint64_t>(done) : std::nullopt)) {
    Log(op, "EIO (chip.bin: " + std::string(std::strerror(errno)) + ")");
    return -EIO;
  }
  if (cut != nullptr) {
    std::string how = std::to_string(done / es) + " of " + Quantity(count, "blocks erased");
    // Names the scrambled block's start as a partition offset.
    if (done < todo * es)
      how += ", " + Hex32(static_cast<uint32_t>(start + done / es * es)) + " left arbitrary";
    Strike(op, *cut, "EIO", how);
    return -EIO;
  }
  // A cut is handled first, so a request that is both cut and faulted reports EIO rather than the
  // fault's error.
  if (fail != nullptr) {
    Log(op, Errno(fail->error) + " (erase_fail, " + std::to_string(todo) + " of " +
                Quantity(count, "blocks erased") + ")");
    return -fail->error;
  }
  Log(op, "0");
  return 0;
}

int FlashDevice::Lock(Op &op, Partition &p, uint32_t start, uint32_t length, bool lock) {
  op.details = Range32(start, length);
  const char *request = lock ? "lock" : "unlock";
  if (geometry_.kind != Kind::kNor) {
    Log(op, "EOPNOTSUPP (no locks on a disk-on-chip)");
    return -EOPNOTSUPP;
  }
  if (int err = Refused(op, request, "", p); err != 0) {
    Log(op, Errno(err) + " (refuse)");
    return -err;
  }
  // Lock ranges need not be block-aligned.
  if (length == 0 || uint64_t{start} + length > p.size) {
    Log(op, "EINVAL (outside the partition)");
    return -EINVAL;
  }
  const uint32_t es = geometry_.erase_size;
  uint64_t off = ChipOffset(p) + start;
  // Changes every block from the one holding off to the one holding off + length - 1, so partly
  // covered blocks change too.
  for (uint64_t b = off / es; b <= (off + length - 1) / es; ++b) locked_[b] = lock;
  std::string error;
  // The whole lock table is saved. If the save fails, the change stays in memory.
  const bool saved = SaveLocksFile(&error);
  return Saved(op, saved, error);
}

int FlashDevice::Place(Op &op, Partition &p, const void *data, size_t size) {
  op.what = "place";
  if (data == nullptr || size != sizeof(PartPlace)) {
    Log(op, "EINVAL (argument record of " + std::to_string(size) + " bytes)");
    return -EINVAL;
  }
  PartPlace place;
  std::memcpy(&place, data, sizeof place);
  op.details = Range32(place.start, place.size) + " was " + Range32(p.start, p.size);
  if (int err = Refused(op, "place", "", p); err != 0) {
    Log(op, Errno(err) + " (refuse)");
    return -err;
  }
  if (!WholeBlocksOfChip(place.start, place.size)) {
    Log(op, "EINVAL (not whole erase blocks of the chip)");
    return -EINVAL;
  }
  // If the save fails the partition is restored, so memory and the file agree.
  Partition old = p;
  p.start = place.start;
  p.size = place.size;
  std::string error;
  const bool saved = SavePartitionsFile(&error);
  if (!saved) p = old;
  return Saved(op, saved, error);
}

int FlashDevice::ModifyFis(Op &op, Partition &p, const void *data, size_t size) {
  op.what = "fis";
  if (p.device != geometry_.fis_device) {
    Log(op, "ENOTTY (not the FIS directory's device " + geometry_.fis_device + ")");
    return -ENOTTY;
  }
  if (data == nullptr || size != sizeof(FisModify)) {
    Log(op, "EINVAL (argument record of " + std::to_string(size) + " bytes)");
    return -EINVAL;
  }
  FisModify m;
  std::memcpy(&m, data, sizeof m);
  // strnlen spans all 16 bytes, so a name that fills them with no NUL is detected and rejected
  // below.
  size_t name_len = strnlen(m.name, sizeof m.name);
  std::string name(m.name, name_len);
  op.details = "\"" + name + "\" base=" + Hex32(m.flash_base) + " size=" + Hex32(m.size) +
               " length=" + Hex32(m.data_length);
  if (name_len == sizeof m.name) {
    Log(op, "EINVAL (name not ended within 16 bytes)");
    return -EINVAL;
  }
  if (int err = Refused(op, "fis", name, p); err != 0) {
    Log(op, Errno(err) + " (refuse)");
    return -err;
  }
  std::vector<unsigned char> dir(p.size);
  if (!ChipRead(ChipOffset(p), dir.data(), dir.size())) {
    Log(op, "EIO (chip.bin)");
    return -EIO;
  }
  ApplyStuckBits(op.faults, ChipOffset(p), dir.data(), dir.size());
  size_t at = dir.size();
  // The first entry with the name wins. The search stops at the end mark, so entries past it are
  // never found.
  for (size_t off = 0; off + kFisEntrySize <= dir.size() && dir[off] != 0xFF; off += kFisEntrySize) {
    if (DecodeFisEntry(&dir[off]).name == name) {
      at = off;
      break;
    }
  }
  if (at == dir.size()) {
    Log(op, "ENOENT (no such entry)");
    return -ENOENT;
  }
  // Only flash base, size and data length change. Every other byte, the checksums included, stays
  // as read.
  PutBe32(&dir[at + kFisOffFlashBase], m.flash_base);
  PutBe32(&dir[at + kFisOffSize], m.size);
  PutBe32(&dir[at + kFisOffDataLength], m.data_length);
  // The driver rewrites the directory's blocks itself (erase, program),
  // whatever their lock state. It programs the bytes up to the last one
  // that is not 0xFF; the rest stays erased.
  const uint32_t es = geometry_.erase_size;
  // blocks rounds the partition down to whole erase blocks, while program counts bytes of the
  // whole directory buffer.
  const uint64_t blocks = p.size / es, erase_bytes = blocks * es;
  size_t program = dir.size();
  while (program > 0 && dir[program - 1] == 0xFF) --program;
  const Fault *cut = nullptr;
  // One budget covers the erase and then the programming, so a cut can fall in either phase.
  const uint64_t done = Count(op, kCutFis, p, erase_bytes + program, &cut);
  const bool cut_in_erase = cut != nullptr && done < erase_bytes;
  if (!EraseBlocks(op.faults, ChipOffset(p) / es, blocks,
                   cut_in_erase ? std::optional<uint64_t>(done) : std::nullopt)) {
    Log(op, "EIO (chip.bin)");
    return -EIO;
  }
  if (cut_in_erase) {
    Strike(op, *cut, "EIO",
           "erase: " + std::to_string(done / es) + " of " + Quantity(blocks, "blocks erased") + ", " +
               Hex32(static_cast<uint32_t>(done / es * es)) + " left arbitrary");
    return -EIO;
  }
  // After a cut in the programming phase, only the first done - erase_bytes bytes are programmed.
  const size_t programmed = cut != nullptr ? static_cast<size_t>(done - erase_bytes) : program;
  // Starts from erased cells with stuck bits applied, then ANDs in the directory, as programming
  // fresh cells would.
  std::vector<unsigned char> cells(programmed, 0xFF);
  ApplyStuckBits(op.faults, ChipOffset(p), cells.data(), cells.size());
  for (size_t i = 0; i < cells.size(); ++i) cells[i] &= dir[i];
  if (programmed > 0 && !ChipWrite(ChipOffset(p), cells.data(), cells.size())) {
    Log(op, "EIO (chip.bin)");
    return -EIO;
  }
  if (cut != nullptr) {
    Strike(op, *cut, "EIO",
           "program: " + std::to_string(programmed) + " of " + Quantity(program, "bytes programmed"));
    return -EIO;
  }
  Log(op, "0");
  return 0;
}

bool FlashDevice::ClearChip(const Op &op, const Partition &p, const Fault **cut) {
  const uint64_t units = geometry_.size / geometry_.erase_size;
  // The whole chip size counts against format cuts.
  const uint64_t done = Count(op, kCutFormat, p, geometry_.size, cut);
  const bool cut_short = *cut != nullptr && done < geometry_.size;
  if (!EraseBlocks(op.faults, 0, units, cut_short ? std::optional<uint64_t>(done) : std::nullopt)) {
    Log(op, "EIO (chip.bin)");
    return false;
  }
  if (!cut_short) return true;
  // The driver writes its table once the chip is clear: it keeps the old one.
  const uint64_t whole = done / geometry_.erase_size;
  Strike(op, **cut, "EIO",
         std::to_string(whole) + " of " + Quantity(units, "units cleared") + ", unit " +
             std::to_string(whole) + " left arbitrary, the driver's table unchanged");
  return false;
}

int FlashDevice::ClearedThenCut(const Op &op, const Fault &cut) {
  Strike(op, cut, "EIO", "the chip cleared and the driver's table written");
  return -EIO;
}

int FlashDevice::DocFormat(Op &op, Partition &p, uint32_t units) {
  op.what = "format";
  op.details = "units=" + std::to_string(units);
  // Chip-wide requests are taken only on the first partition's device, which the pointer
  // comparison identifies.
  if (&p != &parts_.front()) {
    Log(op, "ENOTTY (the chip's requests go to " + parts_.front().device + ")");
    return -ENOTTY;
  }
  if (int err = Refused(op, "format", "", p); err != 0) {
    Log(op, Errno(err) + " (refuse)");
    return -err;
  }
  // The unit count must equal the chip's number of erase blocks exactly.
  if (units != geometry_.size / geometry_.erase_size) {
    Log(op, "EINVAL (the chip has " + std::to_string(geometry_.size / geometry_.erase_size) + " units)");
    return -EINVAL;
  }
  const Fault *cut = nullptr;
  if (!ClearChip(op, p, &cut)) return -EIO;
  // After a full clear, every partition holds no data.
  for (Partition &q : parts_) q.data_length = 0;
  std::string error;
  const bool saved = SavePartitionsFile(&error);
  // If a cut fired with a budget of exactly the chip size, the clear and the table both finish and
  // the cut strikes after the save. A failed save returns EIO instead, with no strike.
  return cut != nullptr && saved ? ClearedThenCut(op, *cut) : Saved(op, saved, error);
}

int FlashDevice::DocPartition(Op &op, Partition &p, const void *data, size_t size) {
  op.what = "partition";
  if (&p != &parts_.front()) {
    Log(op, "ENOTTY (the chip's requests go to " + parts_.front().device + ")");
    return -ENOTTY;
  }
  const size_t want = kDocPartitions * sizeof(uint32_t);
  if (data == nullptr || size != want) {
    Log(op, "EINVAL (argument of " + std::to_string(size) + " bytes; the 8 unit counts take " +
                std::to_string(want) + ")");
    return -EINVAL;
  }
  uint32_t units[kDocPartitions];
  std::memcpy(units, data, sizeof units);
  uint64_t total = 0;
  op.details = "units=";
  for (size_t i = 0; i < kDocPartitions; ++i) {
    total += units[i];
    if (i != 0) op.details += ',';
    op.details += std::to_string(units[i]);
  }
  if (int err = Refused(op, "partition", "", p); err != 0) {
    Log(op, Errno(err) + " (refuse)");
    return -err;
  }
  // Needs exactly kDocPartitions partitions and no more units than the chip has blocks. total is
  // summed in 64 bits.
  if (parts_.size() != kDocPartitions || total > geometry_.size / geometry_.erase_size) {
    Log(op, "EINVAL (more units than the chip has)");
    return -EINVAL;
  }
  const Fault *cut = nullptr;
  if (!ClearChip(op, p, &cut)) return -EIO;
  uint32_t at = 0;
  // Lays the partitions out back to back from offset 0 in the order given. A count of 0 gives an
  // empty partition at the running offset.
  for (size_t i = 0; i < kDocPartitions; ++i) {
    parts_[i].start = at;
    parts_[i].size = units[i] * geometry_.erase_size;
    parts_[i].data_length = 0;
    at += parts_[i].size;
  }
  std::string error;
  const bool saved = SavePartitionsFile(&error);
  return cut != nullptr && saved ? ClearedThenCut(op, *cut) : Saved(op, saved, error);
}

int FlashDevice::DocSizes(Op &op, Partition &p, void *data, size_t size) {
  op.what = "sizes";
  if (&p != &parts_.front()) {
    Log(op, "ENOTTY (the chip's requests go to " + parts_.front().device + ")");
    return -ENOTTY;
  }
  const size_t want = 2 * kDocPartitions * sizeof(uint32_t);
  if (data == nullptr || size != want) {
    Log(op, "EINVAL (argument of " + std::to_string(size) + " bytes; the sizes take " + std::to_string(want) +
                ")");
    return -EINVAL;
  }
  if (int err = Refused(op, "sizes", "", p); err != 0) {
    Log(op, Errno(err) + " (refuse)");
    return -err;
  }
  // Holds a size and data length pair for each partition, with zeros for slots beyond the
  // partitions present.
  uint32_t words[2 * kDocPartitions] = {};
  for (size_t i = 0; i < kDocPartitions && i < parts_.size(); ++i) {
    words[2 * i] = parts_[i].size;
    words[2 * i + 1] = parts_[i].data_length;
  }
  std::memcpy(data, words, sizeof words);
  Log(op, "0");
  return 0;
}

}  // namespace flashsim
