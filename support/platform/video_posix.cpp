// The text screen over a terminal, through terminfo's low-level interface:
// clear, cup, civis and the part of cnorm that shows the cursor again, csr
// with ind for scrolling the text window, sgr (or sgr0 and rmacs) with enacs
// and shift in for the normal attribute and character set. Only
// capabilities that the terminal declares are sent, with the padding that it
// needs and no more. The screen is the terminal on standard output, else the
// controlling terminal, and only while the run is in its foreground; without
// either there is no screen.
//
// The screen keeps a copy of what it has drawn, the error report and the key
// prompt included, and after each write prepares the bytes that draw it all
// again: the resume after a stop sends them, from the signal handler, so that
// the screen comes back whole over what the shell wrote meanwhile.
#include "support/platform/no_video.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <utility>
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

// The terminal's size, 80 x 25 where it tells none.
Size terminal_size(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        return {ws.ws_col, ws.ws_row};
    }
    return {};
}

class TerminalVideo final : public Video {
public:
    TerminalVideo(int fd, bool owned) : m_fd(fd), m_owned(owned), m_size(terminal_size(fd)) {
        int status = 0;
        if (setupterm(nullptr, fd, &status) == OK) {
            m_rules = padding_rules(fd);
            m_clear = capability("clear");
            m_cup = capability("cup");
            m_civis = capability("civis");
            m_show = terminfo::show_only(m_civis, capability("cnorm"));
            m_csr = capability("csr");
            m_mgc = capability("mgc");
            m_ind = capability("ind");
            m_el = capability("el");
            m_sc = capability("sc");
            m_rc = capability("rc");
            m_normal = normal_sequence();
            m_wraps_at_once = flag("am") && !flag("xenl");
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
        set_modes();
        copy_blank(first, last);
        if (first == 1 && last == m_size.rows) {
            put(m_clear, m_size.rows);
            // clear homes the cursor.
            at(1, 1);
            place(1, 1);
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
            set_modes();
            move_to(first, 1);
            put(m_el);
            copy_scroll(first, last);
            return true;
        }
        if (m_csr.empty()) {
            return false;
        }
        set_modes();
        copy_scroll(first, last);
        // The region is set for the one ind and put back at once, so that no
        // text is ever written while it is set: a terminal that wraps at once
        // would scroll the region when a row's last column is written.
        put(tiparm(m_csr.c_str(), first - 1, last - 1));
        lost();
        move_to(last, 1);
        put(m_ind);
        put(whole_screen_region());
        lost();
        return true;
    }

    void write_cells(int row, int column, std::string_view text) override {
        if (text.empty()) {
            return;
        }
        set_modes();
        move_to(row, column);
        m_out.append(text);
        copy_put(row, column, text);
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
    // this screen's own output (the error report and the key prompt
    // included) moves it while it is known, and a stop forgets the position.
    void set_cursor(int row, int column) override {
        place(row, column);
        move_to(row, column);
    }

    void hide_cursor() override {
        m_hidden = true;
        if (!m_registered) {
            m_registered = true;
            std::string restore;
            if (!m_csr.empty()) {
                // Setting the region moves the cursor (home, on most
                // terminals); where the terminal can, the cursor is kept
                // where the run left it.
                const bool keep = !m_sc.empty() && !m_rc.empty();
                restore += keep ? padded(m_sc) : std::string{};
                restore += padded(whole_screen_region());
                restore += keep ? padded(m_rc) : std::string{};
            }
            restore += padded(m_show);
            posix_terminal::set_screen_sequences(m_fd, restore, redraw(), redraw_room());
        }
        put(m_civis);
    }

    void show_cursor() override {
        m_hidden = false;
        put(m_show);
    }

    // The error report and the key prompt, placed by the program itself: the
    // wrap at the right edge is made here, so that the text reaches the
    // screen whole also where an earlier program has left the terminal's own
    // wrap (autowrap) off, and lands where that wrap would put it where it
    // is on. On a terminal that wraps at once (am without xenl) the text after a
    // character in the last column goes on as the terminal has it: at the
    // next row's start, placed again, or, on the bottom row, on the new row
    // that its scroll has made; there the program trusts the terminal's
    // description, as the terminal cannot be asked.
    bool write_text(std::string_view text) override {
        if (!m_registered) {
            return false;
        }
        const bool owned = posix_terminal::owns(m_fd);
        if (owned) {
            set_modes();
            move_to(m_cursor_row, std::min(m_cursor_column, m_size.columns));
        } else {
            // In the background the terminal is the shell's: the text goes
            // out as it comes, wherever the terminal's cursor is, and the
            // copy takes it at its place for the redraw at fg.
            posix_terminal::write_all(m_fd, text);
        }
        const auto send = [&](std::string_view bytes) {
            if (owned) {
                m_out.append(bytes);
            }
        };
        for (const char byte : text) {
            if (byte == '\r') {
                m_cursor_column = 1;
                send("\r");
                continue;
            }
            if (byte == '\n') {
                line_feed();
                send("\n");
                continue;
            }
            if (m_cursor_column > m_size.columns) {
                m_cursor_column = 1;
                line_feed();
                send("\r\n");
            }
            copy_put(m_cursor_row, m_cursor_column, std::string_view{&byte, 1});
            send(std::string_view{&byte, 1});
            if (++m_cursor_column > m_size.columns && m_wraps_at_once) {
                m_cursor_column = 1;
                if (m_cursor_row < m_size.rows) {
                    ++m_cursor_row;
                    if (owned) {
                        put(tiparm(m_cup.c_str(), m_cursor_row - 1, 0));
                    }
                } else {
                    copy_scroll(1, m_size.rows);
                }
            }
        }
        if (owned && m_cursor_column <= m_size.columns) {
            at(m_cursor_row, m_cursor_column);
        } else {
            lost();
        }
        return true;
    }

    void flush() override {
        const int resumes = posix_terminal::resumes();
        // In the background the terminal is the shell's: what the run draws
        // is not sent. The redraw that the resume in the foreground (fg)
        // sends shows it; if the run ends before, it is never shown. A screen
        // that keeps no copy yet holds the bytes until then.
        if (!posix_terminal::owns(m_fd)) {
            if (m_registered) {
                m_out.clear();
                m_pauses.clear();
                lost();
                posix_terminal::set_resume_sequence(redraw(), resumes);
            }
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
        if (m_registered) {
            posix_terminal::set_resume_sequence(redraw(), resumes);
        }
    }

    void shutdown() override {
        // The cursor shown again and the restore sequence dropped in one
        // step that no handler comes between. Dropped before the show, a
        // signal that ends or stops the run between the two would leave the
        // cursor hidden; dropped after it, a stop and a resume between the
        // two would hide it again for good. A signal that comes meanwhile is
        // handled once both are done.
        const posix_terminal::BlockedSignals blocked;
        flush();
        posix_terminal::clear_screen_sequences();
    }

private:
    // The normal attribute and the normal character set: enacs sets the
    // character sets up as the terminal description intends (on many, G0
    // to ASCII), shift in (SI) puts G0 in use again on a terminal whose
    // character sets are shifted as ISO 2022 shifts them (an earlier program,
    // or a binary file shown on it, may have shifted G1 in, the line-drawing
    // set on most), and sgr with every attribute off, the alternate
    // character set included, leaves the line-drawing set that an earlier
    // program may have designated; without sgr, sgr0 and rmacs.
    [[nodiscard]] static std::string normal_sequence() {
        const auto enacs = capability("enacs");
        const auto sgr = capability("sgr");
        const auto sgr0 = capability("sgr0");
        const auto smacs = capability("smacs");
        const auto rmacs = capability("rmacs");
        std::string attribute;
        if (!sgr.empty()) {
            attribute = tiparm(sgr.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0);
        } else {
            attribute = sgr0;
            if (!rmacs.empty() && sgr0.find(rmacs) == std::string::npos) {
                attribute += rmacs;
            }
        }
        std::string normal = enacs;
        // Where the attribute shifts in itself (screen's sgr ends in SI), once.
        if (terminfo::shifts_character_sets({enacs, smacs, rmacs, sgr, sgr0}) &&
            attribute.find('\x0f') == std::string::npos) {
            normal += '\x0f';
        }
        return normal + attribute;
    }

    // The scroll region of the whole screen.
    [[nodiscard]] std::string whole_screen_region() const { return tiparm(m_csr.c_str(), 0, m_size.rows - 1); }

    // The margins and the scroll region of the whole screen, as set before
    // the screen's first operation and in a redraw: mgc clears left and
    // right margins that an earlier program may have left set, where the
    // terminal description says how.
    [[nodiscard]] std::string whole_screen() const {
        return padded(m_mgc) + (m_csr.empty() ? std::string{} : padded(whole_screen_region()));
    }

    // The modes that the screen depends on, set before the run's first
    // operation on it, as an earlier program may have left them: the scroll
    // region the whole screen (csr; with it a left origin mode places rows
    // where they belong, its origin being row 1 again), and the normal
    // attribute and character set. Autowrap is not touched: the report and
    // the prompt make their own wraps (write_text).
    void set_modes() {
        if (m_modes_set) {
            return;
        }
        m_modes_set = true;
        if (!m_mgc.empty() || !m_csr.empty()) {
            // Setting the region (or the margins) moves the cursor.
            put(m_mgc);
            if (!m_csr.empty()) {
                put(whole_screen_region());
            }
            lost();
        }
        put(m_normal);
    }

    // The bytes that draw the screen again from the copy: the modes, the
    // clear, each row's text, the cursor at its place, hidden or shown as it
    // is. Sent from a signal handler, so a pause of the padding is left out.
    [[nodiscard]] std::string redraw() const {
        std::string out = whole_screen();
        out += padded(m_normal);
        out += terminfo::pad(m_clear, m_rules, m_size.rows).bytes;
        for (std::size_t index = 0; index < m_copy.size(); ++index) {
            std::string_view cells = m_copy[index];
            const int row = static_cast<int>(index) + 1;
            if (row == m_size.rows && m_wraps_at_once && std::cmp_equal(cells.size(), m_size.columns)) {
                // Written, the bottom row's last cell would scroll the screen.
                cells.remove_suffix(1);
            }
            const auto first = cells.find_first_not_of(' ');
            if (first == std::string_view::npos) {
                continue;
            }
            out += padded(tiparm(m_cup.c_str(), row - 1, static_cast<int>(first)));
            out += cells.substr(first, cells.find_last_not_of(' ') + 1 - first);
        }
        out += padded(tiparm(m_cup.c_str(), m_cursor_row - 1, std::min(m_cursor_column, m_size.columns) - 1));
        out += padded(m_hidden ? m_civis : m_show);
        return out;
    }

    // The room for redraw() taken at the start: what a screen whose every
    // cell is written takes, up to a limit (a screen of 200 x 60 needs some
    // 14 KB); a redraw that needs more gets it when it is made, never in the
    // handler.
    [[nodiscard]] std::size_t redraw_room() const {
        constexpr std::size_t k_most = std::size_t{64} * 1024;
        const auto rows = static_cast<std::size_t>(m_size.rows);
        const auto columns = static_cast<std::size_t>(m_size.columns);
        const auto placement = padded(tiparm(m_cup.c_str(), m_size.rows - 1, m_size.columns - 1)).size();
        if (rows * (placement + columns) > k_most) {
            return k_most;
        }
        return std::min(k_most, whole_screen().size() + padded(m_normal).size() +
                                    terminfo::pad(m_clear, m_rules, m_size.rows).bytes.size() +
                                    rows * (placement + columns) + placement +
                                    std::max(padded(m_civis).size(), padded(m_show).size()));
    }

    // The copy of the screen's cells, as the screen model keeps its own:
    // rows from row 1 down to the last one written, each up to its last
    // written column, every cell beyond blank. It follows what is drawn, not
    // the size of the screen. Kept from the first operation (hide_cursor) on.
    void copy_put(int row, int column, std::string_view text) {
        if (!m_registered) {
            return;
        }
        const auto r = static_cast<std::size_t>(row - 1);
        if (m_copy.size() <= r) {
            m_copy.resize(r + 1);
        }
        auto& cells = m_copy[r];
        const auto first = static_cast<std::size_t>(column - 1);
        if (cells.size() < first + text.size()) {
            cells.resize(first + text.size(), ' ');
        }
        cells.replace(first, text.size(), text);
    }

    void copy_blank(int first, int last) {
        for (auto row = static_cast<std::size_t>(first); row <= static_cast<std::size_t>(last) && row <= m_copy.size();
             ++row) {
            m_copy[row - 1].clear();
        }
    }

    // Rows first+1 to last of the copy up by one, row last blank; the rows
    // below last stay where they are.
    void copy_scroll(int first, int last) {
        const auto top = static_cast<std::size_t>(first - 1);
        if (m_copy.size() <= top) {
            return;
        }
        const bool rows_below = m_copy.size() > static_cast<std::size_t>(last);
        m_copy.erase(m_copy.begin() + static_cast<std::ptrdiff_t>(top));
        if (rows_below) {
            m_copy.insert(m_copy.begin() + (last - 1), std::string{});
        }
    }

    // A line feed of the report: to the next row, the whole screen scrolled
    // on the bottom row (the scroll region is the whole screen).
    void line_feed() {
        if (m_cursor_row < m_size.rows) {
            ++m_cursor_row;
        } else {
            copy_scroll(1, m_size.rows);
        }
    }

    // Where the screen's cursor stands in the copy.
    void place(int row, int column) {
        m_cursor_row = row;
        m_cursor_column = column;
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

    int m_fd;
    bool m_owned;
    Size m_size;
    bool m_addressable = false;
    terminfo::PaddingRules m_rules;
    std::string m_clear, m_cup, m_civis, m_show, m_csr, m_mgc, m_ind, m_normal, m_el, m_sc, m_rc;
    std::string m_out;
    std::vector<terminfo::Padded::Pause> m_pauses;
    // What the screen shows (copy_put).
    std::vector<std::string> m_copy;
    // The cursor in the copy: 1 to W+1 (the wrap pending) for the column.
    int m_cursor_row = 1;
    int m_cursor_column = 1;
    bool m_hidden = false;
    // The terminal wraps at once after a character in the last column (am
    // without xenl) rather than at the next character.
    bool m_wraps_at_once = false;
    // The terminal's cursor as our own output left it; 0 where not known.
    int m_row = 0;
    int m_column = 0;
    int m_resumes = posix_terminal::resumes();
    bool m_modes_set = false;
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
    // nothing on the terminal changed or put back; the terminal's width
    // still ends the plain lines.
    // Standard output on a terminal that is not this run's own (another
    // terminal's device) is redirected output: the screen is the run's own
    // terminal, as for a file.
    if (::isatty(STDOUT_FILENO) && (::tcgetpgrp(STDOUT_FILENO) >= 0 || errno != ENOTTY)) {
        if (posix_terminal::owns(STDOUT_FILENO)) {
            return std::make_unique<TerminalVideo>(STDOUT_FILENO, false);
        }
        return std::make_unique<NoVideo>(terminal_size(STDOUT_FILENO));
    }
    const int fd = open_controlling_terminal();
    if (fd >= 0 && posix_terminal::owns(fd)) {
        return std::make_unique<TerminalVideo>(fd, true);
    }
    if (fd >= 0) {
        const auto size = terminal_size(fd);
        ::close(fd);
        return std::make_unique<NoVideo>(size);
    }
    return std::make_unique<NoVideo>();
}

}  // namespace kirven::video
