// The texts of a run parsed once, before any object is read: the entries of
// -a/-A/-s/-S/-x/-X, -m's two entries, the JSON document of -j and the flags
// of -p. A text that does not parse, a principal that cannot be resolved or
// a bad document ends the run with the lines and the status that the first
// object would have given, and touches no object.
#pragma once

#include <optional>

#include "cli/run_plan.h"

// Fills the parsed members of plan from its action and texts. Nothing when
// the run may go on; otherwise its status (1 after the messages). A JSON
// document with problems ends the process as its import does (65 or 71).
std::optional<int> parse_plan_entries(RunPlan& plan);
