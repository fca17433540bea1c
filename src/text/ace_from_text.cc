#include "text/ace_from_text.h"
