// Run-time support: start-up, the statements that the modules call, the error
// report, the key prompt and the program end shared by every run. This is the
// modules' header: neither it nor the headers it includes (the console, the
// channels) includes a platform header; the platform's services are named
// only by declaration, so that a module cannot reach them through it.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "support/channels.h"
#include "support/console.h"
#include "support/error.h"
#include "support/items.h"

namespace kirven {

// Exit statuses that are not error numbers.
inline constexpr int k_exit_normal = 0;
inline constexpr int k_exit_refused = 1;
inline constexpr int k_exit_fatal_trap = 255;

class Runtime {
public:
    Runtime(dos::Services& dos, video::Video& video);

    // The statements. Each names its call site; a failing one raises there.
    void clear_screen(CallSite site);
    void print(CallSite site, std::string_view text, End end);
    void print(CallSite site, std::int16_t value, End end);
    void open(CallSite site, char mode, int channel, std::string_view name, int record_length);
    void field(CallSite site, int channel, std::initializer_list<FieldItem> items);
    void get(CallSite site, int channel, std::int32_t record);
    void print_channel(CallSite site, int channel);
    void close(CallSite site, std::initializer_list<int> channels);
    [[noreturn]] void end(CallSite site);

    using Entry = void (*)(Runtime&);
    // From start-up through the main module to the program end; the exit status.
    int run(Entry main_module);

private:
    // How the main module came to its end: the error it raised, if any, and
    // the location that the program end's reports name.
    struct Ending {
        std::optional<Raised> raised;
        CallSite location{};
    };
    // Start-up: the refusals of an old system or too little memory, the
    // trap handlers, the console's start, the break setting. The exit
    // status of a refusal, or nothing when the run goes on.
    std::optional<int> start_up();
    // Calls the main module; writes the report of an error that it raises.
    Ending call_main(Entry main_module);
    // The program end: every open channel written out and closed, the key
    // prompt after an error, the screen and break setting put back, the
    // fatal trap handler installed again. The exit status.
    int program_end(Ending ending);
    // Raises error 11 at the site when a divide-error trap has come in. It
    // follows every statement, and so every record read: inline, and one
    // load of the kept flag, where a call through the services would cost a
    // call a record; the call that takes the trap is made only when the
    // flag is set.
    void take_trap(CallSite site) {
        if (*m_trap_flag != 0) {
            take_noted_trap(site);
        }
    }
    void take_noted_trap(CallSite site);
    // Runs the body of a statement: memory that runs out in it is error 7
    // at the statement's call site; then the trap look.
    template <typename Body>
    void statement(CallSite site, Body&& body);
    void write_report(const Raised& raised);
    // Whether the program end's key prompt is shown after an error: neither
    // standard input nor standard output is redirected.
    [[nodiscard]] bool prompt_shown() const;
    // The fatal trap handler in place, with the key prompt after its report or not.
    void install_fatal_trap(bool with_prompt);
    void key_prompt();
    void write_console(std::string_view text, int line_ends);
    int refuse(std::string_view message);

    dos::Services& m_dos;
    // The flag that tells, in one load, whether a trap may be waiting.
    const volatile std::sig_atomic_t* m_trap_flag;
    Console m_console;
    Channels m_channels;
    // The channel that the current print statement goes to; 0 for the console.
    int m_print_target = 0;
};

// The memory that a run needs before the main module starts, in bytes.
inline constexpr std::size_t k_memory_needed = std::size_t{64} * 1024;

}  // namespace kirven
