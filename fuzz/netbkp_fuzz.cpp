// The network-backup files of the rsync daemon: the secrets file read for
// an account's secret, and the "auth users" line of the daemon's
// configuration read, changed and written back. Invariants: a secret is
// copied NUL-terminated within the size given and nothing is written on
// failure; a refused or failed change leaves the file as it was; adding a
// name that a change has just listed writes nothing.
#include "fuzz_support.h"
#include "tavo/netbkp_files.h"
#include "tavosdk/netbkp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Fields in(data, size);
  const std::string oldname = in.Next();
  const std::string newname = in.Next();
  const uint8_t op_byte = in.Byte();
  const uint8_t room = in.Byte();
  const std::string content = in.Rest();

  // The secret of oldname.
  const std::string secrets = fuzz::Path("rsyncd.secrets");
  fuzz::WriteFile(secrets, content);
  {
    fuzz::Canary out(room);
    const int r = tavo::netbkp::GetServerPasswdIn(secrets.c_str(), oldname.c_str(), out.data(), room);
    FUZZ_CHECK(out.Intact());
    if (r == 0) {
      FUZZ_CHECK(out.Terminated());
      FUZZ_CHECK(std::strchr(out.data(), '\n') == nullptr);
    } else {
      FUZZ_CHECK(r == -1);
      fuzz::Canary untouched(room);
      FUZZ_CHECK(std::memcmp(out.data(), untouched.data(), room) == 0);
    }
  }

  // The auth users line.
  const std::string conf = fuzz::Path("rsyncd.conf");
  fuzz::WriteFile(conf, content);
  const int op = 1 + op_byte % 3;
  const char *old_arg = oldname.empty() && (op_byte & 0x80) ? nullptr : oldname.c_str();
  const char *new_arg = newname.empty() && (op_byte & 0x40) ? nullptr : newname.c_str();
  const int r = tavo::netbkp::SetAuthUserIn(conf.c_str(), old_arg, new_arg, op);
  const std::string after = fuzz::ReadFile(conf);
  if (r != 0) {
    FUZZ_CHECK(r == -1);
    FUZZ_CHECK(after == content);
    return 0;
  }
  if (op != NETBKP_OP_DEL) {
    // The new name is listed now: adding it again changes nothing.
    FUZZ_CHECK(tavo::netbkp::SetAuthUserIn(conf.c_str(), nullptr, new_arg, NETBKP_OP_ADD) == 0);
    FUZZ_CHECK(fuzz::ReadFile(conf) == after);
  }
  return 0;
}
