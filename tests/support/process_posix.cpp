// The POSIX implementation of the test support's processes, directories and tmux panes.
#include "process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace kirven::test {

namespace {

// A program that closes a pipe the tests write to (its standard input, a
// FIFO) must not end the test binary: with SIGPIPE ignored a write there
// fails with EPIPE, which every writer here handles. Each child gets the
// default action back before it starts its program.
[[maybe_unused]] const bool g_sigpipe_ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

}  // namespace

std::string kirven_binary() { return KIRVEN_BINARY; }

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The string must be writable, because mkdtemp puts the real
    // name in place of the six X's.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kirven-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
    // Open to every user, so that tests run as another user can work in it.
    ::chmod(m_path.c_str(), 0777);
}

std::string TempDir::operator/(const std::string& name) const { return m_path + "/" + name; }

TempDir::~TempDir() {
    // A destructor must not throw, so every filesystem call here takes this error code and its
    // result is dropped.
    std::error_code ignored;
    // Give back write rights that a test took away, then remove all.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator enters a directory only at the next increment, so rights given here come in
        // time for the descent. Links are left out because is_directory follows them, and the
        // change would reach a directory outside the tree. Plain files need nothing: removing one
        // depends on the rights of its directory.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(m_path, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one check covers both the
    // open and the write.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    // Inserting an empty file sets the fail bit of bytes, but str() still gives an empty string.
    // An existing empty file thus differs from a missing one, which gives nullopt.
    bytes << in.rdbuf();
    return bytes.str();
}

bool is_root() { return ::geteuid() == 0; }

namespace {

// The system call that the process sleeps in: its number and its
// arguments, in hexadecimal; empty when it sleeps in none.
std::vector<std::string> sleeping_call(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    // The state follows the command's name, which is in parentheses.
    const auto stat = read_file(proc + "/stat").value_or("");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0) {
        return {};
    }
    std::istringstream in(read_file(proc + "/syscall").value_or(""));
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

bool waits_in_call(pid_t pid, long number) {
    const auto call = sleeping_call(pid);
    return !call.empty() && call[0] == std::to_string(number);
}

bool sleeps_in_poll(pid_t pid, bool for_ever) {
    const auto call = sleeping_call(pid);
    if (call.size() < 4) {
        return false;
    }
    // poll's timeout is its third argument, -1 for none; ppoll's is a
    // pointer, null for none.
#ifdef SYS_poll
    if (call[0] == std::to_string(SYS_poll)) {
        return !for_ever || call[3].starts_with("0xffffffff");
    }
#endif
    return call[0] == std::to_string(SYS_ppoll) && (!for_ever || call[3] == "0x0");
}

namespace {

// The commands that only some machines have or let a test run, and the ctest
// label of the tests that use them (tests/system/needs.cmake). A mount
// (unshare -m) needs root as well.
struct Need {
    std::string_view command;
    std::string_view label;
};
constexpr Need k_needs[] = {
    {"strace", "strace"}, {"valgrind", "valgrind"}, {"gdb", "gdb"},      {"tic", "tic"},        {"tmux", "tmux"},
    {"setpriv", "root"},  {"chattr", "root"},       {"unshare", "root"}, {"unshare", "mounts"}, {"Xvfb", "xvfb"},
    {"xdotool", "xvfb"},  {"xterm", "xvfb"},        {"kitty", "xvfb"},
};

// Under ctest a system test has its labels in KIRVEN_TEST_LABELS
// ("system,strace,tmux"), taken out of the environment at the start, so that
// what the test starts gets the environment it would get without ctest.
const std::optional<std::string> g_test_labels = []() -> std::optional<std::string> {
    const char* labels = std::getenv("KIRVEN_TEST_LABELS");
    if (labels == nullptr) {
        return std::nullopt;
    }
    std::string taken{labels};
    ::unsetenv("KIRVEN_TEST_LABELS");
    return taken;
}();

// A test that looks for or runs one of the commands above without the label
// fails, once for each label, so that `ctest -LE LABEL` on a machine without
// the command leaves out every test that would skip or check less there.
void expect_labelled(const std::string& command) {
    if (!g_test_labels || ::testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
        return;
    }
    static std::mutex reported_mutex;
    static std::set<std::string_view> reported;
    const std::string listed = "," + *g_test_labels + ",";
    for (const auto& need : k_needs) {
        if (command != need.command || listed.find("," + std::string{need.label} + ",") != std::string::npos) {
            continue;
        }
        const std::lock_guard lock(reported_mutex);
        if (reported.insert(need.label).second) {
            ADD_FAILURE() << "this test uses " << command << ", but its ctest labels (" << *g_test_labels << ") lack "
                          << need.label << ": give it the label in tests/system/needs.cmake";
        }
    }
}

void expect_labelled(const std::vector<std::string>& argv) {
    for (const auto& word : argv) {
        expect_labelled(word);
    }
}

}  // namespace

int open_pseudo_terminal(std::string& other_side) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
        if (master >= 0) {
            ::close(master);
        }
        return -1;
    }
    other_side = ::ptsname(master);
    return master;
}

