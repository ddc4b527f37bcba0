// The files of the network services that the pre-flash migration steps
// (UpdateFTPPassivePortRange, UpdateRsyncdConf, CheckAndUpdateRsyncdSecrets
// in operations.h) bring into the form the new firmware accepts.
#ifndef UPDATER_SERVICE_CONFIG_H
#define UPDATER_SERVICE_CONFIG_H

#include <sys/types.h>

namespace updt {

// The rsync daemon's configuration (mode 0644 after the step).
inline constexpr char kRsyncdConf[] = "/etc/rsyncd.conf";

// The network-backup secrets, lines "<name>:<crypt>|<Base64 secret>": mode
// 0640, owner root, group kRsyncdSecretsGroup, from the moment a new copy is
// created.
inline constexpr char kRsyncdSecrets[] = "/etc/rsyncd.secrets";
inline constexpr mode_t kRsyncdSecretsMode = 0640;
inline constexpr gid_t kRsyncdSecretsGroup = 25;

}  // namespace updt

#endif
