// The inner JSON conversion never ends the process: where the import must end
// it, the conversion hands back an ImportExit instead, so that tests and the
// fuzz target can run it on any input. Only carry_out (the outer layer) ends
// the process.
#pragma once

#include <sysexits.h>

#include <optional>
#include <string>

#include "acl/nfs4_acl.h"

// End the process with status (EX_DATAERR for a bad document, EX_OSERR for an
// internal failure) and "prog: message"; a non-zero errnum appends ": " and
// its text, as err(3) does.
struct ImportExit {
  int status = 0;
  std::string message;
  int errnum = 0;
};

// The errx(3) form.
ImportExit end_process(int status, std::string message);
// The err(3) form, with the current errno.
ImportExit end_process_with_errno(int status, std::string message);

// A new record, or none (null, after a message or an unrecorded failure), or
// a request to end the process (record then null).
template <class Owner>
struct ImportResult {
  Owner record;
  std::optional<ImportExit> exit;
};
using AclImport = ImportResult<AclPtr>;
using AceImport = ImportResult<AcePtr>;

[[noreturn]] void carry_out(const ImportExit& request);

// The record handed to the caller, or the process ends as requested.
template <class Owner>
typename Owner::pointer release_or_end_process(ImportResult<Owner>&& result) {
  if (result.exit) carry_out(*result.exit);
  return result.record.release();
}
