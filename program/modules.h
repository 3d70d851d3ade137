// The three program modules' entry points.
#pragma once

#include <cstdint>

#include "support/runtime.h"

namespace kirven::program {

// KIRVEN: the main sequence, from the clear screen to the normal end.
[[noreturn]] void kirven_main(Runtime& rt);
// POPRECS: counts the rows of POP.TXT into row_count.
void count_rows(Runtime& rt, std::int16_t& row_count);
// PLSWAIT: the wait notice.
void wait_notice(Runtime& rt);

}  // namespace kirven::program
