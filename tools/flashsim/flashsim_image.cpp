// flashsim-image: makes a simulated flash chip and reads it back, working
// on the state files directly (the simulator need not run).
//
//   flashsim-image create [--state DIR] [--kind ordinary|junior|doc] [--strict yes|no]
//       Makes a new chip of the kind (default ordinary): flash.conf,
//       partitions.conf, chip.bin with every partition holding its
//       recognisable image (records "flash:NAME@OFFSET", see layouts.h) up
//       to its data length and 0xFF after it, the FIS directory on NOR, an
//       empty faults.conf, counters at zero; removes locks and log. Refused
//       while the simulator runs on DIR.
//   flashsim-image part [--state DIR] [--data] NAME|DEVICE
//       Writes the partition's bytes, as currently placed, to stdout; with
//       --data only its data length (NOR: from the FIS directory entry of
//       that name; DOC: the driver's).
//   flashsim-image dir [--state DIR]
//       NOR: prints the FIS directory, one line per entry up to the 0xFF
//       entry: name, flash_base, mem_base, size, entry_point, data_length
//       (tab-separated, words as 0x%08X). Exit 1 when the device ends before
//       the 0xFF entry. DOC: the driver's table, one line per partition:
//       name, start, size, data_length.
//   flashsim-image put [--state DIR] NAME|DEVICE FILE
//       The partition's content becomes FILE's bytes, 0xFF after them (as
//       a programmer would set it; no simulated fault or lock applies). Also
//       while the simulator runs.
//   flashsim-image stats [--state DIR]
//       Prints "write=N erase=N fis=N format=N": the bytes counted per kind
//       of operation since the chip was made, as a power cut counts them
//       (the counters file; all 0 when there is none).
//
// DIR defaults to /sim/flash inside a unit. Exit status 0, 1 on failure,
// 2 on bad usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fis_dir.h"
#include "flash_files.h"
#include "layouts.h"
#include "tavo/io.h"
#include "tavo/unique_fd.h"

namespace {

using namespace flashsim;

int Fail(const std::string &msg) {
  std::fprintf(stderr, "flashsim-image: %s\n", msg.c_str());
  return 1;
}

int Usage() {
  std::fputs(
      "usage: flashsim-image create [--state DIR] [--kind ordinary|junior|doc] [--strict yes|no]\n"
      "       flashsim-image part [--state DIR] [--data] NAME|DEVICE\n"
      "       flashsim-image dir [--state DIR]\n"
      "       flashsim-image put [--state DIR] NAME|DEVICE FILE\n"
      "       flashsim-image stats [--state DIR]\n",
      stderr);
  return 2;
}

struct Chip {
  Geometry geometry;
  std::vector<Partition> parts;
  std::vector<unsigned char> bytes;

  uint64_t Offset(const Partition &p) const { return uint64_t{p.start} - geometry.base; }
  std::vector<unsigned char> Content(const Partition &p) const {
    auto at = bytes.begin() + static_cast<std::ptrdiff_t>(Offset(p));
    return std::vector<unsigned char>(at, at + p.size);
  }
};

bool LoadChip(const StatePaths &paths, Chip *chip, std::string *error) {
  if (!LoadGeometry(paths.flash_conf, &chip->geometry, error) ||
      !LoadPartitions(paths.partitions, &chip->parts, error))
    return false;
  std::ifstream in(paths.chip, std::ios::binary);
  if (!in) {
    *error = paths.chip + ": " + std::strerror(errno);
    return false;
  }
  chip->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (chip->bytes.size() != chip->geometry.size) {
    *error = paths.chip + ": not the size flash.conf gives";
    return false;
  }
  for (const Partition &p : chip->parts)
    if (p.start < chip->geometry.base || chip->Offset(p) + p.size > chip->bytes.size()) {
      *error = p.device + " lies outside the chip";
      return false;
    }
  return true;
}

bool SaveChip(const std::string &path, const std::vector<unsigned char> &bytes, std::string *error) {
  return ReplaceFile(path, std::string(bytes.begin(), bytes.end()), error);
}

bool SimulatorRunning(const StatePaths &paths) {
  std::ifstream in(paths.pid);
  long pid = 0;
  if (!(in >> pid) || pid <= 1) return false;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "flashsim";
}

int Create(const StatePaths &paths, const std::string &kind, bool strict) {
  Layout layout;
  if (!BuiltInLayout(kind, &layout)) return Fail("unknown kind '" + kind + "' (ordinary, junior or doc)");
  if (SimulatorRunning(paths)) return Fail("the simulator runs on " + paths.dir + "; stop it first");
  if (::mkdir(paths.dir.c_str(), 0755) != 0 && errno != EEXIST)
    return Fail(paths.dir + ": " + std::strerror(errno));
  layout.geometry.strict = strict;
  const Geometry &g = layout.geometry;
  std::vector<unsigned char> bytes(g.size, 0xFF);
  for (const Partition &p : layout.partitions) {
    std::string image = ImageRecords(p.name, p.data_length);
    if (g.kind == Kind::kNor && p.device == g.fis_device) {
      image.assign(p.data_length, '\xFF');
      for (size_t i = 0; i < layout.partitions.size(); ++i) {
        const Partition &q = layout.partitions[i];
        FisEntry e;
        e.name = q.name;
        e.flash_base = e.mem_base = q.start;
        e.size = q.size;
        e.data_length = q.data_length;
        EncodeFisEntry(e, reinterpret_cast<unsigned char *>(&image[i * kFisEntrySize]));
      }
    }
    std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p.start - g.base));
  }
  // What the driver shows: on NOR the data length lives in the directory.
  std::vector<Partition> table = layout.partitions;
  if (g.kind == Kind::kNor)
    for (Partition &p : table) p.data_length = 0;
  std::string error;
  if (!SaveGeometry(paths.flash_conf, g, &error) || !SavePartitions(paths.partitions, table, &error) ||
      !SaveChip(paths.chip, bytes, &error) || !SaveCounters(paths.counters, Counters{}, &error))
    return Fail(error);
  ::unlink(paths.locks.c_str());
  ::unlink(paths.log.c_str());
  if (::access(paths.faults.c_str(), F_OK) != 0 &&
      !ReplaceFile(paths.faults, "# faults (see tools/flashsim/README.md)\n", &error))
    return Fail(error);
  return 0;
}

