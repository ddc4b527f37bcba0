// charmap_ucm — turns a POSIX charmap (the locale sources' mapping of a code
// page, plain or gzip-compressed) into a .ucm source that makeconv compiles
// into a converter of the given name.
//
//   charmap_ucm CHARMAP NEW-NAME OUTPUT.ucm [--subchar HEX] [--subchar1 HEX]
//               [--state ROW]... [--one-way U+XXXX=HEX]...
//
// The mappings:
//   - "<Uxxxx> /xNN/xNN ..." is a round trip between the character and the
//     bytes (|0). When a character is listed with several byte sequences,
//     the first one in the file is its round trip; the others only decode
//     to it (|3).
//   - A line marked "%IRREVERSIBLE%" (with the file's comment character)
//     only decodes (|3).
//   - --one-way adds an encoding of a character the table does not map:
//     the character encodes to those bytes, the bytes still decode as the
//     table says (|4, used whatever the converter's fallback setting).
// A page of single bytes is written as class SBCS. A multi-byte page needs
// its byte structure, given as ICU state-table rows (--state, initial state
// first); makeconv refuses mappings that do not fit it.
// The substitute (--subchar, default 1A) is what characters the page lacks
// become; --subchar1 gives a multi-byte page a single-byte one for the
// characters up to U+00FF it lacks (|2).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ucm_text.h"

