// The request object: a CGI/1.1 request read from the environment and the
// standard input, its authenticated user, and its one answer.
#define TAVO_MODULE "webfm_request"
#include "tavo/error.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/webfm.h"
#include "tavo/io.h"
#include "tavo/syslog.h"
#include "webfm_internal.h"

namespace tavo::webfm {

// A single process-wide string that each request object's constructor overwrites with its user_,
// left empty when the user name is missing or unusable, and empty until the first request object
// is made.
std::string &CurrentUser() {
  static std::string user;
  return user;
}

namespace {

// Set once the process handed its request off (WfmCloseProcessIO): no
// request object of this process answers any more.
bool g_detached = false;

// An unset variable reads as "", so callers can compare and parse the result without null checks;
// unset and empty look the same.
const char *Env(const char *name) {
  const char *v = std::getenv(name);
  return v == nullptr ? "" : v;
}

// Appends the pairs of "a=b&c=d" to params. False for a malformed one.
bool ParsePairs(std::string_view text, std::vector<std::pair<std::string, std::string>> *params) {
  // Splits at each '&' and skips empty pairs, as in "a=1&&b=2" or a trailing '&'. A pair without
  // '=' gives its decoded name with an empty value, so "x=1&y" yields (x,"1") and (y,"").
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name, value;
    // A failed decode stops the parse; pairs already appended stay in params, so callers drop the
    // whole list on false.
    if (!WfmPercentDecode(std::string(pair.substr(0, eq)), true, &name)) return false;
    if (eq != std::string_view::npos && !WfmPercentDecode(std::string(pair.substr(eq + 1)), true, &value))
      return false;
    params->emplace_back(std::move(name), std::move(value));
  }
  return true;
}

// Whether the content type is the form encoding (parameters allowed).
bool IsFormType(std::string_view type) {
  // Parameters after ';' are ignored and trailing blanks trimmed, and the comparison ignores
  // letter case, so "Application/X-WWW-Form-Urlencoded; charset=utf-8" matches, while a leading
  // space does not.
  size_t semi = type.find(';');
  std::string_view base = type.substr(0, semi);
  while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.remove_suffix(1);
  constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  if (base.size() != kForm.size()) return false;
  for (size_t i = 0; i < base.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(base[i])) != kForm[i]) return false;
  return true;
}

// The body of a form POST: exactly CONTENT_LENGTH bytes of standard input.
bool ReadBody(std::string *body) {
  // An unset or empty CONTENT_LENGTH fails, so a form POST must give its length; only plain digits
  // are accepted, with no sign or blanks.
  const char *len_text = Env("CONTENT_LENGTH");
  if (*len_text == '\0') return false;
  size_t len = 0;
  for (const char *p = len_text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    len = len * 10 + static_cast<size_t>(*p - '0');
    // Checked after every digit, so a long digit string stops as soon as the value passes
    // WFM_MAX_BODY.
    if (len > WFM_MAX_BODY) return false;
  }
  body->assign(len, '\0');
  size_t got = 0;
  while (got < len) {
    // EINTR is retried; an end of input before len bytes have arrived counts as failure.
    ssize_t n = ::read(STDIN_FILENO, body->data() + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a read error or a short body
    got += static_cast<size_t>(n);
  }
  return true;
}

// A rejected name leaves user_ empty, which makes the request unauthenticated: PageAuth gives null
// and an unanswered request ends in 401.
bool UserNameUsable(std::string_view user) {
  if (user.empty()) return false;
  for (unsigned char c : user)
    if (c < 0x20 || c == 0x7f || c == '/' || c == ':') return false;
  return true;
}

bool Send(std::string_view text) {
  if (!tavo::WriteAll(STDOUT_FILENO, text)) {
    TAVO_ERR(ERR_WRITE_FAILED);
    return false;
  }
  return true;
}

// Accepts only bytes 0x21 to 0x7e, so spaces, CR and LF cannot reach the Location header.
bool Printable(const char *s) {
  for (; *s != '\0'; ++s)
    if (static_cast<unsigned char>(*s) <= 0x20 || static_cast<unsigned char>(*s) >= 0x7f) return false;
  return true;
}

}  // namespace
}  // namespace tavo::webfm

using tavo::webfm::CurrentUser;

