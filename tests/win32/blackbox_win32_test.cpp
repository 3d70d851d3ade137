// kirven.exe in real directories on Windows: standard output's bytes, the
// count file, the exit status, and the failures that Windows makes on demand
// (a directory in place of a file, a second handle that shares no writing, a
// locked range, a read-only file).
#include <gtest/gtest.h>

#include "win_process.h"

namespace kirven::testing::win32 {
namespace {

const std::string k_head = "Counting the number of rows in the population file.\r\n\r\nPlease wait ...\r\n\r\n";
const std::string k_writing = "Writing to KIRVEN.DAT ...\r\n\r\n";

std::string normal_output(const std::string& number_text) {
    return k_head + k_writing + "The number of rows was " + number_text + "\r\n";
}

std::string report(const std::string& message, const std::string& module_and_address) {
    return "\r\n" + message + " in module " + module_and_address + "\r\n";
}

// The rows counted for each kind of POP.TXT, and the file left behind.
TEST(Win32Blackbox, ResultsTable) {
    const std::string partial_row = std::string{"B"} + std::string(99, 'y');
    const std::string partial_end = std::string{"\x1f"} + std::string(99, 'y');
    struct Case {
        const char* what;
        std::optional<std::string> pop;
        std::string number_text;
    };
    const Case cases[] = {
        {"missing: created empty", std::nullopt, " 0 "},
        {"empty", std::string{}, " 0 "},
        {"one row", records(1), " 1 "},
        {"rows up to a record whose first byte is 31", records(4) + records(1, '\x1f') + records(3), " 4 "},
        {"a first byte of 32 is a row", records(2, ' '), " 2 "},
        {"a first byte above 127 is a row", records(2, '\xe9'), " 2 "},
        {"a partial record that is a row", records(3) + partial_row, " 4 "},
        {"a partial record that is not", records(3) + partial_end, " 3 "},
        {"the first record ends it", records(1, '\0') + records(5), " 0 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.pop) {
            write_file(dir / "POP.TXT", *c.pop);
        }
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 0U);
        EXPECT_EQ(result.out, normal_output(c.number_text));
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), c.number_text + "\r\n");
        EXPECT_EQ(read_file(dir / "POP.TXT"), c.pop.value_or(""));
    }
}

TEST(Win32Blackbox, LargestCountAndTheWrapToBadRecordNumber) {
    TempDir dir;
    write_file(dir / "POP.TXT", records(32766));
    auto result = run_kirven(dir.path());
    EXPECT_EQ(result.status, 0U);
    EXPECT_EQ(result.out, normal_output(" 32766 "));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), " 32766 \r\n");

    write_file(dir / "POP.TXT", records(32767));
    ::DeleteFileA((dir / "KIRVEN.DAT").c_str());
    result = run_kirven(dir.path());
    EXPECT_EQ(result.status, 63U);
    EXPECT_EQ(result.out, k_head + report("Bad record number", "POPRECS  at address 0F61:0079"));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), std::nullopt);
}

// The count file is replaced whole, whatever the case of its name.
TEST(Win32Blackbox, CountFileIsReplacedWhole) {
    for (const char* name : {"KIRVEN.DAT", "kirven.dat"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        write_file(dir / "POP.TXT", records(3));
        write_file(dir / name, std::string(100, 'z'));
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 0U);
        EXPECT_EQ(read_file(dir / name), " 3 \r\n");
        // One file only: the old one was opened, not a second one made.
        WIN32_FIND_DATAA entry{};
        const HANDLE find = ::FindFirstFileA((dir / "*.DAT").c_str(), &entry);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(::FindNextFileA(find, &entry));
        ::FindClose(find);
    }
}

// Redirected output is raw bytes: CR LF, never CR CR LF, to a file or a pipe.
TEST(Win32Blackbox, RedirectedBytesToAFileAndAPipe) {
    for (const Output output : {Output::file, Output::pipe}) {
        SCOPED_TRACE(output == Output::file ? "file" : "pipe");
        TempDir dir;
        write_file(dir / "POP.TXT", records(12));
        const auto result = run_kirven(dir.path(), output);
        EXPECT_EQ(result.status, 0U);
        EXPECT_EQ(result.out, normal_output(" 12 "));
        EXPECT_EQ(result.out.find("\r\r"), std::string::npos);
    }
}

