// Small text operations: trimming configuration values, splitting texts into
// string lists, key = value lines, replacing a substring, and the colon
// escape that lets a text be stored in a colon-separated file, and Base64.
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

// ---------------------------------------------------------------------------
// Base64: the RFC 4648 alphabet (A-Z, a-z, 0-9, "+", "/") and pad "=", no
// line breaks.

// The longest input SzBase64EncodeOneLine takes, in bytes.
#define TAVO_BASE64_MAX_INPUT 1535

// Encodes the bytes of text below len, three at a time from the first: a
// group whose first byte is NUL ends the encoding, and the second and third
// bytes of a group are taken whenever they lie below len, whatever their
// value (so with len = strlen + 1 a text whose length is not a multiple of
// three carries its terminating NUL into its last group: "abcd" with len 5
// gives "YWJjZAA="). A group with one or two bytes below len ends in "=="
// or "=". Returns the NUL-terminated encoding in a static buffer that the
// next call overwrites (not for concurrent use), or null with
// ERR_BAD_PARAMETER (null text, negative len) or ERR_BUFFER_TOO_SMALL (len
// over TAVO_BASE64_MAX_INPUT).
TAVO_MUST_CHECK const char *SzBase64EncodeOneLine(const char *text, int len);

// Checks that the n characters of text are Base64 and decodes them: groups
// of four characters, the first two from the alphabet, the third "=" only in
// the last group and with a fourth "=", the fourth "=" only in the last
// group; n of 0 is valid, a group cut short by the end (n not a multiple of
// four) is not. Decoded bytes are stored into out while room remains of the
// *outlen bytes given (checking goes on after out is full), and *outlen
// becomes the number stored, also when the text is invalid (the bytes of
// the groups before the first bad one). Returns 1 when the text is valid,
// else 0; 0 with ERR_BAD_PARAMETER for a null outlen, a negative n or
// *outlen, a null text with n above 0 or a null out with *outlen above 0.
TAVO_MUST_CHECK int Base64Decode(const char *text, int n, unsigned char *out, int *outlen);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif
