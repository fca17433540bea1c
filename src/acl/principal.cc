#include "acl/principal.h"
