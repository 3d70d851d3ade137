// POPRECS: the row counter. Reads the 363-byte records of POP.TXT from the
// first on and stops at the first whose first byte is below 32, or at the end
// of the file. The caller's row count is the loop counter and the record
// number, in place, wrapping at 16 bits.
#include "program/modules.h"
#include "program/sites.h"

namespace kirven::program {

void count_rows(Runtime& rt, std::int16_t& row_count) {
    using namespace sites;
    // The module's own storage: channel 42 keeps views of these until it is
    // closed, which after a failure is the program end, past this frame.
    static Field lead;
    static Field rest;
    rt.open(k_poprecs_open, 'R', 42, "POP.TXT", 363);
    rt.field(k_poprecs_field, 42, {{1, &lead}, {362, &rest}});
    row_count = 1;
    while (lead.first_byte() > 31 || row_count == 1) {
        rt.get(k_poprecs_get, 42, row_count);
        row_count = static_cast<std::int16_t>(row_count + 1);
    }
    rt.close(k_poprecs_close, {42});
    row_count = static_cast<std::int16_t>(row_count - 2);
}

}  // namespace kirven::program
