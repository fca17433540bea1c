#include "xattr/acl_nfs4_xattr_pack.h"
