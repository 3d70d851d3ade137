// Runs of the built binary on a pane's terminal, for the terminal tests: the
// population file and the command line of a run, its plain lines, the bytes
// of its writes from an strace log, a traced run, and the terminal
// descriptions made for the tests (tic).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "expected.h"
#include "pane.h"
#include "process_posix.h"

namespace kirven::test {

// A population file of `count` rows: the records and one that stops the count.
inline std::string population(int count) { return records(count) + records(1, '\x1f'); }

// The shell words that run the binary with TERM set to `term` (unset when
// empty), standard input from /dev/null.
inline std::string kirven_in(const std::string& term) {
    return (term.empty() ? std::string{"env -u TERM "} : "TERM=" + term + " ") + kirven_binary() + " </dev/null";
}

// Bytes as strace -xx prints them: "\x41\x42".
inline std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
        bytes += static_cast<char>(std::stoi(hex.substr(i + 2, 2), nullptr, 16));
    }
    return bytes;
}

// The bytes of every write() in an strace log taken with -y -xx, by
// descriptor. Writes into a pipe above the standard descriptors are left out:
// the program makes none, and the sanitizer runtime probes memory by writing
// raw pointers into one of its own.
inline std::vector<std::pair<int, std::string>> traced_writes(const std::string& log) {
    std::vector<std::pair<int, std::string>> writes;
    static const std::regex k_write{R"(write\((\d+)<((?:\\x[0-9a-f]{2})*)>, \"((?:\\x[0-9a-f]{2})*)\")"};
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, k_write)) {
            continue;
        }
        const int fd = std::stoi(match[1]);
        if (fd > 2 && from_hex(match[2]).starts_with("pipe:")) {
            continue;
        }
        writes.emplace_back(fd, from_hex(match[3]));
    }
    return writes;
}

// strace's words for a run whose writes traced_writes() reads from the log.
inline std::vector<std::string> k_strace(const std::string& log) {
    return {"strace", "-f", "-y", "-qq", "-o", log, "-e", "trace=write", "-xx", "-s", "100000"};
}

// Terminal descriptions made for the tests: one without padding, and on it
// entries for the padding rules, each with a clear padded by 50 ms (the
// rest of the run has no padding), and for the ways back to the normal
// character set. tic compiles them into a directory of the test's own, which
// TERMINFO names for the run.
inline const std::string k_test_entries = R"(kirven-plain|an ANSI terminal without padding,
	am, xenl, cols#80, lines#24,
	clear=\E[H\E[J, cup=\E[%i%p1%d;%p2%dH, el=\E[K, ind=\n, cr=\r,
	csr=\E[%i%p1%d;%p2%dr, sgr0=\E[m, civis=\E[?25l, cnorm=\E[?25h,
kirven-padded|padding and no flow control,
	clear=\E[H\E[J$<50>, use=kirven-plain,
kirven-xon|padding and XON/XOFF flow control,
	xon, use=kirven-padded,
kirven-pb|padding needed from 57600 bits a second on,
	pb#57600, use=kirven-padded,
kirven-npc|padding and no pad character,
	npc, use=kirven-padded,
kirven-mandatory|mandatory padding and XON/XOFF flow control,
	xon, clear=\E[H\E[J$<50/>, use=kirven-padded,
kirven-pad-char|padding with a pad character of its own,
	pad=\177, use=kirven-padded,
kirven-per-line|padding for each line of the screen from 9600 bits a second on (as oc100),
	pb#9600, clear=\E[H\E[J$<2*>, use=kirven-plain,
kirven-npc-short|no pad character and a pad of half a millisecond,
	npc, clear=\E[H\E[J$<0.5>, use=kirven-plain,
kirven-sgr|sgr0 that keeps the line-drawing set, sgr that leaves it,
	sgr=\E[0m%?%p9%t\016%e\017%;, use=kirven-plain,
kirven-rmacs|sgr0 that keeps the line-drawing set, rmacs that leaves it,
	rmacs=^O, smacs=^N, use=kirven-plain,
kirven-rmacs-g0|sgr0 that keeps the line-drawing set, rmacs that designates G0 again (as att505 has it),
	rmacs=\E(B, smacs=\E(0, use=kirven-plain,
kirven-no-clear|cursor addressing without a clear,
	clear@, use=kirven-plain,
kirven-no-ind|a scroll region without ind,
	ind@, use=kirven-plain,
)";

// Compiles the test entries into DIR/terminfo; the TERMINFO setting that
// names them, or empty where tic is missing or fails.
inline std::string test_entries(const TempDir& dir) {
    if (!have_command("tic")) {
        return {};
    }
    write_file(dir / "entries", k_test_entries);
    const auto tic = run_command({"tic", "-x", "-o", dir / "terminfo", dir / "entries"}, {});
    EXPECT_EQ(tic.status, 0) << tic.err;
    return tic.status == 0 ? "TERMINFO=" + dir / "terminfo" : std::string{};
}

// The TERMINFO setting that a terminal type needs: the test entries' for
// the kirven-* types, none for the system's; nullopt where tic is missing.
inline std::optional<std::string> terminfo_for(const std::string& term, const TempDir& dir) {
    if (!term.starts_with("kirven-")) {
        return std::string{};
    }
    auto terminfo = test_entries(dir);
    return terminfo.empty() ? std::nullopt : std::optional{terminfo};
}

// A run of `count` rows in the pane under strace, after the shell commands
// `before`, with the environment words `env`, that ends with `status` (0, a
// normal run): the bytes of each write that reached the terminal (the pane
// on standard output), in order. Empty when strace is missing or the run
// has not ended.
inline std::vector<std::string> traced_run(Pane& pane, const std::string& before, const std::string& env, int count,
                                           const std::string& more_calls = "", int status = 0) {
    if (!have_command("strace")) {
        return {};
    }
    write_file(pane.dir / "POP.TXT", population(count));
    auto words = k_strace(pane.dir / "trace");
    if (!more_calls.empty()) {
        words[7] += "," + more_calls;
    }
    std::string command = before + (before.empty() ? "" : "; ") + "env " + env;
    for (const auto& word : words) {
        command += " " + word;
    }
    pane.run_line(command + " " + kirven_binary() + " </dev/null");
    const auto ended = pane.status();
    EXPECT_EQ(ended, status);
    // A run that has not ended may still be writing to the trace: nothing
    // to read there.
    if (!ended) {
        return {};
    }
    std::vector<std::string> out;
    for (const auto& [fd, bytes] : traced_writes(read_file(pane.dir / "trace").value_or(""))) {
        if (fd == 1) {
            out.push_back(bytes);
        }
    }
    return out;
}

}  // namespace kirven::test
