#include "ui/posix/text.h"
