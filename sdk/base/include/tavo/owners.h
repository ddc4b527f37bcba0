// Owners of C handles: an open FILE and a block from malloc. Each releases
// what it holds when it goes out of scope.
#ifndef TAVO_BASE_OWNERS_H
#define TAVO_BASE_OWNERS_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tavo {

// An open FILE, closed with fclose.
using FilePtr = std::unique_ptr<FILE, decltype(&std::fclose)>;

// A block from malloc (or strdup, realloc ...), released with free.
template <typename T>
using MallocPtr = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of block (null allowed).
template <typename T>
[[nodiscard]] MallocPtr<T> OwnMalloc(T *block) {
  return MallocPtr<T>(block, &std::free);
}

// A block of count elements from malloc, uninitialised; null when none can
// be had.
template <typename T>
[[nodiscard]] MallocPtr<T> AllocBlock(std::size_t count) {
  return OwnMalloc(static_cast<T *>(std::malloc(sizeof(T) * count)));
}

}  // namespace tavo

#endif
