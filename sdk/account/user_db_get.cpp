// Reading one user of an open user database.
#define TAVO_MODULE "user_db_get"
#include "tavo/error.h"

#include <cstring>
#include <string>

#include "tavo/user_db.h"
#include "tavo/user_record.h"
#include "tavosdk/account.h"
#include "tavosdk/strutil.h"

namespace {

// The address of an /etc/mail line (NAME="address"): after the first ="
// up to, not including, the last character.
std::string MailAddress(const std::string &line) {
  // Example: for the line A="xy", at is 1, the substring from 3 is xy" and dropping its last
  // character leaves xy.
  const std::size_t at = line.find("=\"");
  // A line without =" (including the empty line used when there is no mail record) gives an empty
  // address.
  if (at == std::string::npos) return {};
  std::string address = line.substr(at + 2);
  if (!address.empty()) address.pop_back();
  return address;
}

}  // namespace

// Builds *puser through TAVOUserAlloc from the ".name" line with its description decoded; a local
// user also takes the password and expiry from ".shadow" and the address from ".mail".
extern "C" int TAVOUserDBGet(TAVOUSERDB *db, const char *upper_name, TAVOUSER **puser) {
  if (db == nullptr || upper_name == nullptr || puser == nullptr) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  std::string line;
  if (tavo::GetRecord(db->pPWDName, upper_name, line) < 0) {
    if (TLIBErrGet() == ERR_NOT_FOUND) TAVO_ERR(ERR_USER_NOT_FOUND);
    return -1;
  }
  TAVOUSER *raw = nullptr;
  const int unpacked = TAVOUserDBUnpack(line.c_str(), &raw);
  // Ownership is taken before the result is checked, so a block left by a failed unpack is still
  // freed.
  const tavo::UserPtr pw = tavo::OwnMalloc(raw);
  if (unpacked < 0) return -1;

  // The buffer is sized to the encoded text plus a NUL; the resize trims it at the first NUL the
  // decoder wrote.
  std::string gecos(std::string(pw->szGecos).size() + 1, '\0');
  if (TLIBStrDecodeColon(pw->szGecos, gecos.data(), gecos.size()) < 0) return -1;
  gecos.resize(std::strlen(gecos.c_str()));

  // Domain accounts are loaded only into the name store, so they get an empty password and address
  // and an expiry of -1.
  if (pw->type == TAVO_USER_DOMAIN) {
    return TAVOUserAlloc(puser, pw->szName, "", pw->uid, pw->gid, gecos.c_str(), pw->szHomeDir, pw->szShell,
                         -1, "");
  }

  std::string shadow_line;
  // Unlike the mail record, a missing shadow record makes the whole read fail.
  if (tavo::GetRecord(db->pPWDShadow, upper_name, shadow_line) < 0) return -1;
  TAVOUSER *shadow_raw = nullptr;
  const int shadow_unpacked = TAVOUserDBShadowUnpack(shadow_line.c_str(), &shadow_raw);
  const tavo::UserPtr shadow = tavo::OwnMalloc(shadow_raw);
  if (shadow_unpacked < 0) return -1;

  std::string mail_line;
  if (tavo::GetRecord(db->pPWDMail, upper_name, mail_line) < 0) {
    if (TLIBErrGet() != ERR_NOT_FOUND) return -1;
    mail_line.clear();
  }
  const std::string email = MailAddress(mail_line);
  return TAVOUserAlloc(puser, pw->szName, shadow->szPasswd, pw->uid, pw->gid, gecos.c_str(), pw->szHomeDir,
                       pw->szShell, shadow->expire, email.c_str());
}
