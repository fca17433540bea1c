/*
 * Passes the arguments to run_ravlen_get and returns its status.
 */
#include "cli/get_run.h"

int main(int argc, char* argv[]) { return run_ravlen_get(argc, argv); }
