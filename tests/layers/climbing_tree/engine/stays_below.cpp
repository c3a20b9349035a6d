#include "core/options.h"
#include "plat/http.h"
