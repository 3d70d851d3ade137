// kirven.exe in real directories on Windows: standard output's bytes, the
// count file, the exit status, folders named in any script and folders
// deeper than the 260 characters of a plain path, and the failures that
// Windows makes on demand (a directory in place of a file, a second handle
// that shares no writing, a locked range, a read-only file).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string_view>

#include "expected.h"
#include "help_text.h"
#include "process_win32.h"

namespace kirven::test::win32 {
namespace {

using namespace program::sites;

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
    EXPECT_EQ(result.out, k_head + report(63, k_poprecs_get));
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

// `kirven /?` alone is the Windows habit for help: the text of --help, and
// no file opened or made. With anything beside it, it is an ignored command
// line like any other.
TEST(Win32Blackbox, SlashQuestionMarkAloneIsHelp) {
    TempDir dir;
    const auto help = run_kirven(dir.path(), Output::file, L"--help");
    ASSERT_EQ(help.status, 0U);
    // Text lines, with the CR LF line ends of Windows' standard output.
    std::string expected;
    for (const char c : k_help_text_windows) {
        expected += c == '\n' ? std::string{"\r\n"} : std::string{c};
    }
    EXPECT_EQ(help.out, expected);
    const auto slash = run_kirven(dir.path(), Output::pipe, L"/?");
    EXPECT_EQ(slash.status, 0U);
    EXPECT_EQ(slash.out, help.out);
    EXPECT_EQ(names_in(wide_path(dir)), "");

    for (const char* arguments : {"/? x", "/h", "-?"}) {
        SCOPED_TRACE(arguments);
        write_file(dir / "POP.TXT", records(2));
        const auto ignored = run_kirven(dir.path(), Output::file, widen(arguments));
        EXPECT_EQ(ignored.status, 0U);
        EXPECT_EQ(ignored.out, normal_output(" 2 "));
    }
}

// A folder that the user named in any script: the program finds POP.TXT in
// it, creates it when missing, and writes KIRVEN.DAT beside it.
struct FolderName {
    const char* case_name;
    const char* utf8;
};

void PrintTo(const FolderName& name, std::ostream* out) { *out << name.case_name; }

class Win32Folders : public ::testing::TestWithParam<FolderName> {};

TEST_P(Win32Folders, CountsAndWritesInAFolderNamedInAnyScript) {
    TempDir dir;
    const std::wstring folder = wide_path(dir) + L"\\" + widen(GetParam().utf8);
    ASSERT_TRUE(make_directory(folder));
    write_file(folder + L"\\POP.TXT", records(3));
    auto result = run_kirven(folder);
    EXPECT_EQ(result.status, 0U);
    EXPECT_EQ(result.out, normal_output(" 3 "));
    EXPECT_EQ(read_file(folder + L"\\KIRVEN.DAT"), " 3 \r\n");

    // A missing POP.TXT is created there, and the count is 0.
    const std::wstring empty = folder + L"\\" + widen(GetParam().utf8);
    ASSERT_TRUE(make_directory(empty));
    result = run_kirven(empty);
    EXPECT_EQ(result.status, 0U);
    EXPECT_EQ(result.out, normal_output(" 0 "));
    EXPECT_EQ(names_in(empty), "KIRVEN.DAT POP.TXT");
    EXPECT_EQ(read_file(empty + L"\\POP.TXT"), "");
}

const FolderName k_folder_names[] = {
    {"Japanese", "日本語"},
    {"GreekLetterFirst", "Ωmega"},
    {"Greek", "Ελληνικά"},
    {"Cyrillic", "Кириллица"},
    {"Hebrew", "עברית"},
    {"Arabic", "العربية"},
    {"Korean", "한국어"},
    {"Devanagari", "हिन्दी"},
    {"BeyondTheBasicPlane", "emoji \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E"},  // 😀 and 𝄞: surrogate pairs
    {"LatinWithAccents", "café naïve"},
    {"MixedScripts", "Ωmega 日本語 Кир"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, Win32Folders, ::testing::ValuesIn(k_folder_names),
                         [](const ::testing::TestParamInfo<FolderName>& param) { return param.param.case_name; });

// A current folder as deep as a user can make one: the plain form of a path
// ends at 260 characters, so a folder of 249 already leaves no room for
// "\KIRVEN.DAT" and one of 252 none for "\POP.TXT". 258 characters is as
// deep as a process can be started in (cmd's cd goes no deeper either).
struct Depth {
    const char* case_name;
    std::size_t length;   // of the current folder's full path
    const char* segment;  // UTF-8, repeated to make up the length
};

void PrintTo(const Depth& depth, std::ostream* out) { *out << depth.case_name; }

class Win32DeepFolders : public ::testing::TestWithParam<Depth> {};

// Makes folders under `base`, names of at most 60 characters, until the full
// path is `length` characters long; empty when a folder cannot be made.
std::wstring deep_folder(const std::wstring& base, std::size_t length, const std::wstring& segment) {
    std::wstring path = base;
    while (path.size() + 1 < length) {
        const std::size_t remaining = length - path.size();
        std::size_t size = std::min<std::size_t>(60, remaining - 1);
        // Never leave a single character, which no "\NAME" could fill.
        if (remaining - (size + 1) == 1) {
            --size;
        }
        std::wstring name;
        while (name.size() < size) {
            name += segment;
        }
        name.resize(size);
        path += L"\\" + name;
        if (!make_directory(path)) {
            return {};
        }
    }
    return path;
}

TEST_P(Win32DeepFolders, CountsAndWritesInADeepFolder) {
    TempDir dir;
    const std::wstring folder = deep_folder(wide_path(dir), GetParam().length, widen(GetParam().segment));
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(folder.size(), GetParam().length);
    write_file(folder + L"\\POP.TXT", records(5));
    write_file(folder + L"\\KIRVEN.DAT", "old count\r\n");
    auto result = run_kirven(folder);
    EXPECT_EQ(result.status, 0U);
    EXPECT_EQ(result.out, normal_output(" 5 "));
    EXPECT_EQ(read_file(folder + L"\\KIRVEN.DAT"), " 5 \r\n");

    // And there POP.TXT is created when it is missing.
    ::DeleteFileW(long_form(folder + L"\\POP.TXT").c_str());
    result = run_kirven(folder);
    EXPECT_EQ(result.status, 0U);
    EXPECT_EQ(result.out, normal_output(" 0 "));
    EXPECT_EQ(read_file(folder + L"\\POP.TXT"), "");
}

const Depth k_depths[] = {
    {"Folder248", 248, "d"}, {"Folder249", 249, "d"}, {"Folder252", 252, "d"},
    {"Folder256", 256, "d"}, {"Folder258", 258, "d"}, {"Folder258InGreek", 258, "Ωμέγα"},
};

INSTANTIATE_TEST_SUITE_P(Depths, Win32DeepFolders, ::testing::ValuesIn(k_depths),
                         [](const ::testing::TestParamInfo<Depth>& param) { return param.param.case_name; });

// A directory where a file should be: access denied on every try, no sharing cause.
TEST(Win32Blackbox, DirectoryInPlaceOfAFile) {
    {
        TempDir dir;
        ASSERT_TRUE(::CreateDirectoryA((dir / "POP.TXT").c_str(), nullptr));
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 75U);
        EXPECT_EQ(result.out, k_head + report(75, k_poprecs_open));
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), std::nullopt);
    }
    {
        TempDir dir;
        write_file(dir / "POP.TXT", records(2));
        ASSERT_TRUE(::CreateDirectoryA((dir / "KIRVEN.DAT").c_str(), nullptr));
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 75U);
        EXPECT_EQ(result.out, k_head + k_writing + report(75, k_kirven_open));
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
    EXPECT_EQ(result.out, k_head + k_writing + report(75, k_kirven_open));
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
        EXPECT_EQ(result.out, k_head + report(70, k_poprecs_open));
    }
    {
        TempDir dir;
        write_file(dir / "POP.TXT", records(2));
        write_file(dir / "KIRVEN.DAT", "old\r\n");
        const auto held = hold(dir / "KIRVEN.DAT", GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(held.valid());
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 70U);
        EXPECT_EQ(result.out, k_head + k_writing + report(70, k_kirven_open));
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

// Standard output into the count file itself, by a parent that shares
// writing (cmd shares only reading, and its redirection is refused by the
// system): refused all the same, as a sharing violation at KIRVEN's open.
// The file holds what standard output wrote, never a count.
TEST(Win32Blackbox, StandardOutputIntoTheCountFile) {
    TempDir dir;
    write_file(dir / "POP.TXT", records(2));
    const auto result = run_kirven(dir.path(), Output::count_file);
    EXPECT_EQ(result.status, 70U);
    EXPECT_EQ(result.out, k_head + k_writing + report(70, k_kirven_open));
}

// Another program that holds a file open for reading and writing while it
// shares both: no violation, as DOS's compatibility mode let the program in
// too. POP.TXT is counted, KIRVEN.DAT written.
TEST(Win32Blackbox, SecondHandleSharingReadAndWrite) {
    for (const char* held_name : {"POP.TXT", "KIRVEN.DAT"}) {
        SCOPED_TRACE(held_name);
        TempDir dir;
        write_file(dir / "POP.TXT", records(2));
        write_file(dir / "KIRVEN.DAT", "old\r\n");
        const auto held = hold(dir / held_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(held.valid());
        const auto result = run_kirven(dir.path());
        EXPECT_EQ(result.status, 0U);
        EXPECT_EQ(result.out, normal_output(" 2 "));
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), count_line(2));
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
    EXPECT_EQ(result.out, k_head + report(70, k_poprecs_get));
    EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), std::nullopt);
    ::UnlockFileEx(held.get(), 0, 363, 0, &range);
}

}  // namespace
}  // namespace kirven::test::win32
