// Preloaded into the delete CGI by tests (LD_PRELOAD): the process stops
// itself (SIGSTOP) right after its first rename onto a path below
// "/tmp/webfm/", i.e. right after the worker's first status report, so
// that a test reads that report before the worker goes on; the test then
// sends SIGCONT. The programs the worker runs afterwards do not get it.
// Nothing else changes.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

extern "C" int rename(const char *oldpath, const char *newpath) {
  using RenameFn = int (*)(const char *, const char *);
  static const RenameFn real = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
  static bool stopped = false;
  const int rc = real(oldpath, newpath);
  if (rc == 0 && !stopped && newpath != nullptr && std::strncmp(newpath, "/tmp/webfm/", 11) == 0) {
    stopped = true;
    (void)raise(SIGSTOP);
    (void)unsetenv("LD_PRELOAD");
  }
  return rc;
}
