// kirven: counts the rows of POP.TXT and writes the count to KIRVEN.DAT.
#include "program/modules.h"
#include "src/command_line.h"
#include "support/start.h"

int main(int argc, char** argv) {
    if (const auto answer = kirven::command_line_answer(argc, argv)) {
        return kirven::print_answer(*answer);
    }
    return kirven::start(kirven::program::kirven_main);
}
