// The text screen over a terminal, through terminfo's low-level interface:
// clear, cup, civis and the part of cnorm that shows the cursor again, csr
// with ind for scrolling the text window, sgr (or sgr0 and rmacs) with enacs
// for the normal attribute and character set. Only capabilities that the
// terminal declares are sent, with the padding that it needs and no more.
// The screen is the terminal on standard output, else the controlling
// terminal, and only while the run is in its foreground; without either
// there is no screen.
#include "support/platform/no_video.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "support/platform/terminal_posix.h"
#include "support/platform/terminfo_strings.h"

// terminfo's headers name every capability as a macro; only the functions are used here.
#include <curses.h>
#include <term.h>
#undef columns
#undef lines

namespace kirven::video {

namespace {

// A string capability, or empty where the terminal does not declare it.
std::string capability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
        return {};
    }
    return value;
}

bool flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// The output speed of a terminal in bits a second; 0 where not known.
long output_speed(int fd) {
    struct termios mode {};
    if (tcgetattr(fd, &mode) != 0) {
        return 0;
    }
    struct Speed {
        speed_t code;
        long bits;
    };
    static constexpr Speed k_speeds[] = {
        {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},       {B150, 150},
        {B200, 200},         {B300, 300},         {B600, 600},         {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800}, {B921600, 921600},
        {B1000000, 1000000}, {B2000000, 2000000}, {B4000000, 4000000},
    };
    const speed_t code = cfgetospeed(&mode);
    for (const auto& speed : k_speeds) {
        if (speed.code == code) {
            return speed.bits;
        }
    }
    return 0;
}

// How the terminal wants its padding, from its description and its speed.
terminfo::PaddingRules padding_rules(int fd) {
    terminfo::PaddingRules rules;
    rules.xon = flag("xon");
    rules.no_pad = flag("npc");
    const int pb = tigetnum(const_cast<char*>("pb"));
    rules.padding_speed = pb >= 0 ? pb : -1;
    const auto pad = capability("pad");
    rules.pad_byte = pad.empty() ? '\0' : pad[0];
    rules.speed = output_speed(fd);
    return rules;
}

class TerminalVideo final : public Video {
public:
    TerminalVideo(int fd, bool owned) : m_fd(fd), m_owned(owned) {
        winsize ws{};
        if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            m_size = {ws.ws_col, ws.ws_row};
        }
        int status = 0;
        if (setupterm(nullptr, fd, &status) == OK) {
            m_rules = padding_rules(fd);
            m_clear = capability("clear");
            m_cup = capability("cup");
            m_civis = capability("civis");
            m_show = terminfo::show_only(m_civis, capability("cnorm"));
            m_csr = capability("csr");
            m_ind = capability("ind");
            m_el = capability("el");
            m_sc = capability("sc");
            m_rc = capability("rc");
            m_normal = normal_sequence();
            if (m_ind.empty()) {
                m_ind.push_back('\n');
            }
        }
        m_addressable = !m_clear.empty() && !m_cup.empty() && m_size.rows >= 2;
    }

    ~TerminalVideo() override {
        if (m_owned) {
            ::close(m_fd);
        }
    }
    TerminalVideo(const TerminalVideo&) = delete;
    TerminalVideo& operator=(const TerminalVideo&) = delete;

    [[nodiscard]] bool present() const override { return true; }
    [[nodiscard]] bool addressable() const override { return m_addressable; }
    [[nodiscard]] Size size() const override { return m_size; }

    void blank_rows(int first, int last) override {
        normal_attribute();
        if (first == 1 && last == m_size.rows) {
            put(m_clear, m_size.rows);
            // clear homes the cursor.
            at(1, 1);
            return;
        }
        for (int row = first; row <= last; ++row) {
            move_to(row, 1);
            if (!m_el.empty()) {
                put(m_el);
            } else {
                // The bottom row's last cell is left alone: writing it would
                // scroll a terminal that wraps at once.
                m_out.append(static_cast<std::size_t>(m_size.columns - (row == m_size.rows ? 1 : 0)), ' ');
                lost();
            }
        }
    }

    bool scroll_up(int first, int last) override {
        if (first == last) {
            // A window of one row: terminals refuse a scroll region of one
            // line, so the row is blanked instead.
            if (m_el.empty()) {
                return false;
            }
            normal_attribute();
            move_to(first, 1);
            put(m_el);
            return true;
        }
        if (m_csr.empty()) {
            return false;
        }
        normal_attribute();
        // The region is set for the one ind and put back at once, so that no
        // text is ever written while it is set: a terminal that wraps at once
        // would scroll the region when a row's last column is written.
        put(tiparm(m_csr.c_str(), first - 1, last - 1));
        lost();
        move_to(last, 1);
        put(m_ind);
        put(tiparm(m_csr.c_str(), 0, m_size.rows - 1));
        lost();
        return true;
    }

    void write_cells(int row, int column, std::string_view text) override {
        if (text.empty()) {
            return;
        }
        normal_attribute();
        move_to(row, column);
        m_out.append(text);
        // After a character in the last column terminals differ (pending
        // wrap, or already on the next row): the position is not known.
        const int next = column + static_cast<int>(text.size());
        if (next <= m_size.columns) {
            at(row, next);
        } else {
            lost();
        }
    }

    // Placed unless the terminal's cursor is known to be there already. Only
    // this screen's own output moves it while it is known: the error report
    // and the key prompt, written by others, come after the last placement
    // of a run, and a stop forgets the position.
    void set_cursor(int row, int column) override { move_to(row, column); }

    void hide_cursor() override {
        if (!m_registered) {
            m_registered = true;
            std::string restore;
            if (!m_csr.empty()) {
                // Setting the region moves the cursor (home, on most
                // terminals); where the terminal can, the cursor is kept
                // where the run left it.
                const bool keep = !m_sc.empty() && !m_rc.empty();
                restore += keep ? padded(m_sc) : std::string{};
                restore += padded(tiparm(m_csr.c_str(), 0, m_size.rows - 1));
                restore += keep ? padded(m_rc) : std::string{};
            }
            restore += padded(m_show);
            posix_terminal::set_screen_sequences(m_fd, restore, padded(m_civis));
        }
        put(m_civis);
    }

    void show_cursor() override { put(m_show); }

    void flush() override {
        // In the background the terminal is the shell's: what the run draws
        // waits until it is in the foreground again, and is never sent if
        // the run ends before.
        if (!posix_terminal::owns(m_fd)) {
            return;
        }
        std::size_t done = 0;
        for (const auto& pause : m_pauses) {
            posix_terminal::write_all(m_fd, std::string_view{m_out}.substr(done, pause.offset - done));
            done = pause.offset;
            // The pause of a terminal without a pad character, once the
            // bytes before it have gone out.
            ::tcdrain(m_fd);
            timespec rest{pause.milliseconds / 1000, static_cast<long>(pause.milliseconds % 1000) * 1000000L};
            while (::nanosleep(&rest, &rest) < 0 && errno == EINTR) {
            }
        }
        posix_terminal::write_all(m_fd, std::string_view{m_out}.substr(done));
        m_out.clear();
        m_pauses.clear();
    }

    void shutdown() override { posix_terminal::clear_screen_sequences(); }