// A directory where a file should be: access denied on every try, no sharing cause.
TEST(Win32Blackbox, DirectoryInPlaceOfAFile) {
    {
        TempDir dir;
        ASSERT_TRUE(::CreateDirectoryA((dir / "POP.TXT").c_str(), nullptr));
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 75U);
        EXPECT_EQ(result.out, k_head + report("Path/File access error", "POPRECS  at address 0F61:0031"));
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), std::nullopt);
    }
    {
        TempDir dir;
        write_file(dir / "POP.TXT", records(2));
        ASSERT_TRUE(::CreateDirectoryA((dir / "KIRVEN.DAT").c_str(), nullptr));
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 75U);
        EXPECT_EQ(result.out, k_head + k_writing + report("Path/File access error", "KIRVEN   at address 0F2C:0063"));
    }
}

OwnedHandle hold(const std::string& path, DWORD access, DWORD share) {
    return OwnedHandle{
        ::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
}

// A read-only POP.TXT is opened by the read-only fall-back and counted; a
// read-only count file cannot be written.
TEST(Win32Blackbox, ReadOnlyFiles) {
    TempDir dir;
    write_file(dir / "POP.TXT", records(5));
    write_file(dir / "KIRVEN.DAT", "old\r\n");
    ASSERT_TRUE(::SetFileAttributesA((dir / "POP.TXT").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesA((dir / "KIRVEN.DAT").c_str(), FILE_ATTRIBUTE_READONLY));
    if (hold(dir / "KIRVEN.DAT", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE).valid()) {
        GTEST_SKIP() << "this system lets the user write a read-only file (wine run as root does)";
    }
    const auto result = run_kirven(dir.path());
    EXPECT_EQ(result.status, 75U);
    EXPECT_EQ(result.out, k_head + k_writing + report("Path/File access error", "KIRVEN   at address 0F2C:0063"));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), "old\r\n");
}

// A second handle that shares no writing: a sharing violation, "Permission denied".
TEST(Win32Blackbox, SharingViolationFromASecondHandle) {
    {
        TempDir dir;
        write_file(dir / "POP.TXT", records(2));
        const auto held = hold(dir / "POP.TXT", GENERIC_READ, 0);
        ASSERT_TRUE(held.valid());
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 70U);
        EXPECT_EQ(result.out, k_head + report("Permission denied", "POPRECS  at address 0F61:0031"));
    }
    {
        TempDir dir;
        write_file(dir / "POP.TXT", records(2));
        write_file(dir / "KIRVEN.DAT", "old\r\n");
        const auto held = hold(dir / "KIRVEN.DAT", GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(held.valid());
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 70U);
        EXPECT_EQ(result.out, k_head + k_writing + report("Permission denied", "KIRVEN   at address 0F2C:0063"));
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), "old\r\n");
    }
    {
        // A handle that shares reading only still lets the read-only fall-back in.
        TempDir dir;
        write_file(dir / "POP.TXT", records(2));
        const auto held = hold(dir / "POP.TXT", GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(held.valid());
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 0U);
        EXPECT_EQ(result.out, normal_output(" 2 "));
    }
}

// A locked range of POP.TXT: the record read meets a lock violation.
TEST(Win32Blackbox, LockViolationOnARecordRead) {
    TempDir dir;
    write_file(dir / "POP.TXT", records(4));
    const auto held = hold(dir / "POP.TXT", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(held.valid());
    OVERLAPPED range{};
    range.Offset = 363 * 2;  // record 3 on
    ASSERT_TRUE(::LockFileEx(held.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 363, 0, &range));
    {
        const auto other = hold(dir / "POP.TXT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        char byte = 0;
        DWORD got = 0;
        OVERLAPPED at = range;
        if (::ReadFile(other.get(), &byte, 1, &got, &at)) {
            GTEST_SKIP() << "this system does not enforce locked ranges on reads (wine does not)";
        }
    }
    const auto result = run_kirven(dir.path());
    EXPECT_EQ(result.status, 70U);
    EXPECT_EQ(result.out, k_head + report("Permission denied", "POPRECS  at address 0F61:0079"));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), std::nullopt);
    ::UnlockFileEx(held.get(), 0, 363, 0, &range);
}

}  // namespace
}  // namespace kirven::testing::win32
