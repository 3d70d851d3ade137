// Bad input: POP.TXT of random bytes and random lengths, whole records and
// a byte short or over among them, on the real binary. The count must be the
// number of leading records whose first byte is above 31, as computed here
// from the bytes alone, and a file whose first 32767 records all count must
// end with "Bad record number".
#include <random>

#include "fault_support.h"

namespace kirven::test {
namespace {

using namespace fault;

constexpr std::size_t k_record = 363;

// The rows of a population file: records from the first on while the
// record starts inside the file and its first byte is above 31; nullopt
// when 32767 records count, which the 16-bit row count cannot return.
std::optional<int> expected_rows(const std::string& bytes) {
    std::size_t rows = 0;
    while (rows * k_record < bytes.size() && static_cast<unsigned char>(bytes[rows * k_record]) > 31) {
        ++rows;
        if (rows == 32767) {
            return std::nullopt;
        }
    }
    return static_cast<int>(rows);
}

// The printed number: a blank for the sign, the digits, a blank.

// Random records: most first bytes count (32 to 255), some stop the count
// (0 to 31, 26 among them); the rest of each record is any byte at all. The
// length is whole records, one byte short, one byte over, or anything.
std::string random_file(std::mt19937& rng) {
    std::uniform_int_distribution<int> record_count(0, 12);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<int> counting_byte(32, 255);
    std::uniform_int_distribution<int> stopping_byte(0, 31);
    std::uniform_int_distribution<int> percent(0, 99);
    const int records_wanted = record_count(rng);
    std::string bytes;
    for (int r = 0; r < records_wanted; ++r) {
        bytes += static_cast<char>(percent(rng) < 85 ? counting_byte(rng) : stopping_byte(rng));
        for (std::size_t i = 1; i < k_record; ++i) {
            bytes += static_cast<char>(any_byte(rng));
        }
    }
    switch (percent(rng) % 4) {
        case 0:  // whole records
            break;
        case 1:  // one byte short
            if (!bytes.empty()) {
                bytes.pop_back();
            }
            break;
        case 2:  // one byte over: a record of one byte
            bytes += static_cast<char>(percent(rng) < 50 ? counting_byte(rng) : stopping_byte(rng));
            break;
        default:  // any length
            bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size() + k_record)(rng),
                         static_cast<char>(counting_byte(rng)));
            break;
    }
    return bytes;
}

// Runs the binary on a POP.TXT and checks the count, the output and both files.
void expect_count(const std::string& bytes) {
    TempDir dir;
    write_file(dir / "POP.TXT", bytes);
    RunOptions options;
    options.cwd = dir.path();
    const auto result = run_kirven(options);
    const auto rows = expected_rows(bytes);
    if (rows) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, normal_output(number_text(*rows)));
        EXPECT_EQ(read_file(dir / "KIRVEN.DAT"), number_text(*rows) + "\r\n");
    } else {
        EXPECT_EQ(result.status, 63) << result.err;
        EXPECT_EQ(result.out, k_head + report(63, program::sites::k_poprecs_get));
        EXPECT_FALSE(read_file(dir / "KIRVEN.DAT").has_value());
    }
    EXPECT_EQ(read_file(dir / "POP.TXT"), bytes) << "POP.TXT changed";
}

TEST(RandomInput, CountIsTheLeadingRecordsAboveThirtyOne) {
    std::vector<unsigned> seeds;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        seeds.push_back(seed);
    }
    // One new seed each run, printed with any failure so that it can be replayed.
    seeds.push_back(std::random_device{}());
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        expect_count(random_file(rng));
    }
}

// The largest counts: 32766 rows and a stop, or a last row of one byte that
// makes 32767 rows.
TEST(RandomInput, NearTheLargestCount) {
    std::mt19937 rng(32766);
    std::uniform_int_distribution<int> counting_byte(32, 255);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::string bytes;
    bytes.reserve(32767 * k_record);
    for (int r = 0; r < 32766; ++r) {
        bytes += static_cast<char>(counting_byte(rng));
        for (std::size_t i = 1; i < k_record; ++i) {
            bytes += static_cast<char>(any_byte(rng));
        }
    }
    {
        SCOPED_TRACE("32766 rows, then a record of one byte below 32");
        expect_count(bytes + '\x1a');
    }
    {
        SCOPED_TRACE("32766 rows, then a record of one byte above 31");
        expect_count(bytes + 'Z');
    }
}

}  // namespace
}  // namespace kirven::test
