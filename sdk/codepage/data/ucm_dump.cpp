// ucm_dump — writes the complete mapping of one of ICU's own converters as
// a .ucm source under a new name, so that makeconv can build the same code
// page as a converter of that name.
//
//   ucm_dump ICU-CONVERTER NEW-NAME OUTPUT.ucm
//
// Nothing is taken from outside ICU: the mappings are read back through the
// converter API.
//   - The byte structure (state table) is found by probing every byte
//     sequence up to the converter's longest character: a sequence is
//     illegal, complete (mapped or unassigned) or the prefix of a longer
//     one. Prefixes that continue alike share one state.
//   - Every complete sequence that decodes is a mapping to Unicode.
//   - Every code point and string of the converter's round-trip-and-fallback
//     set is encoded (fallbacks on). An encoding that decodes back to the
//     same text is a round trip (|0), otherwise a fallback (|1); a decoding
//     whose text does not encode back to its bytes is a reverse fallback
//     (|3).
// The substitution bytes are copied, and so is the single-byte substitute of
// a multi-byte page (seen in how a single bad byte decodes and which
// characters encode to one byte without a mapping: |2). A single-byte page
// without illegal bytes is written as class SBCS, everything else as MBCS
// with its state table.
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ucm_text.h"

namespace {

using Bytes = std::string;
using Text = std::u16string;

using ConverterPtr = std::unique_ptr<UConverter, decltype(&ucnv_close)>;
using SetPtr = std::unique_ptr<USet, decltype(&uset_close)>;

// What a probed byte sequence is.
enum class Seq { kIllegal, kComplete, kPrefix };

// One row of the state table: for each next byte, -2 illegal, -1 complete,
// otherwise the state that follows; element kPairs is 1 when some complete
// sequence of the row decodes to a character outside the BMP.
constexpr std::size_t kPairs = 256;
using Row = std::array<int, 257>;

class Dumper {
 public:
  explicit Dumper(UConverter *cnv) : cnv_(cnv), max_(ucnv_getMaxCharSize(cnv)) {}

