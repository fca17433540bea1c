#include "cli/edit_acl.h"
