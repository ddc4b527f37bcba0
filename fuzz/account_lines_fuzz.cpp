// The lines of the account files as the user and group caches read them:
// /etc/passwd and /etc/group (split for the cache's name and id stores),
// the stored passwd, shadow and group lines unpacked into records, and the
// Samba password file's hash fields. Invariants: a line the build splits
// gives a name without ':'; a record that unpacks carries the line's name
// and id; a user packed again unpacks to the same fields; the hashes are
// copied NUL-terminated into their exact 33-byte buffers.
#include "fuzz_support.h"
#include "tavo/account_cache.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/group.h"

namespace {

void OneLine(const std::string &line) {
  tavo::IdLineFields f;
  int32_t id = 0;
  bool id_ok = false;
  if (tavo::SplitIdLine(line, &f)) {
    FUZZ_CHECK(f.name.find(':') == std::string_view::npos);
    FUZZ_CHECK(f.id.find(':') == std::string_view::npos);
    FUZZ_CHECK(f.head.size() + 1 + f.rest.size() == line.size());
    id_ok = tavo::ParseIdField(std::string(f.id), &id);
  }

  TAVOUSER *user = nullptr;
  if (TAVOUserDBUnpack(line.c_str(), &user) == 0) {
    FUZZ_CHECK(user != nullptr && f.name == user->szName);
    // Both readings of the id field agree when both take it.
    if (id_ok) FUZZ_CHECK(user->uid == id);
    char *buf = nullptr;
    int cap = 0;
    const int n = TAVOUserDBPack(user, &buf, &cap);
    if (n > 0) {
      FUZZ_CHECK(static_cast<int>(std::strlen(buf)) + 1 == n && n <= cap);
      TAVOUSER *again = nullptr;
      FUZZ_CHECK(TAVOUserDBUnpack(buf, &again) == 0);
      FUZZ_CHECK(std::strcmp(again->szName, user->szName) == 0 && again->uid == user->uid &&
                 again->gid == user->gid && std::strcmp(again->szGecos, user->szGecos) == 0 &&
                 std::strcmp(again->szHomeDir, user->szHomeDir) == 0 &&
                 std::strcmp(again->szShell, user->szShell) == 0);
      std::free(again);
    }
    std::free(buf);
  }
  std::free(user);
  user = nullptr;
  if (TAVOUserDBShadowUnpack(line.c_str(), &user) == 0) {
    FUZZ_CHECK(user != nullptr &&
               line.compare(0, std::strlen(user->szName) + 1, std::string(user->szName) + ":") == 0);
  }
  std::free(user);

  TAVOGROUP *group = nullptr;
  if (TAVOGroupDBUnpack(line.c_str(), &group) == 0) {
    FUZZ_CHECK(group != nullptr && f.name == group->szName);
    size_t members = 0;
    for (char **m = group->ppszMembers; *m != nullptr; ++m, ++members) {
      FUZZ_CHECK(**m != '\0' && std::strchr(*m, ',') == nullptr);
      FUZZ_CHECK(members < line.size());
    }
  }
  std::free(group);
  if (TAVOGROUP *g = TAVOGroupAlloc(line.c_str())) std::free(g);

  char lm[tavo::kSmbHashSize], nt[tavo::kSmbHashSize];
  {
    fuzz::Exact elm(tavo::kSmbHashSize), ent(tavo::kSmbHashSize);
    if (tavo::SmbRecordHashes(line, elm.data(), ent.data())) {
      FUZZ_CHECK(elm.Terminated() && ent.Terminated());
      std::memcpy(lm, elm.data(), sizeof lm);
      std::memcpy(nt, ent.data(), sizeof nt);
      FUZZ_CHECK(std::strlen(lm) < sizeof lm && std::strlen(nt) < sizeof nt);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A whole file, line by line as the builds read it: empty lines and lines
  // starting with '#' passed over, the line feed cut.
  const std::string text = fuzz::Text(data, size);
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty() || line[0] == '#') continue;
    OneLine(line);
  }
  return 0;
}