namespace {

using Bytes = std::string;
using Chars = std::u32string;

enum Kind : int { kRoundTrip = 0, kSubChar1 = 2, kDecodeOnly = 3, kOneWay = 4 };

struct Mapping {
  Chars chars;
  Bytes bytes;
  Kind kind;
};

struct Table {
  std::string comment_char = "#";
  char escape_char = '\\';
  std::vector<Mapping> mappings;  // in file order
};

void Fail(const std::string &what) { std::fprintf(stderr, "charmap_ucm: %s\n", what.c_str()); }

// Reads the whole file, decompressing it when it is gzip data.
[[nodiscard]] std::optional<std::string> ReadAll(const char *path) {
  std::unique_ptr<gzFile_s, decltype(&gzclose)> in(gzopen(path, "rb"), &gzclose);
  if (!in) {
    Fail(std::string("cannot open ") + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::string text;
  std::array<char, 65536> buf{};
  for (;;) {
    int n = gzread(in.get(), buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      int ec = 0;
      Fail(std::string("cannot read ") + path + ": " + gzerror(in.get(), &ec));
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  return text;
}

std::string Trim(const std::string &s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

[[nodiscard]] bool ParseHex(const std::string &s, unsigned long max, unsigned long *value) {
  if (s.empty() || s.size() > 8 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  *value = std::stoul(s, nullptr, 16);
  return *value <= max;
}

// "1A", "FCFC": bytes written as hex pairs.
[[nodiscard]] std::optional<Bytes> HexBytes(const std::string &s) {
  if (s.empty() || s.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    unsigned long b = 0;
    if (!ParseHex(s.substr(i, 2), 0xFF, &b)) return std::nullopt;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

// One mapping line of the CHARMAP section (without an IRREVERSIBLE mark):
// "<U00A2> /xa1/xf1 CENT SIGN" or "<U0041><U0300> /x.. ...".
[[nodiscard]] bool ParseMapping(const std::string &line, char escape, Kind kind, Mapping *m) {
  std::size_t p = 0;
  m->chars.clear();
  m->bytes.clear();
  m->kind = kind;
  while (p < line.size() && line[p] == '<') {
    std::size_t q = line.find('>', p);
    if (q == std::string::npos || line.compare(p, 2, "<U") != 0) return false;
    unsigned long c = 0;
    if (!ParseHex(line.substr(p + 2, q - p - 2), 0x10FFFF, &c) || (c >= 0xD800 && c <= 0xDFFF)) return false;
    m->chars.push_back(static_cast<char32_t>(c));
    p = q + 1;
  }
  if (m->chars.empty() || line.compare(p, 2, "..") == 0) return false;  // no ranges in code-page tables
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  while (p + 4 <= line.size() && line[p] == escape && line[p + 1] == 'x') {
    unsigned long b = 0;
    if (!ParseHex(line.substr(p + 2, 2), 0xFF, &b)) return false;
    m->bytes.push_back(static_cast<char>(b));
    p += 4;
  }
  return !m->bytes.empty() && (p == line.size() || line[p] == ' ' || line[p] == '\t');
}

[[nodiscard]] bool ParseCharmap(const std::string &text, Table *table) {
  bool in_map = false;
  std::size_t line_no = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_no;
    if (line.empty()) continue;
    if (!in_map) {
      if (line == "CHARMAP") {
        in_map = true;
      } else if (line.rfind("<comment_char>", 0) == 0) {
        table->comment_char = Trim(line.substr(14));
      } else if (line.rfind("<escape_char>", 0) == 0) {
        std::string e = Trim(line.substr(13));
        if (e.size() != 1) {
          Fail("bad escape character on line " + std::to_string(line_no));
          return false;
        }
        table->escape_char = e[0];
      }
      continue;
    }
    if (line.rfind("END CHARMAP", 0) == 0) return !table->mappings.empty();
    Kind kind = kRoundTrip;
    const std::string irreversible = table->comment_char + "IRREVERSIBLE" + table->comment_char;
    if (line.rfind(irreversible, 0) == 0) {
      kind = kDecodeOnly;
      line = line.substr(irreversible.size());
    } else if (line.rfind(table->comment_char, 0) == 0) {
      continue;
    }
    Mapping m;
    if (!ParseMapping(line, table->escape_char, kind, &m)) {
      Fail("cannot read the mapping on line " + std::to_string(line_no) + ": " + line);
      return false;
    }
    table->mappings.push_back(std::move(m));
  }
  Fail("no CHARMAP section ending in END CHARMAP");
  return false;
}

// The first listed sequence of a character is its round trip; further ones
// only decode. A byte sequence may decode to one character only. With a
// single-byte substitute, the characters up to U+00FF that do not encode
// are given it.
[[nodiscard]] bool Resolve(Table *table, const std::optional<Bytes> &subchar1) {
  std::set<Chars> encoded;
  std::map<Bytes, Chars> decoded;
  for (Mapping &m : table->mappings) {
    if (m.kind == kOneWay) {
      if (!encoded.insert(m.chars).second) {
        Fail("a one-way mapping is given for a character the table maps");
        return false;
      }
      continue;
    }
    auto [it, added] = decoded.emplace(m.bytes, m.chars);
    if (!added) {
      Fail("a byte sequence is mapped twice");
      return false;
    }
    if (m.kind == kRoundTrip && !encoded.insert(m.chars).second) m.kind = kDecodeOnly;
  }
  for (char32_t c = 0; subchar1 && c <= 0xFF; ++c) {
    if (encoded.count(Chars(1, c)) == 0) table->mappings.push_back({Chars(1, c), *subchar1, kSubChar1});
  }
  return true;
}

std::string CharText(const Chars &chars) {
  std::string out;
  for (char32_t c : chars) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s<U%04X>", out.empty() ? "" : "+", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

[[nodiscard]] bool Write(const Table &table, const std::vector<std::string> &states, const std::string &name,
                         const Bytes &subchar, const std::optional<Bytes> &subchar1, const char *source,
                         const char *path) {
  std::size_t max = subchar.size();
  std::size_t min = subchar.size();
  for (const Mapping &m : table.mappings) {
    max = std::max(max, m.bytes.size());
    min = std::min(min, m.bytes.size());
  }
  if ((max == 1) != states.empty() || (max == 1 && subchar1) || max > 4) {
    Fail(
        "a single-byte page takes no byte structure and no second substitute; a multi-byte page needs its "
        "structure");
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "# Generated by charmap_ucm from " << source << ".\n";
  out << "<code_set_name>               \"" << name << "\"\n";
  out << "<mb_cur_max>                  " << max << "\n";
  out << "<mb_cur_min>                  " << min << "\n";
  out << "<uconv_class>                 \"" << (max == 1 ? "SBCS" : "MBCS") << "\"\n";
  out << "<subchar>                     " << tavo::ucm::ByteText(subchar) << "\n";
  if (subchar1) out << "<subchar1>                    " << tavo::ucm::ByteText(*subchar1) << "\n";
  for (const std::string &row : states) out << "<icu:state>                   " << row << "\n";
  out << "\nCHARMAP\n";
  std::vector<const Mapping *> sorted;
  for (const Mapping &m : table.mappings) sorted.push_back(&m);
  std::sort(sorted.begin(), sorted.end(), [](const Mapping *a, const Mapping *b) {
    return std::tie(a->chars, a->bytes, a->kind) < std::tie(b->chars, b->bytes, b->kind);
  });
  for (const Mapping *m : sorted) {
    out << CharText(m->chars) << " " << tavo::ucm::ByteText(m->bytes) << " |" << static_cast<int>(m->kind)
        << "\n";
  }
  out << "END CHARMAP\n";
  out.close();
  if (!out) {
    Fail(std::string("cannot write ") + path);
    return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: charmap_ucm CHARMAP NEW-NAME OUTPUT.ucm [--subchar HEX] [--subchar1 HEX] "
               "[--state ROW]... [--one-way U+XXXX=HEX]...\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) return Usage();
  Bytes subchar = "\x1A";
  std::optional<Bytes> subchar1;
  std::vector<std::string> states;
  std::vector<Mapping> one_way;
  for (int i = 4; i < argc; ++i) {
    std::string opt = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (opt == "--subchar" || opt == "--subchar1") {
      std::optional<Bytes> bytes = HexBytes(value);
      if (!bytes || (opt == "--subchar1" && bytes->size() != 1)) return Usage();
      (opt == "--subchar" ? subchar : subchar1.emplace()) = *bytes;
    } else if (opt == "--state") {
      states.push_back(value);
    } else if (opt == "--one-way") {
      std::size_t eq = value.find('=');
      unsigned long c = 0;
      std::optional<Bytes> bytes = eq == std::string::npos ? std::nullopt : HexBytes(value.substr(eq + 1));
      if (value.rfind("U+", 0) != 0 || !bytes || !ParseHex(value.substr(2, eq - 2), 0x10FFFF, &c))
        return Usage();
      one_way.push_back({Chars(1, static_cast<char32_t>(c)), *bytes, kOneWay});
    } else {
      return Usage();
    }
  }

  std::optional<std::string> text = ReadAll(argv[1]);
  if (!text) return 1;
  Table table;
  if (!ParseCharmap(*text, &table)) {
    Fail(std::string("cannot read the charmap ") + argv[1]);
    return 1;
  }
  table.mappings.insert(table.mappings.end(), one_way.begin(), one_way.end());
  if (!Resolve(&table, subchar1)) {
    Fail(std::string("cannot use the charmap ") + argv[1]);
    return 1;
  }
  const char *slash = std::strrchr(argv[1], '/');
  if (!Write(table, states, argv[2], subchar, subchar1, slash ? slash + 1 : argv[1], argv[3])) return 1;
  return 0;
}
