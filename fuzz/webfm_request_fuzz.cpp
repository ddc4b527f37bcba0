// The web file manager's request layer: a CGI request (QUERY_STRING and a
// form body of CONTENT_LENGTH bytes on standard input) read by the request
// object as the delete CGI reads it, the percent and line encodings, and
// the entry-list form. Invariants: a request is valid exactly when its
// parameters decode, and each parameter reads as its first value (body
// before query); the authenticated user never holds a control byte, '/'
// or ':'; a URL-encoded text decodes back to itself; a list of names in
// line-encoded form parses back to the same names; the line encoder never
// writes past its capacity.
#include <optional>
#include <utility>

#include "fuzz_support.h"
#include "platform/webfm.h"

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// The parameters of "a=b&c=d", or nothing for a malformed text.
std::optional<Params> Pairs(const std::string &text) {
  Params out;
  size_t at = 0;
  while (at < text.size()) {
    size_t amp = text.find('&', at);
    std::string pair = text.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    at = amp == std::string::npos ? text.size() : amp + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name, value;
    if (!WfmPercentDecode(pair.substr(0, eq), true, &name)) return std::nullopt;
    if (eq != std::string::npos && !WfmPercentDecode(pair.substr(eq + 1), true, &value)) return std::nullopt;
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// Standard input and output of the request: files in the harness's folder.
void Redirect(int fd, const std::string &path, int flags) {
  int f = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  FUZZ_CHECK(f >= 0);
  FUZZ_CHECK(::dup2(f, fd) == fd);
  ::close(f);
}

void Request(fuzz::Fields &in) {
  const uint8_t mode = in.Byte();
  const std::string user = in.Next();
  const std::string query = in.Next();
  const std::string body = in.Rest();

  static const char *const kMethods[] = {"GET", "POST", "HEAD", "PUT"};
  static const char *const kTypes[] = {"application/x-www-form-urlencoded",
                                       "Application/X-WWW-Form-Urlencoded ; charset=UTF-8", "text/plain", ""};
  const std::string method = kMethods[mode & 3];
  ::setenv("REQUEST_METHOD", method.c_str(), 1);
  ::setenv("CONTENT_TYPE", kTypes[(mode >> 2) & 3], 1);
  ::setenv("QUERY_STRING", query.c_str(), 1);
  ::setenv("REMOTE_USER", user.c_str(), 1);
  ::setenv("HTTP_AUTHORIZATION", "Basic eDp5", 1);
  // The length as sent, or one byte more than there is (a short body).
  const size_t declared = body.size() + ((mode >> 4) & 1);
  ::setenv("CONTENT_LENGTH", std::to_string(declared).c_str(), 1);
  const std::string in_path = fuzz::Path("stdin");
  fuzz::WriteFile(in_path, body);
  Redirect(STDIN_FILENO, in_path, O_RDONLY);
  const std::string out_path = fuzz::Path("stdout");
  ::unlink(out_path.c_str());
  Redirect(STDOUT_FILENO, out_path, O_WRONLY | O_CREAT | O_EXCL);

  std::optional<Params> expected = Pairs(query);
  if (expected && method == "POST") {
    std::optional<Params> b = (mode & 0x08) == 0 && declared == body.size() ? Pairs(body) : std::nullopt;
    if (b) {
      b->insert(b->end(), expected->begin(), expected->end());
      expected = std::move(b);
    } else {
      expected.reset();
    }
  } else if (method != "GET" && method != "HEAD") {
    expected.reset();
  }

  {
    WFMan req(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    FUZZ_CHECK(req.Valid() == expected.has_value());
    FUZZ_CHECK(std::getenv("HTTP_AUTHORIZATION") == nullptr);
    if (const char *u = req.PageAuth()) {
      FUZZ_CHECK(*u != '\0' && user == u);
      for (const char *p = u; *p; ++p)
        FUZZ_CHECK(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f && *p != '/' && *p != ':');
    }
    if (expected) {
      for (const auto &[name, value] : *expected) {
        const char *got = req.In(name.c_str(), nullptr);
        FUZZ_CHECK(got != nullptr);
        // The first parameter of that name wins.
        for (const auto &[n2, v2] : *expected)
          if (n2 == name) {
            FUZZ_CHECK(v2 == got);
            break;
          }
      }
      if (const char *entries = req.In("entry", nullptr)) {
        if (TLIBSZLIST *l = WfmParseEntries(entries)) TLIBSzListFree(l);
      }
    }
    // The destructor answers the request on standard output.
  }
}

void Encodings(fuzz::Fields &in) {
  const uint8_t cap = in.Byte();
  const std::string text = in.Rest();
  const std::string c_text = text.c_str();

  std::string back;
  FUZZ_CHECK(WfmPercentDecode(WfmUrlEncode(c_text), true, &back) && back == c_text);
  (void)WfmPercentDecode(text, (cap & 1) != 0, &back);
  const std::string escaped = WfmHtmlEscape(text);
  FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos);
  const std::string reduced = WfmReduceName(text);
  FUZZ_CHECK(!reduced.empty() && reduced.find_first_of("/.") == std::string::npos);

  fuzz::Canary out(cap);
  const size_t n = WfmLineEncodeTo(out.data(), cap, c_text.c_str());
  FUZZ_CHECK(n <= cap && out.Intact());
  FUZZ_CHECK(WfmLineEncode(c_text).compare(0, n, out.data(), n) == 0);

  // The names of the text (cut at its NUL bytes) as an entry list and back.
  std::vector<std::string> names;
  std::string form;
  size_t at = 0;
  while (at <= text.size() && names.size() < 64) {
    size_t nul = text.find('\0', at);
    names.push_back(text.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
    form += WfmLineEncode(names.back()) + ((cap & 2) ? "\r\n" : "\n");
    if (nul == std::string::npos) break;
    at = nul + 1;
  }
  TLIBSZLIST *list = WfmParseEntries(form.c_str());
  FUZZ_CHECK(list != nullptr && list->count == names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    FUZZ_CHECK(names[i] == SzTLIBSzListGet(list, static_cast<int>(i)));
    (void)WfmEntryNameIsValid(names[i].c_str());
  }
  TLIBSzListFree(list);
  list = WfmParseEntries(c_text.c_str());
  TLIBSzListFree(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Fields in(data, size);
  if (in.Byte() & 1)
    Request(in);
  else
    Encodings(in);
  return 0;
}
