// Small text operations: trimming configuration values, splitting texts into
// string lists, key = value lines, replacing a substring, and the colon
// escape that lets a text be stored in a colon-separated file.
//
// White space here is space, tab, line feed and carriage return.
#ifndef TAVOSDK_STRUTIL_H
#define TAVOSDK_STRUTIL_H

#include <stddef.h>

#include "tavosdk/szlist.h"

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Drops white space at both ends of text, then one pair of double quotes
// around what is left when it is longer than one character (white space
// inside the quotes stays; "\"\"" becomes empty, "\"" stays as it is).
// The result goes to output when it is given (it must hold strlen(text) + 1
// bytes; it may be text itself), else it is moved to the start of text.
// Returns the result's length (0 for an empty or all-white text), or -1 with
// ERR_BAD_PARAMETER for a null text.
TAVO_MUST_CHECK int TLIBStrTrimSpace(char *text, char *output);

// Cuts a copy of text at every character of delims and pushes each token, in
// order, onto *plist: adjacent delimiters give empty tokens, an empty text
// one empty token. Returns the number of tokens pushed, or -1 with
// ERR_BAD_PARAMETER (null argument) or ERR_OUT_OF_MEMORY, or when a push
// failed (the tokens pushed so far stay in the list).
TAVO_MUST_CHECK int TLIBStrSep(const char *text, const char *delims, TLIBSZLIST **plist);

// As TLIBStrSep, but only non-empty tokens are pushed; an empty text, or one
// made of delimiters only, gives 0.
TAVO_MUST_CHECK int TLIBStrTok(const char *text, const char *delims, TLIBSZLIST **plist);

// Takes the next non-empty token from *cursor, cutting the text in place
// (the delimiter after the token becomes its terminator) and moving *cursor
// past it, to null at the end of the text. Returns the token, or null when
// the text is used up or cursor, *cursor or delims is null.
TAVO_MUST_CHECK char *TLIBStrSepNext(char **cursor, const char *delims);

// Splits a "key = value" line at its first "=" and pushes the key and the
// value, each trimmed as TLIBStrTrimSpace does, onto *plist. Returns 0 when
// both were pushed, else -1: ERR_BAD_PARAMETER for a null argument, an empty
// key, or a line without "=" (the key has then been pushed);
// ERR_OUT_OF_MEMORY, or a failed push's error.
TAVO_MUST_CHECK int TLIBStrSepPair(const char *line, TLIBSZLIST **plist);

// Replaces the first occurrence of old_str in text by new_str (an empty
// old_str matches at the start). With output the result is written there,
// else text is changed in place; size is the size of the buffer written to.
// The result and its terminator must fit in size bytes, which is checked
// before old_str is looked for. Returns 1 when replaced, 0 when old_str does
// not occur (nothing written), or -1 with ERR_BAD_PARAMETER (null text,
// old_str or new_str) or ERR_BUFFER_TOO_SMALL (nothing written).
TAVO_MUST_CHECK int TLIBStrReplace(char *text, const char *old_str, const char *new_str, char *output,
                                   size_t size);

// Writes text to output with ":" as ";," and ";" as ";;". Returns the
// encoded length, or -1 with ERR_BAD_PARAMETER (null text or output, or
// output equal to text) or ERR_BUFFER_TOO_SMALL when the encoded text and its
// terminator do not fit in size bytes (nothing written).
TAVO_MUST_CHECK int TLIBStrEncodeColon(const char *text, char *output, size_t size);

// Undoes TLIBStrEncodeColon: ";," becomes ":" and ";;" becomes ";"; a ";"
// followed by anything else, or ending the text, ends the decoded text there.
// Returns the decoded length, or -1 with ERR_BAD_PARAMETER (null text or
// output, or output equal to text) or ERR_BUFFER_TOO_SMALL when text and its
// terminator do not fit in size bytes (nothing written).
TAVO_MUST_CHECK int TLIBStrDecodeColon(const char *text, char *output, size_t size);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif
