// Reading one section of an ini-style file into a string hash.
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include "tavo/line_reader.h"
#include "tavosdk/conffile.h"
#include "tavosdk/strutil.h"
#include "tavosdk/szlist.h"

#define TAVO_MODULE "file_get_section"
#include "tavo/error.h"

namespace {

using ListPtr = std::unique_ptr<TLIBSZLIST, decltype(&TLIBSzListFree)>;

// The section helpers take an int length, so sizes beyond INT_MAX are clamped to it.
int LineLength(std::string_view line) {
  return line.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(line.size());
}

}  // namespace

extern "C" int TLIBFileGetSection(const char *path, const char *section, TLIBSZHASH **phash) {
  // *phash must already hold a hash; the section's pairs are added to it, not put in its place.
  if (path == nullptr || section == nullptr || phash == nullptr || *phash == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // pair owns the list that splits each line, so every return below frees it.
  ListPtr pair(PtlTLIBSzListAlloc(512), &TLIBSzListFree);
  if (!pair) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  tavo::FilePtr fp = tavo::OpenForReading(path);
  if (!fp) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  tavo::LineReader reader(fp.get());
  std::string_view line;
  bool in_section = false;
  // Stops at the first line that is both a section header and names the wanted section.
  while (!in_section && reader.Next(&line)) {
    in_section = TLIBFileIsSectionLine(reader.c_str(), LineLength(line)) == 1 &&
                 TLIBFileMatchSection(reader.c_str(), LineLength(line), section) == 1;
  }
  // Reads the section's lines until the next line starting with '['; lines without '=' carry no
  // pair and are skipped.
  while (in_section && reader.Next(&line) && line[0] != '[') {
    if (line.find('=') == std::string_view::npos) continue;
    TLIBSZLIST *list = pair.get();
    // The split may hand back a different list through &list, so pair gives up its old pointer and
    // takes the current one, which keeps a single owner.
    int split = TLIBStrSepPair(reader.c_str(), &list);
    (void)pair.release();
    pair.reset(list);
    // A split result of 0 puts the key at index 0 and the value at index 1; a failing hash update
    // returns without recording an error here.
    if (split == 0 && TLIBSzHashSetValue(phash, SzTLIBSzListGet(list, 0), SzTLIBSzListGet(list, 1)) < 0) {
      return -1;
    }
    TLIBSzListClear(list);
  }
  if (reader.failed()) {
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  // The count includes entries the hash held before the call, and a section that is never found
  // still returns it without an error.
  return static_cast<int>((*phash)->count);
}
