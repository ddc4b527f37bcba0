// String hashes as the smb.conf readers fill them (keys and values from the
// file), and the de-duplication of a share's user list through a hash.
// Invariants: the hash answers every lookup, removal and enumeration as a
// map of the same operations does, through every growth; a de-duplicated
// list is rewritten inside its own buffer, never longer, holding each
// non-empty item once.
#include <map>
#include <set>

#include "fuzz_support.h"
#include "tavosdk/share.h"
#include "tavosdk/szlist.h"

namespace {

void Operations(fuzz::Fields &in) {
  // The first byte picks an initial size of 0 or 4096, so both a hash that must grow from empty
  // and one that starts large pass through the same checks.
  TLIBSZHASH *hash = TLIBSzHashAlloc(in.Byte() & 1 ? 0 : 4096);
  FUZZ_CHECK(hash != nullptr);
  std::map<std::string, std::string> model;
  // Up to 256 byte-driven steps run against both the hash and a std::map model, and after each
  // step their entry counts must agree.
  for (int step = 0; step < 256; ++step) {
    const uint8_t op = in.Byte();
    const std::string key = in.Next();
    // An op byte of 0 with an empty key ends the run before 256 steps.
    if (op == 0 && key.empty()) break;
    // Half the op values set (op % 4 of 0 or 1), a quarter remove and a quarter look up; for
    // example, op 6 removes and op 7 looks up.
    switch (op % 4) {
      case 0:
      case 1: {
        const std::string value = in.Next();
        FUZZ_CHECK(TLIBSzHashSetValue(&hash, key.c_str(), value.c_str()) >= 0);
        model[key] = value;
        break;
      }
      case 2: {
        const char *removed = SzTLIBSzHashRemove(hash, key.c_str());
        const auto it = model.find(key);
        // A removal returns the stored value or null, and it must find a key exactly when the
        // model holds it.
        FUZZ_CHECK((removed != nullptr) == (it != model.end()));
        if (removed != nullptr) {
          FUZZ_CHECK(it->second == removed);
          model.erase(it);
        }
        break;
      }
      case 3: {
        const char *v = SzTLIBSzHashGetValue(hash, key.c_str());
        const auto it = model.find(key);
        FUZZ_CHECK((v != nullptr) == (it != model.end()));
        if (v != nullptr) FUZZ_CHECK(it->second == v);
        break;
      }
    }
    FUZZ_CHECK(hash->count == model.size());
  }
  // Keys are collected into a set, so a key enumerated twice would leave seen smaller than the
  // model and fail the size check.
  TLIBSZLIST *keys = PtlTLIBSzListAlloc(0);
  FUZZ_CHECK(keys != nullptr);
  FUZZ_CHECK(TLIBSzHashEnumKey(hash, &keys) == static_cast<int>(model.size()));
  std::set<std::string> seen;
  for (int i = 0; i < static_cast<int>(keys->count); ++i) seen.insert(SzTLIBSzListGet(keys, i));
  FUZZ_CHECK(seen.size() == model.size());
  for (const auto &[k, v] : model) {
    FUZZ_CHECK(seen.count(k) == 1);
    const char *got = SzTLIBSzHashGetValue(hash, k.c_str());
    FUZZ_CHECK(got != nullptr && v == got);
  }
  TLIBSzListFree(keys);
  TLIBSzHashFree(hash);
}

// RemoveSameUsers rewrites the text up to its first NUL inside a buffer of exactly its length plus
// terminator.
void UserList(fuzz::Fields &in) {
  const std::string list = in.Rest().c_str();
  fuzz::Exact buf(list.size() + 1);
  std::memcpy(buf.data(), list.c_str(), list.size() + 1);
  const int r = RemoveSameUsers(buf.data());
  FUZZ_CHECK(r == 0 || r == 1);
  const std::string out = buf.data();
  FUZZ_CHECK(out.size() <= list.size());
  std::set<std::string> want;
  // The expected names are the comma-separated items with empty ones dropped; for example,
  // "a,,b,a" gives {a, b}.
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(',', at);
    std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!item.empty()) want.insert(item);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // A result of 0 is accepted only when the list held no non-empty item.
  if (r == 0) {
    FUZZ_CHECK(want.empty());
    return;
  }
  std::set<std::string> got;
  size_t items = 0;
  // Every output piece is counted, duplicates included, so items == want.size() proves each name
  // appears once and no empty piece is left; "a,,b,a" must come out as two items.
  for (size_t at = 0; !out.empty() && at <= out.size();) {
    size_t comma = out.find(',', at);
    std::string item = out.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    got.insert(item);
    ++items;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  FUZZ_CHECK(got == want && items == want.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Fields in(data, size);
  // An odd first byte runs the user-list check and an even one runs the hash operations.
  if (in.Byte() & 1)
    UserList(in);
  else
    Operations(in);
  return 0;
}
