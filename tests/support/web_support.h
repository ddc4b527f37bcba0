// The unit's web server and a headless browser, for tests that run inside a
// fresh unit: starting the server, its users, HTTP requests to it (curl, to
// 127.0.0.1 of the unit's own network namespace only) and pages loaded in
// headless chromium. Every function but HtmlText throws std::logic_error
// outside a unit and std::runtime_error when the unit does not answer as it
// should.
#ifndef TESTS_SUPPORT_WEB_SUPPORT_H
#define TESTS_SUPPORT_WEB_SUPPORT_H

#include <string>
#include <vector>

namespace tavo::testing {

// Installs and starts the unit's web server (tools/unit.d/web/install):
// lighttpd on 127.0.0.1:80, "/webfm/zapper.cgi" and "/webfm/zapclock.cgi"
// behind basic authentication. It listens when this returns.
void StartWebServer();

// Adds the line "name:<MD5 crypt string of password>" to the web server's
// password file "/usr/tavo/etc/.htpasswd".
void AddWebUser(const std::string &name, const std::string &password);

// One answer of the web server.
struct HttpResponse {
  int code = 0;                      // HTTP status code
  std::vector<std::string> headers;  // "Name: value" lines, without line ends
  std::string body;
  double seconds = 0;  // from the request's start until the whole answer arrived
  // The value of the first header name (any letter case), or empty.
  std::string Header(const std::string &name) const;
};

// Sends method ("GET" or "POST") for target (a path and query below
// "http://127.0.0.1", e.g. "/webfm/zapper.cgi") to the unit's web server
// with curl, following no redirect. With a non-empty user the request
// carries basic authentication with user and password. A POST sends body as
// "application/x-www-form-urlencoded".
HttpResponse HttpRequest(const std::string &method, const std::string &target, const std::string &user,
                         const std::string &password, const std::string &body = "");

// Loads "http://user:password@127.0.0.1<target>" in headless chromium
// (800x600) and returns the document as the browser built it (its DOM
// serialised); with a non-empty png_path it also saves a screenshot there.
std::string BrowserDom(const std::string &target, const std::string &user, const std::string &password,
                       const std::string &png_path = "");

// The build's artifact folder "$TAVO_BUILD_DIR/artifacts", which the unit
// shares with this machine when it exists there (files written into it
// outlive the unit); throws when the unit does not share it.
std::string ArtifactDir();

// The visible text of an HTML document: elements, scripts and styles
// removed, entities &amp; &lt; &gt; &quot; &#39; decoded, runs of white space
// made one space, trimmed.
std::string HtmlText(const std::string &html);

}  // namespace tavo::testing

#endif
