// The failure walk: every system call that a run makes on POP.TXT and
// KIRVEN.DAT, as strace lists them, is failed once at its n-th occurrence,
// for every n, and the run must still end as the failure rules say: one
// report (two when the program end's close of a channel fails as well), the
// exit status of the last report, POP.TXT unchanged, and KIRVEN.DAT as it
// was, empty, or exactly the new count line, by where the failing call lies
// in the run.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "fault_support.h"

namespace kirven::test {
namespace {

using namespace fault;
using namespace program::sites;

enum class File : std::uint8_t { pop, dat };

// One system call of the run on one of the two files.
struct Call {
    std::string name;
    File file;
    int occurrence;  // n-th call of this name on either file, from 1
    std::string line;
};

// The run's calls on the two files, in order, from strace's log.
std::vector<Call> list_calls(const TempDir& dir) {
    const auto log = dir / "calls.log";
    RunOptions options;
    options.cwd = dir.path();
    options.wrapper = strace_wrapper(dir, {"POP.TXT", "KIRVEN.DAT"}, {}, log);
    // Descriptors shown with their paths, so that each line names its file.
    options.wrapper.insert(options.wrapper.end() - 1, "-y");
    const auto result = run_kirven(options);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // "PID name(arguments) = result"
        const auto start = line.find_first_not_of(' ', line.find(' '));
        const auto paren = line.find('(');
        if (start == std::string::npos || paren == std::string::npos || paren < start) {
            continue;
        }
        const auto name = line.substr(start, paren - start);
        const bool pop = line.find("POP.TXT") != std::string::npos;
        const bool dat = line.find("KIRVEN.DAT") != std::string::npos;
        if (pop == dat) {
            continue;
        }
        calls.push_back({name, pop ? File::pop : File::dat, ++seen[name], line});
    }
    std::filesystem::remove(log);
    return calls;
}

// Calls whose failure the program absorbs by design, so that a run may end
// normally: the exact-name lookup (a directory scan follows), the open's
// check for a directory, the flags set after the open, the look at a file's
// attributes (one that cannot be looked at bars nothing), and the test for
// another process's lock (a lock that cannot be tested is none).
bool may_be_absorbed(const Call& call, const std::string& error) {
    if (call.name == "newfstatat" || call.name == "statx" || call.name == "fcntl" || call.name == "flock") {
        return true;
    }
    // Access denied on an open of POP.TXT, or on the question whether it may
    // be opened so: the next access mode is tried.
    return (call.name == "openat" || call.name == "faccessat2") && error == "EACCES" && call.file == File::pop;
}

struct Scenario {
    const char* name;
    std::optional<std::string> pop;
    std::optional<std::string> dat;
    std::string count;  // the number text that a normal run finds
};

const std::string k_pop = records(2) + records(1, '\x1f');

// What KIRVEN.DAT must hold after a failure at call index `failed`: as
// before until the first change (the cut, or the create of a missing file),
// empty until the data write is through, the new count line after it.
std::optional<std::string> dat_after(const Scenario& scenario, const std::vector<Call>& calls, std::size_t failed) {
    std::size_t first_change = calls.size();
    std::size_t data_write = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        if (call.file != File::dat) {
            continue;
        }
        const bool change = call.name == "ftruncate" || call.line.find("O_CREAT") != std::string::npos;
        if (change && first_change == calls.size()) {
            first_change = i;
        }
        if (call.name == "write") {
            data_write = i;
        }
    }
    if (failed <= first_change) {
        return scenario.dat;
    }
    return failed <= data_write ? "" : scenario.count + "\r\n";
}

// POP.TXT is never written; a missing one is created empty by the open:
// after a failure past the create it is there and empty, after one before
// it, missing, or empty when the open went on (an access fall-back).
bool pop_as_it_must_be(const Scenario& scenario, const std::vector<Call>& calls, std::size_t failed,
                       const std::optional<std::string>& pop) {
    if (scenario.pop) {
        return pop == scenario.pop;
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].file == File::pop && calls[i].line.find("O_CREAT") != std::string::npos) {
            return failed > i ? pop == "" : (!pop || pop == "");
        }
    }
    return !pop;
}

