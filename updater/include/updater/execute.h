// Shell commands of the updater.
#ifndef UPDATER_EXECUTE_H
#define UPDATER_EXECUTE_H

#include "tavosdk/base.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs command through the shell. Returns 0 when the shell started and the
// command's exit status is 0, else -1 (a null command gives -1 silently).
TAVO_MUST_CHECK int UPDTExecute(const char *command);

#ifdef __cplusplus
}

#include <string>
#include <string_view>

namespace updt {

// Quotes value as one shell word, so that no character in it can change
// what a command line does.
std::string ShellQuote(std::string_view value);

// Size in bytes (with the terminating NUL) of the command buffer of the
// driver and the flash engine; other callers name their own.
inline constexpr size_t kCommandBuffer = 256;

// True when a command line fits a command buffer of `limit` bytes (with the
// terminating NUL); longer lines are refused, never cut.
[[nodiscard]] bool FitsCommandBuffer(const std::string &line, size_t limit = kCommandBuffer);

// How a caller names itself when a line is refused.
struct CommandRefusal {
  // Logged as "<who>(<line number>): command too long, <verb>: [<line>]";
  // null: the refusal is not logged (the caller reports it itself).
  const char *who = "UPDTExecute";
  const char *verb = "refused";
};

// Runs line through UPDTExecute when it fits a command buffer of `limit`
// bytes. A line that does not fit is neither cut nor run: it is logged as
// `refusal` says, errno is set to E2BIG and the result is -1. Otherwise the
// result is UPDTExecute's: 0 when the command ran and exited with 0, else -1.
[[nodiscard]] int RunCommand(const std::string &line, size_t limit = kCommandBuffer,
                             const CommandRefusal &refusal = {});

// When the package directory gszUpdateDir holds "hda1.tgz", moves it to
// "<gszUpgradeVolume>/TavoUpgrade.tar.gz" (done after a successful update
// only). A failure is only logged, under fn.
void MoveArchiveIntoPlace(const char *fn);

}  // namespace updt
#endif

#endif
