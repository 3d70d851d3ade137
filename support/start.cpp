// The program's entry from main.
#include "support/start.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "support/messages.h"
#include "support/platform/dos.h"
#include "support/platform/video.h"

namespace kirven {

int start(Runtime::Entry main_module) {
    auto& dos = dos::system_services();
    // The memory that the run needs is taken before anything else is made,
    // and given back to the heap just before the run, which then finds it
    // there. A system that cannot give it refuses the run here, with the
    // refusal's message alone and nothing touched, rather than failing
    // half-way through. It is
    // asked of malloc, which answers null: even the nothrow new throws, and
    // catches, inside, and a throw needs memory of its own.
    std::unique_ptr<void, decltype(&std::free)> reserve{std::malloc(k_memory_needed), &std::free};
    std::unique_ptr<video::Video> video;
    if (reserve) {
        // Touched, so that the allocation is made and not left out by the compiler.
        static_cast<volatile char*>(reserve.get())[k_memory_needed - 1] = 0;  // NOLINT(*-pointer-arithmetic)
        try {
            video = video::make_system_video();
        } catch (const std::bad_alloc&) {
            video.reset();
        }
    }
    if (!video) {
        dos.console_write(messages::refusal(messages::k_out_of_memory).view());
        return k_exit_refused;
    }
    reserve.reset();
    Runtime runtime{dos, *video};
    return runtime.run(main_module);
}

}  // namespace kirven
