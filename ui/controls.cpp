#include "ui/controls.h"

HitTarget hover_target = NoTarget;
HitTarget pressed_target = NoTarget;
