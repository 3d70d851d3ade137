// The text screen over a terminal, through terminfo's low-level interface:
// clear, cup, civis/cnorm, csr with ind for scrolling the text window, sgr0
// for the normal attribute. Only capabilities that the terminal declares are
// sent. The screen is the terminal on standard output, else the controlling
// terminal; without either there is no screen.
#include "support/platform/no_video.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/platform/posix_terminal.h"

// terminfo's headers name every capability as a macro; only the functions are used here.
#include <curses.h>
#include <term.h>
#undef columns
#undef lines

namespace kirven::video {

namespace {

// tputs hands its bytes to a function without context; they go here.
std::string* g_tputs_target = nullptr;

int append_byte(int c) {
    g_tputs_target->push_back(static_cast<char>(c));
    return c;
}

// A string capability, or empty where the terminal does not declare it.
std::string capability(const char* name) {
    char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
        return {};
    }
    return value;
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
            m_clear = capability("clear");
            m_cup = capability("cup");
            m_civis = capability("civis");
            m_cnorm = capability("cnorm");
            m_csr = capability("csr");
            m_ind = capability("ind");
            m_sgr0 = capability("sgr0");
            m_el = capability("el");
            m_sc = capability("sc");
            m_rc = capability("rc");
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
            put(m_clear);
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

    // Always placed, unless this statement's own output has just left the
    // cursor there: between statements others write to the terminal (the
    // error report, the key prompt).
    void set_cursor(int row, int column) override {
        forget_after_stop();
        if (!(m_placed_now && m_row == row && m_column == column)) {
            put(tiparm(m_cup.c_str(), row - 1, column - 1));
            at(row, column);
        }
    }

    void hide_cursor() override {
        if (!m_registered) {
            m_registered = true;
            std::string restore;
            if (!m_csr.empty()) {
                // Setting the region moves the cursor (home, on most
                // terminals); where the terminal can, the cursor is kept
                // where the run left it.
                const bool keep = !m_sc.empty() && !m_rc.empty();
                restore += keep ? tputs_string(m_sc.c_str()) : std::string{};
                restore += tputs_string(tiparm(m_csr.c_str(), 0, m_size.rows - 1));
                restore += keep ? tputs_string(m_rc.c_str()) : std::string{};
            }
            restore += tputs_string(m_cnorm.c_str());
            posix_terminal::set_screen_sequences(m_fd, restore, tputs_string(m_civis.c_str()));
        }
        put(m_civis);
    }

    void show_cursor() override { put(m_cnorm); }

    void flush() override {
        const char* bytes = m_out.data();
        std::size_t length = m_out.size();
        while (length > 0) {
            const ssize_t written = ::write(m_fd, bytes, length);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                break;
            }
            bytes += written;
            length -= static_cast<std::size_t>(written);
        }
        m_out.clear();
        m_placed_now = false;
    }

    void shutdown() override { posix_terminal::clear_screen_sequences(); }

private:
    static std::string tputs_string(const char* sequence) {
        std::string out;
        if (sequence != nullptr && *sequence != '\0') {
            g_tputs_target = &out;
            tputs(sequence, 1, append_byte);
            g_tputs_target = nullptr;
        }
        return out;
    }

    void put(const std::string& sequence) {
        if (!sequence.empty()) {
            m_out += tputs_string(sequence.c_str());
        }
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
        m_placed_now = true;
    }
    void lost() { m_row = m_column = 0; }
    // While the process was stopped the shell has written to the terminal.
    void forget_after_stop() {
        if (posix_terminal::resumes() != m_resumes) {
            m_resumes = posix_terminal::resumes();
            lost();
            m_placed_now = false;
        }
    }

    void normal_attribute() {
        if (!m_attribute_set) {
            m_attribute_set = true;
            put(m_sgr0);
        }
    }

    int m_fd;
    bool m_owned;
    Size m_size;
    bool m_addressable = false;
    std::string m_clear, m_cup, m_civis, m_cnorm, m_csr, m_ind, m_sgr0, m_el, m_sc, m_rc;
    std::string m_out;
    // The terminal's cursor as our own output left it; 0 where not known.
    int m_row = 0;
    int m_column = 0;
    // Whether the position was set by the bytes collected since the last flush.
    bool m_placed_now = false;
    int m_resumes = posix_terminal::resumes();
    bool m_attribute_set = false;
    bool m_registered = false;
};

}  // namespace

std::unique_ptr<Video> make_system_video() {
    if (::isatty(STDOUT_FILENO)) {
        return std::make_unique<TerminalVideo>(STDOUT_FILENO, false);
    }
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        return std::make_unique<TerminalVideo>(fd, true);
    }
    return std::make_unique<NoVideo>();
}

}  // namespace kirven::video