  [[nodiscard]] bool Run() {
    UErrorCode ec = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ec);
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ec);
    ucnv_setFallback(cnv_, true);
    if (U_FAILURE(ec)) return false;
    root_ = Explore(Bytes());
    return root_ >= 0 && CollectFromUnicode() && FindSubChar1();
  }

  [[nodiscard]] bool Write(const char *name, const char *path) const;

 private:
  // Decodes seq; text gets the result when the whole sequence is one
  // character (or one mapped sequence).
  Seq Probe(const Bytes &seq, Text *text) const {
    std::array<UChar, 16> out{};
    UChar *target = out.data();
    const char *source = seq.data();
    UErrorCode ec = U_ZERO_ERROR;
    ucnv_resetToUnicode(cnv_);
    ucnv_toUnicode(cnv_, &target, out.data() + out.size(), &source, seq.data() + seq.size(), nullptr, true,
                   &ec);
    ucnv_resetToUnicode(cnv_);
    if (ec == U_TRUNCATED_CHAR_FOUND) return Seq::kPrefix;
    if (ec == U_INVALID_CHAR_FOUND) return Seq::kComplete;  // valid, unassigned
    if (U_FAILURE(ec) || source != seq.data() + seq.size()) return Seq::kIllegal;
    text->assign(out.data(), static_cast<std::size_t>(target - out.data()));
    return Seq::kComplete;
  }

  // Probes every continuation of prefix; returns the (provisional) number of
  // the state that prefix leads to, or -1 on failure.
  int Explore(const Bytes &prefix) {
    Row row{};
    for (std::size_t b = 0; b < 256; ++b) {
      Bytes seq = prefix;
      seq.push_back(static_cast<char>(b));
      Text text;
      switch (Probe(seq, &text)) {
        case Seq::kIllegal:
          row[b] = -2;
          break;
        case Seq::kComplete:
          row[b] = -1;
          if (!text.empty()) to_unicode_[seq] = text;
          for (char16_t u : text) row[kPairs] |= U16_IS_SURROGATE(u) ? 1 : 0;
          break;
        case Seq::kPrefix:
          if (static_cast<int>(seq.size()) >= max_) {
            row[b] = -2;  // cannot be completed within the longest character
          } else if ((row[b] = Explore(seq)) < 0) {
            return -1;
          }
          break;
      }
    }
    auto [it, added] = state_ids_.emplace(row, static_cast<int>(rows_.size()));
    if (added) rows_.push_back(row);
    return it->second;
  }

  // Encodes every member of the converter's set.
  [[nodiscard]] bool CollectFromUnicode() {
    UErrorCode ec = U_ZERO_ERROR;
    SetPtr set(uset_openEmpty(), &uset_close);
    ucnv_getUnicodeSet(cnv_, set.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &ec);
    if (U_FAILURE(ec)) return false;
    int32_t items = uset_getItemCount(set.get());
    for (int32_t i = 0; i < items; ++i) {
      UChar32 start = 0, end = 0;
      std::array<UChar, 64> str{};
      ec = U_ZERO_ERROR;
      int32_t len =
          uset_getItem(set.get(), i, &start, &end, str.data(), static_cast<int32_t>(str.size()), &ec);
      if (U_FAILURE(ec)) return false;
      if (len > 0) {
        Encode(Text(str.data(), static_cast<std::size_t>(len)));
        continue;
      }
      for (UChar32 c = start; c <= end; ++c) {
        if (!U_IS_SURROGATE(c)) Encode(CharText(c));
      }
    }
    return true;
  }

  // A multi-byte page may have a single-byte substitute besides its own:
  // ICU then decodes a single bad byte to U+001A, and substitutes that byte
  // for the characters mapped to it (|2).
  [[nodiscard]] bool FindSubChar1() {
    char sub[8] = {};
    int8_t sub_len = sizeof sub;
    UErrorCode ec = U_ZERO_ERROR;
    ucnv_getSubstChars(cnv_, sub, &sub_len, &ec);
    if (U_FAILURE(ec)) return false;
    if (sub_len < 2) return true;

    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &ec);
    for (int b = 0; b < 256 && U_SUCCESS(ec); ++b) {
      Bytes seq(1, static_cast<char>(b));
      if (to_unicode_.count(seq) != 0) continue;
      std::array<UChar, 8> out{};
      int32_t len = ucnv_toUChars(cnv_, out.data(), static_cast<int32_t>(out.size()), seq.data(), 1, &ec);
      has_sub1_ = has_sub1_ || (len == 1 && out[0] == 0x1A);
    }
    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ec);

    // Characters without a mapping (fallbacks included) that are given a
    // single byte.
    ucnv_setFallback(cnv_, false);
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &ec);
    for (UChar32 c = 0; c <= 0x10FFFF && U_SUCCESS(ec); ++c) {
      if (U_IS_SURROGATE(c)) continue;
      Text text = CharText(c);
      if (from_unicode_.count(text) != 0) continue;
      std::array<char, 16> out{};
      int32_t len = ucnv_fromUChars(cnv_, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &ec);
      if (len == 1) {
        sub1_ = out[0];
        has_sub1_ = true;
        sub1_chars_.push_back(text);
      }
    }
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &ec);
    ucnv_setFallback(cnv_, true);
    return U_SUCCESS(ec);
  }

  static Text CharText(UChar32 c) {
    Text text;
    if (c <= 0xFFFF) {
      text.push_back(static_cast<char16_t>(c));
    } else {
      text.push_back(static_cast<char16_t>(U16_LEAD(c)));
      text.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
    return text;
  }

  void Encode(const Text &text) {
    std::array<char, 32> out{};
    char *target = out.data();
    const UChar *source = text.data();
    UErrorCode ec = U_ZERO_ERROR;
    ucnv_resetFromUnicode(cnv_);
    ucnv_fromUnicode(cnv_, &target, out.data() + out.size(), &source, text.data() + text.size(), nullptr,
                     true, &ec);
    ucnv_resetFromUnicode(cnv_);
    if (U_FAILURE(ec) || source != text.data() + text.size() || target == out.data()) return;
    from_unicode_[text] = Bytes(out.data(), static_cast<std::size_t>(target - out.data()));
  }

  UConverter *cnv_;
  int max_;
  int root_ = -1;
  std::map<Row, int> state_ids_;
  std::vector<Row> rows_;
  std::map<Bytes, Text> to_unicode_;
  std::map<Text, Bytes> from_unicode_;
  bool has_sub1_ = false;
  char sub1_ = 0x1A;  // ICU's usual single-byte substitute
  std::vector<Text> sub1_chars_;
};