private:
    // The normal attribute and the normal character set: enacs sets the
    // character sets up as the terminal description intends (on many, G0
    // to ASCII), and sgr with every attribute off, the alternate character
    // set included, leaves the line-drawing set that an earlier program may
    // have left on; without sgr, sgr0 and rmacs.
    [[nodiscard]] static std::string normal_sequence() {
        std::string normal = capability("enacs");
        const auto sgr = capability("sgr");
        if (!sgr.empty()) {
            normal += tiparm(sgr.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0);
            return normal;
        }
        const auto sgr0 = capability("sgr0");
        const auto rmacs = capability("rmacs");
        normal += sgr0;
        if (!rmacs.empty() && sgr0.find(rmacs) == std::string::npos) {
            normal += rmacs;
        }
        return normal;
    }

    // The bytes of a sequence with its padding, for the signal handlers,
    // which send bytes only: a pause is left out.
    [[nodiscard]] std::string padded(std::string_view sequence) const { return terminfo::pad(sequence, m_rules).bytes; }

    void put(std::string_view sequence, int affected = 1) {
        if (sequence.empty()) {
            return;
        }
        auto out = terminfo::pad(sequence, m_rules, affected);
        for (auto& pause : out.pauses) {
            pause.offset += m_out.size();
            m_pauses.push_back(pause);
        }
        m_out += out.bytes;
    }

    // Moves the cursor unless the terminal's cursor is known to be there.
    void move_to(int row, int column) {
        forget_after_stop();
        if (m_row != row || m_column != column) {
            put(tiparm(m_cup.c_str(), row - 1, column - 1));
            at(row, column);
        }
    }

    // Where the bytes collected so far leave the terminal's cursor.
    void at(int row, int column) {
        m_row = row;
        m_column = column;
    }
    void lost() { m_row = m_column = 0; }
    // While the process was stopped the shell has written to the terminal.
    void forget_after_stop() {
        if (posix_terminal::resumes() != m_resumes) {
            m_resumes = posix_terminal::resumes();
            lost();
        }
    }

    void normal_attribute() {
        if (!m_attribute_set) {
            m_attribute_set = true;
            put(m_normal);
        }
    }

    int m_fd;
    bool m_owned;
    Size m_size;
    bool m_addressable = false;
    terminfo::PaddingRules m_rules;
    std::string m_clear, m_cup, m_civis, m_show, m_csr, m_ind, m_normal, m_el, m_sc, m_rc;
    std::string m_out;
    std::vector<terminfo::Padded::Pause> m_pauses;
    // The terminal's cursor as our own output left it; 0 where not known.
    int m_row = 0;
    int m_column = 0;
    int m_resumes = posix_terminal::resumes();
    bool m_attribute_set = false;
    bool m_registered = false;
};

// The controlling terminal, on a descriptor above standard input, output
// and error: with one of them closed, the terminal opened in its place would
// receive what is written there, and a closed standard output would pass
// for the terminal. -1 where there is none.
int open_controlling_terminal() {
    const int opened = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (opened < 0 || opened > STDERR_FILENO) {
        return opened;
    }
    const int moved = ::fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(opened);
    return moved;
}

}  // namespace

std::unique_ptr<Video> make_system_video() {
    // A run in the background does not own its terminal: no screen, and
    // nothing on the terminal changed or put back.
    // Standard output on a terminal that is not this run's own (another
    // terminal's device) is redirected output: the screen is the run's own
    // terminal, as for a file.
    if (::isatty(STDOUT_FILENO) && (::tcgetpgrp(STDOUT_FILENO) >= 0 || errno != ENOTTY)) {
        if (posix_terminal::owns(STDOUT_FILENO)) {
            return std::make_unique<TerminalVideo>(STDOUT_FILENO, false);
        }
        return std::make_unique<NoVideo>();
    }
    const int fd = open_controlling_terminal();
    if (fd >= 0 && posix_terminal::owns(fd)) {
        return std::make_unique<TerminalVideo>(fd, true);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return std::make_unique<NoVideo>();
}

}  // namespace kirven::video
