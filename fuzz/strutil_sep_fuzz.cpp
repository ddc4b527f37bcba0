// The separators of configuration texts: splitting at delimiters (every
// token, non-empty tokens, the in-place cursor), "key = value" lines,
// trimming and the first-substring replacement. Joining the tokens of a
// split with the one delimiter gives the text back; the non-empty tokens
// and the cursor's tokens are the same list; trimming never lengthens; a
// replacement never writes past the size it is given.
#include <algorithm>
#include <memory>

#include "fuzz_support.h"
#include "tavosdk/strutil.h"

namespace {

struct ListFree {
  void operator()(TLIBSZLIST *l) const { TLIBSzListFree(l); }
};
using List = std::unique_ptr<TLIBSZLIST, ListFree>;

List NewList() {
  List l(PtlTLIBSzListAlloc(0));
  if (!l) std::abort();
  return l;
}

std::vector<std::string> Entries(const TLIBSZLIST *l) {
  std::vector<std::string> out;
  for (int i = 0; i < static_cast<int>(l->count); ++i) {
    const char *s = SzTLIBSzListGet(l, i);
    FUZZ_CHECK(s != nullptr);
    out.emplace_back(s);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Fields in(data, size);
  std::string delims = in.Next();
  if (delims.empty()) delims = ",";
  const std::string old_str = in.Next();
  const std::string new_str = in.Next();
  const size_t room = in.Byte();
  const std::string text = in.Rest().c_str();

  // Every token, joined again by one delimiter, gives the text back.
  {
    List l = NewList();
    TLIBSZLIST *p = l.release();
    const int n = TLIBStrSep(text.c_str(), delims.c_str(), &p);
    l.reset(p);
    FUZZ_CHECK(n >= 1 && n == static_cast<int>(l->count));
    const std::vector<std::string> tokens = Entries(l.get());
    std::string joined;
    size_t at = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      FUZZ_CHECK(tokens[i].find_first_of(delims) == std::string::npos);
      joined += tokens[i];
      at += tokens[i].size();
      if (i + 1 < tokens.size()) {
        FUZZ_CHECK(at < text.size() && delims.find(text[at]) != std::string::npos);
        joined += text[at++];
      }
    }
    FUZZ_CHECK(joined == text);
  }

  // The non-empty tokens, through the list and through the cursor.
  {
    List l = NewList();
    TLIBSZLIST *p = l.release();
    const int n = TLIBStrTok(text.c_str(), delims.c_str(), &p);
    l.reset(p);
    FUZZ_CHECK(n >= 0 && n == static_cast<int>(l->count));
    const std::vector<std::string> tokens = Entries(l.get());
    fuzz::Exact copy(text.size() + 1);
    std::memcpy(copy.data(), text.c_str(), text.size() + 1);
    char *cursor = copy.data();
    std::vector<std::string> walked;
    while (char *t = TLIBStrSepNext(&cursor, delims.c_str())) {
      FUZZ_CHECK(*t != '\0');
      walked.emplace_back(t);
      FUZZ_CHECK(walked.size() <= text.size());
    }
    FUZZ_CHECK(walked == tokens);
  }

  // "key = value": the key is pushed first; both trimmed.
  {
    List l = NewList();
    TLIBSZLIST *p = l.release();
    const int r = TLIBStrSepPair(text.c_str(), &p);
    l.reset(p);
    const std::vector<std::string> parts = Entries(l.get());
    if (r == 0) {
      FUZZ_CHECK(parts.size() == 2 && !parts[0].empty() && text.find('=') != std::string::npos);
      FUZZ_CHECK(parts[0].find('=') == std::string::npos);
    } else {
      FUZZ_CHECK(r == -1 && parts.size() <= 1);
    }
  }

  // Trimming into an exact buffer and in place agree, and never lengthen.
  {
    fuzz::Exact src(text.size() + 1), out(text.size() + 1);
    std::memcpy(src.data(), text.c_str(), text.size() + 1);
    const int n = TLIBStrTrimSpace(src.data(), out.data());
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= text.size() &&
               std::strlen(out.data()) == static_cast<size_t>(n));
    std::memcpy(src.data(), text.c_str(), text.size() + 1);
    FUZZ_CHECK(TLIBStrTrimSpace(src.data(), nullptr) == n);
    FUZZ_CHECK(std::strcmp(src.data(), out.data()) == 0);
  }

  // The first occurrence replaced, into a buffer of the declared size.
  {
    fuzz::Exact src(text.size() + 1);
    std::memcpy(src.data(), text.c_str(), text.size() + 1);
    fuzz::Canary out(room);
    const int r = TLIBStrReplace(src.data(), old_str.c_str(), new_str.c_str(), out.data(), out.declared());
    FUZZ_CHECK(out.Intact());
    FUZZ_CHECK(std::strcmp(src.data(), text.c_str()) == 0);
    const size_t at = text.find(old_str);
    if (r == 1) {
      FUZZ_CHECK(at != std::string::npos);
      const std::string want = text.substr(0, at) + new_str + text.substr(at + old_str.size());
      FUZZ_CHECK(want.size() < room && want == out.data());
    } else if (r == 0) {
      FUZZ_CHECK(at == std::string::npos);
    }
    // In place, in a buffer of exactly the size it declares.
    const size_t cap = std::max(text.size() + 1, room);
    fuzz::Exact inplace(cap);
    std::memcpy(inplace.data(), text.c_str(), text.size() + 1);
    const int r2 = TLIBStrReplace(inplace.data(), old_str.c_str(), new_str.c_str(), nullptr, cap);
    if (r2 == 1) {
      const std::string want = text.substr(0, at) + new_str + text.substr(at + old_str.size());
      FUZZ_CHECK(want == inplace.data());
    }
  }
  return 0;
}
