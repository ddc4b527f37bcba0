// Code pages: the code pages configured in "/etc/tavoinfo.conf" and the
// conversion of UTF-8 text into them.
//
// A code page is selected by an index from 0 to 33; each index has an ICU
// converter:
//   0 "UTF-8" (no conversion)        17 "tavo_mac_eng_euro"   (1850)
//   1 "tavo_win_english"      (437)  18 "tavo_mac_eng_euro"   (1852)
//   2 "tavo_win_greek"        (737)  19 "tavo_mac_eng_euro"   (1861)
//   3 "tavo_win_westeuro"     (850)  20 "tavo_mac_cyrillic"   (1866)
//   4 "tavo_win_latin2"       (852)  21 "tavo_mac_japanese"   (1932)
//   5 "tavo_win_icelandic"    (861)  22 "tavo_mac_chinsimp"   (1936)
//   6 "tavo_win_cyrillic"     (866)  23 "tavo_mac_korean"     (1949)
//   7 "tavo_win_japanese"     (932)  24 "tavo_mac_chintrad"   (1950)
//   8 "tavo_win_chinsimp"     (936)  25 "tavo_mac_eng_euro"   (11250)
//   9 "tavo_win_korean"       (949)  26 "tavo_mac_cyrillic"   (11251)
//  10 "tavo_win_chintrad"     (950)  27 "tavo_mac_eng_euro"   (11252)
//  11 "tavo_win_easteuro_1250"       28 "tavo_mac_greek"      (11253)
//  12 "tavo_win_cyrillic_1251"       29 "tavo_euc_japanese"   (2932)
//  13 "tavo_win_westeuro_1252"       30 "tavo_euc_chinsimp"   (2936)
//  14 "tavo_win_greek_1253"          31 "tavo_euc_korean"     (2949)
//  15 "tavo_mac_eng_euro"    (1437)  32 "tavo_euc_chintrad"   (2950)
//  16 "tavo_mac_greek"       (1737)  33 "UTF-16" (not configurable)
// In brackets: the configured value that selects the index (index 0: "8";
// 11 to 14: "1250" to "1253").
//
// The "tavo_" converters are part of this library: once a converter has
// been opened through TLIBUnicodeOpenConvertor, ucnv_open knows all of them
// by name. win converters are the DOS and Windows code pages of their
// numbers, mac converters the Mac OS pages (Roman with euro, Greek,
// Cyrillic; the Mac's CJK pages are carried by the standard encodings they
// extend: Shift_JIS, EUC-CN, EUC-KR, Big5), euc converters EUC-JP, EUC-CN,
// EUC-KR and EUC-TW.
//
// Every failure is reported by the result and an error code in the error
// state (tavosdk/base.h).
#ifndef TAVOSDK_CODEPAGE_H
#define TAVOSDK_CODEPAGE_H

#include <unicode/ucnv.h>

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Code-page kinds: which key of "/etc/tavoinfo.conf" names the code page.
enum {
  CODEPAGE_KIND_DOS = 1,            // "codepage" (SMB password hashes)
  CODEPAGE_KIND_APPLE = 4,          // "codepage_apple"
  CODEPAGE_KIND_MEDIASERVICE = 32,  // "codepage_mediaservice"
};

// Code-page indexes with a fixed meaning, and their number.
enum {
  CODEPAGE_INDEX_UTF8 = 0,
  CODEPAGE_INDEX_UTF16 = 33,
  CODEPAGE_INDEX_COUNT = 34,
};

// Reads the code page of kind (CODEPAGE_KIND_...) from "/etc/tavoinfo.conf"
// and stores its index in *index. The value (at most 31 bytes) must equal
// one of the configured values above exactly ("0437" is not "437").
// Returns 1, or -1: ERR_BAD_PARAMETER for a null index or another kind; the
// reader's code when the key cannot be read (ERR_OPEN_FAILED: no settings
// file; ERR_NOT_FOUND: no such key; ERR_BUFFER_TOO_SMALL: value too long);
// ERR_NOT_FOUND for a value that names no code page. *index is only written
// on success.
TAVO_MUST_CHECK int TLIBConfGetCodePage(int kind, int *index);

// The process's converter for the code-page index (0 to 33), opened on
// first use and kept for the life of the process: do not close it. Returns
// null on failure: ERR_BAD_PARAMETER for an index outside 0 to 33,
// ERR_OPEN_FAILED when ICU cannot open the converter.
TAVO_MUST_CHECK UConverter *TLIBUnicodeOpenConvertor(int index);

// Converts the UTF-8 text into the code page of index (0 to 33; index 0
// takes the text as it is). Characters the code page lacks are replaced by
// its substitution character. The result is not terminated inside: a
// UTF-16 result (index 33, with its byte-order mark) holds zero bytes.
// Returns the full length L in bytes of the converted text, also when it
// does not fit. With size 0 nothing is written (out may be null: a length
// query). With size > 0 the converted text and a terminating zero byte are
// copied to out when L < size; otherwise out is set to the empty string and
// L is still returned, so compare the result with size.
// Returns -1 on failure: ERR_BAD_PARAMETER for a null text, a negative size,
// a null out with size > 0 or an index outside 0 to 33; ERR_OPEN_FAILED when
// the converter cannot be opened; ERR_FAILED for text that is not valid
// UTF-8 or a failed conversion; ERR_OUT_OF_MEMORY.
TAVO_MUST_CHECK int TLIBUnicodeStrUTF8ToCP(int index, const char *text, char *out, int size);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif
