// The delete's progress page in headless chromium, loaded through the
// unit's web server after a delete posted there: the text it shows for each
// way a delete ends (finished; failed, with the entries not deleted;
// stopped; refused), and a screenshot of each kept in the build's artifact
// folder ("<build>/artifacts/zapclock_<case>.png").
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "webfm_http_fixture.h"

namespace {

using namespace tavo::testing;
using namespace tavo::testing::webfm_http;

struct PageCase {
  const char *name;  // a case of DeleteCases(), or "Stopped"
  const char *state;
  std::vector<std::string> phrases;  // each in the page's text
};

const PageCase kPages[] = {
    {"FileAndFolder", "finished", {"Delete finished", "All selected entries were deleted."}},
    {"SecondEntryUnremovable",
     "failed",
     {"Delete failed", "Some entries could not be deleted.", "Not deleted: locked"}},
    {"BadEntries", "failed", {"Some entries could not be deleted.", "Not deleted: ../x a/b ."}},
    {"ReadOnlyVolume", "failed", {"The folder is on a read-only volume."}},
    {"MissingShare", "failed", {"The folder was not found."}},
    {"NoWriteAccess", "failed", {"You may not change this folder."}},
    {"RootRefused", "failed", {"The delete was refused."}},
    {"Stopped", "failed", {"Delete failed", "The delete was stopped."}},
};

DeleteCase FindCase(const std::string &name) {
  for (DeleteCase &c : DeleteCases())
    if (name == c.name) return c;
  throw std::logic_error("no delete case " + name);
}

// Runs a delete through the web server to its end; "Stopped" is a large
// removal stopped with SIGTERM. Returns the request, its status and the
// progress page's server path.
struct Done {
  DeleteRequest request;
  StatusFile status;
  std::string target;
};

Done RunDelete(const std::string &name) {
  Done d;
  if (name == "Stopped") {
    AliceTree("/volume1/public/big", 30000);
    d.request.entries = {"big"};
  } else {
    const DeleteCase c = FindCase(name);
    c.prepare();
    d.request = c.request;
  }
  const HttpResponse resp = PostDelete(d.request);
  if (resp.code != 302)
    throw std::runtime_error("no redirect: " + std::to_string(resp.code) + " " + resp.body);
  d.target = ProgressTarget(resp.Header("Location"));
  const std::string path = StatusPathOf(d.request);
  if (name == "Stopped") {
    std::optional<StatusFile> running;
    for (int i = 0; i < 5000 && !running; ++i) {
      auto s = ReadStatus(path);
      if (s && s->status == 3)
        running = s;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!running || ::kill(running->pid, SIGTERM) != 0)
      throw std::runtime_error("the worker was not seen running");
  }
  const auto final_status = WaitFinalStatus(path, 30000);
  if (!final_status) throw std::runtime_error("the delete did not end");
  d.status = *final_status;
  return d;
}

class ZapclockPage : public ::testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override { ASSERT_NO_THROW(SetUpUnit()); }
};

TEST_P(ZapclockPage, ShowsHowTheDeleteEnded) {
  const PageCase &p = GetParam();
  Done d;
  ASSERT_NO_THROW(d = RunDelete(p.name));
  const std::string png = ArtifactDir() + "/zapclock_" + p.name + ".png";
  const std::string dom = BrowserDom(d.target, d.request.user, kPassword, png);
  std::printf("screenshot: %s\n", png.c_str());
  const std::string text = HtmlText(dom);
  SCOPED_TRACE(text);
  EXPECT_NE(dom.find("<p id=\"state\">" + std::string(p.state) + "</p>"), std::string::npos) << dom;
  for (const std::string &phrase : p.phrases) EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
  EXPECT_NE(text.find("Worker process " + std::to_string(d.status.pid)), std::string::npos);
  // A page that has ended no longer refreshes itself.
  EXPECT_EQ(dom.find("http-equiv=\"refresh\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZapclockPage, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase> &param) { return param.param.name; });

// The page of another user's delete, or of a time stamp without a delete,
// shows none.
TEST(ZapclockPageOther, OnlyTheUsersOwnDelete) {
  ASSERT_NO_THROW(SetUpUnit());
  Done d;
  ASSERT_NO_THROW(d = RunDelete("FileAndFolder"));
  const HttpResponse bob = HttpRequest("GET", d.target, kBob, kPassword);
  EXPECT_EQ(bob.code, 404);
  const HttpResponse none = HttpRequest("GET", "/webfm/zapclock.cgi?time_stamp=42", kAlice, kPassword);
  EXPECT_EQ(none.code, 404);
  const HttpResponse mine = HttpRequest("GET", d.target, kAlice, kPassword);
  EXPECT_EQ(mine.code, 200);
  EXPECT_NE(HtmlText(mine.body).find("All selected entries were deleted."), std::string::npos) << mine.body;
}

}  // namespace
