// Running the built binary on a POSIX system: the program run with a chosen
// directory, standard input and environment, under an optional wrapper
// command (strace, setpriv, prlimit, unshare), and tmux panes as real
// terminals.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cursor.h"
#include "process_common.h"

namespace kirven::test {

// Built with AddressSanitizer: valgrind and address-space limits cannot run it.
inline constexpr bool k_sanitized =
#ifdef KIRVEN_SANITIZED
    true;
#else
    false;
#endif

// Started through the emulator of a cross build: limits and traces reach the
// emulator, not only the program.
inline constexpr bool k_emulated =
#ifdef KIRVEN_EMULATED
    true;
#else
    false;
#endif

// A debug build: its statements keep their frames and variables for gdb.
inline constexpr bool k_debug_binary =
#ifdef KIRVEN_DEBUG_BINARY
    true;
#else
    false;
#endif

// A statically linked binary (the release build's static PIE).
inline constexpr bool k_static_binary =
#ifdef KIRVEN_STATIC_BINARY
    true;
#else
    false;
#endif

bool is_root();
// Whether a command is on PATH. Under ctest, a test that asks for or runs
// strace, tmux, ... without the label for it fails (tests/system/needs.cmake).
bool have_command(const std::string& name);

struct RunOptions {
    std::string cwd;
    // Words before the binary, e.g. {"prlimit", "--fsize=0", "--"}.
    std::vector<std::string> wrapper;
    // Standard input's bytes; nullopt for /dev/null.
    std::optional<std::string> stdin_bytes;
    // Extra environment entries "NAME=value"; "NAME" alone removes NAME.
    std::vector<std::string> env;
    // Run in a new session with no controlling terminal (default), as cron does.
    bool detach = true;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output's bytes
    std::string err;  // standard error's bytes
};

// Runs the binary (after the wrapper) and waits for it, at most
// k_run_deadline: a run that takes longer is killed and fails the test.
RunResult run_kirven(const RunOptions& options);
// A moment at which strace stops a run with SIGSTOP: right after the
// `ordinal`-th call (from 1) of the system call `call` that touches `path`
// (strace -P: a call that names the path, or a descriptor open on it).
struct StopAt {
    std::string call;
    std::string path;
    int ordinal = 1;
};
// Runs the binary as run_kirven() does, under strace, which stops it at
// `stop`; once it has stopped, runs `while_stopped` and lets the run go on
// to its end. A run that never stops there fails the test.
RunResult run_kirven_stopped(RunOptions options, const StopAt& stop, const std::function<void()>& while_stopped);
// Starts `count` runs of the binary, each as run_kirven() would with the
// options, and lets them go on at the same moment: each, once started, waits
// until every one of them is. Their results, in the order started.
std::vector<RunResult> run_kirven_together(const RunOptions& options, int count);
// Runs any command line the same way.
RunResult run_command(const std::vector<std::string>& argv, const RunOptions& options);
// Starts any command line as a child of the test, in the background, its
// standard input, output and error on /dev/null; its pid, for wait_for_exit().
pid_t start_command(const std::vector<std::string>& argv);
// Waits for a child started by the test itself; past the deadline it is
// killed and the test fails. Its exit status, or 128 + signal number.
int wait_for_exit(pid_t pid,
                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + k_run_deadline);

// Whether the process sleeps in the system call `number` (as /proc shows
// it; not while it runs or is stopped, a tracer's stop included).
bool waits_in_call(pid_t pid, long number);
// Whether it sleeps in poll (or ppoll); with `for_ever`, in one without a
// timeout: a wait for input, or for room, for as long as it takes.
bool sleeps_in_poll(pid_t pid, bool for_ever);

// Opens a pseudo-terminal for the test: its master side (close-on-exec,
// non-blocking), and in `other_side` the path of the terminal that a
// program is given; -1 where there is none.
int open_pseudo_terminal(std::string& other_side);

// In a child process: a session of its own, whose controlling terminal is a
// new pseudo-terminal (the caller's process group its foreground one). The
// master side and the terminal, both -1 where it cannot be made.
struct SessionTerminal {
    int master = -1;
    int terminal = -1;
};
SessionTerminal new_session_on_pseudo_terminal();

// Polls until `done` holds or the deadline passes; the last result of `done`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Writes pieces into a FIFO once its reader has it open, and before each
// piece after the first waits until the reader has taken every byte of the
// ones before: each read of the reader then gets at most one piece. Closes
// the FIFO after the last piece; false if the reader never came or stopped
// reading.
bool feed_in_pieces(const std::string& fifo, const std::vector<std::string>& pieces,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20));

// A tmux server of its own with one detached session of W x H. Where tmux
// is not installed, the constructor throws, and the test fails saying so.
class Tmux {
public:
    Tmux(int columns, int rows);
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Types a shell command line into the pane and presses Enter.
    void type_line(const std::string& line);
    // tmux send-keys with keys as tmux names them ("a", "C-c", "Left").
    void send_keys(const std::vector<std::string>& keys, bool literal = false);
    // Sends the bytes to the pane as they are, in one command (send-keys -H).
    void send_bytes(std::string_view bytes);
    // Pastes the text into the pane in one command, its line ends as they are
    // (paste-buffer -r); bracketed, between the start and end markers of a
    // bracketed paste when the pane's program has asked for them (-p).
    enum class Paste { plain, bracketed };
    void paste(const std::string& text, Paste form);
    // The pane's rows, one string per row, trailing blanks removed.
    [[nodiscard]] std::vector<std::string> screen() const;
    // The screen's text with the lines that wrapped at the right edge joined
    // again (a command line longer than a row is one line here).
    [[nodiscard]] std::string joined_text() const;
    // Where the cursor stands, and whether it is shown.
    [[nodiscard]] Cursor cursor() const;
    [[nodiscard]] bool cursor_visible() const;
    // Waits for a file to appear (the usual end marker of a command).
    [[nodiscard]] bool wait_for_file(const std::string& path,
                                     std::chrono::milliseconds deadline = std::chrono::seconds(15)) const;
    // Runs a tmux command on this server; what it printed.
    std::string tmux(const std::vector<std::string>& args) const;  // NOLINT(modernize-use-nodiscard): often only run
    // The pane's id (%N), the target to name it by in a tmux command.
    [[nodiscard]] const std::string& pane() const { return m_pane; }

private:
    std::string m_socket;
    std::string m_pane;
};

}  // namespace kirven::test
