// ravlen --restore: every object of a dump (see dump/restore_dump.h) given the
// ACL the dump holds for it, reached without following any symbolic link
// (dump/restore_reach.h). The dump is checked whole before anything is
// written, and an object whose ACL no object can store is reported then and
// skipped; after that an object that cannot be reached or stored is reported
// in one line and the others are restored all the same.
#pragma once

// Restores the dump in the file named dump_name ("-": standard input). In
// test mode nothing is stored: each object whose stored ACL (ACL flags
// included) differs from the dump's is printed with both texts. 0 when every
// object was restored (or compared); 1 when the dump cannot be opened or any
// object failed or was skipped, after a closing line with the counts; 65 or 71 for a dump
// refused whole, with nothing changed.
int run_restore(const char* dump_name, bool test_mode);
