// Reading a backup account's stored secret from the rsync secrets file.
#define TAVO_MODULE "netbkp_get_server_passwd"
#include "tavo/error.h"

#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tavo/netbkp_files.h"
#include "tavo/syslog.h"
#include "tavosdk/conffile.h"
#include "tavosdk/netbkp.h"

namespace tavo::netbkp {

int GetServerPasswdIn(const char *secrets, const char *name, char *out, int size) {
  if (out == nullptr || size < 0 || !tavo::netbkp::NameOk(name)) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (size == 0) {
    TAVO_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  // Only a line beginning with the whole name and ":" is the name's: a
  // pattern found anywhere would take "xroot:" for "root:".
  const std::string prefix = tavo::netbkp::LinePrefix(name);
  char line[NETBKP_SECRETS_LINE_SIZE];
  if (TLIBFileGetLine(secrets, prefix.c_str(), line, sizeof line, LINE_MATCH_PREFIX) <= 0) {
    tavo::SysLog(LOG_ERR, "%s(%d):can not get rsync server password! ", TAVO_MODULE, __LINE__);
    return -1;
  }
  const char *colon = std::strchr(line, ':');
  if (colon == nullptr) {
    tavo::SysLog(LOG_ERR, "%s(%d): %s format error! ", TAVO_MODULE, __LINE__, secrets);
    TAVO_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  const size_t len = std::min(std::strlen(colon + 1), static_cast<size_t>(size) - 1);
  std::memcpy(out, colon + 1, len);
  out[len] = '\0';
  return 0;
}

}  // namespace tavo::netbkp

extern "C" int TAVONetBackupGetServerPasswd(const char *name, char *out, int size) {
  return tavo::netbkp::GetServerPasswdIn(tavo::netbkp::kSecrets, name, out, size);
}
