// The reasons of the tests that skip, for the summary that ctest prints at
// its end (tests/system/skip_summary.cmake): under ctest, KIRVEN_SKIP_LOG
// names a file to which each test that skips adds a line, its name and its
// reason (GTEST_SKIP() << reason) apart by a tab. The variable is taken out
// of the environment at the start, so that what the test starts does not
// see it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace kirven::test {
namespace {

class SkipLog : public ::testing::EmptyTestEventListener {
public:
    explicit SkipLog(std::string path) : m_path(std::move(path)) {}

private:
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.skipped() && m_reason.empty()) {
            m_reason = result.message();
        }
    }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (test.result()->Skipped()) {
            write_line(std::string{test.test_suite_name()} + "." + test.name(), m_reason);
        }
        m_reason.clear();
    }

    // One write of the whole line, appended: the lines of tests that run at
    // the same time do not mix.
    void write_line(const std::string& name, std::string reason) const {
        for (char& c : reason) {
            if (c == '\n' || c == '\t') {
                c = ' ';
            }
        }
        const std::string line = name + "\t" + (reason.empty() ? "no reason given" : reason) + "\n";
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) {
            return;
        }
        [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }

    std::string m_path;
    std::string m_reason;
};

[[maybe_unused]] const bool g_skip_log_added = [] {
    const char* path = std::getenv("KIRVEN_SKIP_LOG");
    if (path == nullptr || *path == '\0') {
        return false;
    }
    // gtest takes the listener over and deletes it at the end.
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog(path));
    ::unsetenv("KIRVEN_SKIP_LOG");
    return true;
}();

}  // namespace
}  // namespace kirven::test