// The reports that follow `prefix` in a run's output: (number's message,
// module name field, address), in order; empty when anything else is there.
struct Report {
    std::string message;
    std::string module;
    std::string address;
};
std::optional<std::vector<Report>> parse_reports(const std::string& rest) {
    static const std::regex k_report{"\r\n([^\r\n]+) in module (.{8}) at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n"};
    std::vector<Report> reports;
    auto begin = rest.cbegin();
    std::smatch match;
    while (begin != rest.cend()) {
        if (!std::regex_search(begin, rest.cend(), match, k_report, std::regex_constants::match_continuous)) {
            return std::nullopt;
        }
        reports.push_back({match[1], match[2], match[3]});
        begin = match[0].second;
    }
    return reports;
}

const std::vector<CallSite>& sites_of(File file) {
    static const std::vector<CallSite> k_pop_sites{k_poprecs_open, k_poprecs_get, k_poprecs_close};
    static const std::vector<CallSite> k_dat_sites{k_kirven_open, k_kirven_close};
    return file == File::pop ? k_pop_sites : k_dat_sites;
}

struct Case {
    std::size_t index;  // the failing call in the listed run
    std::vector<std::string> rules;
    std::string error;
    // The error numbers of the reports, in order: one, or two when the
    // end's close fails too. The last one is the exit status.
    std::vector<int> numbers;
};

// The error number of a call on a disk file failed with EIO or EACCES: an
// I/O error is the critical error of a disk's data, 57, wherever it comes;
// access denied is 75, but at the close's move to the end of the file,
// whose failure is a failed positioning, 63.
int number_of(const Call& call, const std::string& error) {
    if (error == "EIO") {
        return 57;
    }
    return call.name == "lseek" && call.line.find("SEEK_END") != std::string::npos ? 63 : 75;
}

// Runs one case; the problems found, each a line.
std::vector<std::string> run_case(const Scenario& scenario, const std::vector<Call>& calls, const Case& c) {
    const Call& call = calls[c.index];
    TempDir dir;
    if (scenario.pop) {
        write_file(dir / "POP.TXT", *scenario.pop);
    }
    if (scenario.dat) {
        write_file(dir / "KIRVEN.DAT", *scenario.dat);
    }
    const auto result = run_injected(dir, {"POP.TXT", "KIRVEN.DAT"}, c.rules);
    std::vector<std::string> problems;
    const auto fail = [&](const std::string& what) { problems.push_back(what); };

    const std::string prefix = call.file == File::pop ? k_head : k_head + k_writing;
    const auto pop = read_file(dir / "POP.TXT");
    const auto dat = read_file(dir / "KIRVEN.DAT");
    if (result.status == 0 && c.numbers.size() == 1 && may_be_absorbed(call, c.error)) {
        if (result.out != normal_output(scenario.count)) {
            fail("a normal end, but the output is not the normal run's");
        }
        if (dat != scenario.count + "\r\n") {
            fail("a normal end, but KIRVEN.DAT does not hold the count line");
        }
        if (pop != (scenario.pop ? scenario.pop : std::optional<std::string>{""})) {
            fail("POP.TXT changed");
        }
        return problems;
    }
    if (result.out.compare(0, prefix.size(), prefix) != 0) {
        fail("the output does not begin with the lines before the failing statement:\n" + result.out);
        return problems;
    }
    const auto reports = parse_reports(result.out.substr(prefix.size()));
    if (!reports || reports->size() != c.numbers.size()) {
        fail("expected " + std::to_string(c.numbers.size()) + " report(s) after the lines, got:\n" +
             result.out.substr(prefix.size()) + "\nexit status " + std::to_string(result.status));
        return problems;
    }
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
        if ((*reports)[i].message != message_of(c.numbers[i])) {
            fail("report " + std::to_string(i + 1) + " says \"" + (*reports)[i].message + "\", not \"" +
                 std::string{message_of(c.numbers[i])} + "\" (" + std::to_string(c.numbers[i]) + ")");
        }
    }
    if (result.status != c.numbers.back()) {
        fail("exit status " + std::to_string(result.status) + ", not " + std::to_string(c.numbers.back()));
    }
    const auto& sites = sites_of(call.file);
    for (const auto& r : *reports) {
        const std::string where = "in module " + r.module + " at address " + r.address;
        if (std::none_of(sites.begin(), sites.end(), [&](CallSite s) { return where_of(s) == where; })) {
            fail("the report names " + r.module + " at " + r.address + ", not a call on this file");
        }
        if (r.address != reports->front().address) {
            fail("the second report is not at the first one's location");
        }
    }
    if (!pop_as_it_must_be(scenario, calls, c.index, pop)) {
        fail("POP.TXT holds " + (pop ? "\"" + *pop + "\"" : std::string{"nothing"}));
    }
    if (dat != dat_after(scenario, calls, c.index)) {
        fail("KIRVEN.DAT holds " + (dat ? "\"" + dat->substr(0, 40) + "\"" : std::string{"nothing"}));
    }
    return problems;
}

