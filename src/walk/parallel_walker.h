// The tree walk of -J N: the walk of walk/tree_walker.h, with each listed
// directory's entries handed to a pool of workers (walk/work_pool.h) instead
// of walked in turn. A directory's own visit ends before any entry of it is
// handed out; the workers take entries in the serial order as far as the
// directories listed so far allow. Each object's messages (messages.h, and
// standard output through message_stdout()) are collected while it is
// visited and written whole: at once, or, when ordered, in the order of the
// serial walk (walk/ordered_output.h), so the output is the serial walk's.
//
// A result of the visitor that stops the walk (any non-zero one but the two
// that go on, tree_walker.h) stops new work: no object starts once it is
// returned (unordered, a listing that fails part-way is reported by the
// worker that listed it, at once); objects started finish. A directory
// whose visit says WALK_SKIP_CONTENTS hands out no entry, as in the serial
// walk. Of several failures the one first in the serial walk is the walk's
// result. A SIGINT or SIGTERM stops it the same way, and then the
// process ends as that signal would have ended it (walk/interrupt.h).
//
// Descriptors: one for each directory whose entries are not all started,
// and those of the objects in flight. The visitor is called from several
// threads at once.
#pragma once

#include "walk/tree_walker.h"
#include "walk/walk_fs.h"

struct ParallelWalkOptions {
  unsigned workers = 2;
  bool ordered = false;  // output in the serial walk's order
};

// 0, or the result of the failure first in the serial walk. When the
// output cannot be written, the walk stops too, with -1 and errno
// from the write in *output_error (else it is left alone).
int walk_tree_parallel(WalkFs& fs, const WalkStart& start, WalkVisitor& visitor, const ParallelWalkOptions& options,
                       int* output_error = nullptr);
