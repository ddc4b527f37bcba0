// String lists, string hashes and the buffer-growing helpers.
//
// A list or a hash lives in one heap block: header, table and the bytes of
// every string. The block is made of 32-bit words, and every field that
// locates something inside the block holds its offset from the block's start
// (0 means "none" in a hash), so a container can be copied or moved with one
// memory copy. Operations that may grow a container take the address of the
// caller's pointer and replace it when the block moves. Strings handed out by
// get, remove and lookup lie inside the block and stay valid only until the
// next operation that changes the container.
#ifndef TAVOSDK_SZLIST_H
#define TAVOSDK_SZLIST_H

#include <stddef.h>
#include <stdint.h>

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Sort modes of a list.
enum {
  SZLIST_UNSORTED = 0,        // entries stay where they are put
  SZLIST_SORTED = 1,          // kept in byte order
  SZLIST_SORTED_NOCASE = 16,  // kept in the case-insensitive Unicode order
};

// Growable list of strings. The pointer table grows upward from the 24-byte
// header; string bytes are taken from the top of the block downward.
typedef struct TLIBSZLIST {
  uint32_t size;     // bytes in the whole block
  uint32_t count;    // number of entries
  uint32_t free;     // bytes free between the table's end and the lowest string byte
  uint32_t mode;     // SZLIST_UNSORTED, SZLIST_SORTED or SZLIST_SORTED_NOCASE
  uint32_t low;      // offset of the lowest string byte in use (size when none)
  uint32_t empty;    // offset of the block's last byte: always 0, the shared ""
  uint32_t entry[];  // offset of the string of each entry
} TLIBSZLIST;

// One slot of a hash: offsets of key and value, 0 when none. A slot is empty
// when both are 0, live when key is set, and a tombstone (a removed key) when
// only value is set.
typedef struct TLIBSZHASHSLOT {
  uint32_t key;
  uint32_t value;
} TLIBSZHASHSLOT;

// Map from string keys to string values with open addressing. The string
// space follows the last slot and fills upward.
typedef struct TLIBSZHASH {
  uint32_t capacity;      // bytes of string space
  uint32_t free;          // bytes of string space still free
  uint32_t slots;         // number of slots
  uint32_t count;         // number of live keys
  uint32_t next;          // offset of the next free string byte
  TLIBSZHASHSLOT slot[];  // the slots
} TLIBSZHASH;

// ---- Lists --------------------------------------------------------------

// New empty unsorted list of max(size, 512) bytes, or null with
// ERR_OUT_OF_MEMORY.
TAVO_MUST_CHECK TLIBSZLIST *PtlTLIBSzListAlloc(int size);

// Releases the list; null is accepted.
void TLIBSzListFree(TLIBSZLIST *list);

// The string of entry index ("" for a gap), or null with ERR_BAD_PARAMETER
// for a null list or an index outside 0..count-1.
TAVO_MUST_CHECK const char *SzTLIBSzListGet(const TLIBSZLIST *list, int index);

// Puts a copy of str at index (in a sorted list: at its place in the order,
// before an equal entry; index is then ignored). An index past the end fills
// the entries in between with "". The block doubles as often as needed.
// Returns the index used, or -1 with ERR_BAD_PARAMETER (null list reference,
// list or string, negative index) or ERR_OUT_OF_MEMORY; on failure the list
// is unchanged, except that when a second or later doubling fails *plist is
// left at the last, larger, block.
TAVO_MUST_CHECK int TLIBSzListInsert(TLIBSZLIST **plist, int index, const char *str);
// TLIBSzListInsert at index count.
TAVO_MUST_CHECK int TLIBSzListPush(TLIBSZLIST **plist, const char *str);
// TLIBSzListInsert at index 0.
TAVO_MUST_CHECK int TLIBSzListUnshift(TLIBSZLIST **plist, const char *str);

// Takes entry index out of the list and returns its string (still inside the
// block, valid until the next change), or null with ERR_BAD_PARAMETER for a
// null or empty list or an index out of range. The string's bytes are not
// reclaimed until the block is expanded.
TAVO_MUST_CHECK const char *SzTLIBSzListRemove(TLIBSZLIST *list, int index);
// SzTLIBSzListRemove of entry 0.
TAVO_MUST_CHECK const char *SzTLIBSzListShift(TLIBSZLIST *list);
// SzTLIBSzListRemove of the last entry.
TAVO_MUST_CHECK const char *SzTLIBSzListPop(TLIBSZLIST *list);

