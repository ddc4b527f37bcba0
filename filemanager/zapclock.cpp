// zapclock.cgi: the progress page of a delete. Given "time_stamp", it reads
// the authenticated user's status file of that delete (only that user's
// own: the path is derived from the user the web server authenticated) and
// shows whether the delete runs, finished or failed, with the entries that
// could not be removed. While the delete runs the page reloads itself every
// two seconds. Exit value 0 when a page was sent, 1 otherwise.
#include <string>

#include "platform/webfm.h"
#include "tavosdk/base.h"

namespace {

// The text of a failed delete's error kind.
const char *KindText(int kind) {
  switch (kind) {
    case 2:
      return "You may not change this folder.";
    case 3:
      return "The folder is on a read-only volume.";
    case 4:
      return "The folder was not found.";
    case 5:
      return "The delete was stopped.";
    case 6:
      return "Some entries could not be deleted.";
    case 7:
      return "The delete failed on an internal error.";
    case 8:
      return "The delete was refused.";
    default:
      return "The delete failed.";
  }
}

}  // namespace

int main() {
  WFMan man(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (man.PageAuth() == nullptr) return 1;  // the request object answers 401 or 400
  const char *time_stamp = man.In("time_stamp", nullptr);
  if (time_stamp == nullptr) {
    return man.Error(400, "Bad Request", "No delete was named: the page needs its time_stamp.") == 0 ? 0 : 1;
  }
  char path[4096];
  if (WfmFindPgFile(path, sizeof path, "del", time_stamp) != 0) {
    return man.Error(404, "Not Found", "No delete of yours with this time stamp was found.") == 0 ? 0 : 1;
  }
  WfmStatus st;
  if (WfmReadStatus(path, &st) != 0) {
    return man.Error(500, "Internal Server Error", "The delete's status could not be read.") == 0 ? 0 : 1;
  }
  const std::string pid = std::to_string(st.pid);
  std::string body;
  const char *title;
  const char *text;
  const char *head = nullptr;
  if (st.status == 3) {
    title = "Deleting";
    text = "The delete is running.";
    head = "<meta http-equiv=\"refresh\" content=\"2\">";
    body = "<p id=\"state\">running</p>\n";
  } else if (st.status == 1) {
    title = "Delete finished";
    text = "All selected entries were deleted.";
    body = "<p id=\"state\">finished</p>\n";
  } else {
    title = "Delete failed";
    text = st.status == 7 ? "Your account is not known on this unit." : KindText(st.err_all);
    body = "<p id=\"state\">failed</p>\n";
    if (!st.err_each.empty()) {
      body += "<p>Not deleted:</p>\n<ul id=\"failed\">\n";
      for (const std::string &name : st.err_each) body += "<li>" + WfmHtmlEscape(name) + "</li>\n";
      body += "</ul>\n";
    }
  }
  body += "<p id=\"pid\">Worker process " + pid + "</p>\n";
  return man.Page(200, "OK", title, text, head, body.c_str()) == 0 ? 0 : 1;
}
