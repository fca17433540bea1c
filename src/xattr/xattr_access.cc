#include "xattr/xattr_access.h"
