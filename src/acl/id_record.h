// Whether the user or group id a named entry names has a record in its
// database, through the run's principal cache (each id asked once), and
// the one report of an id the database could not answer for.
#pragma once

#include <cstdint>

#include "acl/nfs4_acl.h"

enum class IdRecord {
  held,      // the database has a record for the id
  orphaned,  // the database answered that it has none
  unknown,   // the database could not answer: errno tells why (the cache has
             // reported it, but for ENOMEM)
};

// The record of the uid or gid (by ACE4_IDENTIFIER_GROUP) of a named entry.
IdRecord id_record_of(const nfs4_ace& ace);

// "PATH: entry N: cannot tell whether its user id U exists: REASON" on
// standard error, for an entry whose record is unknown.
void report_unanswered_id(const char* path, uint32_t position, const nfs4_ace& ace, int error);
