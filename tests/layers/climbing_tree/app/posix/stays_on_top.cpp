#include "app/app_main.h"
#include "ui/window.h"
