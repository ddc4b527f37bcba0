// The web file manager layer on the host: CGI requests read from the
// environment and standard input, percent-decoding, the entry-list form,
// reduced names and progress paths, the answers a request object sends,
// and status files read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/webfm.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "tavosdk/base.h"
#include "tavosdk/szlist.h"

namespace {

using tavo::testing::TempDir;
using tavo::testing::WriteFile;

// The CGI variables a test sets; every other is unset.
const char *const kCgiVars[] = {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH",
                                "REMOTE_USER"};

// Sets the CGI environment and puts body on standard input for the
// duration of a scope; standard output goes to a memory file the test
// reads.
class CgiScope {
 public:
  CgiScope(const std::map<std::string, std::string> &env, const std::string &body) {
    // All five variables are cleared first, so a value set for one case never leaks into the next.
    for (const char *v : kCgiVars) ::unsetenv(v);
    for (const auto &[k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    // Standard input and output are kept so the destructor can put them back.
    saved_in_ = ::dup(0);
    saved_out_ = ::dup(1);
    int in = ::memfd_create("body", 0);
    // The memory file is rewound after writing so that reading standard input starts at the body's
    // first byte.
    EXPECT_EQ(::write(in, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    ::lseek(in, 0, SEEK_SET);
    ::dup2(in, 0);
    ::close(in);
    // out_ stays open after dup2, so the answer can still be read once fd 1 is restored.
    out_ = ::memfd_create("answer", 0);
    ::dup2(out_, 1);
  }
  // Putting fds 0 and 1 back before closing the copies leaves the process with its own standard
  // input and output again.
  ~CgiScope() {
    ::dup2(saved_in_, 0);
    ::dup2(saved_out_, 1);
    ::close(saved_in_);
    ::close(saved_out_);
    ::close(out_);
    for (const char *v : kCgiVars) ::unsetenv(v);
  }
  // What was sent to standard output so far.
  std::string Answer() const {
    std::string text;
    // out_ and fd 1 share one file offset; moving it to the end is where the next write would land
    // anyway, and pread reads from 0 without moving it.
    off_t end = ::lseek(out_, 0, SEEK_END);
    text.resize(static_cast<size_t>(end));
    EXPECT_EQ(::pread(out_, text.data(), text.size(), 0), end);
    return text;
  }

 private:
  int saved_in_ = -1, saved_out_ = -1, out_ = -1;
};

// CONTENT_LENGTH is the body's real size; an empty user leaves REMOTE_USER unset.
std::map<std::string, std::string> Post(const std::string &body, const std::string &user = "alice") {
  std::map<std::string, std::string> env = {{"REQUEST_METHOD", "POST"},
                                            {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                            {"CONTENT_LENGTH", std::to_string(body.size())}};
  if (!user.empty()) env["REMOTE_USER"] = user;
  return env;
}

struct RequestCase {
  const char *what;
  std::map<std::string, std::string> env;
  std::string body;
  bool valid;
  // EXPECT_STREQ takes two null pointers as equal, so null here checks that there is no user.
  const char *user;                           // PageAuth, null for none
  std::map<std::string, std::string> params;  // In(name, "<none>") expected
};

TEST(WebfmRequest, ReadsQueryAndFormBodiesStrictly) {
  // One byte over WFM_MAX_BODY, so the body is refused on size alone.
  const std::string big(WFM_MAX_BODY + 1, 'a');
  // Valid requests take the body and the query together, the body's value winning for "id", and a
  // name without '=' reads as empty; a user holding a line break or slash leaves the request valid
  // but with no user. Any bad escape, a NUL, a short or missing length, an oversized body, another
  // content type or method makes the whole request invalid.
  std::vector<RequestCase> cases = {
      {"GET query with escapes and plus",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "path=%2Fpublic%2Fa+b&id=7"}, {"REMOTE_USER", "alice"}},
       "",
       true,
       "alice",
       {{"path", "/public/a b"}, {"id", "7"}, {"missing", "<none>"}}},
      {"POST body",
       Post("path=%2Fpublic&selected_entries=a%0Ab"),
       "path=%2Fpublic&selected_entries=a%0Ab",
       true,
       "alice",
       {{"path", "/public"}, {"selected_entries", "a\nb"}}},
      {"POST with a charset and the query beside it",
       {{"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "Application/X-WWW-Form-Urlencoded; charset=UTF-8"},
        {"CONTENT_LENGTH", "6"},
        {"QUERY_STRING", "id=q&time_stamp=1"},
        {"REMOTE_USER", "bob"}},
       "id=b&x",
       true,
       "bob",
       {{"id", "b"}, {"time_stamp", "1"}, {"x", ""}}},
      {"first of equal names wins", Post("id=1&id=2"), "id=1&id=2", true, "alice", {{"id", "1"}}},
      {"a user from a parameter is not the user",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "REMOTE_USER=root&user=root"}},
       "",
       true,
       nullptr,
       {{"user", "root"}}},
      {"a user with a line break is no user",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}, {"REMOTE_USER", "al\nice"}},
       "",
       true,
       nullptr,
       {}},
      {"a user with a slash is no user",
       {{"REQUEST_METHOD", "GET"}, {"REMOTE_USER", "../root"}},
       "",
       true,
       nullptr,
       {}},
      {"bad escape", Post("path=%2"), "path=%2", false, nullptr, {{"path", "<none>"}}},
      {"bad hex", Post("path=%zz"), "path=%zz", false, nullptr, {}},
      {"decoded NUL", Post("path=a%00b"), "path=a%00b", false, nullptr, {}},
      {"NUL in a name", Post("pa%00th=a"), "pa%00th=a", false, nullptr, {}},
      {"bad escape in the query",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "a=%G1"}, {"REMOTE_USER", "alice"}},
       "",
       false,
       nullptr,
       {}},
      {"short body",
       {{"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
        {"CONTENT_LENGTH", "40"},
        {"REMOTE_USER", "alice"}},
       "id=1",
       false,
       nullptr,
       {}},
      {"no length",
       {{"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
        {"REMOTE_USER", "a"}},
       "id=1",
       false,
       nullptr,
       {}},
      {"length not a number",
       {{"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
        {"CONTENT_LENGTH", "-4"},
        {"REMOTE_USER", "a"}},
       "id=1",
       false,
       nullptr,
       {}},
      {"body over the bound", Post(big), big, false, nullptr, {}},
      {"other content type",
       {{"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "multipart/form-data; boundary=x"},
        {"CONTENT_LENGTH", "4"},
        {"REMOTE_USER", "alice"}},
       "id=1",
       false,
       nullptr,
       {}},
      {"other method", {{"REQUEST_METHOD", "PUT"}, {"REMOTE_USER", "alice"}}, "", false, nullptr, {}},
  };
  for (const RequestCase &c : cases) {
    SCOPED_TRACE(c.what);
    CgiScope scope(c.env, c.body);
    WFMan man(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(man.Valid(), c.valid);
    EXPECT_STREQ(man.PageAuth(), c.user);
    for (const auto &[name, value] : c.params)
      EXPECT_STREQ(man.In(name.c_str(), "<none>"), value.c_str()) << name;
  }
}

TEST(WebfmRequest, TheBrowsersCredentialsAreNotHandedOn) {
  CgiScope scope(Post("id=1"), "id=1");
  ::setenv("HTTP_AUTHORIZATION", "Basic YWxpY2U6c2VjcmV0", 1);
  WFMan man(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(man.PageAuth(), "alice");
  // Constructing the request object removes the browser's Authorization header from the
  // environment, so nothing started later inherits it.
  EXPECT_EQ(std::getenv("HTTP_AUTHORIZATION"), nullptr);
}

TEST(WebfmRequest, UnansweredRequestsGetAnErrorAndRedirectsAreClean) {
  struct Case {
    const char *what;
    std::map<std::string, std::string> env;
    std::string body;
    const char *status_line;
  };
  const std::vector<Case> cases = {
      {"no user", {{"REQUEST_METHOD", "GET"}}, "", "Status: 401 Unauthorized\r\n"},
      {"malformed", Post("a=%"), "a=%", "Status: 400 Bad Request\r\n"},
      {"user, nothing sent",
       {{"REQUEST_METHOD", "GET"}, {"REMOTE_USER", "alice"}},
       "",
       "Status: 500 Internal Server Error\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CgiScope scope(c.env, c.body);
    { WFMan man(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }
    // rfind with position 0 checks that the answer begins with the status line, here the error the
    // destructor sends for a request nobody answered.
    EXPECT_EQ(scope.Answer().rfind(c.status_line, 0), 0u) << scope.Answer();
  }

  CgiScope scope({{"REQUEST_METHOD", "GET"}, {"REMOTE_USER", "alice"}}, "");
  {
    WFMan man(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A query or target that would add a header line is refused whole.
    EXPECT_EQ(man.Redirect(WFM_REDIRECT_FOUND, "time_stamp=1\r\nSet-Cookie: x=1", "./zapclock.cgi"), -1);
    EXPECT_EQ(man.Redirect(WFM_REDIRECT_FOUND, "time_stamp=1", "./a b"), -1);
    EXPECT_EQ(man.Redirect(2, "time_stamp=1", "./zapclock.cgi"), -1);
    EXPECT_EQ(scope.Answer(), "");
    const std::string query = "time_stamp=" + WfmUrlEncode("12 3&x=<y>");
    // A query whose value went through WfmUrlEncode holds no character that could break the
    // header.
    EXPECT_EQ(man.Redirect(WFM_REDIRECT_FOUND, query.c_str(), "./zapclock.cgi"), 0);
  }
  // Answered once: the destructor adds nothing.
  EXPECT_EQ(
      scope.Answer(),
      "Status: 302 Found\r\nLocation: ./zapclock.cgi?time_stamp=12%203%26x%3D%3Cy%3E\r\nContent-Length: "
      "0\r\n\r\n");
}

TEST(WebfmRequest, PagesEscapeTheirText) {
  CgiScope scope({{"REQUEST_METHOD", "GET"}, {"REMOTE_USER", "alice"}}, "");
  {
    WFMan man(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(man.Page(404, "Not\r\nFound", "<b>t</b>", "a&b \"c\" 'd'", nullptr, "<p>raw</p>"), 0);
  }
  const std::string answer = scope.Answer();
  // CR and LF in the reason are each replaced by a space, hence the two spaces.
  EXPECT_EQ(answer.rfind("Status: 404 Not  Found\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("<title>&lt;b&gt;t&lt;/b&gt;</title>"), std::string::npos) << answer;
  // Text is escaped for HTML including both quote marks; the last argument goes into the page as
  // it is.
  EXPECT_NE(answer.find("a&amp;b &quot;c&quot; &#39;d&#39;"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<p>raw</p>"), std::string::npos) << answer;
}

TEST(WebfmEncoding, PercentDecodingTable) {
  struct Case {
    std::string in;
    bool plus;
    std::optional<std::string> out;
  };
  // On failure the output is left as it was; "%%41" fails because the first '%' is followed by
  // "%4", and a decoded NUL fails like a bad escape.
  const std::vector<Case> cases = {
      {"", true, ""},
      {"abc", true, "abc"},
      {"a+b", true, "a b"},
      {"a+b", false, "a+b"},
      {"%41%62%2f%2F", true, "Ab//"},
      {"%e6%97%a5", true, "\xe6\x97\xa5"},
      {"100%", true, std::nullopt},
      {"%4", true, std::nullopt},
      {"%4g", true, std::nullopt},
      {"%%41", true, std::nullopt},
      {"a%00", true, std::nullopt},
      {"%0A%0d", true, "\n\r"},
  };
  for (const Case &c : cases) {
    std::string out = "unchanged";
    const bool ok = WfmPercentDecode(c.in, c.plus, &out);
    EXPECT_EQ(ok, c.out.has_value()) << c.in;
    EXPECT_EQ(out, c.out && ok ? *c.out : std::string("unchanged")) << c.in;
  }
  // Letters, digits and "~._-" are kept; every other byte becomes an upper-case escape.
  EXPECT_EQ(WfmUrlEncode("a b/c%~._-\xff"), "a%20b%2Fc%25~._-%FF");
  // Only what would break a line or the encoding is escaped: LF, '%' and 0x7f; UTF-8 bytes and
  // spaces are kept.
  EXPECT_EQ(WfmLineEncode("a\nb%c\x7f\xc3\xa9 d"), "a%0Ab%25c%7F\xc3\xa9 d");
  std::string round;
  // Decoded with '+' kept as is, as entry lists are ("a+b" stays "a+b" in the table below).
  ASSERT_TRUE(WfmPercentDecode(WfmLineEncode("x\r\n%y"), false, &round));
  EXPECT_EQ(round, "x\r\n%y");
  // A bounded encoding never splits an escape.
  char buf[4];
  // With 4 bytes, "ab" and the terminating NUL fit but "%0A" would need 3 more, so the encoding
  // stops after 2 characters instead of writing part of the escape.
  EXPECT_EQ(WfmLineEncodeTo(buf, sizeof buf, "ab\n"), 2u);
  EXPECT_EQ(WfmHtmlEscape("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
}

std::optional<std::vector<std::string>> Parse(const char *text) {
  // A null list means the text was rejected; an empty list is a valid empty selection.
  TLIBSZLIST *list = WfmParseEntries(text);
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (uint32_t i = 0; i < list->count; ++i) names.push_back(SzTLIBSzListGet(list, static_cast<int>(i)));
  TLIBSzListFree(list);
  return names;
}

TEST(WebfmEntries, EntryListFormTable) {
  using Names = std::vector<std::string>;
  struct Case {
    const char *text;
    std::optional<Names> names;
  };
  // A trailing line break adds no entry but an inner empty line is kept as an empty entry, which
  // the delete then reports as an empty slot; one bad escape rejects the whole list.
  const std::vector<Case> cases = {
      {"", Names{}},
      {"a", Names{"a"}},
      {"a\n", Names{"a"}},
      {"a\r\nb c\r\n", Names{"a", "b c"}},
      {"a+b", Names{"a+b"}},
      {"new%0Aline\n%25\n", Names{"new\nline", "%"}},
      {"a\n\nb", Names{"a", "", "b"}},
      {"..%2Fx\n.\na%2Fb", Names{"../x", ".", "a/b"}},
      {"\xe6\x97\xa5\xe6\x9c\xac", Names{"\xe6\x97\xa5\xe6\x9c\xac"}},
      {"ok\nbad%", std::nullopt},
      {"nul%00", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(Parse(c.text), c.names) << c.text;
  EXPECT_EQ(WfmParseEntries(nullptr), nullptr);
  EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);

  struct NameCase {
    const char *name;
    bool valid;
  };
  // Names starting with a dot are allowed; empty, ".", ".." and anything holding a slash are not.
  const std::vector<NameCase> names = {{"a", true},    {".a", true}, {"..a", true}, {"a b", true},
                                       {"", false},    {".", false}, {"..", false}, {"../x", false},
                                       {"a/b", false}, {"/", false}, {"a/", false}};
  for (const NameCase &n : names) EXPECT_EQ(WfmEntryNameIsValid(n.name), n.valid) << n.name;
}

TEST(WebfmNames, ReducedNamesAreSafeAndDistinct) {
  // Letters, digits and '-' are kept and every other byte, '_' included, becomes '_' and two
  // upper-case hex digits; since a lone '_' becomes "_5F", the "_" used for the empty name comes
  // from no other input.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "_"},
      {"abc-XYZ-019", "abc-XYZ-019"},
      {"a.b", "a_2Eb"},
      {"a_b", "a_5Fb"},
      {"../etc/passwd", "_2E_2E_2Fetc_2Fpasswd"},
      {"a b\n", "a_20b_0A"},
      {"\xc3\xa9", "_C3_A9"},
  };
  for (const auto &[in, out] : cases) EXPECT_EQ(WfmReduceName(in), out) << in;
  // Texts that a plain replacement would merge stay apart.
  EXPECT_NE(WfmReduceName("a/b"), WfmReduceName("a_b"));
  EXPECT_NE(WfmReduceName("_"), WfmReduceName(""));
  for (const std::string s : {"x/../../y", "a.b.c", "%2e%2e", "\x01\x7f"}) {
    const std::string r = WfmReduceName(s);
    EXPECT_EQ(r.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << s;
  }
}

TEST(WebfmNames, ProgressPathsBelongToTheRequestsUser) {
  char buf[128];
  {
    CgiScope scope({{"REQUEST_METHOD", "GET"}, {"REMOTE_USER", "al.ice"}}, "");
    WFMan man(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The path is /tmp/webfm/<user>.<kind>.<time stamp>.<id> with each part reduced: "2026/12.14"
    // gives "2026_2F12_2E14" and "../1" gives "_2E_2E_2F1".
    ASSERT_EQ(WfmGetPgFilePath(buf, sizeof buf, "del", "../1", "2026/12.14", nullptr), 0);
    EXPECT_STREQ(buf, "/tmp/webfm/al_2Eice/del.2026_2F12_2E14._2E_2E_2F1");
    // A path that does not fit is refused, never cut.
    EXPECT_EQ(WfmGetPgFilePath(buf, sizeof buf, "del", std::string(120, 'x').c_str(), "1", nullptr), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buf, "");
    // A kind that is not a plain name is refused rather than reduced.
    EXPECT_EQ(WfmGetPgFilePath(buf, sizeof buf, "../x", "1", "1", nullptr), -1);
    EXPECT_EQ(WfmCreateTmpDir("/work"), -1);  // only the appliance's /tmp
    (void)man.Redirect(WFM_REDIRECT_FOUND, "", "./x");
  }
  {
    // Without a user there is no progress path at all.
    CgiScope scope({{"REQUEST_METHOD", "GET"}}, "");
    WFMan man(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // No user means no progress folder, so the call fails with ERR_BAD_PARAMETER.
    EXPECT_EQ(WfmGetPgFilePath(buf, sizeof buf, "del", "1", "1", nullptr), -1);
    EXPECT_EQ(TLIBErrGet(), ERR_BAD_PARAMETER);
  }
}

TEST(WebfmStatus, StatusFilesReadBack) {
  TempDir dir;
  struct Case {
    const char *text;
    bool ok;
    WfmStatus want;
  };
  // A status file must end with a line break and hold Status, ErrAll and PID with numeric values
  // and no unknown key; ErrEach values are percent-decoded.
  const std::vector<Case> cases = {
      {"Status=3\nErrAll=1\nPID=42\n", true, {3, 1, 42, {}}},
      {"Status=2\nErrAll=6\nErrEach=b%0Ax\nErrEach=c d\nPID=7\n", true, {2, 6, 7, {"b\nx", "c d"}}},
      {"Status=2\nErrAll=6\nPID=7", false, {}},
      {"Status=2\nPID=7\n", false, {}},
      {"Status=x\nErrAll=1\nPID=7\n", false, {}},
      {"Status=1\nErrAll=1\nPID=7\nEvil=1\n", false, {}},
  };
  for (const Case &c : cases) {
    WriteFile(dir.Join("st"), c.text);
    WfmStatus st;
    EXPECT_EQ(WfmReadStatus(dir.Join("st").c_str(), &st) == 0, c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(TLIBErrGet(), ERR_BAD_FORMAT) << c.text;
      continue;
    }
    EXPECT_EQ(st.status, c.want.status);
    EXPECT_EQ(st.err_all, c.want.err_all);
    EXPECT_EQ(st.pid, c.want.pid);
    EXPECT_EQ(st.err_each, c.want.err_each);
  }
  WfmStatus st;
  // A missing file is told apart from a malformed one by ERR_NO_SUCH_FILE.
  EXPECT_EQ(WfmReadStatus(dir.Join("missing").c_str(), &st), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_NO_SUCH_FILE);
  // A link in place of the file is not followed.
  WriteFile(dir.Join("real"), "Status=1\nErrAll=1\nPID=1\n");
  ASSERT_EQ(::symlink(dir.Join("real").c_str(), dir.Join("link").c_str()), 0);
  EXPECT_EQ(WfmReadStatus(dir.Join("link").c_str(), &st), -1);
  // Nor is a pipe read (it would block the page).
  ASSERT_EQ(::mkfifo(dir.Join("fifo").c_str(), 0600), 0);
  EXPECT_EQ(WfmReadStatus(dir.Join("fifo").c_str(), &st), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_OPEN_FAILED);
}

}  // namespace
