// The program's entry from main.
#include "support/start.h"

#include <exception>

namespace kirven {

int start(Runtime::Entry main_module) {
    auto dos = dos::make_system_services();
    auto video = video::make_system_video();
    Runtime runtime{*dos, *video};
    return runtime.run(main_module);
}

}  // namespace kirven
