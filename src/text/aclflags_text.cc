#include "text/aclflags_text.h"
