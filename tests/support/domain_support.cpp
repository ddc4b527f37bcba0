/*
 * Installs the domain tools and steers them through files under /sim/domain. The setters write the
 * answers the tools will give, and DomainCalls reads back the calls they recorded.
 */
#include "support/domain_support.h"

#include <stdexcept>

#include "support/files.h"
#include "support/unit.h"

namespace tavo::testing {

void InstallDomainTools() {
  RunResult r = Run({TAVO_DOMAIN_INSTALL});
  if (r.status != 0)
    throw std::runtime_error("domain install exited with " + std::to_string(r.status) + ": " + r.err + r.out);
}

// The file holds "0" when joined and "1" otherwise.
void SetDomainJoined(bool joined) { WriteFile("/sim/domain/testjoin", joined ? "0\n" : "1\n"); }

void SetDomainUsers(const std::string &output) { WriteFile("/sim/domain/users", output); }

void SetDomainGroups(const std::string &output) { WriteFile("/sim/domain/groups", output); }

std::vector<std::string> DomainCalls() {
  std::string calls;
  // A missing calls file is read as no calls yet, giving an empty list instead of an error.
  if (!TryReadFile("/sim/domain/calls", &calls)) return {};
  return SplitLines(calls);
}

}  // namespace tavo::testing
