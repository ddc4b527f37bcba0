// Percent-encoding, HTML escaping and the reduced form of names.
#include <string>
#include <utility>

#include "platform/webfm.h"

namespace {

// Gives the value of one hex digit in either letter case, or -1 for any other character, which
// makes WfmPercentDecode reject the sequence.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Upper-case digits indexed by a nibble (0-15), shared by AppendHex and WfmLineEncodeTo.
constexpr char kHex[] = "0123456789ABCDEF";

// Appends lead and then the byte's two hex digits: byte 0x2E with lead '_' gives "_2E", with '%'
// it gives "%2E".
void AppendHex(std::string *out, char lead, unsigned char c) {
  *out += lead;
  *out += kHex[c >> 4];
  *out += kHex[c & 15];
}

}  // namespace

bool WfmPercentDecode(const std::string &in, bool plus_is_space, std::string *out) {
  std::string result;
  result.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // A digit past the end reads as -1, so a trailing "%" or "%4" fails instead of reading
      // beyond the text.
      int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
      int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      c = ' ';
    }
    // The NUL test comes after decoding, so an encoded "%00" is refused as well as a raw NUL byte.
    if (c == '\0') return false;
    result += c;
  }
  *out = std::move(result);
  return true;
}

std::string WfmUrlEncode(const std::string &in) {
  std::string out;
  for (unsigned char c : in) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      AppendHex(&out, '%', c);
  }
  return out;
}

size_t WfmLineEncodeTo(char *out, size_t cap, const char *in) {
  size_t n = 0;
  for (const char *p = in; p != nullptr && *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f || c == '%') {
      // n never exceeds cap, so cap - n cannot wrap. With cap 3, "a%" writes only "a": the '%'
      // needs three bytes and only two are left.
      if (cap - n < 3) break;
      out[n++] = '%';
      out[n++] = kHex[c >> 4];
      out[n++] = kHex[c & 15];
    } else {
      if (cap - n < 1) break;
      out[n++] = static_cast<char>(c);
    }
  }
  return n;
}

std::string WfmLineEncode(const std::string &in) {
  // Each byte takes at most three bytes, so size * 3 always fits, and the string is then cut to
  // the count actually written.
  std::string out(in.size() * 3, '\0');
  out.resize(WfmLineEncodeTo(out.data(), out.size(), in.c_str()));
  return out;
}

std::string WfmHtmlEscape(const std::string &in) {
  std::string out;
  for (char c : in) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// '_' is itself escaped (as "_5F"), so an escape cannot be mistaken for kept text: "a.b" reduces
// to "a_2Eb", while "a_2Eb" reduces to "a_5F2Eb".
std::string WfmReduceName(const std::string &in) {
  if (in.empty()) return "_";
  std::string out;
  for (unsigned char c : in) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      out += static_cast<char>(c);
    else
      AppendHex(&out, '_', c);
  }
  return out;
}
