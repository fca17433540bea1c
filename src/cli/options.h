// The command line: the option scan into the process-wide settings, the spec
// file step, and the loop over the paths. Its result is the exit status.
#pragma once

#include <cstdint>

// The whole run of the program for main(): 0, 1 for every reported failure,
// or the runner's or walk's -1 when a store or the walk itself failed.
int run_command_line(int argc, char* argv[]);

// Writes the full usage text, or the short one after a start as the editor,
// to standard error.
void print_usage(const char* program, bool started_as_editor);

// The entry position that text spells in decimal digits, or -1 when it is no
// position: NULL, empty, a non-digit, or a value beyond 4294967295. Values
// above INT32_MAX wrap to negative (4294967295 itself gives -1).
int32_t parse_ace_index(const char* text, int base);
