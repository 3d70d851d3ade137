// KIRVEN: the main sequence. Counts the rows of the population file, writes
// the count to the count file and shows it.
#include "program/modules.h"
#include "program/sites.h"

namespace kirven::program {

namespace {
// The module's one variable: the row count, zero at start.
std::int16_t g_row_count = 0;
}  // namespace

void kirven_main(Runtime& rt) {
    using namespace sites;
    g_row_count = 0;
    rt.clear_screen(k_kirven_clear);
    rt.print(k_kirven_counting, "Counting the number of rows in the population file.", End::line);
    rt.print(k_kirven_blank_1, "", End::line);
    wait_notice(rt);
    count_rows(rt, g_row_count);
    rt.print(k_kirven_writing, "Writing to KIRVEN.DAT ...", End::line);
    rt.print(k_kirven_blank_2, "", End::line);
    rt.open(k_kirven_open, 'O', 6, "kirven.dat", -1);
    rt.print_channel(k_kirven_select, 6);
    rt.print(k_kirven_print_count, g_row_count, End::line);
    rt.close(k_kirven_close, {6});
    rt.print(k_kirven_label, "The number of rows was ", End::none);
    rt.print(k_kirven_result, g_row_count, End::line);
    rt.end(k_kirven_end);
}

}  // namespace kirven::program