SessionTerminal new_session_on_pseudo_terminal() {
    std::string device;
    const int master = open_pseudo_terminal(device);
    if (master < 0 || ::setsid() < 0) {
        return {};
    }
    // The session's leader opens it first: its controlling terminal.
    const int terminal = ::open(device.c_str(), O_RDWR);
    return terminal < 0 ? SessionTerminal{} : SessionTerminal{master, terminal};
}

bool have_command(const std::string& name) {
    expect_labelled(name);
    return run_command({"sh", "-c", "command -v " + name + " >/dev/null"}, {}).status == 0;
}

namespace {

// Starts from the test's own environment. A change "NAME=value" replaces or adds a variable; a
// bare "NAME" only removes it, as Tmux::tmux does with TMUX.
std::vector<std::string> make_environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    for (const auto& change : changes) {
        const auto eq = change.find('=');
        const auto name = change.substr(0, eq);
        // The "=" is part of the comparison, so that only the exact name goes: "TMUX" compares the
        // five characters "TMUX=" and leaves TMUX_PANE alone.
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (eq != std::string::npos) {
            env.push_back(change);
        }
    }
    return env;
}

// Reads both pipes to their ends without letting either fill up.
// False when the deadline came first.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err, std::chrono::steady_clock::time_point deadline) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Both ways out through the deadline and the end of file close the descriptors here, so
        // the caller must not close them again.
        if (left.count() <= 0) {
            for (auto& entry : fds) {
                if (entry.fd >= 0) {
                    ::close(entry.fd);
                }
            }
            return false;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Once the writers have closed, poll may report POLLHUP without POLLIN. The read must
            // still happen then: it returns what is left, and finally 0, which ends this pipe.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(got));
                } else {
                    ::close(fds[i].fd);
                    // poll skips negative descriptors, so the finished pipe no longer wakes the
                    // loop while the other one is still read.
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
    }
    return true;
}

// Follows the shell's convention, so that these numbers compare with a "$?" written in a pane:
// exit 3 gives 3, death by SIGKILL (9) gives 137.
int status_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Ends a child that overran its deadline, and its process group when it
// leads one (a wrapper's own children), and fails the test.
void kill_overrun(pid_t pid) {
    ADD_FAILURE() << "process " << pid << " still ran after " << k_run_deadline.count() << " s; killed";
    // A child started with detach leads its own group through setsid. Another child shares the
    // group of the test binary, and only the child itself is killed.
    if (::getpgid(pid) == pid) {
        ::kill(-pid, SIGKILL);
    }
    ::kill(pid, SIGKILL);
}

// The strings as the exec calls take them: pointers, then a null one.
std::vector<char*> exec_strings(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const auto& text : strings) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

RunResult run_command(const std::vector<std::string>& argv, const RunOptions& options) {
    expect_labelled(argv);
    int out_pipe[2];
    int err_pipe[2];
    int in_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) < 0 || ::pipe2(err_pipe, O_CLOEXEC) < 0 || ::pipe2(in_pipe, O_CLOEXEC) < 0) {
        throw std::runtime_error("pipe failed");
    }
    const auto env = make_environment(options.env);
    auto env_ptrs = exec_strings(env);
    auto argv_ptrs = exec_strings(argv);

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (options.detach) {
            ::setsid();
        }
        if (options.stdin_bytes) {
            ::dup2(in_pipe[0], 0);
        } else {
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
        }
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) < 0) {
            ::_exit(126);
        }
        ::execvpe(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::close(in_pipe[0]);
    std::thread feeder;
    if (options.stdin_bytes) {
        feeder = std::thread([fd = in_pipe[1], bytes = *options.stdin_bytes] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    } else {
        ::close(in_pipe[1]);
    }
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + k_run_deadline;
    if (!drain(out_pipe[0], err_pipe[0], result.out, result.err, deadline)) {
        kill_overrun(pid);
    }
    result.status = wait_for_exit(pid, deadline);
    if (feeder.joinable()) {
        // The child is gone, so its end of standard input is closed and the writer has stopped.
        feeder.join();
    }
    return result;
}

pid_t start_command(const std::vector<std::string>& argv) {
    expect_labelled(argv);
    auto argv_ptrs = exec_strings(argv);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        for (const int fd : {0, 1, 2}) {
            ::dup2(null_fd, fd);
        }
        ::execvp(argv_ptrs[0], argv_ptrs.data());
        ::_exit(127);
    }
    return pid;
}

