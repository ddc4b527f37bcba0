/* A program outside the project that uses the installed library through its
 * public C headers only: string lists, Unicode upper-casing, code pages and
 * the error state. Exits 0 when every result is the expected one. */
#include <stdio.h>
#include <string.h>

#include <tavosdk/base.h>
#include <tavosdk/codepage.h>
#include <tavosdk/conffile.h>
#include <tavosdk/filelock.h>
#include <tavosdk/proc.h>
#include <tavosdk/strutil.h>
#include <tavosdk/szlist.h>
#include <tavosdk/unicode.h>

static int failures = 0;

static void expect(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

int main(void) {
  TLIBSZLIST *list = PtlTLIBSzListAlloc(0);
  expect(list != NULL, "list allocated");
  expect(TLIBSzListPush(&list, "alpha") == 0 && TLIBSzListPush(&list, "beta") == 1,
         "strings pushed at 0 and 1");
  expect(list != NULL && strcmp(SzTLIBSzListGet(list, 1), "beta") == 0, "second string read back");
  TLIBSzListFree(list);

  char upper[32];
  expect(TLIBUnicodeUTF8StrUpper("stra\xc3\x9f"
                                 "e",
                                 upper, (int)sizeof upper) == 7 &&
             strcmp(upper, "STRASSE") == 0,
         "upper-cased");

  /* Index 1 is DOS code page 437, where e-acute is 0x82. */
  char cp[8];
  expect(TLIBUnicodeStrUTF8ToCP(1, "\xc3\xa9", cp, (int)sizeof cp) == 1 && (unsigned char)cp[0] == 0x82,
         "converted into code page 437");

  expect(TLIBStrEncodeColon(NULL, cp, sizeof cp) == -1 && TLIBErrGet() == ERR_BAD_PARAMETER,
         "error state set");

  if (failures == 0) puts("consumer: ok");
  return failures == 0 ? 0 : 1;
}
