// Password hashes: the MD5-crypt strings of the shadow file, the LAN Manager
// and NT hashes of the SMB password file (raw and as hex digits), and the
// reversible rotor encipherment of the network-backup secrets.
//
// Passwords are NUL-terminated UTF-8 texts. Nothing here ever writes a
// password, a hash or key material to the system log. Failures return the
// value each function names and record a code in the error state
// (tavosdk/base.h); a hash function that fails leaves its output as it was.
#ifndef TAVOSDK_HASH_H
#define TAVOSDK_HASH_H

#include <stdint.h>

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

enum {
  TAVO_HASH_SIZE = 16,     // bytes of an LM or NT hash
  TAVO_HASH_HEX_SIZE = 33  // 32 upper-case hex digits and the terminator
};

// ---- MD5-crypt strings ------------------------------------------------------

// Encrypts plain with libcrypt's MD5 scheme ("$1$salt$hash"). The setting
// given to crypt is at most 31 bytes (longer text is cut):
//  - salt_source holds an MD5-crypt string (TAVOUserIsPasswdMD5Encrypt): that
//    string from its "$1$" on, so a stored string's salt is reused and the
//    same password gives that same string again;
//  - salt_source is other non-empty text: "$1$" followed by it (crypt takes
//    the salt up to the next "$", at most 8 characters);
//  - salt_source is empty: a fresh salt of 8 characters, each TAVOSaltChar of
//    a byte from the system's random source (getrandom).
// Returns the string in libcrypt's static result area (valid until the next
// crypt call; copy it), or null: ERR_BAD_PARAMETER for a null argument,
// ERR_FAILED when the random source fails or crypt refuses the password or
// the setting (for example a salt with a character crypt does not accept).
TAVO_MUST_CHECK const char *SzSDKIWrapMD5Encrypt(const char *plain, const char *salt_source);

// 1 when text holds "$1$" and the text from there on is longer than 12
// bytes, else 0. A null text gives 0 with ERR_BAD_PARAMETER.
TAVO_MUST_CHECK int TAVOUserIsPasswdMD5Encrypt(const char *text);

// The salt character of n: the magnitude of n modulo 64 (INT32_MIN counts as
// 2^31) mapped to '0'-'9' (0-9), 'A'-'Z' (10-35), 'a'-'z' (36-61), '.' (62)
// and '/' (63).
char TAVOSaltChar(int32_t n);

// ---- SMB password hashes ----------------------------------------------------

// The LAN Manager hash of password into out (size bytes, at least 16; 16
// bytes written): the password is upper-cased (TLIBUnicodeUTF8StrUpper),
// converted into the unit's DOS code page ("codepage" in
// "/etc/tavoinfo.conf", TLIBConfGetCodePage), cut or padded with zero bytes
// to 14 bytes, and each 7-byte half keys single DES over "KGS!@#$%".
// Returns 0, or -1: ERR_BAD_PARAMETER for a null argument or a password
// whose upper case or code-page form takes 128 bytes or more;
// ERR_BUFFER_TOO_SMALL for a size below 16; the code of the upper-casing
// (ERR_FAILED for text that is not valid UTF-8), of reading the code page
// (ERR_OPEN_FAILED, ERR_NOT_FOUND, ...) or of the conversion.
TAVO_MUST_CHECK int TAVOEncodingSmbLmHash(const char *password, unsigned char *out, int size);

// The NT hash of password into out (size bytes, at least 16; 16 bytes
// written): MD4 over the password's first 127 UTF-16 units, little-endian,
// each character decoded by TAVOUtf8Decode (so characters beyond U+FFFF are
// not accepted). Decoding stops at a character that cannot be decoded: that
// logs the character's position (never the password) and the hash covers
// the units before it; the result is still 0.
// Returns 0, or -1: ERR_BAD_PARAMETER for a null argument,
// ERR_BUFFER_TOO_SMALL for a size below 16.
TAVO_MUST_CHECK int TAVOEncodingSmbMd4Hash(const char *password, unsigned char *out, int size);

// Decodes the character at text into one UTF-16 unit *unit: a byte below
// 0x80 (1 byte, NUL included), a 110xxxxx lead and one 10xxxxxx byte (2
// bytes), a 1110xxxx lead and two 10xxxxxx bytes (3 bytes). Overlong forms
// are taken as they are. Returns the bytes consumed (1 to 3), or -1 with
// *unit unchanged: ERR_BAD_FORMAT for anything else (a stray continuation
// byte, a missing continuation, a four-byte sequence), ERR_BAD_PARAMETER for
// a null argument.
TAVO_MUST_CHECK int TAVOUtf8Decode(const char *text, uint16_t *unit);

// The LM (UserDBLmHashHex) or NT (UserDBNtHashHex) hash of password as 32
// upper-case hex digits, first byte first, and a terminator in out (at least
// TAVO_HASH_HEX_SIZE bytes). Returns 0, or -1: ERR_BAD_PARAMETER for a null
// argument, else the failure of TAVOEncodingSmbLmHash or
// TAVOEncodingSmbMd4Hash.
TAVO_MUST_CHECK int UserDBLmHashHex(const char *password, char *out);
TAVO_MUST_CHECK int UserDBNtHashHex(const char *password, char *out);

// ---- Reversible encipherment --------------------------------------------------

// Enciphers text with a single-rotor machine with reflector into out (size
// bytes): out is zero-filled, then receives as many bytes as text has, each
// any value 0 to 255 (zero included: the result is binary, not a string).
// The same call with the same key material turns the result back into the
// text (for results without a zero byte; each byte depends only on its text
// byte and its position).
//
// Key material: a text, a two-character salt (from "./0-9A-Za-z") and a
// 32-bit seed; the rotor's key is the traditional DES crypt of text with
// salt. Built-in values serve unless the setting file
// "/etc/tavo/strcrypt.conf" exists: key/value lines (as TLIBFileGetKeyValue
// reads them; the first line of a key decides, a key absent or without a
// value keeps its built-in value) with the keys "text" (1 to 64 bytes, of
// which the DES crypt takes the first 8), "salt" and "seed" (decimal, or
// hexadecimal after "0x"). The file must be a regular file (not a link)
// owned by root without any permission for group or others (mode 0600 or
// 0400, for example); any other file, a file that cannot be read (so a
// caller that is not root fails once the file exists), or a value out of
// range makes the call fail. Whoever deciphers must read the same setting.
//
// Returns 0, or -1 with a line in the system log (no error code is
// recorded): null text or out ("wrong parameters"); a text of size bytes or
// more ("iLen is not enough!!"); a refused or unreadable setting file, a bad
// value, or a failed key derivation. out is untouched on failure.
TAVO_MUST_CHECK int TAVOStrCrypt(const char *text, char *out, int size);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif
