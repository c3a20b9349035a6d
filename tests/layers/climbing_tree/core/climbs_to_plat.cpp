#include "core/options.h"
#include "plat/files.h"
