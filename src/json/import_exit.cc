/*
 * Builds requests to end the process and carries them out with the matching exit call.
 */
#include "json/import_exit.h"

#include <cerrno>
#include <utility>

#include "common/messages.h"

ImportExit end_process(int status, std::string message) { return ImportExit{status, std::move(message), 0}; }

ImportExit end_process_with_errno(int status, std::string message) {
  const int errnum = errno;
  return ImportExit{status, std::move(message), errnum};
}

void carry_out(const ImportExit& request) {
  if (request.errnum != 0) {
    // Put back because later calls may have changed errno since the request was made.
    errno = request.errnum;
    exit_errno_msg(request.status, "%s", request.message.c_str());
  }
  exit_msg(request.status, "%s", request.message.c_str());
}
