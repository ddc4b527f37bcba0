// Reversible encipherment: a single-rotor machine with a reflector, keyed
// by the DES crypt of a text and salt and by a seed, read from a root-only
// setting file or built in.
#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "tavo/io.h"
#include "tavo/kv_line.h"
#include "tavo/syslog.h"
#include "tavo/unique_fd.h"
#include "tavosdk/hash.h"

#define TAVO_MODULE "crypt_str_crypt"

namespace {

constexpr const char *kFunction = "TAVOStrCrypt";
constexpr const char *kSettingPath = "/etc/tavo/strcrypt.conf";
constexpr std::size_t kSettingLimit = 64 * 1024;
constexpr std::size_t kTextMax = 64;
constexpr std::size_t kKeySize = 13;  // a traditional DES crypt string
constexpr int kRotorSize = 256;

// The built-in key material, used where the setting file gives none.
constexpr std::string_view kBuiltinText = "Cb7!rotor";
constexpr std::string_view kBuiltinSalt = "k5";
constexpr uint32_t kBuiltinSeed = 0x2F6A91C3u;

struct KeyMaterial {
  std::string text{kBuiltinText};
  std::string salt{kBuiltinSalt};
  uint32_t seed = kBuiltinSeed;
  ~KeyMaterial() { explicit_bzero(text.data(), text.size()); }
};

// Logs one failure of the call with the module, function and line prefix.
#define STRCRYPT_LOG(format, ...) \
  tavo::SysLog(LOG_ERR, "%s %s(%d): " format, TAVO_MODULE, kFunction, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

bool IsSaltChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '/';
}

// A seed: decimal, or hexadecimal after "0x", within 32 bits.
bool ParseSeed(std::string_view value, uint32_t *seed) {
  uint64_t base = 10;
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    value.remove_prefix(2);
    base = 16;
  }
  if (value.empty()) return false;
  uint64_t result = 0;
  for (char c : value) {
    uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else {
      return false;
    }
    result = result * base + digit;
    if (result > UINT32_MAX) return false;
  }
  *seed = static_cast<uint32_t>(result);
  return true;
}

// The setting's keys, in the order of KeyMaterial's fields.
constexpr std::array<std::string_view, 3> kKeys = {"text", "salt", "seed"};

// Takes value as the key's (an index into kKeys); false when it is out of
// range.
[[nodiscard]] bool TakeValue(std::size_t key, std::string_view value, KeyMaterial *km) {
  switch (key) {
    case 0:
      if (value.empty() || value.size() > kTextMax) return false;
      km->text.assign(value);
      return true;
    case 1:
      if (value.size() != 2 || !IsSaltChar(value[0]) || !IsSaltChar(value[1])) return false;
      km->salt.assign(value);
      return true;
    default:
      return ParseSeed(value, &km->seed);
  }
}

// Takes the values of the setting's keys; the first line of a key decides,
// and a key without a value keeps the built-in one. False (logged) for a
// value out of range.
[[nodiscard]] bool ApplySetting(std::string_view content, KeyMaterial *km) {
  std::array<bool, kKeys.size()> seen{};
  std::string work;
  bool ok = true;
  while (ok && !content.empty()) {
    std::size_t eol = content.find('\n');
    std::string_view line = content.substr(0, eol);
    content.remove_prefix(eol == std::string_view::npos ? content.size() : eol + 1);
    tavo::KvFields f;
    if (!tavo::SplitKvLine(line, work, &f)) continue;
    std::size_t key = 0;
    while (key < kKeys.size() && kKeys[key] != f.key) ++key;
    if (key < kKeys.size() && !seen[key]) {
      seen[key] = true;
      ok = f.value == nullptr || TakeValue(key, f.value, km);
      if (!ok) STRCRYPT_LOG("%s: the value of \"%s\" is out of range", kSettingPath, kKeys[key].data());
    }
    explicit_bzero(work.data(), work.size());
  }
  return ok;
}

