// Shell commands of the updater.
#ifndef UPDATER_EXECUTE_H
#define UPDATER_EXECUTE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs command through the shell. Returns 0 when the shell started and the
// command's exit status is 0, else -1 (a null command gives -1 silently).
int UPDTExecute(const char *command);

#ifdef __cplusplus
}

#include <string>
#include <string_view>

namespace updt {

// Quotes value as one shell word, so that no character in it can change
// what a command line does.
std::string ShellQuote(std::string_view value);

// True when a command line fits the updater's command buffers (`limit`
// bytes with the terminating NUL); longer lines are refused, never cut.
[[nodiscard]] bool FitsCommandBuffer(const std::string &line, size_t limit = 256);

}  // namespace updt
#endif

#endif
