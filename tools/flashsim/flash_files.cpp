/*
 * Reads and writes the simulator's state files as line-oriented text. Each loader reads the whole
 * file into lines, skips blank and '#' lines, parses the rest into structs and reports the first
 * bad line as "path:N: ...". Each saver renders its structs, with addresses and sizes as 0x%08X,
 * and hands the text to ReplaceFile, which writes a .tmp sibling, fsyncs it and renames it over
 * the target, so a reader finds either the old file or the new one. A missing locks or counters
 * file loads as nothing locked or all zeros. FindPartition resolves a device or partition name
 * against a loaded list.
 */
#include "flash_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tavo/io.h"
#include "tavo/unique_fd.h"

namespace flashsim {

// dir is initialised first and the other members read it, so it must stay the first member
// declared in StatePaths; nothing here checks or creates the directory.
StatePaths::StatePaths(std::string d)
    : dir(std::move(d)),
      flash_conf(dir + "/flash.conf"),
      partitions(dir + "/partitions.conf"),
      locks(dir + "/locks"),
      chip(dir + "/chip.bin"),
      faults(dir + "/faults.conf"),
      log(dir + "/log"),
      pid(dir + "/flashsim.pid"),
      mount(dir + "/mnt"),
      err(dir + "/flashsim.err"),
      counters(dir + "/counters") {}

// Signs and a leading space are refused up front because strtoull would skip whitespace and accept
// "-1" by wrapping it. Base 0 takes "0x1F" and "31", and also reads "010" as octal 8. Any trailing
// text fails through *end, and "0x100000000" fails the range check.
bool ParseU32(const std::string &text, uint32_t *out) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Always ten characters, "0x" and eight uppercase digits: 255 gives "0x000000FF".
std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

namespace {

// Appends to *lines without clearing it. Lines keep any trailing '\r', which the callers strip
// themselves.
bool ReadLines(const std::string &path, std::vector<std::string> *lines, std::string *error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) lines->push_back(line);
  return true;
}

// '#' starts a comment only as the first non-blank character; "a=1 # x" is not blank.
bool Blank(const std::string &line) {
  size_t i = line.find_first_not_of(" \t\r");
  return i == std::string::npos || line[i] == '#';
}

std::string Where(const std::string &path, size_t lineno) {
  return path + ":" + std::to_string(lineno) + ": ";
}

}  // namespace

// The fsync comes before the rename so that the renamed file already holds all of text. On failure
// the target is untouched and a partial .tmp may remain.
bool ReplaceFile(const std::string &path, const std::string &text, std::string *error) {
  std::string tmp = path + ".tmp";
  tavo::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd || !tavo::WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
    *error = tmp + ": " + std::strerror(errno);
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Builds the result in a local and copies it to *g only on success, so *g is unchanged on any
// error. Keys must match exactly, with no spaces before '='. Only trailing spaces and '\r' are
// trimmed from values. A repeated key overrides the earlier one. base, layout, strict and
// fis_device keep their defaults when absent.
bool LoadGeometry(const std::string &path, Geometry *g, std::string *error) {
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines, error)) return false;
  Geometry r;
  bool have_kind = false, have_size = false, have_erase = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (Blank(line)) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = Where(path, i + 1) + "no '='";
      return false;
    }
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    bool ok = true;
    if (key == "kind") {
      ok = value == "nor" || value == "doc";
      r.kind = value == "doc" ? Kind::kDoc : Kind::kNor;
      have_kind = true;
    } else if (key == "layout") {
      r.layout = value;
    } else if (key == "base") {
      ok = ParseU32(value, &r.base);
    } else if (key == "size") {
      ok = ParseU32(value, &r.size);
      have_size = true;
    } else if (key == "erase_size") {
      ok = ParseU32(value, &r.erase_size) && r.erase_size > 0;
      have_erase = true;
    } else if (key == "strict") {
      ok = value == "yes" || value == "no";
      r.strict = value == "yes";
    } else if (key == "fis_device") {
      r.fis_device = value;
    } else {
      ok = false;
    }
    if (!ok) {
      *error = Where(path, i + 1) + "bad line '" + line + "'";
      return false;
    }
  }
  if (!have_kind || !have_size || !have_erase) {
    *error = path + ": needs kind, size and erase_size";
    return false;
  }
  // Example: base 0xFF800000 with size 0x800000 ends exactly at 0x100000000 and is accepted, while
  // size 0x810000 would pass the end and is refused. erase_size was already checked to be
  // non-zero, so the modulo is defined.
  if (r.size == 0 || r.size % r.erase_size != 0 || uint64_t{r.base} + r.size > (uint64_t{1} << 32)) {
    *error = path + ": size must be a non-zero multiple of erase_size and the chip must end by 0x100000000";
    return false;
  }
  *g = r;
  return true;
}

