#include "support/web_support.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/files.h"
#include "support/unit.h"

namespace tavo::testing {
namespace {

constexpr char kHtpasswd[] = "/usr/tavo/etc/.htpasswd";
constexpr char kBrowserHome[] = "/tmp/browser-home";

void Check(const RunResult &r, const std::string &what) {
  if (r.status != 0)
    throw std::runtime_error(what + " exited with " + std::to_string(r.status) + ": " + r.err + r.out);
}

// Names and passwords go into a URL and a "user:password" argument.
void CheckCredential(const std::string &s) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
      throw std::invalid_argument("credential with a character outside [A-Za-z0-9_-]: " + s);
}

std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The browser's command line (the page's DOM to standard output; the URL
// last); its profile and home live in the unit's /tmp.
std::vector<std::string> Browser(const std::string &target, const std::string &user,
                                 const std::string &password) {
  CheckCredential(user);
  CheckCredential(password);
  return {"/usr/bin/timeout",
          "60",
          "/usr/bin/env",
          std::string("HOME=") + kBrowserHome,
          "chromium",
          "--headless",
          "--no-sandbox",
          "--disable-gpu",
          "--disable-dev-shm-usage",
          "--no-first-run",
          "--user-data-dir=" + std::string(kBrowserHome) + "/profile",
          "--window-size=800,600",
          "--dump-dom",
          "http://" + user + ":" + password + "@127.0.0.1" + target};
}

}  // namespace

void StartWebServer() { Check(Run({TAVO_WEB_INSTALL}), "web install"); }

void AddWebUser(const std::string &name, const std::string &password) {
  CheckCredential(name);
  RunResult r = Run({"openssl", "passwd", "-1", "-stdin"}, RunOptions{.input = password + "\n"});
  Check(r, "openssl passwd");
  std::string crypted = r.out;
  while (!crypted.empty() && (crypted.back() == '\n' || crypted.back() == '\r')) crypted.pop_back();
  if (crypted.rfind("$1$", 0) != 0 || crypted.find_first_of(":\n") != std::string::npos)
    throw std::runtime_error("openssl passwd gave no MD5 crypt string: " + r.out);
  std::string content;
  if (!TryReadFile(kHtpasswd, &content))
    throw std::runtime_error("no web server password file (start it first)");
  WriteFile(kHtpasswd, content + name + ":" + crypted + "\n", 0600);
}

std::string HttpResponse::Header(const std::string &name) const {
  const std::string want = Lower(name);
  for (const std::string &h : headers) {
    const std::size_t colon = h.find(':');
    if (colon == std::string::npos || Lower(h.substr(0, colon)) != want) continue;
    std::size_t v = colon + 1;
    while (v < h.size() && h[v] == ' ') ++v;
    return h.substr(v);
  }
  return {};
}

HttpResponse HttpRequest(const std::string &method, const std::string &target, const std::string &user,
                         const std::string &password, const std::string &body) {
  if (method != "GET" && method != "POST") throw std::invalid_argument("method " + method);
  if (target.empty() || target[0] != '/') throw std::invalid_argument("target " + target);
  std::vector<std::string> argv = {"curl", "-sS", "-i", "--max-time", "30", "-X", method};
  if (!user.empty()) {
    CheckCredential(user);
    CheckCredential(password);
    argv.insert(argv.end(), {"-u", user + ":" + password});
  }
  RunOptions opts;
  if (method == "POST") {
    argv.insert(argv.end(), {"-H", "Content-Type: application/x-www-form-urlencoded", "--data-binary", "@-"});
    opts.input = body;
  }
  // The code and the time on standard error, after any message of curl.
  argv.insert(argv.end(), {"-w", "%{stderr}\n%{http_code} %{time_total}\n", "http://127.0.0.1" + target});
  RunResult r = Run(argv, opts);
  Check(r, "curl");

  HttpResponse resp;
  const std::vector<std::string> err = SplitLines(r.err);
  if (err.empty() || std::sscanf(err.back().c_str(), "%d %lf", &resp.code, &resp.seconds) != 2)
    throw std::runtime_error("curl gave no status: " + r.err);
  const std::size_t end = r.out.find("\r\n\r\n");
  if (end == std::string::npos) throw std::runtime_error("answer without a header end: " + r.out);
  std::size_t pos = r.out.find("\r\n");  // after the status line
  while (pos < end) {
    const std::size_t next = r.out.find("\r\n", pos + 2);
    resp.headers.push_back(r.out.substr(pos + 2, next - pos - 2));
    pos = next;
  }
  resp.body = r.out.substr(end + 4);
  return resp;
}

std::string BrowserDom(const std::string &target, const std::string &user, const std::string &password,
                       const std::string &png_path) {
  std::vector<std::string> argv = Browser(target, user, password);
  if (!png_path.empty()) argv.insert(argv.end() - 1, "--screenshot=" + png_path);
  const RunResult r = Run(argv);
  Check(r, "chromium");
  std::string png;
  if (!png_path.empty() && (!TryReadFile(png_path, &png) || png.rfind("\x89PNG", 0) != 0))
    throw std::runtime_error("chromium wrote no PNG at " + png_path);
  return r.out;
}

std::string ArtifactDir() {
  const char *build = std::getenv("TAVO_BUILD_DIR");
  if (build == nullptr || build[0] != '/') throw std::runtime_error("TAVO_BUILD_DIR is not an absolute path");
  const std::string dir = std::string(build) + "/artifacts";
  // The unit shares the folder through a mount of its own; without it what
  // is written there would vanish with the unit.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error(dir + " is missing (the build makes it)");
  RunResult r = Run({"mountpoint", "-q", dir});
  if (r.status != 0) throw std::runtime_error(dir + " is not shared with this machine");
  return dir;
}

std::string HtmlText(const std::string &html) {
  std::string text;
  std::size_t i = 0;
  auto skip_element = [&](const std::string &name) {
    const std::size_t close = Lower(html).find("</" + name, i);
    i = close == std::string::npos ? html.size() : html.find('>', close) + 1;
  };
  while (i < html.size()) {
    if (html[i] == '<') {
      const std::size_t end = html.find('>', i);
      if (end == std::string::npos) break;
      const std::string tag = Lower(html.substr(i + 1, end - i - 1));
      i = end + 1;
      if (tag.rfind("script", 0) == 0)
        skip_element("script");
      else if (tag.rfind("style", 0) == 0)
        skip_element("style");
      text += ' ';
      continue;
    }
    if (html[i] == '&') {
      static const std::pair<const char *, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&#x27;", '\''}};
      bool done = false;
      for (const auto &[name, c] : kEntities) {
        if (html.compare(i, std::char_traits<char>::length(name), name) == 0) {
          text += c;
          i += std::char_traits<char>::length(name);
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    text += html[i++];
  }
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace tavo::testing
