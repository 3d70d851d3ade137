// Start-up, statements, the error report, the key prompt and the program end.
#include "support/runtime.h"

#include <optional>

#include "support/messages.h"
#include "support/number_text.h"

namespace kirven {

Runtime::Runtime(dos::Services& dos, video::Video& video)
    : m_dos(dos), m_console(dos, video), m_channels(dos) {}

void Runtime::clear_screen(CallSite /*site*/) { m_console.clear_screen(); }

void Runtime::print(CallSite site, std::string_view text, End end) {
    if (m_print_target == 0) {
        m_console.print(text, end);
        return;
    }
    // A channel has width 255, no limit: no line end goes before the item.
    const int target = m_print_target;
    m_channels.put(site, target, text);
    if (end == End::line) {
        m_channels.put(site, target, messages::k_line_end);
    }
    m_print_target = 0;
}

void Runtime::print(CallSite site, std::int16_t value, End end) { print(site, NumberText{value}.view(), end); }

void Runtime::open(CallSite site, char mode, int channel, std::string_view name, int record_length) {
    m_print_target = 0;
    m_channels.open(site, mode, channel, name, record_length);
}

void Runtime::field(CallSite site, int channel, std::initializer_list<FieldItem> items) {
    m_channels.field(site, channel, items);
}

void Runtime::get(CallSite site, int channel, std::int32_t record) { m_channels.get(site, channel, record); }

void Runtime::print_channel(CallSite site, int channel) {
    m_channels.check_printable(site, channel);
    m_print_target = channel;
}

void Runtime::close(CallSite site, std::initializer_list<int> channels) {
    m_print_target = 0;
    for (const int channel : channels) {
        m_channels.close(site, channel);
    }
}

void Runtime::end(CallSite site) { throw Ended{site}; }

void Runtime::write_console(std::string_view text, int line_ends) {
    m_dos.console_write(text);
    for (int i = 0; i < line_ends; ++i) {
        m_console.report_line_end();
    }
}

void Runtime::write_report(const Raised& raised) {
    m_print_target = 0;
    write_console(messages::report(raised), 2);
}

void Runtime::key_prompt() {
    std::string prompt{messages::k_line_end};
    prompt += messages::k_key_prompt;
    write_console(prompt, 1);
    // The pause: its length follows the speed of the machine.
    for (int pass = 0; pass < 200; ++pass) {
        volatile int step = 1000;
        while (step > 0) {
            step = step - 1;
        }
    }
    m_dos.flush_and_read_key();
    write_console(messages::k_line_end, 1);
}

int Runtime::refuse(std::string_view message) {
    m_dos.console_write(messages::refusal(message));
    return k_exit_refused;
}

int Runtime::run(Entry main_module) {
    const auto version = m_dos.version();
    if (version.major < 2) {
        return k_exit_refused;
    }
    if (!version.at_least(2, 10)) {
        return refuse(messages::k_requires_dos);
    }
    if (m_dos.memory_available() < k_memory_needed) {
        return refuse(messages::k_out_of_memory);
    }
    m_console.start();
    m_dos.break_off();

    std::optional<Raised> current;
    CallSite location{};
    try {
        main_module(*this);
    } catch (const Ended& ended) {
        location = ended.site;
    } catch (const Raised& raised) {
        current = raised;
        location = raised.site;
        write_report(raised);
    }
    // The program end: every channel still open is written out and closed. A
    // failure there gives a report at the same location, and the closing
    // starts again with the channels still open; each failure has released
    // its channel, so this comes to an end.
    for (;;) {
        try {
            m_channels.close_all(location);
            break;
        } catch (const Raised& raised) {
            current = Raised{raised.number, location, raised.condition};
            write_report(*current);
        }
    }
    if (current && !m_console.stdin_redirected() && !m_console.stdout_redirected()) {
        key_prompt();
    }
    m_console.shutdown();
    m_dos.break_restore();
    return current ? current->number : k_exit_normal;
}

}  // namespace kirven
