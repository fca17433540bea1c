// The first walk of ravlen --remove-orphans: every object of a path (or of
// its tree) read, never written, and every id its entries name looked up,
// so that removals begin only once the user and group databases have
// answered for all of them. The answers stay in the run's principal cache
// for the walk that removes.
#pragma once

#include <sys/stat.h>

#include "cli/action_core.h"
#include "walk/tree_walker.h"

// 0 when every id has an answer; 1 after the messages saying why not (an
// id the database could not answer for, an object that cannot be opened,
// read or walked): the first such object ends the survey. st, when given,
// stands for the path's status.
int survey_path(const ActionCore& core, const char* path, const struct stat* st);
int survey_tree(const ActionCore& core, const WalkStart& start);
