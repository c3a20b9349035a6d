#include "app/app_main.h"

int main() { return app::app_main(); }
