/* Ignores the result of an operation that can fail: must not compile with
 * -Werror (the library marks such operations). */
#include <tavosdk/filelock.h>

int main(void) {
  TLIBFileLock(0x806, 5);
  return 0;
}
