// Prints the records of a ring log file oldest first, one line each, as the
// management interface shows them:
//
//   <date> <time>\t<type>\t<event>\t<user>\t<program>\t<text1>\t...\t<text4>
//
// The date and time are the record's time in the unit's local time
// ("%Y/%m/%d %H:%M:%S"), the event in hexadecimal ("0x%08X"). A tab, a line
// break, a backslash or any other control byte inside a field is printed as
// "\t", "\n", "\\" or "\xNN", so that each record stays one line. With -o
// each line begins with the record's offset and length ("@<offset>+<length>").
// Exit status: 0, 1 when the file cannot be read or walked (the reason on
// standard error), 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "tavosdk/base.h"
#include "tavosdk/log.h"

namespace {

void Usage() { std::fputs("usage: log-show [-o] FILE\n", stderr); }

std::string Escaped(const char *text, uint16_t len) {
  std::string out;
  for (std::string_view t(text, len); char c : t) {
    auto b = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int Print(const TAVOLOGRECORD *rec, void *ctx) {
  bool offsets = *static_cast<bool *>(ctx);
  char when[32] = "?";
  time_t t = static_cast<time_t>(rec->time);
  struct tm tm;
  if (localtime_r(&t, &tm) != nullptr) std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &tm);
  std::string line;
  if (offsets) line += "@" + std::to_string(rec->offset) + "+" + std::to_string(rec->length) + "\t";
  char head[96];
  std::snprintf(head, sizeof head, "%s\t%u\t0x%08X\t", when, static_cast<unsigned>(rec->type),
                static_cast<unsigned>(rec->event));
  line += head;
  line += Escaped(rec->user, rec->userLen) + "\t" + Escaped(rec->program, rec->programLen);
  for (int i = 0; i < 4; ++i) line += "\t" + Escaped(rec->text[i], rec->textLen[i]);
  line += "\n";
  return std::fputs(line.c_str(), stdout) < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  bool offsets = false;
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "-o") == 0) {
    offsets = true;
    ++i;
  }
  if (i + 1 != argc) {
    Usage();
    return 2;
  }
  int n = TAVOLogWalk(argv[i], Print, &offsets);
  if (n < 0) {
    std::fprintf(stderr, "log-show: %s: cannot be read as a ring log (tavoerr=0x%04X)\n", argv[i],
                 static_cast<unsigned>(TLIBErrGet()));
    return 1;
  }
  if (std::fflush(stdout) != 0) return 1;
  return 0;
}
