// The documentation against the message table: the manual's list of
// messages (the one reference), the Windows README's and every "N to M"
// range of error numbers name exactly what the program can report, so that a number
// added, dropped or renamed in the table fails here until the texts follow.
// And the documentation against the tests' copy of the program's other
// texts (tests/support/texts.sh, which the black-box tests hold the program
// to): the screen's messages, the key prompt, the fatal trap report, and
// every call site that a document names with its address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "expected_texts.h"
#include "src/command_line.h"
#include "support/messages.h"

namespace kirven {
namespace {

using Listed = std::map<int, std::string>;

std::string read_source(const char* relative) {
    std::ifstream in{std::string{KIRVEN_SOURCE_DIR} + "/" + relative, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The part of a text from the first line that starts with `from` to the
// first line after it that starts with `to` (or to the end).
std::string section(const std::string& text, std::string_view from, std::string_view to) {
    const auto start = text.find("\n" + std::string{from});
    if (start == std::string::npos) {
        ADD_FAILURE() << "no section starting with \"" << from << "\"";
        return {};
    }
    const auto end = text.find("\n" + std::string{to}, start + 1 + from.size());
    return text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The numbered messages of the program: each number with a text of its own.
Listed table() {
    Listed numbered;
    for (int number = 0; number <= 255; ++number) {
        if (const auto text = messages::text_of(static_cast<std::uint8_t>(number)); text != messages::k_unprintable) {
            numbered.emplace(number, std::string{text});
        }
    }
    return numbered;
}

// The range of error numbers as the texts write it.
std::string range() {
    const auto numbered = table();
    return std::to_string(numbered.begin()->first) + " to " + std::to_string(numbered.rbegin()->first);
}

// Every (number, message) pair that `pattern` finds, its groups being the
// number and the message in the order the two indices give; a number met
// twice is a failure.
Listed pairs(const std::string& text, const std::regex& pattern, std::size_t number_group, std::size_t text_group) {
    Listed found;
    for (auto it = std::sregex_iterator{text.begin(), text.end(), pattern}; it != std::sregex_iterator{}; ++it) {
        const int number = std::stoi((*it)[number_group].str());
        std::string message = (*it)[text_group].str();
        message.erase(message.find_last_not_of(' ') + 1);
        EXPECT_TRUE(found.emplace(number, message).second) << "number " << number << " listed twice";
    }
    return found;
}

// Fails with what a document lists that the table does not have, and what
// it leaves out, rather than the two whole lists.
void expect_the_table(const Listed& listed, std::string_view document) {
    const auto numbered = table();
    for (const auto& [number, text] : listed) {
        if (const auto row = numbered.find(number); row == numbered.end()) {
            ADD_FAILURE() << document << " lists " << number << " \"" << text << "\", which the table does not have";
        } else if (row->second != text) {
            ADD_FAILURE() << document << " lists " << number << " as \"" << text << "\", the table as \"" << row->second
                          << "\"";
        }
    }
    for (const auto& [number, text] : numbered) {
        if (!listed.contains(number)) {
            ADD_FAILURE() << document << " leaves out " << number << " \"" << text << "\"";
        }
    }
}

// Every "N to M" in a text.
std::vector<std::string> ranges(const std::string& text) {
    static const std::regex k_range{R"((\d+) to (\d+))"};
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator{text.begin(), text.end(), k_range}; it != std::sregex_iterator{}; ++it) {
        found.push_back(it->str());
    }
    return found;
}

const std::set<std::string_view> k_conditions{messages::k_unprintable, messages::k_string_space_corrupt,
                                              messages::k_out_of_stack_space};

TEST(Documentation, ManualListsEveryMessageOfTheTable) {
    const auto manual = read_source("docs/kirven.1");
    ASSERT_FALSE(manual.empty());
    const auto diagnostics = section(manual, ".Sh DIAGNOSTICS", ".Sh ");
    // `.It Do Path not found Dc Pq 76`, or two on one item:
    // `.It Do Device fault Dc No (25) , Do Out of paper Dc No (27)`.
    expect_the_table(pairs(diagnostics, std::regex{R"(Do ([^\n]+?) Dc (?:Pq |No \()(\d+))"}, 2, 1), "kirven.1");
    // The conditions without a number: `.It Dq Unprintable error`, or
    // `.It Do String space corrupt Dc , Do Out of stack space Dc`.
    for (const auto condition : k_conditions) {
        const std::regex item{"\n\\.It (?:D[oq] [^\n]*)?D[oq] " + std::string{condition} + "(?: Dc)?(?: ,|\n)"};
        EXPECT_TRUE(std::regex_search(diagnostics, item)) << condition;
    }
}

TEST(Documentation, WindowsReadmeNamesOnlyMessagesOfTheTable) {
    const auto readme = read_source("packaging/windows/README.txt");
    ASSERT_FALSE(readme.empty());
    // The messages met on Windows: number, message, cause, in columns.
    const auto list = section(readme, "The messages and their causes on Windows", "After a failure");
    const auto listed = pairs(list, std::regex{R"(\n(\d+) +(\S+(?: \S+)*))"}, 1, 2);
    EXPECT_FALSE(listed.empty());
    const auto numbered = table();
    for (const auto& [number, text] : listed) {
        const auto found = numbered.find(number);
        ASSERT_NE(found, numbered.end()) << number << " is not an error number";
        EXPECT_EQ(text, found->second) << number;
    }
}

TEST(Documentation, ExitStatusRangeIsTheTables) {
    const char* help_line[] = {"kirven", "--help", nullptr};
    const auto help = command_line_answer(2, help_line);
    ASSERT_TRUE(help.has_value());
    const std::vector<std::string> expected{range()};
    EXPECT_EQ(ranges(std::string{*help}), expected) << "--help";
    EXPECT_EQ(ranges(section(read_source("README.md"), "## Exit status", "## ")), expected) << "README.md";
    EXPECT_EQ(ranges(section(read_source("docs/kirven.1"), ".Sh EXIT STATUS", ".Sh ")), expected) << "kirven.1";
    EXPECT_EQ(ranges(section(read_source("packaging/windows/README.txt"), "The exit status", "The messages")), expected)
        << "README.txt";
}

// A document's text as a reader reads it: the manual's escapes of a hyphen
// and of a delimiter taken out.
std::string as_read(std::string text) {
    for (const std::string_view escape : {"\\-", "\\&"}) {
        for (auto at = text.find(escape); at != std::string::npos; at = text.find(escape, at)) {
            text.replace(at, escape.size(), escape == "\\-" ? "-" : "");
        }
    }
    return text;
}

// The tests' copy of the call sites: each module (its name, without the
// name field's blanks) with the address, "KIRVEN 0F2C:0012".
std::set<std::string> copied_sites() {
    static const std::regex k_where{R"(^in module (\S+) +at address (\S+)$)"};
    std::set<std::string> sites;
    for (const auto& [site, where] : test::k_text_sites) {
        std::smatch match;
        const std::string text{where};
        EXPECT_TRUE(std::regex_match(text, match, k_where)) << text;
        sites.insert(match[1].str() + " " + match[2].str());
    }
    return sites;
}

// The screen's texts, the prompt and the fatal report's lines, as each
// document shows them; a text changed in the program and in the tests' copy
// fails here for each document that does not show the new one yet (the old
// one it cannot know: every place that shows it is to be changed).
TEST(Documentation, DocumentsShowTheProgramsTexts) {
    const std::string label{test::k_text_count_said.substr(0, test::k_text_count_said.find_last_not_of(' ') + 1)};
    const std::vector<std::string_view> screen{test::k_text_counting, test::k_text_wait, test::k_text_writing, label,
                                               test::k_text_prompt};
    struct Document {
        const char* path;
        std::vector<std::string_view> texts;
    };
    auto with_fatal = screen;
    with_fatal.insert(with_fatal.end(), {test::k_text_fatal_error, test::k_text_fatal_cause});
    auto with_fatal_error = screen;
    with_fatal_error.push_back(test::k_text_fatal_error);
    const Document documents[] = {
        {"README.md", with_fatal}, {"docs/kirven.1", with_fatal}, {"packaging/windows/README.txt", with_fatal_error}};
    for (const auto& document : documents) {
        const auto text = as_read(read_source(document.path));
        ASSERT_FALSE(text.empty()) << document.path;
        for (const auto shown : document.texts) {
            EXPECT_NE(text.find(shown), std::string::npos) << document.path << " does not show \"" << shown << "\"";
        }
    }
}

// Every report line that a document shows names a call site of the tests'
// copy, its module and address together; the manual's table of addresses
// lists every site once and no other.
TEST(Documentation, DocumentsNameTheCallSitesAsTheyAre) {
    const auto sites = copied_sites();
    static const std::regex k_report{R"(in module (\S+) +at address ([0-9A-F]{4}:[0-9A-F]{4}))"};
    for (const char* path : {"README.md", "docs/kirven.1", "packaging/windows/README.txt"}) {
        const auto text = read_source(path);
        for (auto it = std::sregex_iterator{text.begin(), text.end(), k_report}; it != std::sregex_iterator{}; ++it) {
            const auto site = (*it)[1].str() + " " + (*it)[2].str();
            EXPECT_TRUE(sites.contains(site)) << path << " names " << site;
        }
    }
    // `.It 0F2C:0012 Ta KIRVEN Ta 1 clear the screen`
    const auto manual = read_source("docs/kirven.1");
    static const std::regex k_row{R"(\n\.It ([0-9A-F]{4}:[0-9A-F]{4}) Ta (\S+) Ta )"};
    std::multiset<std::string> listed;
    for (auto it = std::sregex_iterator{manual.begin(), manual.end(), k_row}; it != std::sregex_iterator{}; ++it) {
        listed.insert((*it)[2].str() + " " + (*it)[1].str());
    }
    EXPECT_EQ(listed, std::multiset<std::string>(sites.begin(), sites.end())) << "the manual's table of addresses";
}

}  // namespace
}  // namespace kirven