int wait_for_exit(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            return status_of(status);
        }
        // Any error but an interruption, such as a pid that is no child or was already reaped,
        // gives -1, which no real status can be.
        if (got < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill_overrun(pid);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return status_of(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The wrapper's words come first and the binary is their last argument, as after the "--" of
// strace_wrapper. An empty wrapper runs the binary directly.
RunResult run_kirven(const RunOptions& options) {
    std::vector<std::string> argv = options.wrapper;
    argv.emplace_back(kirven_binary());
    return run_command(argv, options);
}

RunResult run_kirven_stopped(RunOptions options, const StopAt& stop, const std::function<void()>& while_stopped) {
    char log_pattern[] = "/tmp/kirven-stop-XXXXXX";
    const int log_fd = ::mkstemp(log_pattern);
    if (log_fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    ::close(log_fd);
    const std::string log = log_pattern;
    // -f: each line of the log begins with the pid of the process it is of.
    const auto inject = stop.call + ":signal=SIGSTOP:when=" + std::to_string(stop.ordinal);
    const std::vector<std::string> tracer{
        "strace", "-f", "-qq", "-o", log, "-P", stop.path, "-e", "trace=" + stop.call, "-e", "inject=" + inject};
    options.wrapper.insert(options.wrapper.begin(), tracer.begin(), tracer.end());
    auto running = std::async(std::launch::async, [&] { return run_kirven(options); });
    const std::string stopped = " --- stopped by SIGSTOP ---";
    std::string text;
    const bool stops = wait_until([&] {
        text = read_file(log).value_or("");
        return text.find(stopped) != std::string::npos;
    });
    EXPECT_TRUE(stops) << "the run never stopped after " << stop.call << " on " << stop.path << ":\n" << text;
    if (stops) {
        const auto line_end = text.find(stopped);
        const auto line_start = text.rfind('\n', line_end);
        const pid_t program = std::stoi(text.substr(line_start == std::string::npos ? 0 : line_start + 1, line_end));
        while_stopped();
        ::kill(program, SIGCONT);
    }
    auto result = running.get();
    ::unlink(log.c_str());
    return result;
}

std::vector<RunResult> run_kirven_together(const RunOptions& options, int count) {
    const TempDir barrier;
    // Each run says it is there, then spins until the last one has said so
    // and the word to go is given: they set out within a moment of another.
    RunOptions waiting = options;
    const std::vector<std::string> wait{
        "sh", "-c", R"(: > "$0/ready.$$"; while [ ! -e "$0/go" ]; do :; done; exec "$@")", barrier.path()};
    waiting.wrapper.insert(waiting.wrapper.begin(), wait.begin(), wait.end());
    std::vector<std::future<RunResult>> runs;
    runs.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        runs.push_back(std::async(std::launch::async, [&] { return run_kirven(waiting); }));
    }
    const bool ready = wait_until([&] {
        std::error_code ignored;
        const auto entries = std::filesystem::directory_iterator(barrier.path(), ignored);
        return std::distance(entries, std::filesystem::directory_iterator{}) == count;
    });
    EXPECT_TRUE(ready) << "not every run was started";
    write_file(barrier / "go", "");
    std::vector<RunResult> results;
    results.reserve(runs.size());
    for (auto& run : runs) {
        results.push_back(run.get());
    }
    return results;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check catches a condition that came true during the final sleep, and makes sure
    // done runs at least once even with a deadline of zero. After a true result it is not called
    // again, so a condition that opens a descriptor opens just one.
    return done();
}

bool feed_in_pieces(const std::string& fifo, const std::vector<std::string>& pieces,
                    std::chrono::milliseconds deadline) {
    int fd = -1;
    // Without a reader a non-blocking open for writing fails (ENXIO).
    if (!wait_until([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, deadline)) {
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool fed = true;
    for (std::size_t i = 0; i < pieces.size() && fed; ++i) {
        // FIONREAD counts the bytes still unread in the FIFO. With pieces "ab" and "cd", "cd" is
        // written only when the count is back at 0, so one read cannot return bytes of both.
        const auto drained = [fd] {
            int waiting = 0;
            return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
        };
        if (i > 0 && !wait_until(drained, deadline)) {
            fed = false;
            break;
        }
        std::size_t done = 0;
        // The descriptor is blocking by now, so a piece larger than the FIFO's room waits for the
        // reader. If the reader closes, the write fails and the result is false.
        while (done < pieces[i].size()) {
            const ssize_t n = ::write(fd, pieces[i].data() + done, pieces[i].size() - done);
            if (n <= 0) {
                fed = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return fed;
}

namespace {
std::atomic<int> g_tmux_count{0};
}

Tmux::Tmux(int columns, int rows) {
    // Without tmux there is no terminal to run on: the test ends here, and
    // says so, rather than waiting for a screen that never comes.
    static const bool present = have_command("tmux");
    if (!present) {
        throw std::runtime_error(
            "tmux is not installed: this test runs the binary on a real terminal, a tmux pane "
            "(tools/install-deps.sh test installs it; ctest -LE tmux leaves these tests out)");
    }
    m_socket = "kirven-test-" + std::to_string(::getpid()) + "-" + std::to_string(g_tmux_count++);
    // Every later command names the pane by the id tmux gives it here: a
    // name ("t") is resolved against the server's current session, which a
    // second session made by a test would become.
    m_pane = tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
                   "-s", "t", "-P", "-F", "#{pane_id}", "env PS1='$ ' TERM=screen sh"});
    m_pane.erase(m_pane.find_last_not_of('\n') + 1);
    // tmux 3.3 sizes a detached session by its default-size; make the window the size asked for.
    tmux({"set-option", "-g", "status", "off"});
    tmux({"resize-window", "-t", m_pane, "-x", std::to_string(columns), "-y", std::to_string(rows)});
    wait_until([&] { return !screen().empty() && screen()[0].find('$') != std::string::npos; });
}

Tmux::~Tmux() {
    // kill-server leaves the socket file behind; it goes too.
    auto socket_path = tmux({"display", "-p", "#{socket_path}"});
    tmux({"kill-server"});
    // For an output of nothing but newlines the search gives npos, and npos + 1 is 0: the whole
    // string goes and no unlink follows.
    socket_path.erase(socket_path.find_last_not_of('\n') + 1);
    if (!socket_path.empty()) {
        ::unlink(socket_path.c_str());
    }
}

std::string Tmux::tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"tmux", "-L", m_socket};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.detach = false;
    options.env = {"TMUX"};
    return run_command(argv, options).out;
}

void Tmux::type_line(const std::string& line) {
    tmux({"send-keys", "-t", m_pane, "-l", line});
    tmux({"send-keys", "-t", m_pane, "Enter"});
}

void Tmux::send_keys(const std::vector<std::string>& keys, bool literal) {
    std::vector<std::string> args{"send-keys", "-t", m_pane};
    if (literal) {
        args.emplace_back("-l");
    }
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
}

void Tmux::send_bytes(std::string_view bytes) {
    std::vector<std::string> args{"send-keys", "-t", m_pane, "-H"};
    for (const char byte : bytes) {
        static constexpr char k_digits[] = "0123456789abcdef";
        const auto value = static_cast<unsigned char>(byte);
        args.push_back({k_digits[value >> 4U], k_digits[value & 0xFU]});
    }
    tmux(args);
}

void Tmux::paste(const std::string& text, Paste form) {
    tmux({"set-buffer", "-b", "kirven-test", "--", text});
    std::vector<std::string> args{"paste-buffer", "-d", "-r", "-b", "kirven-test", "-t", m_pane};
    if (form == Paste::bracketed) {
        args.emplace_back("-p");
    }
    tmux(args);
}

std::vector<std::string> Tmux::screen() const {
    const auto text = tmux({"capture-pane", "-p", "-t", m_pane});
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string row;
    while (std::getline(in, row)) {
        const auto end = row.find_last_not_of(' ');
        rows.push_back(end == std::string::npos ? std::string{} : row.substr(0, end + 1));
    }
    return rows;
}

std::string Tmux::joined_text() const { return tmux({"capture-pane", "-p", "-J", "-t", m_pane}); }

Cursor Tmux::cursor() const {
    std::istringstream in(tmux({"display", "-p", "-t", m_pane, "#{cursor_x} #{cursor_y}"}));
    Cursor c;
    in >> c.column >> c.row;
    c.column += 1;
    c.row += 1;
    return c;
}

bool Tmux::cursor_visible() const {
    std::istringstream in(tmux({"display", "-p", "-t", m_pane, "#{cursor_flag}"}));
    int flag = 0;
    in >> flag;
    return flag != 0;
}

bool Tmux::wait_for_file(const std::string& path, std::chrono::milliseconds deadline) const {
    return wait_until([&] { return ::access(path.c_str(), F_OK) == 0; }, deadline);
}

}  // namespace kirven::test