// Replaces the string of entry index: a string no longer than the old one
// takes its bytes, a longer one new bytes (the block doubling as insert does
// when they are lacking). A sorted list is sorted again. Returns the entry's
// index afterwards, or -1 with ERR_BAD_PARAMETER (null reference, list or
// string, index out of range) or ERR_OUT_OF_MEMORY (entry unchanged; *plist
// may have moved to a larger block as with insert). For a
// SZLIST_SORTED_NOCASE list the replacement and sort are made, but the index
// cannot be looked up: -1 with ERR_BAD_PARAMETER.
TAVO_MUST_CHECK int TLIBSzListSet(TLIBSZLIST **plist, int index, const char *str);

// First index whose entry equals str byte for byte (gaps never match), or -1.
// A null list or string, and a SZLIST_SORTED_NOCASE list, give -1 with
// ERR_BAD_PARAMETER; absence records nothing.
TAVO_MUST_CHECK int TLIBSzListFind(const TLIBSZLIST *list, const char *str);

// Empties the list (count 0, all string space free); the mode is kept.
// Null is accepted.
void TLIBSzListClear(TLIBSZLIST *list);

// A new list of twice the size with the same entries and mode (strings laid
// out again, removed bytes dropped); the old block is released. Null with
// ERR_OUT_OF_MEMORY (or ERR_BAD_PARAMETER for a null list) leaves the old
// block untouched.
TAVO_MUST_CHECK TLIBSZLIST *TLIBSzListExpand(TLIBSZLIST *list);

// Chooses the sort mode and sorts the present entries by it. Returns 0, or -1
// with ERR_BAD_PARAMETER for a null list or an unknown mode (list unchanged).
TAVO_MUST_CHECK int TLIBSzListSetMode(TLIBSZLIST *list, int mode);

// The list in its stored form: a new malloc'ed block of exactly len bytes
// holding the list with every word big-endian. len must be the list's size.
// Null with ERR_BAD_PARAMETER (null list, len 0 or not the list's size) or
// ERR_OUT_OF_MEMORY. The caller frees the block.
TAVO_MUST_CHECK void *TAVOListDBPack(const TLIBSZLIST *list, size_t len);

// A new list from its stored form (len bytes). Null with ERR_BAD_PARAMETER
// for null or malformed data (lengths, offsets or mode that do not describe a
// list of len bytes) or ERR_OUT_OF_MEMORY.
TAVO_MUST_CHECK TLIBSZLIST *TAVOListDBUnpack(const void *data, size_t len);

// ---- Hashes -------------------------------------------------------------

// New hash of 31 slots and max(capacity, 512) bytes of string space, or null
// with ERR_OUT_OF_MEMORY.
TAVO_MUST_CHECK TLIBSZHASH *TLIBSzHashAlloc(int capacity);

// Releases the hash; null is accepted.
void TLIBSzHashFree(TLIBSZHASH *hash);

// The value stored for key, or null when it is absent or an argument is null
// (nothing recorded).
TAVO_MUST_CHECK const char *SzTLIBSzHashGetValue(const TLIBSZHASH *hash, const char *key);

// Stores value under key (replacing an existing value), growing the hash
// when it is three quarters full or short of string space. Returns the slot
// index, or -1 with ERR_BAD_PARAMETER for a null argument or with
// ERR_OUT_OF_MEMORY (hash unchanged). *phash is replaced when the hash moved.
TAVO_MUST_CHECK int TLIBSzHashSetValue(TLIBSZHASH **phash, const char *key, const char *value);

// Removes key and returns its value (still inside the block, valid until the
// next change), or null when the key is absent or an argument is null.
TAVO_MUST_CHECK const char *SzTLIBSzHashRemove(TLIBSZHASH *hash, const char *key);

// Removes every key and frees all string space. Null is accepted.
void TLIBSzHashClear(TLIBSZHASH *hash);

// Number of live keys; when plist is given every key is also pushed onto
// *plist, in slot order. -1 for a null hash (ERR_BAD_PARAMETER) or when a
// push fails (its error recorded).
TAVO_MUST_CHECK int TLIBSzHashEnumKey(const TLIBSZHASH *hash, TLIBSZLIST **plist);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif
