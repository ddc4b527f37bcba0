// Loading the accounts or groups of the Windows domain the unit has joined
// into a name store, from the domain tools' answers. Errors are recorded
// under the module of the operation that includes this header (after
// "tavo/error.h").
#ifndef TAVO_INTERNAL_DOMAIN_LOAD_H
#define TAVO_INTERNAL_DOMAIN_LOAD_H

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "tavo/line_reader.h"
#include "tavo/smb_conf.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"
#include "tavosdk/bdb.h"
#include "tavosdk/proc.h"

namespace tavo {

// What one domain load asks and stores.
struct DomainLoad {
  const char *command;            // the listing tool's command line ("... wbinfo -u")
  std::string_view lookup_error;  // the tool's line when the domain cannot be asked
  const char *value_suffix;       // appended to the name as listed to make the stored line
  int name_size;                  // room for an upper-cased name
};

// Whether smb.conf makes the unit a domain member and the domain tool's
// membership test ("net ads testjoin" when security is "ads", else "net rpc
// testjoin") passes.
[[nodiscard]] inline bool DomainJoined() {
  SmbGlobal global;
  if (ReadSmbGlobal(&global) < 0 || !global.domain) return false;
  const char *kind = global.security == "ads" ? "ads" : "rpc";
  return TLIBProcExec("/usr/tavo/bin/net", kind, "testjoin", nullptr, nullptr) == 0;
}

// Stores one record per line the listing tool prints (the text before the
// line's last ':' is the name; lines without ':' are skipped) under the
// upper-cased name, then stamps the store's domain expiry. Loads nothing
// when the unit is not joined. 0, or -1: ERR_OPEN_FAILED (the tool cannot
// be started), ERR_FAILED (its lookup-error line), ERR_IO_FAILED, the
// upper-casing's and the store's codes.
[[nodiscard]] inline int LoadDomainNames(TAVOBDB *store, const DomainLoad &load, const char *module) {
  if (!DomainJoined()) return 0;
  struct PipeCloser {
    void operator()(FILE *fp) const {
      if (fp != nullptr) ::pclose(fp);
    }
  };
  std::unique_ptr<FILE, PipeCloser> pipe(::popen(load.command, "re"));
  if (!pipe) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  LineReader reader(pipe.get());
  std::string_view raw;
  while (reader.Next(&raw)) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (raw.substr(0, load.lookup_error.size()) == load.lookup_error) {
      const std::string text(raw);
      SysLog(LOG_ERR, "%s:%d %s", module, __LINE__, text.c_str());
      TAVO_ERR(ERR_FAILED);
      return -1;
    }
    const std::size_t colon = raw.rfind(':');
    if (colon == std::string_view::npos) continue;
    const std::string name(raw.substr(0, colon));
    std::string upper;
    if (!UpperNameAt(module, __LINE__, name.c_str(), upper, load.name_size)) return -1;
    if (SetRecord(store, upper, name + load.value_suffix) < 0) return -1;
  }
  if (reader.failed()) {
    SysLog(LOG_ERR, "%s:%d read of [%s] failed. errno=%d/%m", module, __LINE__, load.command, errno);
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  return TAVOBDbDomainExpireTimeSet(store);
}

}  // namespace tavo

#endif
