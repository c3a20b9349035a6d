/*
 * Hands the process to app_main, whose result becomes the exit code.
 */
#include "app/app_main.h"

int main() { return app_main(); }
