// Filling a store of an account cache from a text file whose lines begin
// with an account name.
#define TAVO_MODULE "account_cache_line_build"
#include "tavo/error.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "tavo/account_cache.h"
#include "tavo/line_reader.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"

namespace tavo {

// Each line that is not empty and does not start with '#' is stored whole, under the key upper_of
// makes from the text before its first separator. A line without a separator is logged, but not
// shown when file.secret, and skipped. An upper_of or store failure stops at once, and records
// already set stay in the store.
int BuildNamedLines(const NamedLineFile &file, TAVOBDB *store, const UpperFn &upper_of) {
  FilePtr fp = OpenForReading(file.path);
  if (!fp) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  LineReader reader(fp.get());
  std::string_view raw;
  while (reader.Next(&raw)) {
    if (raw.empty() || raw[0] == '#') continue;
    const std::string line(ChompLine(raw));
    const std::size_t at = line.find(file.separator);
    if (at == std::string::npos) {
      SysLog(LOG_ERR, "%s:%d %s format error, %s name = %s", TAVO_MODULE, __LINE__, file.path, file.what,
             file.secret ? "(not shown)" : line.c_str());
      continue;
    }
    std::string upper;
    if (!upper_of(line.substr(0, at), &upper)) return -1;
    if (SetRecord(store, upper, line) < 0) {
      SysLog(LOG_ERR, "%s:%d TAVOBDbSet() failed! tavoerr=0x%04X", TAVO_MODULE, __LINE__,
             static_cast<unsigned>(TLIBErrGet()));
      return -1;
    }
  }
  // A read error counts as failure even after every line read so far was stored.
  if (reader.failed()) {
    SysLog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", TAVO_MODULE, __LINE__, errno);
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  return 0;
}

}  // namespace tavo
