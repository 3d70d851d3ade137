// The renderer test's driver: prints the random items of a seed through the
// real console on the terminal it runs on, exactly as the program's print
// statements do, then marks that it is done and waits for a line on
// standard input before it gives the cursor back.
//
//   render_driver SEED COLUMNS MARKER_FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "render_items.h"
#include "support/console.h"
#include "support/platform/dos.h"
#include "support/platform/video.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SEED COLUMNS MARKER_FILE\n", argv[0]);
        return 2;
    }
    const auto seed = static_cast<unsigned>(std::stoul(argv[1]));
    const int columns = std::stoi(argv[2]);
    auto& dos = kirven::dos::system_services();
    auto video = kirven::video::make_system_video();
    kirven::Console console(dos, *video);
    console.start();
    console.clear_screen();
    for (const auto& item : kirven::test::render_items(seed, columns)) {
        console.print(item.text, item.line_end ? kirven::End::line : kirven::End::none);
    }
    const int marker = ::open(argv[3], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (marker >= 0) {
        ::close(marker);
    }
    // Waits for a key or the end of input; which one it was does not matter.
    char key = 0;
    [[maybe_unused]] const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    console.shutdown();
    return 0;
}
