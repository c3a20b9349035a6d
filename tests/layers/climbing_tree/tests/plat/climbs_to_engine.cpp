// A plat test including an engine header.
#include "engine/download.h"
#include "support/temp_dir.h"