// Every case of a scenario: each call failed at each n with each error, and
// each record read failed together with the program end's close.
std::vector<Case> cases_of(const std::vector<Call>& calls) {
    std::vector<Case> cases;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        for (const std::string error : {"EIO", "EACCES"}) {
            cases.push_back({i,
                             {call.name + ":error=" + error + ":when=" + std::to_string(call.occurrence)},
                             error,
                             {number_of(call, error)}});
        }
        const auto end_close = std::find_if(calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end(),
                                            [](const Call& later) { return later.name == "close"; });
        if (call.name == "pread64" && end_close != calls.end()) {
            // Channel 42 stays open after a failed read; its close at the end fails too.
            cases.push_back({i,
                             {"pread64:error=EIO:when=" + std::to_string(call.occurrence),
                              "close:error=EBADF:when=" + std::to_string(end_close->occurrence)},
                             "EIO",
                             // A refused close of a disk file: 75.
                             {57, 75}});
        }
    }
    return cases;
}

void walk(const Scenario& scenario) {
    if (!have_strace()) {
        GTEST_SKIP() << "strace is not installed; the walk injects faults with it";
    }
    std::vector<Call> calls;
    {
        TempDir dir;
        if (scenario.pop) {
            write_file(dir / "POP.TXT", *scenario.pop);
        }
        if (scenario.dat) {
            write_file(dir / "KIRVEN.DAT", *scenario.dat);
        }
        calls = list_calls(dir);
    }
    ASSERT_FALSE(calls.empty());
    for (const auto file : {File::pop, File::dat}) {
        ASSERT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.file == file; }))
            << "strace listed no call on " << (file == File::pop ? "POP.TXT" : "KIRVEN.DAT");
    }
    const auto cases = cases_of(calls);
    std::vector<std::vector<std::string>> problems(cases.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 2U, 8U);
    for (unsigned w = 0; w < count; ++w) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < cases.size(); i = next++) {
                problems[i] = run_case(scenario, calls, cases[i]);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::ostringstream rules;
        for (const auto& rule : cases[i].rules) {
            rules << " -e inject=" << rule;
        }
        for (const auto& problem : problems[i]) {
            ADD_FAILURE() << "failing " << calls[cases[i].index].line << "\n  with" << rules.str() << ": " << problem;
        }
    }
}

TEST(FaultWalk, ExistingFiles) { walk({"existing", k_pop, std::string(700, 'x'), " 2 "}); }

TEST(FaultWalk, MissingFiles) { walk({"missing", std::nullopt, std::nullopt, " 0 "}); }

}  // namespace
}  // namespace kirven::test
