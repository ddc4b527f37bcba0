// Running a fixed program and learning its exit status.
#ifndef TAVOSDK_PROC_H
#define TAVOSDK_PROC_H

#include "tavosdk/base.h"

TAVOSDK_API_BEGIN
#ifdef __cplusplus
extern "C" {
#endif

// Runs the program at path directly (no shell) in a clean, detached child
// and waits for it. The program gets path as argument 0, then arg1 to arg4
// up to the first null one (arguments after a null one are ignored).
//
// The child has "/dev/null" on descriptors 0, 1 and 2, none of this
// process's lock files (they are closed without unlocking, so the caller's
// locks stay in force), a session of its own, "/" as working directory and
// an empty environment. Its output is discarded.
//
// For the duration of the call the disposition of SIGCHLD is changed so that
// the exit status can be collected: SA_NOCLDWAIT is dropped and SIG_IGN is
// replaced by SIG_DFL. Afterwards SA_NOCLDWAIT is added back to whatever
// disposition is then in force, and SIG_IGN is put back if the handler is
// still SIG_DFL; a change made meanwhile elsewhere in the process stays.
//
// Returns the exit status 0 to 255 (255 also when the program cannot be
// started), 0 when the child was collected by someone else, or -1 with
// ERR_CHILD_FAILED when the child could not be made, was ended by a signal
// or could not be waited for. Blocks until the child ends; meant for
// single-threaded callers.
TAVO_MUST_CHECK int TLIBProcExec(const char *path, const char *arg1, const char *arg2, const char *arg3,
                                 const char *arg4);

#ifdef __cplusplus
}
#endif
TAVOSDK_API_END

#endif
