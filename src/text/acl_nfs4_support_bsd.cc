#include "text/acl_nfs4_support_bsd.h"
