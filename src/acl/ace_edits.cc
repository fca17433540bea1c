#include "acl/ace_edits.h"
