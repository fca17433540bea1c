#include "json/nfs4_json_to_acl.h"
