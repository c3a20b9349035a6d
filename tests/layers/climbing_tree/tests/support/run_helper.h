// A test helper that needs the engine: it stands on the engine layer.
#include "engine/worker.h"
#include "support/temp_dir.h"