// Reads the setting file into km when there is one. False (logged) when it
// is refused or cannot be read.
[[nodiscard]] bool LoadKeyMaterial(KeyMaterial *km) {
  // No link is followed and a FIFO does not block the open: what is opened
  // is what is checked and read.
  tavo::UniqueFd fd(::open(kSettingPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT) return true;
    STRCRYPT_LOG("cannot open %s: %s", kSettingPath, std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    STRCRYPT_LOG("cannot examine %s: %s", kSettingPath, std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    STRCRYPT_LOG("%s refused: not a regular file", kSettingPath);
    return false;
  }
  if (st.st_uid != 0) {
    STRCRYPT_LOG("%s refused: owned by uid %u, not by root", kSettingPath, static_cast<unsigned>(st.st_uid));
    return false;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    STRCRYPT_LOG("%s refused: mode %04o gives group or others access", kSettingPath,
                 static_cast<unsigned>(st.st_mode & 07777));
    return false;
  }
  std::string content;
  bool read_ok = tavo::ReadAll(fd.get(), &content, kSettingLimit);
  bool ok = read_ok && ApplySetting(content, km);
  if (!read_ok) STRCRYPT_LOG("cannot read %s: %s", kSettingPath, std::strerror(errno));
  explicit_bzero(content.data(), content.size());
  return ok;
}

// The rotor's 13-byte key: the traditional DES crypt of the text with the
// salt, in a crypt area of this call's own.
[[nodiscard]] bool DeriveKey(const KeyMaterial &km, std::array<uint8_t, kKeySize> *key) {
  auto area = std::unique_ptr<crypt_data>(new (std::nothrow) crypt_data());
  if (!area) {
    STRCRYPT_LOG("out of memory");
    return false;
  }
  const char *result = crypt_r(km.text.c_str(), km.salt.c_str(), area.get());
  bool ok = result != nullptr && result[0] != '*' && std::strlen(result) == kKeySize;
  if (ok) std::memcpy(key->data(), result, kKeySize);
  explicit_bzero(area.get(), sizeof *area);
  if (!ok) STRCRYPT_LOG("the key could not be derived");
  return ok;
}

// The machine's three wheels: t1 the rotor, t2 its inverse, t3 the
// reflector (an involution without a fixed point).
struct Rotor {
  std::array<uint8_t, kRotorSize> t1{}, t2{}, t3{};
  ~Rotor() {
    explicit_bzero(t1.data(), t1.size());
    explicit_bzero(t2.data(), t2.size());
    explicit_bzero(t3.data(), t3.size());
  }
};

void BuildRotor(const std::array<uint8_t, kKeySize> &key, uint32_t seed, Rotor *r) {
  for (std::size_t i = 0; i < kKeySize; ++i) seed = seed * key[i] + static_cast<uint32_t>(i);
  for (int i = 0; i < kRotorSize; ++i) r->t1[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  r->t3.fill(0);
  for (int i = 0; i < kRotorSize; ++i) {
    seed = 5 * seed + key[static_cast<std::size_t>(i) % kKeySize];
    // The remainder keeps the seed's sign; its low 16 bits are used.
    const auto random = static_cast<uint16_t>(static_cast<int32_t>(seed) % 65521);
    const int k = kRotorSize - 1 - i;
    const int swap_with = (random & 0xFF) % (k + 1);
    std::swap(r->t1[static_cast<std::size_t>(k)], r->t1[static_cast<std::size_t>(swap_with)]);
    // Pairs are made from the top down, so an unpaired k always has an
    // unpaired partner below it, and entry 0 is paired before k reaches 0.
    if (k > 0 && r->t3[static_cast<std::size_t>(k)] == 0) {
      int j = ((random >> 8) & 0xFF) % k;
      while (r->t3[static_cast<std::size_t>(j)] != 0) j = (j + 1) % k;
      r->t3[static_cast<std::size_t>(k)] = static_cast<uint8_t>(j);
      r->t3[static_cast<std::size_t>(j)] = static_cast<uint8_t>(k);
    }
  }
  for (int i = 0; i < kRotorSize; ++i) r->t2[r->t1[static_cast<std::size_t>(i)]] = static_cast<uint8_t>(i);
}

// Enciphers len bytes: the rotor steps one place a byte and turns the
// reflector's offset one place a full revolution.
void Encipher(const Rotor &r, const unsigned char *in, std::size_t len, unsigned char *out) {
  unsigned step = 0, turn = 0;
  for (std::size_t i = 0; i < len; ++i) {
    unsigned v = r.t1[(in[i] + step) & 0xFF];
    v = r.t3[(v + turn) & 0xFF];
    v = r.t2[(v - turn) & 0xFF];
    out[i] = static_cast<unsigned char>((v - step) & 0xFF);
    if (++step == kRotorSize) {
      step = 0;
      turn = (turn + 1) & 0xFF;
    }
  }
}

int StrCrypt(const char *text, char *out, int size) {
  if (text == nullptr || out == nullptr) {
    STRCRYPT_LOG("wrong parameters");
    return -1;
  }
  const std::size_t len = std::strlen(text);
  if (size <= 0 || len >= static_cast<std::size_t>(size)) {
    STRCRYPT_LOG("iLen is not enough!!");
    return -1;
  }
  KeyMaterial km;
  if (!LoadKeyMaterial(&km)) return -1;
  std::array<uint8_t, kKeySize> key{};
  if (!DeriveKey(km, &key)) return -1;
  Rotor rotor;
  BuildRotor(key, km.seed, &rotor);
  explicit_bzero(key.data(), key.size());
  std::memset(out, 0, static_cast<std::size_t>(size));
  Encipher(rotor, reinterpret_cast<const unsigned char *>(text), len, reinterpret_cast<unsigned char *>(out));
  return 0;
}

}  // namespace

extern "C" int TAVOStrCrypt(const char *text, char *out, int size) {
  try {
    return StrCrypt(text, out, size);
  } catch (const std::bad_alloc &) {
    STRCRYPT_LOG("out of memory");
    return -1;
  }
}
