// kirven: counts the rows of POP.TXT and writes the count to KIRVEN.DAT.
#include "program/modules.h"
#include "support/start.h"

int main() { return kirven::start(kirven::program::kirven_main); }
