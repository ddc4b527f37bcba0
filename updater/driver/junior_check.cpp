// Junior hardware: by the model identifier or by the kernel's hardware
// version line.
#include <cstdio>
#include <cstring>

#include "updater/driver.h"
#include "updater/read_key.h"

namespace {

// True when text ends with suffix; "x_junior" with "_junior" gives n=8, m=7 and compares from
// offset 1, while a text shorter than the suffix is false without comparing.
bool EndsWith(const char *text, const char *suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

}  // namespace

// A unique value of at most 5 characters is never junior; a "sdkdebug" prefix or a "_junior"
// suffix is. Otherwise the kernel's hardware version line decides.
extern "C" int UPDTIsJunior(void) {
  char unique[100] = {};
  if (!updt::ReadKey("/etc.defaults/tavoinfo.conf", "unique", unique)) return 0;
  if (std::strlen(unique) <= 5) return 0;
  if (std::strncmp(unique, "sdkdebug", 8) == 0) return 1;
  if (EndsWith(unique, "_junior")) return 1;

  FILE *fp = std::fopen("/proc/sys/kernel/tavo_hw_version", "re");
  if (fp == nullptr) return 0;
  char line[100] = {};
  char *got = std::fgets(line, sizeof line, fp);
  std::fclose(fp);
  if (got == nullptr) return 0;
  size_t len = std::strlen(line);
  // fgets keeps the newline, so the last character read is dropped: "rev-j\n" becomes "rev-j".
  if (len > 0) line[len - 1] = '\0';  // the line end
  // A line that is empty or one character long after the drop counts as not junior.
  return std::strlen(line) > 1 && EndsWith(line, "-j") ? 1 : 0;
}
