#include "acl/mode_from_acl.h"
