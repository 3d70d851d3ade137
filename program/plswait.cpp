// PLSWAIT: the wait notice.
#include "program/modules.h"
#include "program/sites.h"

namespace kirven::program {

void wait_notice(Runtime& rt) {
    using namespace sites;
    rt.print(k_plswait_notice, "Please wait ...", End::line);
    rt.print(k_plswait_blank, "", End::line);
}

}  // namespace kirven::program
