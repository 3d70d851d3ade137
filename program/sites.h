// Every module's name field and segment, and every call site of an operation
// in every module: the one table from which a failure address is read. The
// README lists which statement each address names.
#pragma once

#include "support/error.h"

namespace kirven::program::sites {

// clang-format off
inline constexpr Module k_kirven{"KIRVEN  ", 0x0F2C};
inline constexpr Module k_poprecs{"POPRECS ", 0x0F61};
inline constexpr Module k_plswait{"PLSWAIT ", 0x0F74};

// KIRVEN, the main sequence, by statement.
inline constexpr CallSite k_kirven_clear{&k_kirven, 0x0012};        // 1 clear the screen
inline constexpr CallSite k_kirven_counting{&k_kirven, 0x001E};     // 2 counting message
inline constexpr CallSite k_kirven_blank_1{&k_kirven, 0x0029};      // 3 empty line
inline constexpr CallSite k_kirven_writing{&k_kirven, 0x0044};      // 6 writing message
inline constexpr CallSite k_kirven_blank_2{&k_kirven, 0x004F};      // 7 empty line
inline constexpr CallSite k_kirven_open{&k_kirven, 0x0063};         // 8 open the count file
inline constexpr CallSite k_kirven_select{&k_kirven, 0x006D};       // 9 print channel selection
inline constexpr CallSite k_kirven_print_count{&k_kirven, 0x0075};  // 9 print the row count into it
inline constexpr CallSite k_kirven_close{&k_kirven, 0x0083};        // 10 close the count file
inline constexpr CallSite k_kirven_label{&k_kirven, 0x008F};        // 11 result label
inline constexpr CallSite k_kirven_result{&k_kirven, 0x0099};       // 12 row count on the screen
inline constexpr CallSite k_kirven_end{&k_kirven, 0x009E};          // 13 normal end

// POPRECS, the row counter.
inline constexpr CallSite k_poprecs_open{&k_poprecs, 0x0031};   // open POP.TXT
inline constexpr CallSite k_poprecs_field{&k_poprecs, 0x0052};  // map the fields
inline constexpr CallSite k_poprecs_get{&k_poprecs, 0x0079};    // read a record
inline constexpr CallSite k_poprecs_close{&k_poprecs, 0x00A0};  // close POP.TXT

// PLSWAIT, the wait notice.
inline constexpr CallSite k_plswait_notice{&k_plswait, 0x000F};  // "Please wait ..."
inline constexpr CallSite k_plswait_blank{&k_plswait, 0x001A};   // empty line
// clang-format on

}  // namespace kirven::program::sites
