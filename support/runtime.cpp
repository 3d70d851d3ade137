// Start-up, statements, the error report, the key prompt and the program end.
#include "support/runtime.h"

#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "support/messages.h"
#include "support/number_text.h"
#include "support/platform/dos.h"
#include "support/platform/video.h"

namespace kirven {

Runtime::Runtime(dos::Services& dos, video::Video& video)
    : m_dos(dos), m_trap_flag(dos.trap_flag()), m_console(dos, video), m_channels(dos) {}

namespace {

// The fatal trap report: run-time error R6003, integer divide by 0.
messages::Text fatal_trap_report() {
    messages::Text out;
    out.append(messages::k_line_end);
    out.append(messages::k_run_time_error);
    out.append(messages::k_r6003);
    out.append(messages::k_line_end);
    out.append(messages::k_divide_by_zero);
    out.append(messages::k_line_end);
    return out;
}

// The key prompt's text before the wait: a line end and the prompt.
messages::Text key_prompt_text() {
    messages::Text out;
    out.append(messages::k_line_end);
    out.append(messages::k_key_prompt);
    return out;
}

}  // namespace

void Runtime::take_noted_trap(CallSite site) {
    if (m_dos.take_trap()) {
        raise_error(site, err::division_by_zero);
    }
}

template <typename Body>
void Runtime::statement(CallSite site, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        raise_error(site, err::out_of_memory);
    }
    take_trap(site);
}

void Runtime::clear_screen(CallSite site) {
    statement(site, [&] { m_console.clear_screen(); });
}

void Runtime::print(CallSite site, std::string_view text, End end) {
    statement(site, [&] {
        if (m_print_target == 0) {
            m_console.print(text, end);
            return;
        }
        // A channel has width 255, no limit: no line end goes before the item.
        const int target = m_print_target;
        m_print_target = 0;
        m_channels.put(site, target, text);
        if (end == End::line) {
            m_channels.put(site, target, messages::k_line_end);
        }
    });
}

void Runtime::print(CallSite site, std::int16_t value, End end) { print(site, NumberText{value}.view(), end); }

void Runtime::open(CallSite site, char mode, int channel, std::string_view name, int record_length) {
    m_print_target = 0;
    statement(site, [&] { m_channels.open(site, mode, channel, name, record_length); });
}

void Runtime::field(CallSite site, int channel, std::initializer_list<FieldItem> items) {
    statement(site, [&] { m_channels.field(site, channel, items); });
}

void Runtime::get(CallSite site, int channel, std::int32_t record) {
    statement(site, [&] { m_channels.get(site, channel, record); });
}

void Runtime::print_channel(CallSite site, int channel) {
    statement(site, [&] {
        m_channels.check_printable(site, channel);
        m_print_target = channel;
    });
}

void Runtime::close(CallSite site, std::initializer_list<int> channels) {
    m_print_target = 0;
    statement(site, [&] {
        for (const int channel : channels) {
            m_channels.close(site, channel);
        }
    });
}

void Runtime::end(CallSite site) {
    take_trap(site);
    throw Ended{site};
}

void Runtime::write_console(std::string_view text, int line_ends) {
    m_console.write_report(text);
    for (int i = 0; i < line_ends; ++i) {
        m_console.report_line_end();
    }
}

void Runtime::write_report(const Raised& raised) {
    m_print_target = 0;
    write_console(messages::report(raised).view(), 2);
}

bool Runtime::prompt_shown() const { return !m_console.stdin_redirected() && !m_console.stdout_redirected(); }

void Runtime::install_fatal_trap(bool with_prompt) {
    const auto report = fatal_trap_report();
    const auto prompt = with_prompt ? key_prompt_text() : messages::Text{};
    m_dos.install_fatal_trap({report.view(), prompt.view(), messages::k_line_end, k_exit_fatal_trap});
}

void Runtime::key_prompt() {
    write_console(key_prompt_text().view(), 1);
    dos::key_prompt_pause();
    m_dos.flush_and_read_key();
    write_console(messages::k_line_end, 1);
}

int Runtime::refuse(std::string_view message) {
    m_dos.console_write(messages::refusal(message).view());
    // What start-up changed is put back: the fatal trap handler guards the
    // way out again.
    install_fatal_trap(false);
    return k_exit_refused;
}

std::optional<int> Runtime::start_up() {
    const auto version = m_dos.version();
    if (version.major < 2) {
        return k_exit_refused;
    }
    const bool enough_memory = m_dos.memory_available() >= k_memory_needed;
    install_fatal_trap(false);
    if (!version.at_least(2, 10)) {
        return refuse(messages::k_requires_dos);
    }
    m_dos.install_run_trap();
    if (!enough_memory) {
        return refuse(messages::k_out_of_memory);
    }
    // The console's start takes the screen's size and the two redirection
    // flags in one; nothing of it shows, so it comes after the last refusal.
    try {
        m_console.start();
    } catch (const std::bad_alloc&) {
        return refuse(messages::k_out_of_memory);
    }
    m_dos.break_off();
    return std::nullopt;
}

Runtime::Ending Runtime::call_main(Entry main_module) {
    Ending ending;
    try {
        main_module(*this);
    } catch (const Ended& ended) {
        ending.location = ended.site;
    } catch (const Raised& raised) {
        ending.raised = raised;
        ending.location = raised.site;
        write_report(raised);
    }
    return ending;
}

int Runtime::program_end(Ending ending) {
    auto& current = ending.raised;
    const CallSite location = ending.location;
    // Every channel still open is written out and closed, then the key
    // prompt after an error. A failure there (or a trap) gives a report at
    // the same location, and the end starts again with the channels still
    // open; each failure has released its channel, so this comes to an end.
    for (;;) {
        try {
            m_channels.close_all(location);
            take_trap(location);
            if (current && prompt_shown()) {
                key_prompt();
                take_trap(location);
            }
            break;
        } catch (const Raised& raised) {
            current = Raised{raised.number, location, raised.condition};
            write_report(*current);
        }
    }
    m_console.shutdown();
    m_dos.break_restore();
    // The last step takes the run's trap handler down. A trap from here on
    // gets the fatal trap report, and then the program end's key prompt if
    // the run had raised an error.
    install_fatal_trap(current && prompt_shown());
    return current ? current->number : k_exit_normal;
}

int Runtime::run(Entry main_module) {
    if (const auto refused = start_up()) {
        return *refused;
    }
    return program_end(call_main(main_module));
}

}  // namespace kirven
