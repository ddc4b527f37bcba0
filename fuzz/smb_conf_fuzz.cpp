// smb.conf as the share database's build reads it: logical lines (a line
// ending in a backslash goes on), section headers and their names, and the
// "key = value" lines of a section into a string hash; the [global]
// section through the section reader. Invariants: no logical line but a
// comment ends in a backslash; a section name fits its buffer and never
// writes past it; every stored key reads back its value.
#include <map>

#include "fuzz_support.h"
#include "tavo/smb_conf_line.h"
#include "tavosdk/conffile.h"
#include "tavosdk/share.h"
#include "tavosdk/strutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz::Path("smb.conf");
  fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char *>(data), size));

  tavo::FilePtr fp = tavo::OpenForReading(path.c_str());
  FUZZ_CHECK(fp != nullptr);
  tavo::LineReader reader(fp.get());
  TLIBSZHASH *hash = TLIBSzHashAlloc(1024);
  FUZZ_CHECK(hash != nullptr);
  std::map<std::string, std::string> model;
  std::string line;
  int lines = 0;
  while (tavo::NextSmbConfLine(reader, &line)) {
    FUZZ_CHECK(++lines <= static_cast<int>(size) + 1);
    size_t first = 0;
    while (first < line.size() && tavo::SmbConfWhite(line[first])) ++first;
    size_t end = line.size();
    while (end > first && tavo::SmbConfWhite(line[end - 1])) --end;
    const bool comment = first < line.size() && (line[first] == '#' || line[first] == ';');
    if (!comment && end > first) FUZZ_CHECK(line[end - 1] != '\\');
    const std::string c_line = line.c_str();
    if (TLIBFileIsSectionLine(c_line.c_str(), static_cast<int>(c_line.size())) == 1) {
      fuzz::Canary name(TAVO_SHARE_SECTION_NAME_SIZE);
      if (TAVOShareParseSectionName(c_line.c_str(), name.data(), TAVO_SHARE_SECTION_NAME_SIZE) == 0) {
        FUZZ_CHECK(name.Terminated());
        (void)TAVOShareSectionTypeGet(name.data());
      }
      FUZZ_CHECK(name.Intact());
      TLIBSzHashClear(hash);
      model.clear();
      continue;
    }
    std::string trimmed = c_line;
    FUZZ_CHECK(TLIBStrTrimSpace(trimmed.data(), nullptr) >= 0);
    trimmed.resize(std::strlen(trimmed.c_str()));
    const size_t eq = trimmed.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trimmed.substr(0, eq), value = trimmed.substr(eq + 1);
    FUZZ_CHECK(TLIBStrTrimSpace(key.data(), nullptr) >= 0 && TLIBStrTrimSpace(value.data(), nullptr) >= 0);
    key.resize(std::strlen(key.c_str()));
    value.resize(std::strlen(value.c_str()));
    if (key.empty()) continue;
    FUZZ_CHECK(TLIBSzHashSetValue(&hash, key.c_str(), value.c_str()) >= 0);
    model[key] = value;
    FUZZ_CHECK(hash->count == model.size());
  }
  FUZZ_CHECK(!reader.failed());
  for (const auto &[k, v] : model) {
    const char *got = SzTLIBSzHashGetValue(hash, k.c_str());
    FUZZ_CHECK(got != nullptr && v == got);
  }
  TLIBSzHashFree(hash);

  // The [global] section as the account databases read it.
  TLIBSZHASH *global = TLIBSzHashAlloc(0);
  FUZZ_CHECK(global != nullptr);
  const int n = TLIBFileGetSection(path.c_str(), "global", &global);
  if (n >= 0) FUZZ_CHECK(static_cast<uint32_t>(n) == global->count);
  TLIBSzHashFree(global);
  return 0;
}
