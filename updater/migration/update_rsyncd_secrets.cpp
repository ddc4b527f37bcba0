// Converting network-backup secrets whose secret part is not Base64 yet:
// each line "<name>:<crypt>|<secret>" keeps a Base64 secret and gets the
// encoding (with the terminating zero byte) of any other; a line without
// "|" is dropped. The new file is written whole through a private
// temporary file and renamed over the old one. No secret, decoded or
// encoded, ever reaches the log: only lengths do.
#include <syslog.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/line_reader.h"
#include "tavo/replace_file.h"
#include "tavo/syslog.h"
#include "tavosdk/strutil.h"
#include "updater/log.h"
#include "updater/operations.h"
#include "updater/service_config.h"

namespace {

constexpr char kFn[] = "CheckAndUpdateRsyncdSecrets";

// The account name of a head "<name>:<crypt>", the only part of it that may
// be logged.
std::string_view NameOf(std::string_view head) { return head.substr(0, head.find(':')); }

// The converted line for text (one line of the file without its line feed),
// or false when it is dropped.
bool ConvertLine(std::string text, std::string *out) {
  if (TLIBStrTrimSpace(text.data(), nullptr) < 0) {
    const unsigned code = static_cast<unsigned>(TLIBErrGet());
    tavo::SysLog(LOG_ERR, "%s (%s):%d TLIBStrTrimSpace() failed! szInput len=%zu, errno=[0x%04X]", "updater",
                 kFn, __LINE__, text.size(), code);
    return false;
  }
  text.resize(std::char_traits<char>::length(text.c_str()));
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return false;
  const std::string head = text.substr(0, bar);
  const std::string secret = text.substr(bar + 1);
  const int len = static_cast<int>(secret.size());
  tavo::SysLog(LOG_DEBUG, "%s (%s):%d secret len=%d", "updater", kFn, __LINE__, len);

  std::vector<unsigned char> decoded(secret.size() + 1);
  int decoded_len = len;
  if (Base64Decode(secret.c_str(), len, decoded.data(), &decoded_len) == 1) {
    tavo::SysLog(LOG_DEBUG, "%s (%s):%d decoded secret len=%d", "updater", kFn, __LINE__, decoded_len);
    *out = head + "|" + secret + "\n";
    return true;
  }
  const char *encoded = SzBase64EncodeOneLine(secret.c_str(), len + 1);
  if (encoded == nullptr) {
    const std::string_view name = NameOf(head);
    tavo::SysLog(LOG_ERR, "%s (%s):%d SzBase64EncodeOneLine() failed! inputBuf(auth:secret) = [%.*s]",
                 "updater", kFn, __LINE__, static_cast<int>(name.size()), name.data());
    return false;
  }
  const std::string encoded_text(encoded);
  tavo::SysLog(LOG_DEBUG, "%s (%s):%d encoded secret len=%d", "updater", kFn, __LINE__,
               static_cast<int>(encoded_text.size()));
  *out = head + "|" + encoded_text + "\n";
  return true;
}

}  // namespace

extern "C" int CheckAndUpdateRsyncdSecrets(void) {
  tavo::FilePtr in = tavo::OpenForReading(updt::kRsyncdSecrets);
  if (!in) {
    int err = errno;
    tavo::SysLog(LOG_ERR, "%s (%s):%d fail to open [%s]! errno=%d/%m", "updater", kFn, __LINE__,
                 updt::kRsyncdSecrets, err);
    return -1;
  }
  // The temporary file is private from its creation on: made exclusively
  // (a stale one or a planted link removed first, never followed) with the
  // secrets file's mode and owner.
  tavo::FileReplacer out;
  if (!out.CreateOwned(updt::kRsyncdSecrets, updt::kRsyncdSecretsMode, 0, updt::kRsyncdSecretsGroup)) {
    int err = errno;
    tavo::SysLog(LOG_ERR, "%s (%s):%d fail to open [%s]! errno=%d/%m", "updater", kFn, __LINE__,
                 updt::kRsyncdSecrets, err);
    return -1;
  }
  tavo::LineReader reader(in.get());
  std::string_view line;
  while (reader.Next(&line)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string converted;
    if (!ConvertLine(std::move(text), &converted)) continue;
    if (!out.Write(converted)) {
      int err = errno;
      UPDT_LOG_AT(kFn, "writing %s.tmp failed! errno=%d", updt::kRsyncdSecrets, err);
      out.Remove();
      return -1;
    }
  }
  if (reader.failed()) {
    // A read that stopped early is not the end of the file: the secrets
    // stay as they were.
    int err = errno;
    UPDT_LOG_AT(kFn, "reading %s failed! errno=%d", updt::kRsyncdSecrets, err);
    out.Remove();
    return -1;
  }
  if (!out.Finish()) {
    int err = errno;
    UPDT_LOG_AT(kFn, "writing %s.tmp failed! errno=%d", updt::kRsyncdSecrets, err);
    out.Remove();
    return -1;
  }
  if (!out.Commit()) {
    int err = errno;
    tavo::SysLog(LOG_WARNING, "%s (%s):%d rename %s file failed! errno=%d/%m", "updater", kFn, __LINE__,
                 updt::kRsyncdSecrets, err);
    return -1;
  }
  return 0;
}
