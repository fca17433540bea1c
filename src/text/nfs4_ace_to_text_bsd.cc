#include "text/nfs4_ace_to_text_bsd.h"