// The hex numbers written here read back through ParseU32. fis_device is left out when empty, and
// a missing key loads back as empty.
bool SaveGeometry(const std::string &path, const Geometry &g, std::string *error) {
  std::ostringstream out;
  out << "# simulated flash chip (see tools/flashsim/README.md)\n"
      << "kind=" << (g.kind == Kind::kDoc ? "doc" : "nor") << "\n"
      << "layout=" << g.layout << "\n"
      << "base=" << Hex32(g.base) << "\n"
      << "size=" << Hex32(g.size) << "\n"
      << "erase_size=" << Hex32(g.erase_size) << "\n"
      << "strict=" << (g.strict ? "yes" : "no") << "\n";
  if (!g.fis_device.empty()) out << "fis_device=" << g.fis_device << "\n";
  return ReplaceFile(path, out.str(), error);
}

// DEVICE, START, SIZE and DATALEN are whitespace-separated; NAME is the rest of the line, inner
// spaces kept. The device may not contain '/' or start with '.'. The name is limited to 15
// characters.
bool LoadPartitions(const std::string &path, std::vector<Partition> *parts, std::string *error) {
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines, error)) return false;
  std::vector<Partition> r;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (Blank(line)) continue;
    std::istringstream in(line);
    Partition p;
    std::string start, size, len;
    in >> p.device >> start >> size >> len;
    std::getline(in >> std::ws, p.name);
    while (!p.name.empty() && (p.name.back() == '\r' || p.name.back() == ' ')) p.name.pop_back();
    if (p.device.empty() || p.device.find('/') != std::string::npos || p.device[0] == '.' ||
        !ParseU32(start, &p.start) || !ParseU32(size, &p.size) || !ParseU32(len, &p.data_length) ||
        p.name.empty() || p.name.size() > 15) {
      *error = Where(path, i + 1) + "bad line '" + line + "' (want: DEVICE START SIZE DATALEN NAME)";
      return false;
    }
    // FindPartition matches names as well as devices, so a device equal to an earlier line's
    // device or name is refused.
    if (FindPartition(r, p.device) != nullptr) {
      *error = Where(path, i + 1) + "device " + p.device + " given twice";
      return false;
    }
    r.push_back(p);
  }
  *parts = std::move(r);
  return true;
}

bool SavePartitions(const std::string &path, const std::vector<Partition> &parts, std::string *error) {
  std::ostringstream out;
  out << "# device start size data_length name\n";
  for (const Partition &p : parts)
    out << p.device << ' ' << Hex32(p.start) << ' ' << Hex32(p.size) << ' ' << Hex32(p.data_length) << ' '
        << p.name << "\n";
  return ReplaceFile(path, out.str(), error);
}

// *locks is cleared first and filled line by line, so after a bad line it holds the ranges that
// came before it. A third field on a line makes the line bad.
bool LoadLocks(const std::string &path, std::vector<Range> *locks, std::string *error) {
  locks->clear();
  if (::access(path.c_str(), F_OK) != 0) return true;  // no file: nothing locked
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines, error)) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Blank(lines[i])) continue;
    std::istringstream in(lines[i]);
    std::string start, size, rest;
    in >> start >> size >> rest;
    Range r;
    if (!ParseU32(start, &r.start) || !ParseU32(size, &r.size) || !rest.empty()) {
      *error = Where(path, i + 1) + "bad line '" + lines[i] + "' (want: START SIZE)";
      return false;
    }
    locks->push_back(r);
  }
  return true;
}

