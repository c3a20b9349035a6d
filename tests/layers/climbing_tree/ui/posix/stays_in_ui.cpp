#include "plat/files.h"
#include "ui/draw.h"
