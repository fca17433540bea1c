// The run-wide count of objects that are not directories on which entries
// given with inheritance flags were left out or lost those flags, and the one
// note that reports it when the run ends. Counting is safe from any thread.
#pragma once

#include <cstdint>

// Starts a run's count at 0.
void reset_settled_files();
// One more object whose given entries were left out or changed.
void count_settled_file();
uint64_t settled_file_count();
// Writes one line on standard error naming the count, or nothing when it is 0.
void report_settled_files();
