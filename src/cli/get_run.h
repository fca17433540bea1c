// ravlen-get's run: every path in command-line order, or every object of its
// tree with -R, printed to standard output or reported in one line on
// standard error; a failing path does not stop the others.
#pragma once

// The whole run for main(): 0 when every path and object was printed (and
// after -h and --version), 1 when any failed or the command line is bad.
int run_ravlen_get(int argc, char* argv[]);
