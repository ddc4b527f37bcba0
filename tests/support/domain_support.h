// The unit's domain-tool stand-ins (tools/unit.d/domain) for tests that run
// inside a fresh unit: their installation, the answers they give and the
// calls they recorded.
#ifndef TESTS_SUPPORT_DOMAIN_SUPPORT_H
#define TESTS_SUPPORT_DOMAIN_SUPPORT_H

#include <string>
#include <vector>

namespace tavo::testing {

// Installs "/usr/tavo/bin/net" and "/usr/tavo/bin/wbinfo" into this unit.
// Throws std::runtime_error when it fails.
void InstallDomainTools();

// Makes "net ads testjoin" and "net rpc testjoin" pass (joined) or fail.
void SetDomainJoined(bool joined);

// What "wbinfo -u" prints (lines with their line feeds).
void SetDomainUsers(const std::string &output);

// What "wbinfo -g" prints (lines with their line feeds).
void SetDomainGroups(const std::string &output);

// The calls the tools recorded, in order: "net [ads] [testjoin]",
// "wbinfo [-u]", "wbinfo [-g]" ...
std::vector<std::string> DomainCalls();

}  // namespace tavo::testing

#endif
