// Unicode case helpers: upper-casing of UTF-8 and UTF-16 text, a
// case-insensitive comparison in collation order, and character counting.
//
// Texts are NUL-terminated. The process uses one locale (the root locale
// unless it is set otherwise) and one collator for it, opened on first use
// and never closed. Failures return the value each function names and record
// a code in the error state (tavosdk/base.h).
#ifndef TAVOSDK_UNICODE_H
#define TAVOSDK_UNICODE_H

#include <unicode/ucol.h>
#include <unicode/umachine.h>

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Upper-cases the UTF-8 text in the current locale ("straße" gives
// "STRASSE").
// Returns the full length L in bytes of the upper-cased text, also when it
// does not fit. With size 0 nothing is written (out may be null: a length
// query). With size > 0 the text and its terminator are copied to out when
// L < size; otherwise out is set to the empty string and L is still returned,
// so compare the result with size.
// Returns -1 on failure: ERR_BAD_PARAMETER for a null text, a negative size
// or a null out with size > 0; ERR_FAILED for text that is not valid UTF-8
// or a failed upper-casing; ERR_OUT_OF_MEMORY; ERR_NOT_FOUND when the current
// locale is not supported (see TLIBUnicodeGetLocale).
TAVO_MUST_CHECK int TLIBUnicodeUTF8StrUpper(const char *text, char *out, int size);

// Upper-cases the UTF-16 text in the current locale into *buf, a block from
// malloc of capacity units. When the result and its terminator do not fit,
// *buf is reallocated to the needed length + 1 units (the caller frees the
// block it finally holds with free). The result is always terminated.
// Returns the length of the result in UTF-16 units, or -1:
// ERR_BAD_PARAMETER for a null text, a null buf or *buf, or a capacity of 0
// or less; ERR_NOT_FOUND when the current locale is not supported (see
// TLIBUnicodeGetLocale); ERR_OUT_OF_MEMORY when the block cannot grow (*buf
// is then unchanged); ERR_FAILED when the upper-casing fails.
TAVO_MUST_CHECK int TLIBUnicodeUTF16StrUpper(const UChar *text, UChar **buf, int capacity);

// Compares two UTF-8 texts without regard to case: both are upper-cased and
// then compared with the process's collator, so the order is the locale's
// collation order ("a" sorts before "B"), not byte order.
// Returns -1, 0 or 1 (a sorts before, equal to, after b), or -2 on failure:
// ERR_BAD_PARAMETER for a null text; ERR_FAILED for text that is not valid
// UTF-8 or a failed upper-casing; ERR_OUT_OF_MEMORY; or the failure of
// TLIBUnicodeOpenCollator (ERR_NOT_FOUND, ERR_OPEN_FAILED).
TAVO_MUST_CHECK int TLIBUnicodeUTF8StrCaseCmp(const char *a, const char *b);

// Number of characters (Unicode code points) in the UTF-8 text: "日本" is 2.
// Returns -1 on failure: ERR_BAD_PARAMETER for a null text, ERR_FAILED for
// text that is not valid UTF-8, ERR_OUT_OF_MEMORY.
TAVO_MUST_CHECK int TLIBUnicodeUTF8StrCountChar(const char *text);

// Gives the current locale name ("" for the root locale) in *locale; the
// name stays owned by the library. reserved is not used: pass null.
// Returns 1, or -1: ERR_BAD_PARAMETER for a null locale, ERR_NOT_FOUND when
// the current locale is not one of the supported names ("", "de_DE",
// "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR",
// "zh__PINYIN", "zh_TW_STROKE").
TAVO_MUST_CHECK int TLIBUnicodeGetLocale(void *reserved, const char **locale);

// The process's collator for the current locale, opened on first use and
// never closed (do not close it). Returns null on failure: the failure of
// TLIBUnicodeGetLocale, or ERR_OPEN_FAILED when it cannot be opened.
TAVO_MUST_CHECK UCollator *TLIBUnicodeOpenCollator(void);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif
