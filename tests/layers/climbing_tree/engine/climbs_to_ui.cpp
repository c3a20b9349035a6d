#include "plat/posix/ui/text.h"