bool SaveLocks(const std::string &path, const std::vector<Range> &locks, std::string *error) {
  std::ostringstream out;
  out << "# locked ranges: start size\n";
  for (const Range &r : locks) out << Hex32(r.start) << ' ' << Hex32(r.size) << "\n";
  return ReplaceFile(path, out.str(), error);
}

std::string CountersLine(const Counters &c) {
  return "write=" + std::to_string(c.write) + " erase=" + std::to_string(c.erase) +
         " fis=" + std::to_string(c.fis) + " format=" + std::to_string(c.format);
}

// Each line may hold any number of key=value words in any order. All four keys must appear
// somewhere in the file, and a repeated key keeps its last value. Values are decimal only:
// "erase=0x10" fails because strtoull stops at the 'x'.
bool LoadCounters(const std::string &path, Counters *c, std::string *error) {
  *c = Counters{};
  if (::access(path.c_str(), F_OK) != 0) return true;  // no file: nothing counted yet
  std::vector<std::string> lines;
  if (!ReadLines(path, &lines, error)) return false;
  Counters r;
  struct Slot {
    const char *key;
    uint64_t *value;
    bool seen;
  } slots[] = {{"write", &r.write, false},
               {"erase", &r.erase, false},
               {"fis", &r.fis, false},
               {"format", &r.format, false}};
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Blank(lines[i])) continue;
    std::istringstream in(lines[i]);
    for (std::string word; in >> word;) {
      size_t eq = word.find('=');
      Slot *slot = nullptr;
      for (Slot &s : slots)
        if (eq != std::string::npos && word.compare(0, eq, s.key) == 0 && std::strlen(s.key) == eq) slot = &s;
      const char *value = word.c_str() + (eq == std::string::npos ? word.size() : eq + 1);
      char *end = nullptr;
      errno = 0;
      unsigned long long v = std::strtoull(value, &end, 10);
      // A word without '=' leaves slot null and points value at its end. The digit test refuses
      // empty values and signs.
      if (slot == nullptr || *value < '0' || *value > '9' || errno != 0 || *end != '\0') {
        *error = Where(path, i + 1) + "bad word '" + word + "' (want: write=N erase=N fis=N format=N)";
        return false;
      }
      *slot->value = v;
      slot->seen = true;
    }
  }
  for (const Slot &s : slots)
    if (!s.seen) {
      *error = path + ": needs write, erase, fis and format";
      return false;
    }
  *c = r;
  return true;
}

bool SaveCounters(const std::string &path, const Counters &c, std::string *error) {
  return ReplaceFile(path, CountersLine(c) + "\n", error);
}

// Device matches win over name matches across the whole list: key "mtd1" finds device mtd1 even
// when an earlier partition is named "mtd1".
const Partition *FindPartition(const std::vector<Partition> &parts, const std::string &key) {
  for (const Partition &p : parts)
    if (p.device == key) return &p;
  for (const Partition &p : parts)
    if (p.name == key) return &p;
  return nullptr;
}

// The pointer points into parts and is invalidated when that vector reallocates.
Partition *FindPartition(std::vector<Partition> &parts, const std::string &key) {
  const auto &cparts = parts;
  return const_cast<Partition *>(FindPartition(cparts, key));
}

// Only TAVO_IN_UNIT set to exactly "1" selects /sim/flash. An empty result tells the caller to
// stop, since the message has already gone to stderr.
std::string StateDirOrDefault(const std::string &given, const char *tool) {
  if (!given.empty()) return given;
  const char *in_unit = std::getenv("TAVO_IN_UNIT");
  if (in_unit != nullptr && std::strcmp(in_unit, "1") == 0) return "/sim/flash";
  std::fprintf(stderr, "%s: give --state DIR (the default /sim/flash is used only inside a unit)\n", tool);
  return "";
}

}  // namespace flashsim