// The FIS directory's entries; false when the device ends before its end mark.
bool ReadDirectory(const Chip &chip, std::vector<FisEntry> *entries, std::string *error) {
  const Partition *fis = FindPartition(chip.parts, chip.geometry.fis_device);
  if (fis == nullptr) {
    *error = "no FIS directory device '" + chip.geometry.fis_device + "'";
    return false;
  }
  std::vector<unsigned char> dir = chip.Content(*fis);
  std::optional<size_t> n = FisEntryCount(dir.data(), dir.size());
  if (!n) {
    *error = "the FIS directory's device ends before its 0xFF entry";
    return false;
  }
  for (size_t i = 0; i < *n; ++i) entries->push_back(DecodeFisEntry(&dir[i * kFisEntrySize]));
  return true;
}

int Part(const StatePaths &paths, const std::string &key, bool data_only) {
  Chip chip;
  std::string error;
  if (!LoadChip(paths, &chip, &error)) return Fail(error);
  const Partition *p = FindPartition(chip.parts, key);
  if (p == nullptr) return Fail("no partition or device '" + key + "'");
  std::vector<unsigned char> content = chip.Content(*p);
  if (data_only) {
    uint32_t length = p->data_length;
    if (chip.geometry.kind == Kind::kNor) {
      std::vector<FisEntry> entries;
      if (!ReadDirectory(chip, &entries, &error)) return Fail(error);
      bool found = false;
      for (const FisEntry &e : entries)
        if (e.name == p->name) {
          length = e.data_length;
          found = true;
        }
      if (!found) return Fail("the FIS directory has no entry '" + p->name + "'");
    }
    if (length < content.size()) content.resize(length);
  }
  if (!tavo::WriteAll(STDOUT_FILENO, content.data(), content.size()))
    return Fail(std::string("stdout: ") + std::strerror(errno));
  return 0;
}

int Dir(const StatePaths &paths) {
  Chip chip;
  std::string error;
  if (!LoadChip(paths, &chip, &error)) return Fail(error);
  if (chip.geometry.kind == Kind::kDoc) {
    for (const Partition &p : chip.parts)
      std::printf("%s\t0x%08X\t0x%08X\t0x%08X\n", p.name.c_str(), p.start, p.size, p.data_length);
    return 0;
  }
  std::vector<FisEntry> entries;
  bool whole = ReadDirectory(chip, &entries, &error);
  if (!whole && entries.empty() && error.find("ends before") == std::string::npos) return Fail(error);
  for (const FisEntry &e : entries)
    std::printf("%s\t0x%08X\t0x%08X\t0x%08X\t0x%08X\t0x%08X\n", e.name.c_str(), e.flash_base, e.mem_base,
                e.size, e.entry_point, e.data_length);
  if (!whole) return Fail(error);
  return 0;
}

int Put(const StatePaths &paths, const std::string &key, const std::string &file) {
  Chip chip;
  std::string error;
  if (!LoadChip(paths, &chip, &error)) return Fail(error);
  const Partition *p = FindPartition(chip.parts, key);
  if (p == nullptr) return Fail("no partition or device '" + key + "'");
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(file + ": " + std::strerror(errno));
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() > p->size)
    return Fail(file + " is larger than " + p->device + " (" + std::to_string(p->size) + " bytes)");
  data.resize(p->size, 0xFF);
  // In place, so that a running simulator sees it at once.
  tavo::UniqueFd fd(::open(paths.chip.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return Fail(paths.chip + ": " + std::strerror(errno));
  const std::string_view bytes(reinterpret_cast<const char *>(data.data()), data.size());
  if (!tavo::WriteAllAt(fd.get(), bytes, static_cast<off_t>(chip.Offset(*p))) || ::fsync(fd.get()) != 0 ||
      fd.close() != 0)
    return Fail(paths.chip + ": " + std::strerror(errno));
  return 0;
}

int Stats(const StatePaths &paths) {
  Geometry g;
  Counters c;
  std::string error;
  if (!LoadGeometry(paths.flash_conf, &g, &error) || !LoadCounters(paths.counters, &c, &error))
    return Fail(error);
  std::printf("%s\n", CountersLine(c).c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1], state, kind = "ordinary", strict = "yes";
  bool data_only = false;
  std::vector<std::string> rest;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--state" || a == "--kind" || a == "--strict") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--state") state = v;
      if (a == "--kind") kind = v;
      if (a == "--strict") strict = v;
    } else if (a == "--data") {
      data_only = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      rest.push_back(a);
    }
  }
  if (strict != "yes" && strict != "no") return Usage();
  state = StateDirOrDefault(state, "flashsim-image");
  if (state.empty()) return 2;
  StatePaths paths(state);
  if (cmd == "create" && rest.empty()) return Create(paths, kind, strict == "yes");
  if (cmd == "part" && rest.size() == 1) return Part(paths, rest[0], data_only);
  if (cmd == "dir" && rest.empty()) return Dir(paths);
  if (cmd == "put" && rest.size() == 2) return Put(paths, rest[0], rest[1]);
  if (cmd == "stats" && rest.empty()) return Stats(paths);
  return Usage();
}
