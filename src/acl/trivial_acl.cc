#include "acl/trivial_acl.h"