std::string CodePoints(const Text &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s<U%04X>", out.empty() ? "" : "+", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// The row of a state in .ucm syntax: ranges of alike bytes, illegal bytes
// left out. Complete sequences of a row that decodes some character
// outside the BMP are marked ".p" (may give a surrogate pair).
std::string RowText(const Row &row, const std::vector<int> &number) {
  std::string out;
  for (std::size_t b = 0; b < 256;) {
    std::size_t e = b;
    while (e + 1 < 256 && row[e + 1] == row[b]) ++e;
    if (row[b] != -2) {
      char buf[32];
      if (b == e) {
        std::snprintf(buf, sizeof buf, "%zx", b);
      } else {
        std::snprintf(buf, sizeof buf, "%zx-%zx", b, e);
      }
      if (!out.empty()) out += ", ";
      out += buf;
      if (row[b] >= 0) {
        std::snprintf(buf, sizeof buf, ":%x",
                      number[static_cast<std::size_t>(row[b])]);  // hex, as .ucm has it
        out += buf;
      }
      if (row[b] == -1 && row[kPairs] != 0) out += ".p";
    }
    b = e + 1;
  }
  return out;
}

bool Dumper::Write(const char *name, const char *path) const {
  // Number the states breadth first from the initial one, which must be 0.
  std::vector<int> number(rows_.size(), -1);
  std::vector<int> order{root_};
  number[static_cast<std::size_t>(root_)] = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Row &row = rows_[static_cast<std::size_t>(order[i])];
    for (int b = 0; b < 256; ++b) {
      int next = row[static_cast<std::size_t>(b)];
      if (next >= 0 && number[static_cast<std::size_t>(next)] < 0) {
        number[static_cast<std::size_t>(next)] = static_cast<int>(order.size());
        order.push_back(next);
      }
    }
  }
  const Row &initial = rows_[static_cast<std::size_t>(root_)];
  bool sbcs = order.size() == 1;
  for (int b = 0; b < 256; ++b) sbcs = sbcs && initial[static_cast<std::size_t>(b)] == -1;

  char sub[8] = {};
  int8_t sub_len = sizeof sub;
  UErrorCode ec = U_ZERO_ERROR;
  ucnv_getSubstChars(cnv_, sub, &sub_len, &ec);
  if (U_FAILURE(ec)) return false;

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "# Generated from ICU's converter " << ucnv_getName(cnv_, &ec) << " by ucm_dump.\n";
  out << "<code_set_name>               \"" << name << "\"\n";
  out << "<mb_cur_max>                  " << max_ << "\n";
  out << "<mb_cur_min>                  " << static_cast<int>(ucnv_getMinCharSize(cnv_)) << "\n";
  out << "<uconv_class>                 \"" << (sbcs ? "SBCS" : "MBCS") << "\"\n";
  out << "<subchar>                     "
      << tavo::ucm::ByteText(Bytes(sub, static_cast<std::size_t>(sub_len))) << "\n";
  if (has_sub1_) out << "<subchar1>                    " << tavo::ucm::ByteText(Bytes(1, sub1_)) << "\n";
  if (!sbcs) {
    for (int state : order) {
      out << "<icu:state>                   " << RowText(rows_[static_cast<std::size_t>(state)], number)
          << "\n";
    }
  }
  out << "\nCHARMAP\n";
  // One line per mapping, ordered by Unicode text, then bytes.
  std::set<std::pair<Text, std::pair<Bytes, int>>> lines;
  for (const auto &[text, bytes] : from_unicode_) {
    auto back = to_unicode_.find(bytes);
    lines.insert({text, {bytes, back != to_unicode_.end() && back->second == text ? 0 : 1}});
  }
  for (const auto &[bytes, text] : to_unicode_) {
    auto fwd = from_unicode_.find(text);
    if (fwd == from_unicode_.end() || fwd->second != bytes) lines.insert({text, {bytes, 3}});
  }
  for (const Text &text : sub1_chars_) lines.insert({text, {Bytes(1, sub1_), 2}});
  for (const auto &[text, m] : lines) {
    out << CodePoints(text) << " " << tavo::ucm::ByteText(m.first) << " |" << m.second << "\n";
  }
  out << "END CHARMAP\n";
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ucm_dump ICU-CONVERTER NEW-NAME OUTPUT.ucm\n");
    return 2;
  }
  UErrorCode ec = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(argv[1], &ec), &ucnv_close);
  if (U_FAILURE(ec) || !cnv) {
    std::fprintf(stderr, "ucm_dump: cannot open converter %s: %s\n", argv[1], u_errorName(ec));
    return 1;
  }
  Dumper dumper(cnv.get());
  if (!dumper.Run() || !dumper.Write(argv[2], argv[3])) {
    std::fprintf(stderr, "ucm_dump: cannot dump %s to %s\n", argv[1], argv[3]);
    return 1;
  }
  return 0;
}
