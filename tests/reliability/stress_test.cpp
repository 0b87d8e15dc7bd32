// Two hundred jobs in a row in one process, on random small documents of both modes with random
// segment sizes (fixed seed): every output must read back exactly, and neither memory nor open
// file descriptors may grow from job to job.
#include "tests/reference/split_oracle.h"
#include "tests/reliability/reliability_support.h"

#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tranchette::reliability {
namespace {

// Random JSON of bounded depth, with the characters and number forms that are easy to get wrong.
class RandomJson {
public:
    // The seed alone determines the sequence of documents, so a failing job comes up again at the
    // same number with the same standard library.
    explicit RandomJson(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1, so n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Three of the seven choices are empty, so tokens often stand directly side by side.
    std::string space() {
        static const char* const spaces[] = {"", "", "", " ", "\n", "\r\n\t", "  "};
        return spaces[below(7)];
    }

    // Joins 0 to 5 pieces between quotes. Each escape is one whole piece, so joining cannot cut
    // one in half. Doubled backslashes give JSON escapes in the document, while the \x forms put
    // raw bytes there, so the same character can appear in either form.
    std::string string() {
        static const char* const pieces[] = {"a",
                                             "Zz",
                                             "0",
                                             " ",
                                             "\\\"",
                                             "\\\\",
                                             "\\/",
                                             "/",
                                             "\\n",
                                             "\\t",
                                             "\\u0000",
                                             "\\u001F",
                                             "\\u00e9",
                                             "\xc3\xa9",
                                             "\xe4\xb8\xad",
                                             "\xf0\x9f\x98\x80",
                                             "\\ud83d\\ude00",
                                             "\\ud800",
                                             "Media",
                                             "value",
                                             "\x7f"};
        std::string text = "\"";
        for (int n = below(6); n > 0; --n) {
            text += pieces[below(static_cast<int>(std::size(pieces)))];
        }
        return text + "\"";
    }

    // Member names never equal the names the job looks for.
    std::string name() {
        std::string text = string();
        // Position 1 is just behind the opening quote, so a random "Media" becomes "kMedia" and an
        // empty string becomes "k".
        text.insert(1, 1, 'k');
        return text;
    }

    std::string number() {
        // Several of these do not survive a trip through a double: 1E400 overflows, and
        // 9007199254740993 is 2^53 + 1, which rounds to its neighbour. Output compared by number
        // text shows such a loss.
        static const char* const numbers[] = {"0",       "-0",
                                              "7",       "-12",
                                              "3.25",    "1e5",
                                              "-2.5E-3", "0.000001",
                                              "1E400",   "123456789012345678901234567890",
                                              "-0.0e+0", "9007199254740993"};
        return numbers[below(static_cast<int>(std::size(numbers)))];
    }

    std::string value(int depth) {
        // At depth 0 only cases 0 to 4 can be drawn, all of them scalars, which is what ends the
        // recursion. Numbers have two cases and so come up twice as often as strings.
        switch (below(depth > 0 ? 7 : 5)) {
        case 0:
            return string();
        case 1:
            return number();
        case 2:
            return below(2) ? "true" : "false";
        case 3:
            return "null";
        case 4:
            return number();
        case 5:
            return array(depth - 1, below(4));
        default:
            return object(depth - 1, {});
        }
    }

    // The depth is that of the entries, not of the array: array(0, 3) holds three scalars, while
    // array(2, 3) may nest two levels further.
    std::string array(int depth, int entries) {
        std::string text = "[";
        text += space();
        for (int i = 0; i < entries; ++i) {
            if (i > 0) {
                text += ',';
                text += space();
            }
            text += value(depth);
            text += space();
        }
        text += ']';
        return text;
    }

    // An object with random members and, at a random place, the members given.
    std::string object(int depth, const std::vector<std::string>& fixed) {
        std::vector<std::string> members;
        // Up to three random members. Two of them may get the same name, so duplicates occur in
        // the documents as well.
        for (int n = below(4); n > 0; --n) {
            std::string member = name();
            member += space();
            member += ':';
            member += space();
            member += value(depth);
            members.push_back(std::move(member));
        }
        for (const std::string& member : fixed) {
            // The + 1 allows the position behind the last member; with two members present, the
            // new one can land at 0, 1 or 2.
            members.insert(members.begin() + below(static_cast<int>(members.size()) + 1), member);
        }
        return delimited('{', members, '}');
    }

    // A collection document: record mode (2 to 30 records, the first without "Media") or media
    // mode (1 to 4 elements, each with 0 to 20 media entries).
    std::string document() {
        std::vector<std::string> top;
        const bool media = below(2) == 0;
        // Media documents always carry the context, record documents in three cases out of four.
        if (media || below(4) > 0) {
            top.push_back("\"@odata.context\":" + space() + string());
        }
        std::vector<std::string> elements;
        const int count = media ? 1 + below(4) : 2 + below(29);
        for (int i = 0; i < count; ++i) {
            if (media) {
                elements.push_back(object(2, {"\"Media\":" + array(2, below(21))}));
            } else if (i == 0 || below(5) > 0) {
                // Four times out of five a later record comes from this branch, as the first one
                // always does. One in four of these is an arbitrary value instead of an object, so
                // records may also be scalars or arrays.
                elements.push_back(below(4) ? object(3, {}) : value(2));
            } else {
                // In record mode only a record after the first can have a "Media" member, with 0
                // to 2 entries.
                elements.push_back(object(2, {"\"Media\":" + array(1, below(3))}));
            }
        }
        top.push_back("\"value\":" + space() + delimited('[', elements, ']'));
        // One document in three has a further member behind "value", so the text does not end with
        // the array.
        if (below(3) == 0) {
            std::string member = name();
            member += ':';
            member += value(2);
            top.push_back(std::move(member));
        }
        std::string text = space();
        text += delimited('{', top, '}');
        text += space();
        return text;
    }

private:
    // White space is drawn on both sides of each item, but an empty list gives just the two
    // delimiters.
    std::string delimited(char open, const std::vector<std::string>& items, char close) {
        std::string text(1, open);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) {
                text += ',';
            }
            text += space();
            text += items[i];
            text += space();
        }
        text += close;
        return text;
    }

