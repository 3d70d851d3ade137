// The program's entry from main: the system's services and screen, then the run.
#pragma once

#include "support/runtime.h"

namespace kirven {

// Runs a main module on this system; the exit status.
int start(Runtime::Entry main_module);

}  // namespace kirven
