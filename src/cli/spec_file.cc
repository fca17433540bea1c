#include "cli/spec_file.h"