// The six string arguments are unused. The user is taken, and CurrentUser set, before any request
// parsing and whatever read_request is.
WFMan::WFMan(int read_request, const char *, const char *, const char *, const char *, const char *,
             const char *) {
  using namespace tavo::webfm;
  std::string_view user = Env("REMOTE_USER");
  if (UserNameUsable(user)) user_ = user;
  CurrentUser() = user_;
  // The server may hand on the browser's credentials; nothing here needs
  // them, and no program this request runs inherits them.
  (void)::unsetenv("HTTP_AUTHORIZATION");
  // With read_request 0 no parameter is read, and In returns each default.
  if (read_request == 0) {
    valid_ = true;
    return;
  }
  std::string_view method = Env("REQUEST_METHOD");
  std::vector<std::pair<std::string, std::string>> body_params, query_params;
  // The query string is parsed for every method; a POST must also be form-encoded with a readable
  // body, and any method other than GET, HEAD or POST fails.
  bool ok = ParsePairs(Env("QUERY_STRING"), &query_params);
  if (ok && method == "POST") {
    std::string body;
    ok = IsFormType(Env("CONTENT_TYPE")) && ReadBody(&body) && ParsePairs(body, &body_params);
  } else if (ok && method != "GET" && method != "HEAD") {
    ok = false;
  }
  // Returns without setting valid_, so the destructor answers 400 unless something else answers
  // first.
  if (!ok) {
    tavo::SysLog(LOG_ERR, "%s(%d): malformed request", __func__, __LINE__);
    return;
  }
  // Body pairs come first, and In returns the first match, so a body value wins: body "a=1" with
  // query "a=2" gives In("a") == "1".
  params_ = std::move(body_params);
  params_.insert(params_.end(), query_params.begin(), query_params.end());
  valid_ = true;
}

// Sends a fallback only when nothing has answered and the process has not detached: 400 for an
// unreadable request, else 401 for no user, else 500.
WFMan::~WFMan() {
  if (answered_ || tavo::webfm::g_detached) return;
  if (!valid_)
    (void)Error(400, "Bad Request", "The request could not be read.");
  else if (user_.empty())
    (void)Error(401, "Unauthorized", "The request is not authenticated.");
  else
    (void)Error(500, "Internal Server Error", "The request was not answered.");
}

const char *WFMan::PageAuth() const { return valid_ && !user_.empty() ? user_.c_str() : nullptr; }

// The returned pointer points into params_ and lives as long as the object; def comes back for an
// invalid request, a null name or a missing parameter.
const char *WFMan::In(const char *name, const char *def) const {
  if (!valid_ || name == nullptr) return def;
  for (const auto &[n, v] : params_)
    if (n == name) return v.c_str();
  return def;
}

int WFMan::Redirect(int kind, const char *query, const char *target) {
  using namespace tavo::webfm;
  // Only a 302 redirect is accepted, to a non-empty target.
  if (kind != WFM_REDIRECT_FOUND || target == nullptr || *target == '\0' || !Printable(target) ||
      (query != nullptr && !Printable(query))) {
    TAVO_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // After WfmCloseProcessIO standard output is /dev/null, so no answer is attempted.
  if (g_detached) {
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  std::string text = "Status: 302 Found\r\nLocation: ";
  text += target;
  if (query != nullptr && *query != '\0') {
    text += '?';
    text += query;
  }
  text += "\r\nContent-Length: 0\r\n\r\n";
  // Set before the write, so even a failed write keeps the destructor from sending a second
  // answer.
  answered_ = true;
  return Send(text) ? 0 : -1;
}

int WFMan::Page(int status, const char *reason, const char *title, const char *text, const char *extra_head,
                const char *body_html) {
  using namespace tavo::webfm;
  if (g_detached) {
    TAVO_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  // Title and text are escaped; extra_head and body_html go in as given, and a null part is left
  // out or taken as "".
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
  page += WfmHtmlEscape(title == nullptr ? "" : title);
  page += "</title>";
  if (extra_head != nullptr) page += extra_head;
  page += "</head>\n<body>\n<h1>";
  page += WfmHtmlEscape(title == nullptr ? "" : title);
  page += "</h1>\n<p id=\"text\">";
  page += WfmHtmlEscape(text == nullptr ? "" : text);
  page += "</p>\n";
  if (body_html != nullptr) page += body_html;
  page += "</body></html>\n";
  // Control bytes and DEL in the reason become spaces, so "Bad\r\nX" gives the status line "Bad
  // X".
  std::string head = "Status: " + std::to_string(status) + " ";
  for (const char *p = reason == nullptr ? "" : reason; *p != '\0'; ++p)
    head += (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) ? ' ' : *p;
  head += "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
          std::to_string(page.size()) + "\r\n\r\n";
  answered_ = true;
  return Send(head + page) ? 0 : -1;
}

int WFMan::Error(int status, const char *reason, const char *text) {
  // The reason doubles as the page title.
  return Page(status, reason, reason, text, nullptr, nullptr);
}

int WfmCloseProcessIO() {
  using namespace tavo::webfm;
  // Set first, so every request object refuses to answer even when the rest of this function
  // fails.
  g_detached = true;
  (void)setsid();
  closelog();
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    TAVO_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  // Standard input, output and error all point at /dev/null; when the new descriptor itself is 0
  // to 2 it survives the close below.
  for (int fd = 0; fd <= 2; ++fd) (void)dup2(null_fd, fd);
  // Every descriptor from 3 on goes, "/dev/null" included when it got one.
  (void)close_range(3, ~0U, 0);
  return 0;
}
