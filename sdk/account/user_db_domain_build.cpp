// Loading the accounts of the Windows domain the unit has joined into the
// name store, from the domain tools' answers.
#define TAVO_MODULE "user_db_domain_build"
#include "tavo/error.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "tavo/line_reader.h"
#include "tavo/smb_conf.h"
#include "tavo/syslog.h"
#include "tavo/user_db.h"
#include "tavosdk/proc.h"

namespace {

constexpr const char *kNetTool = "/usr/tavo/bin/net";
constexpr const char *kWbinfoUsers = "/usr/tavo/bin/wbinfo -u";
constexpr std::string_view kLookupError = "Error looking up domain users";
// Room for an upper-cased domain account name.
constexpr int kDomainNameSize = 984;

// Whether smb.conf makes the unit a domain member and the domain tool's
// membership test passes.
[[nodiscard]] bool Joined() {
  tavo::SmbGlobal global;
  if (tavo::ReadSmbGlobal(&global) < 0 || !global.domain) return false;
  const char *kind = global.security == "ads" ? "ads" : "rpc";
  return TLIBProcExec(kNetTool, kind, "testjoin", nullptr, nullptr) == 0;
}

struct PipeCloser {
  void operator()(FILE *fp) const {
    if (fp != nullptr) ::pclose(fp);
  }
};

int DomainBuild(TAVOBDB *store) {
  if (!Joined()) return 0;
  std::unique_ptr<FILE, PipeCloser> pipe(::popen(kWbinfoUsers, "re"));
  if (!pipe) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  tavo::LineReader reader(pipe.get());
  std::string_view raw;
  while (reader.Next(&raw)) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (raw.substr(0, kLookupError.size()) == kLookupError) {
      const std::string text(raw);
      tavo::SysLog(LOG_ERR, "%s:%d %s", TAVO_MODULE, __LINE__, text.c_str());
      TAVO_ERR(ERR_FAILED);
      return -1;
    }
    const std::size_t colon = raw.rfind(':');
    if (colon == std::string_view::npos) continue;
    const std::string name(raw.substr(0, colon));
    std::string upper;
    if (!TAVO_UPPER_NAME(name.c_str(), upper, kDomainNameSize)) return -1;
    if (tavo::SetRecord(store, upper, name + ":x:-1:-1:::") < 0) return -1;
  }
  if (reader.failed()) {
    tavo::SysLog(LOG_ERR, "%s:%d read of [%s] failed. errno=%d/%m", TAVO_MODULE, __LINE__, kWbinfoUsers,
                 errno);
    TAVO_ERR(ERR_IO_FAILED);
    return -1;
  }
  return TAVOBDbDomainExpireTimeSet(store);
}

}  // namespace

extern "C" int UserDBDomainBuild(TAVOBDB *name_store) {
  if (name_store == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  try {
    return DomainBuild(name_store);
  } catch (const std::bad_alloc &) {
    TAVO_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
}
