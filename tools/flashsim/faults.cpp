/*
 * Turns the text of faults.conf into a FaultSet. ParseFaults splits each line into words with
 * Words, skips lines that hold no words, and hands the rest to ParseOne, which picks the fault
 * kind by the first word and fills a Fault from the others. A malformed line is dropped, and only
 * the first such line's reason is kept, with its line number, so the well-formed lines still take
 * effect. LoadFaults reads a whole file before parsing it, and ErrnoFromName and ErrnoName map
 * between the names in kErrnos and their values.
 */
#include "faults.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "flash_files.h"

namespace flashsim {

namespace {

struct ErrnoEntry {
  const char *name;
  int value;
};
// The only errno names an ERRNO word may use; any other errno has to be given as a number, and
// ErrnoName prints it in decimal.
const ErrnoEntry kErrnos[] = {
    {"EPERM", EPERM},           {"ENOENT", ENOENT}, {"EIO", EIO},       {"ENXIO", ENXIO},
    {"EAGAIN", EAGAIN},         {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EFAULT", EFAULT},
    {"EBUSY", EBUSY},           {"ENODEV", ENODEV}, {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC},
    {"EROFS", EROFS},           {"ENOSYS", ENOSYS}, {"ENOTTY", ENOTTY}, {"ETIMEDOUT", ETIMEDOUT},
    {"EOPNOTSUPP", EOPNOTSUPP},
};

// Splits a line into words; "..." groups a word with blanks; '#' outside
// quotes ends the line. False on an unclosed quote.
bool Words(const std::string &line, std::vector<std::string> *out) {
  std::string cur;
  bool in_word = false, quoted = false;
  for (char c : line) {
    if (quoted) {
      if (c == '"')
        quoted = false;
      else
        cur += c;
      continue;
    }
    if (c == '#') break;
    // An opening quote also starts a word, so "" alone yields an empty word, and ab"c d"e stays
    // one word, abc de.
    if (c == '"') {
      quoted = in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (in_word) out->push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  if (quoted) return false;
  if (in_word) out->push_back(cur);
  return true;
}

bool ParseTry(const std::string &w, std::optional<int> *out) {
  // "*" is stored as an empty optional, which means any try.
  if (w == "*") {
    out->reset();
    return true;
  }
  uint32_t v;
  // Capping the value at 1000000 keeps the cast to int below in range.
  if (!ParseU32(w, &v) || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

// "write,erase" ... into kCut... bits; false on an empty or unknown kind.
bool ParseKinds(const std::string &list, unsigned *out) {
  struct Named {
    const char *name;
    unsigned bits;
  };
  static const Named kKinds[] = {
      {"write", kCutWrite}, {"erase", kCutErase}, {"fis", kCutFis}, {"format", kCutFormat}, {"any", kCutAny}};
  unsigned bits = 0;
  // Each comma-separated word must name a kind. An empty word, as in "write,,erase" or a trailing
  // comma, fails the whole list, and "write,erase" gives 1|2 = 3.
  size_t from = 0;
  for (;;) {
    size_t comma = list.find(',', from);
    std::string word = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    unsigned one = 0;
    for (const Named &k : kKinds)
      if (word == k.name) one = k.bits;
    if (one == 0) return false;
    bits |= one;
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  *out = bits;
  return true;
}

// Parses one fault from its words; "" or the reason it is malformed.
std::string ParseOne(const std::vector<std::string> &w, Fault *f) {
  const std::string &kind = w[0];
  size_t n = w.size();
  // When the optional ERRNO word is absent, dflt is used. When it is present, it must be a known
  // name or a number from 1 to 4095, because ErrnoFromName answers 0 for anything else.
  auto errno_at = [&](size_t i, int dflt) -> bool {
    if (i >= n) {
      f->error = dflt;
      return true;
    }
    f->error = ErrnoFromName(w[i]);
    return f->error > 0;
  };
  if (kind == "erase_fail" || kind == "write_fail") {
    f->type = kind == "erase_fail" ? FaultType::kEraseFail : FaultType::kWriteFail;
    if (n < 3 || n > 4) return kind + " PART TRY [ERRNO]";
    f->target = w[1];
    if (!ParseTry(w[2], &f->try_no)) return "bad try '" + w[2] + "'";
    if (!errno_at(3, EIO)) return "bad errno '" + w[3] + "'";
    return "";
  }
  if (kind == "verify_fail") {
    f->type = FaultType::kVerifyFail;
    if (n != 3) return "verify_fail PART TRY";
    f->target = w[1];
    if (!ParseTry(w[2], &f->try_no)) return "bad try '" + w[2] + "'";
    return "";
  }
  if (kind == "stuck_bit") {
    f->type = FaultType::kStuckBit;
    uint32_t bit, value;
    // BIT must be 0 to 7 and VALUE 0 or 1. For example, "stuck_bit 0x40000 0 0" holds bit 0 of
    // that byte at 0.
    if (n != 4 || !ParseU32(w[1], &f->addr) || !ParseU32(w[2], &bit) || bit > 7 || !ParseU32(w[3], &value) ||
        value > 1)
      return "stuck_bit ADDR BIT(0-7) VALUE(0|1)";
    f->bit = static_cast<int>(bit);
    f->value = static_cast<int>(value);
    return "";
  }
  if (kind == "short_read") {
    f->type = FaultType::kShortRead;
    if (n < 2 || n > 3) return "short_read PART [BYTES]";
    f->target = w[1];
    // Without BYTES the field stays unset.
    if (n == 3) {
      uint32_t b;
      if (!ParseU32(w[2], &b)) return "bad byte count '" + w[2] + "'";
      f->bytes = b;
    }
    return "";
  }
  if (kind == "short_dir") {
    // Reuses kShortRead with fis_device set and takes no target, so target keeps its "*".
    f->type = FaultType::kShortRead;
    f->fis_device = true;
    return n == 1 ? "" : "short_dir takes no arguments";
  }
  if (kind == "refuse") {
    f->type = FaultType::kRefuse;
    if (n < 3 || n > 4) return "refuse REQUEST TARGET [ERRNO]";
    static const char *const kRequests[] = {"info", "lock",   "unlock",    "place",
                                            "fis",  "format", "partition", "sizes"};
    bool known = false;
    for (const char *r : kRequests) known = known || w[1] == r;
    if (!known) return "unknown request '" + w[1] + "'";
    f->request = w[1];
    f->target = w[2];
    if (!errno_at(3, EIO)) return "bad errno '" + w[3] + "'";
    return "";
  }
  if (kind == "no_open") {
    f->type = FaultType::kNoOpen;
    if (n < 2 || n > 3) return "no_open PART [ERRNO]";
    f->target = w[1];
    if (!errno_at(2, ENXIO)) return "bad errno '" + w[2] + "'";
    return "";
  }
  if (kind == "power_cut") {
    f->type = FaultType::kPowerCut;
    const std::string usage = "power_cut BYTES [PART] [upto COMM] [on KINDS]";
    uint32_t b;
    if (n < 2 || !ParseU32(w[1], &b)) return usage;
    f->bytes = b;
    size_t i = 2;
    // A third word other than upto or on is PART. For example, "power_cut 20000 zImage upto
    // updater" gives 20000 bytes, target zImage, upto updater, and the default kinds of write
    // only.
    if (i < n && w[i] != "upto" && w[i] != "on") f->target = w[i++];
    bool have_upto = false, have_on = false;
    while (i < n) {
      // Each keyword needs a non-empty argument and may appear only once. A repeated keyword or
      // one without an argument gives the usage text.
      if (i + 1 >= n || w[i + 1].empty()) return usage;
      if (w[i] == "upto" && !have_upto) {
        f->upto = w[i + 1];
        have_upto = true;
      } else if (w[i] == "on" && !have_on) {
        if (!ParseKinds(w[i + 1], &f->kinds))
          return "bad kinds '" + w[i + 1] + "' (write,erase,fis,format,any)";
        have_on = true;
      } else {
        return usage;
      }
      i += 2;
    }
    return "";
  }
  return "unknown fault '" + kind + "'";
}

}  // namespace

FaultSet ParseFaults(const std::string &text) {
  FaultSet set;
  std::istringstream in(text);
  std::string line;
  // lineno also counts the lines that are skipped, so the number in an error matches the file's
  // own line.
  for (int lineno = 1; std::getline(in, line); ++lineno) {
    std::vector<std::string> w;
    std::string why;
    if (!Words(line, &w))
      why = "unclosed quote";
    else if (w.empty())
      continue;
    Fault f;
    if (why.empty()) why = ParseOne(w, &f);
    if (!why.empty()) {
      // A later bad line does not replace the first reason.
      if (set.error.empty()) set.error = "faults.conf:" + std::to_string(lineno) + ": " + why;
      continue;
    }
    // The raw line, comment included, is kept as the fault's identity.
    f.text = line;
    set.faults.push_back(f);
  }
  return set;
}

FaultSet LoadFaults(const std::string &path) {
  std::ifstream in(path);
  if (!in) {
    FaultSet none;
    // A missing file is treated as no faults and no error, but any other open failure is reported
    // in the error.
    if (errno != ENOENT) none.error = path + ": cannot be read";
    return none;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseFaults(text);
}

int ErrnoFromName(const std::string &name) {
  for (const ErrnoEntry &e : kErrnos)
    if (name == e.name) return e.value;
  uint32_t v;
  // A number is accepted only from 1 to 4095, since 0 is the answer for an unknown name.
  if (ParseU32(name, &v) && v > 0 && v < 4096) return static_cast<int>(v);
  return 0;
}

std::string ErrnoName(int err) {
  // The first entry with that value wins. A value not in the table comes back as its decimal text.
  for (const ErrnoEntry &e : kErrnos)
    if (err == e.value) return e.name;
  return std::to_string(err);
}

}  // namespace flashsim
