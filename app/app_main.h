#pragma once

// The program after the platform's entry point: arguments, paths, log, the run.
int app_main();