    std::mt19937 rng_;
};

// Each job builds a document, splits it in the one working directory shared by the whole run, and
// has the result checked. The first failure stops the test, since later jobs would say nothing
// clearer.
TEST(Stress, TwoHundredJobsInARow) {
    constexpr int jobs = 200;
    constexpr int warm_up = 10;
    RandomJson random(20261215);
    tests::TempDir work;
    std::int64_t resident_after_warm_up = 0;
    std::size_t descriptors_after_warm_up = 0;

    for (int job = 1; job <= jobs; ++job) {
        const std::string document = random.document();
        // Usually 1 to 6, and 1 to 40 in a quarter of the jobs. A document of 30 records is thus
        // mostly cut into several files, while a size above 30 leaves them all in one.
        const std::int64_t segment_size = 1 + random.below(random.below(4) == 0 ? 40 : 6);
        const auto result = fuzzing::check_split(document, segment_size, work.path());
        // The message includes the whole document, so a failure can be replayed without running
        // the jobs before it.
        ASSERT_EQ(result.verdict, fuzzing::CheckVerdict::held)
            << "job " << job << ": " << result.violation << "\ndocument: " << document;
        // Required on top of the verdict: the generated documents are meant to be valid, so a job
        // that reports failure is not accepted here.
        ASSERT_TRUE(result.job_succeeded) << "job " << job << "\ndocument: " << document;
        // The baseline waits for ten jobs so that memory and descriptors acquired once, on first
        // use, are not taken for growth.
        if (job == warm_up) {
            resident_after_warm_up = resident_kib();
            descriptors_after_warm_up = open_descriptor_count();
        }
    }

    EXPECT_EQ(open_descriptor_count(), descriptors_after_warm_up);
    if (!sanitized_build) { // the sanitizers' quarantine keeps freed memory for a while
        // The allowance is 16 MiB over the 190 jobs after the warm-up, so a steady loss of roughly
        // 86 KiB a job or more would exceed it.
        EXPECT_LE(resident_kib() - resident_after_warm_up, 16 * 1024)
            << "resident memory grew from " << resident_after_warm_up << " KiB";
    }
}

} // namespace
} // namespace tranchette::reliability
