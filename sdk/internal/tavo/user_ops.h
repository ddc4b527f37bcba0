// What the public user operations share: owners of the string lists and
// hashes they work with, and the wait for the account locks.
#ifndef TAVO_INTERNAL_USER_OPS_H
#define TAVO_INTERNAL_USER_OPS_H

#include <memory>

#include "tavosdk/szlist.h"

namespace tavo {

// Seconds the user operations wait for their account locks.
inline constexpr int kUserLockWait = 5;

// A string list or hash of this library, freed with its own operation.
struct SzListFreer {
  void operator()(TLIBSZLIST *list) const { TLIBSzListFree(list); }
};
struct SzHashFreer {
  void operator()(TLIBSZHASH *hash) const { TLIBSzHashFree(hash); }
};
using SzListPtr = std::unique_ptr<TLIBSZLIST, SzListFreer>;
using SzHashPtr = std::unique_ptr<TLIBSZHASH, SzHashFreer>;

}  // namespace tavo

#endif
