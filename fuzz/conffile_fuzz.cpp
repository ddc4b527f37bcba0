// Settings files (key="value" lines, ini sections) and line files, read and
// changed the way the library's callers do, on a file in the harness's own
// folder holding the fuzzer's bytes. Invariants: a value is copied whole
// into a buffer of the size asked for and never past it; a set key reads
// back as its value; an appended line is found again; a refused change
// leaves the file as it was.
#include "fuzz_support.h"
#include "tavosdk/conffile.h"
#include "tavosdk/strutil.h"

namespace {

bool KeyUsable(const std::string &k) {
  if (k.empty() || k.find_first_of("=\r\n") != std::string::npos || k[0] == '#' || k[0] == ';') return false;
  const auto white = [](char c) { return c == ' ' || c == '\t'; };
  if (white(k.front()) || white(k.back())) return false;
  return !(k.size() >= 2 && k.front() == '"' && k.back() == '"');
}

bool ValueUsable(const std::string &v) {
  if (v.empty() || v.find_first_of("\r\n") != std::string::npos) return false;
  const auto white = [](char c) { return c == ' ' || c == '\t'; };
  if (white(v.front()) || white(v.back())) return false;
  return !(v.size() >= 2 && v.front() == '"' && v.back() == '"');
}

struct HashFree {
  TLIBSZHASH *h = nullptr;
  ~HashFree() { TLIBSzHashFree(h); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Fields in(data, size);
  const std::string key = in.Next();
  const std::string value = in.Next();
  const uint8_t flags = in.Byte();
  const std::string content = in.Rest();
  const std::string path = fuzz::Path("settings.conf");
  fuzz::WriteFile(path, content);

  // A value: its size first, then into a buffer of exactly that size, then
  // one byte short.
  const int need = TLIBFileGetKeyValue(path.c_str(), key.c_str(), nullptr, 0, flags & 1);
  FUZZ_CHECK(need >= -1);
  if (need > 0) {
    fuzz::Exact buf(static_cast<size_t>(need));
    FUZZ_CHECK(TLIBFileGetKeyValue(path.c_str(), key.c_str(), buf.data(), need, flags & 1) == need);
    FUZZ_CHECK(std::strlen(buf.data()) + 1 == static_cast<size_t>(need));
    fuzz::Canary small(static_cast<size_t>(need - 1));
    FUZZ_CHECK(TLIBFileGetKeyValue(path.c_str(), key.c_str(), small.data(), need - 1, flags & 1) == -1);
    FUZZ_CHECK(small.Intact());
  }

  // The first (or last) line holding the key as a pattern, into a small
  // buffer with canaries.
  {
    const size_t room = 1 + (flags >> 1);
    fuzz::Canary line(room);
    const int got = TLIBFileGetLine(path.c_str(), key.c_str(), line.data(), static_cast<int>(room),
                                    flags & (LINE_MATCH_LAST | LINE_MATCH_PREFIX | LINE_MATCH_SUFFIX));
    FUZZ_CHECK(line.Intact());
    if (got > 0)
      FUZZ_CHECK(static_cast<size_t>(got) <= room &&
                 std::strlen(line.data()) + 1 == static_cast<size_t>(got));
  }

  // The section named by the key.
  {
    HashFree hash{TLIBSzHashAlloc(0)};
    FUZZ_CHECK(hash.h != nullptr);
    const int n = TLIBFileGetSection(path.c_str(), key.c_str(), &hash.h);
    if (n >= 0) FUZZ_CHECK(static_cast<uint32_t>(n) == hash.h->count);
  }

  // Each line against the line matchers.
  {
    size_t at = 0;
    int lines = 0;
    while (at < content.size() && lines++ < 64) {
      size_t nl = content.find('\n', at);
      std::string ln = content.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
      at = nl == std::string::npos ? content.size() : nl + 1;
      ln = ln.c_str();
      fuzz::Exact exact(ln.size() + 1);
      std::memcpy(exact.data(), ln.c_str(), ln.size() + 1);
      (void)TLIBFileLineKeyMatch(exact.data(), key.c_str());
      (void)TLIBFileLineMatch(exact.data(), key.c_str(), flags & 0x407);
      const int len = static_cast<int>(std::min<size_t>(ln.size(), flags));
      (void)TLIBFileMatchSection(exact.data(), len, key.c_str());
      (void)TLIBFileIsSectionLine(exact.data(), len);
    }
  }

  // A change that is refused leaves the file as it was.
  {
    const std::string bad_value = value + "\nx=y";
    FUZZ_CHECK(
        TLIBFileSetKeyValue(path.c_str(), key.empty() ? "k" : key.c_str(), bad_value.c_str(), nullptr) == -1);
    FUZZ_CHECK(fuzz::ReadFile(path) == content);
    FUZZ_CHECK(TLIBFileSetLine(path.c_str(), key.empty() ? "k" : key.c_str(), "a\rb", 0) == -1);
    FUZZ_CHECK(fuzz::ReadFile(path) == content);
    if (!KeyUsable(key)) {
      FUZZ_CHECK(TLIBFileSetKeyValue(path.c_str(), key.c_str(), "v", nullptr) == -1);
      FUZZ_CHECK(fuzz::ReadFile(path) == content);
    }
  }

  // A usable key set to a usable value reads back as that value, whichever
  // line of the key counts.
  if (KeyUsable(key) && ValueUsable(value)) {
    FUZZ_CHECK(TLIBFileSetKeyValue(path.c_str(), key.c_str(), value.c_str(), nullptr) == 1);
    for (int last = 0; last < 2; ++last) {
      fuzz::Exact buf(value.size() + 1);
      const int got =
          TLIBFileGetKeyValue(path.c_str(), key.c_str(), buf.data(), static_cast<int>(buf.size()), last);
      FUZZ_CHECK(got == static_cast<int>(value.size()) + 1);
      FUZZ_CHECK(value == buf.data());
    }
    fuzz::WriteFile(path, content);
  }

  // An appended line is the last line holding itself.
  if (!value.empty() && value.find_first_of("\r\n") == std::string::npos && value[0] != '#' &&
      value[0] != ';') {
    FUZZ_CHECK(TLIBFileAddLine(path.c_str(), nullptr, value.c_str(), LINE_ADD_AFTER) == 1);
    fuzz::Exact buf(value.size() + 1);
    const int got = TLIBFileGetLine(path.c_str(), value.c_str(), buf.data(), static_cast<int>(buf.size()),
                                    LINE_MATCH_LAST);
    FUZZ_CHECK(got == static_cast<int>(value.size()) + 1);
    FUZZ_CHECK(value == buf.data());
  }
  return 0;
}
