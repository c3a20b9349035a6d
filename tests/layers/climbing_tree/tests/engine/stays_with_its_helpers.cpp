// An engine test with helpers of its layer and below.
#include "plat/files.h"
#include "run_fixture.h"
#include "support/run_helper.h"
