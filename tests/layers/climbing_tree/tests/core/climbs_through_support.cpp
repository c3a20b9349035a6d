// A core test reaching the engine through a test helper.
#include "core/strings.h"
#include "support/run_helper.h"
