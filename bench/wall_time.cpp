// kirven_bench: wall time of a whole kirven run on an empty and on a
// 32766-record POP.TXT, beside a bare loop of positioned 363-byte reads over
// the same full file in this process, and beside a run of /bin/true. The
// difference between the full and the empty run is what the counting loop
// costs on top of start-up; the bare loop is the floor that the system calls
// alone set, and /bin/true the floor of starting a process at all. Where the
// build also links kirven dynamically (the Debian package's binary), its run
// on the empty file too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; glibc makes it too.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr std::size_t k_record = 363;
constexpr int k_records = 32766;

// The files live in a directory made at start-up and removed at exit.
struct Files {
    std::string root;
    std::string empty_dir;
    std::string full_dir;
};

Files g_files;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "kirven_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void write_population(const std::string& path, int records) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        die(path);
    }
    const std::string record(k_record, 'A');
    for (int i = 0; i < records; ++i) {
        if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
            die(path);
        }
    }
    ::close(fd);
}

void make_files() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kirven-bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        die("mkdtemp");
    }
    g_files.root = pattern;
    g_files.empty_dir = g_files.root + "/empty";
    g_files.full_dir = g_files.root + "/full";
    for (const auto* dir : {&g_files.empty_dir, &g_files.full_dir}) {
        if (::mkdir(dir->c_str(), 0755) != 0) {
            die(*dir);
        }
    }
    write_population(g_files.empty_dir + "/POP.TXT", 0);
    write_population(g_files.full_dir + "/POP.TXT", k_records);
}

void remove_files() {
    for (const auto* dir : {&g_files.empty_dir, &g_files.full_dir}) {
        ::unlink((*dir + "/POP.TXT").c_str());
        ::unlink((*dir + "/KIRVEN.DAT").c_str());
        ::rmdir(dir->c_str());
    }
    ::rmdir(g_files.root.c_str());
}

// One run of a program in `dir`, in a new session with no controlling
// terminal, standard input and output on /dev/null; false unless it ends
// with status 0.
bool run_program(const char* program, const std::string& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::array<char*, 2> argv{const_cast<char*>(program), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void program_run(benchmark::State& state, const char* program, const std::string& dir) {
    for (auto _ : state) {
        if (!run_program(program, dir)) {
            state.SkipWithError("the program did not end with status 0");
            break;
        }
    }
}

void BM_kirven_empty(benchmark::State& state) { program_run(state, KIRVEN_BINARY, g_files.empty_dir); }
void BM_kirven_full(benchmark::State& state) { program_run(state, KIRVEN_BINARY, g_files.full_dir); }
#ifdef KIRVEN_DYNAMIC_BINARY
void BM_kirven_dynamic_empty(benchmark::State& state) { program_run(state, KIRVEN_DYNAMIC_BINARY, g_files.empty_dir); }
BENCHMARK(BM_kirven_dynamic_empty)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
// The same start in the same directory of a program that does nothing.
void BM_bin_true(benchmark::State& state) { program_run(state, "/bin/true", g_files.empty_dir); }

// The counting loop with nothing but the system call: a positioned read of
// one record per pass, the unread rest zeroed, the same test on the first byte.
void BM_bare_pread_loop(benchmark::State& state) {
    const std::string path = g_files.full_dir + "/POP.TXT";
    std::vector<unsigned char> buffer(k_record);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("cannot open POP.TXT");
            break;
        }
        int row = 1;
        while (buffer[0] > 31 || row == 1) {
            const auto offset = static_cast<off_t>(row - 1) * static_cast<off_t>(k_record);
            const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
            const auto count = got < 0 ? 0U : static_cast<std::size_t>(got);
            std::memset(buffer.data() + count, 0, buffer.size() - count);
            ++row;
        }
        ::close(fd);
        benchmark::DoNotOptimize(row);
        if (row - 2 != k_records) {
            state.SkipWithError("bare loop counted the wrong number of rows");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_kirven_empty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_kirven_full)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bare_pread_loop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bin_true)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    make_files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_files();
    return 0;
}
