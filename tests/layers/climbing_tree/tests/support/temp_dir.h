// A plat-level helper.
#include "plat/files.h"
