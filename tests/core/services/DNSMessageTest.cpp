/*
 * Tests the reading and building of DNS messages as raw bytes, with no network involved. Small
 * helpers assemble headers, labels and records, which are passed to the question parser, the query
 * builder, the reply builders and the address reader. Replies are mostly compared byte for byte,
 * so flags, counts and lengths are pinned together. The malformed inputs check that lengths and
 * counts claimed by a message are never believed beyond the bytes present.
 */
#include <gtest/gtest.h>

#include "services/DNSProxy.h"

using namespace quindle;

namespace {

// Takes ints so that values such as 0xC0 and character literals can be mixed without narrowing
// errors; each is cut to its low eight bits.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The left side is taken by value and extended, so the shared question and record constants are
// never changed by building a message from them.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// Header with the given id, QDCOUNT and ARCOUNT.
Bytes header(int id, int qd = 1, int an = 0, int ns = 0, int ar = 0) {
    // Sixteen-bit fields go out high byte first. The fixed flags 0x01 0x00 mark a query with
    // recursion desired.
    return bytes({id >> 8, id & 0xFF, 0x01, 0x00, qd >> 8, qd & 0xFF, an >> 8, an & 0xFF, ns >> 8, ns & 0xFF,
                  ar >> 8, ar & 0xFF});
}

// One length byte followed by the text. The 63-byte limit of DNS labels is deliberately not
// enforced, so that a test can build a 64-byte label.
Bytes label(const std::string& text) {
    Bytes out;
    out.reserve(text.size() + 1);
    out.push_back(static_cast<std::uint8_t>(text.size()));
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

/// "ads.example" type A class IN, written out.
const Bytes adsQuestion = label("ads") + label("example") + bytes({0, 0, 1, 0, 1});
/// An EDNS OPT record in the additional section.
const Bytes ednsRecord = bytes({0, 0, 41, 0x10, 0, 0, 0, 0, 0, 0, 0});

// Reads one of the four header counts, which start at byte 4: 0 is questions, 1 answers, 2
// authority and 3 additional. Index 3 reads bytes 10 and 11.
std::uint16_t count(const Bytes& m, int index) { return static_cast<std::uint16_t>(m[4 + 2 * index] << 8 | m[5 + 2 * index]); }

}  // namespace

TEST(DNSMessage, QuestionAcceptsWellFormedQueries) {
    struct Case {
        const char* what;
        Bytes query;
        std::string name;
        std::uint16_t type;
    };
    std::string label63(63, 'a');
    // Makes the longest permitted name: three labels of 64 bytes with their length bytes, one of
    // 62 and the final zero give 192 + 62 + 1 = 255.
    std::string label61(61, 'd');
    // Names come back in lower case, joined by dots and without a final one, so the root is an
    // empty string. A byte that is not valid UTF-8 becomes the replacement character, EF BF BD.
    Case cases[] = {
        {"plain", header(7) + adsQuestion, "ads.example", 1},
        {"upper case", header(7) + label("ADS") + label("Example") + bytes({0, 0, 28, 0, 1}), "ads.example", 28},
        {"root", header(7) + bytes({0, 0, 2, 0, 1}), "", 2},
        {"63-byte label", header(7) + label(label63) + label("com") + bytes({0, 0, 1, 0, 1}), label63 + ".com", 1},
        {"255-byte name", header(7) + label(label63) + label(label63) + label(label63) + label(label61) + bytes({0, 0, 1, 0, 1}),
         label63 + "." + label63 + "." + label63 + "." + label61, 1},
        {"invalid UTF-8", header(7) + label("b\xff") + label("example") + bytes({0, 0, 1, 0, 1}), "b\xEF\xBF\xBD.example", 1},
        {"class not examined", header(7) + label("x") + label("y") + bytes({0, 0, 16, 0xAB, 0xCD}), "x.y", 16},
        {"EDNS after it", header(7, 1, 0, 0, 1) + adsQuestion + ednsRecord, "ads.example", 1},
    };
    for (const Case& c : cases) {
        auto q = DNSProxy::question(c.query);
        ASSERT_TRUE(q) << c.what;
        EXPECT_EQ(q->first, c.name) << c.what;
        EXPECT_EQ(q->second, c.type) << c.what;
    }
}

TEST(DNSMessage, QuestionRefusesUnusableQueries) {
    std::string label64(64, 'a');
    std::string label63(63, 'a');
    struct Case {
        const char* what;
        Bytes query;
    };
    // Each query breaks one rule. Where the count is 0 the question is refused although its bytes
    // are there. A length of 9 with two bytes left runs past the end, three bytes after the name
    // cannot hold type and class, and four 63-byte labels make 4 * 64 + 1 = 257 bytes. Pointers
    // are refused outright, which also rules out loops.
    Case cases[] = {
        {"empty", {}},
        {"header only", header(7)},
        {"no question", header(7, 0) + adsQuestion},
        {"compression pointer", header(7) + bytes({0xC0, 0x0C, 0, 1, 0, 1})},
        {"pointer loop after a label", header(7) + label("a") + bytes({0xC0, 0x0C, 0, 1, 0, 1})},
        {"64-byte label", header(7) + label(label64) + bytes({0, 0, 1, 0, 1})},
        {"label past the end", header(7) + bytes({9, 'a', 'b'})},
        {"name ends at the end", header(7) + label("ads") + bytes({0})},
        {"three bytes after the name", header(7) + label("ads") + bytes({0, 0, 1, 0})},
        {"no zero byte", header(7) + label("ads") + label("example")},
        {"name over 255 bytes", header(7) + label(label63) + label(label63) + label(label63) + label(label63) +
                                    bytes({0, 0, 1, 0, 1})},
    };
    for (const Case& c : cases) EXPECT_FALSE(DNSProxy::question(c.query)) << c.what;
}

TEST(DNSMessage, QuestionEnd) {
    // The end is the offset just past type and class: 12 header bytes plus 17 for this question,
    // 29. Records after it do not move it.
    EXPECT_EQ(DNSProxy::questionEnd(header(1) + adsQuestion), 12u + adsQuestion.size());
    EXPECT_EQ(DNSProxy::questionEnd(header(1, 1, 0, 0, 1) + adsQuestion + ednsRecord), 12u + adsQuestion.size());
    // The name is complete, but only two of the four bytes for type and class follow.
    EXPECT_FALSE(DNSProxy::questionEnd(header(1) + label("ads") + bytes({0, 0, 1})));
    EXPECT_FALSE(DNSProxy::questionEnd(header(1)));
    EXPECT_FALSE(DNSProxy::questionEnd(bytes({1, 2, 3})));
}

TEST(DNSMessage, QueryBytes) {
    Bytes expected = bytes({0xAB, 0xCD, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}) + adsQuestion;
    EXPECT_EQ(DNSProxy::query("ads.example", 1, 0xABCD), expected);
    EXPECT_EQ(DNSProxy::query("ads.example.", 1, 0xABCD), expected);
    // Empty parts are skipped. Written out, the one in the middle would be a zero length byte and
    // end the name after "ads".
    EXPECT_EQ(DNSProxy::query("ads..example", 1, 0xABCD), expected);
    auto q = DNSProxy::question(DNSProxy::query("forcesafesearch.google.com", 28, 0x7A7A));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->first, "forcesafesearch.google.com");
    EXPECT_EQ(q->second, 28);
}

TEST(DNSMessage, BlockedAnswersByteForByte) {
    Bytes query = bytes({0x12, 0x34, 0x01, 0x20, 0, 1, 0, 0, 0, 0, 0, 1}) + adsQuestion + ednsRecord;
    // The reply keeps the id and question but sets its own flags: the query's 0x20 bit is not
    // copied. The option record is left out, so the additional count has to drop from 1 to 0.
    Bytes head = bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}) + adsQuestion;
    // The answer's name is a pointer to offset 12, where the question's name begins. Then come
    // type, class, a lifetime of 5 seconds, length 4 and the address 0.0.0.0.
    EXPECT_EQ(DNSProxy::blockedResponse(query, 1),
              head + bytes({0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 5, 0, 4, 0, 0, 0, 0}));

    Bytes aaaaQuestion = label("ads") + label("example") + bytes({0, 0, 28, 0, 1});
    Bytes aaaa = header(0x55AA) + aaaaQuestion;
    Bytes aaaaAnswer = bytes({0x55, 0xAA, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0}) + aaaaQuestion +
                       bytes({0xC0, 0x0C, 0, 28, 0, 1, 0, 0, 0, 5, 0, 16}) + Bytes(16, 0);
    EXPECT_EQ(DNSProxy::blockedResponse(aaaa, 28), aaaaAnswer);

    Bytes mxQuestion = label("ads") + label("example") + bytes({0, 0, 15, 0, 1});
    // For a type other than A and AAAA there is no null address to give, so the reply is a success
    // with no answers.
    EXPECT_EQ(DNSProxy::blockedResponse(header(9, 1, 0, 0, 1) + mxQuestion + ednsRecord, 15),
              bytes({0, 9, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}) + mxQuestion);

    // Without a question end the answer is a SERVFAIL of the query.
    Bytes broken = header(3) + label("ads");
    EXPECT_EQ(DNSProxy::blockedResponse(broken, 1), DNSProxy::servfail(broken));
}

TEST(DNSMessage, ResponseWithAddresses) {
    Bytes query = header(0x0102, 1, 0, 0, 1) + adsQuestion + ednsRecord;
    // The lifetime 300 is 0x012C, and the answer count of 2 must match the records that follow.
    Bytes expected = bytes({0x01, 0x02, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0}) + adsQuestion +
                     bytes({0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0x01, 0x2C, 0, 4, 216, 239, 38, 120}) +
                     bytes({0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0x01, 0x2C, 0, 4, 10, 0, 0, 1});
    EXPECT_EQ(DNSProxy::response(query, {"216.239.38.120", "10.0.0.1"}, 300), expected);
    // Entries that are not four decimal bytes are left out, and the count says so.
    EXPECT_EQ(DNSProxy::response(query, {"216.239.38.120", "ipv6", "1.2.3.256", "1.2.3", "10.0.0.1"}, 300), expected);
    EXPECT_EQ(DNSProxy::response(query, {}, 300), bytes({0x01, 0x02, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}) + adsQuestion);
    std::vector<std::string> many(300, "1.2.3.4");
    Bytes capped = DNSProxy::response(query, many, 1);
    EXPECT_EQ(count(capped, 1), 255);
    // The list of 300 is cut to 255 answers, each 16 bytes: 2 for the name pointer, 10 for type,
    // class, lifetime and length, and 4 for the address.
    EXPECT_EQ(capped.size(), 12 + adsQuestion.size() + 255 * 16);
}

TEST(DNSMessage, Servfail) {
    Bytes query = header(0x4242, 1, 0, 0, 1) + adsQuestion + ednsRecord;
    Bytes expected = query;
    // Only the two flag bytes change: 0x81 marks a response with recursion desired, 0x82 recursion
    // available with code 2. A query that fits is otherwise returned whole, its option record
    // included.
    expected[2] = 0x81;
    expected[3] = 0x82;
    EXPECT_EQ(DNSProxy::servfail(query), expected);
    // Too short to have flags to set, so it comes back unchanged.
    EXPECT_EQ(DNSProxy::servfail(bytes({1, 2, 3})), bytes({1, 2, 3}));
    EXPECT_FALSE(DNSProxy::isAnswer(DNSProxy::servfail(query)));
}

TEST(DNSMessage, LongServfailIsCutToWholeRecordsWithMatchingCounts) {
    // A 600-byte query: the question, then one large option record that cannot fit in 512.
    Bytes big = bytes({0, 0, 41, 0x10, 0, 0, 0, 0, 0}) + bytes({0x02, 0x2E}) + Bytes(558, 0xEE);
    // 12 + 17 + 569 = 598 bytes. The option record is whole and its length field, 0x022E or 558,
    // is correct, so it is dropped for its size and not for being malformed.
    Bytes query = header(0x0777, 1, 0, 0, 1) + adsQuestion + big;
    ASSERT_GT(query.size(), 512u);
    Bytes reply = DNSProxy::servfail(query);
    EXPECT_EQ(reply, bytes({0x07, 0x77, 0x81, 0x82, 0, 1, 0, 0, 0, 0, 0, 0}) + adsQuestion);

    // Records that fit are kept whole and counted; the one crossing 512 bytes goes.
    Bytes small = bytes({0, 0, 16, 0, 1, 0, 0, 0, 0, 0, 100}) + Bytes(100, 'x');  // 111 bytes
    Bytes several = header(0x0778, 1, 0, 0, 6) + adsQuestion + small + small + small + small + small + small;
    Bytes cut = DNSProxy::servfail(several);
    // 29 bytes of header and question plus four records of 111 make 473; a fifth would reach 584.
    // The additional count must therefore fall from 6 to 4.
    EXPECT_EQ(cut.size(), 12 + adsQuestion.size() + 4 * small.size());
    EXPECT_EQ(count(cut, 0), 1);
    EXPECT_EQ(count(cut, 3), 4);
    EXPECT_EQ(Bytes(cut.begin() + 12, cut.end()), Bytes(several.begin() + 12, several.begin() + static_cast<long>(cut.size())));

    // An unreadable tail leaves the header and whatever whole entries came before it.
    Bytes junk = header(0x0779, 1, 3, 0, 0) + adsQuestion + Bytes(600, 0xFF);
    Bytes junkReply = DNSProxy::servfail(junk);
    EXPECT_EQ(junkReply.size(), 12 + adsQuestion.size());
    EXPECT_EQ(count(junkReply, 0), 1);
    EXPECT_EQ(count(junkReply, 1), 0);
}

TEST(DNSMessage, AddressesOfReplies) {
    Bytes question = adsQuestion;
    Bytes a1 = bytes({0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 192, 0, 2, 1});
    Bytes written = label("ads") + label("example") + bytes({0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 198, 51, 100, 7});
    Bytes cname = bytes({0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 0x0C});
    Bytes zeros = bytes({0xC0, 0x0C, 0, 28, 0, 1, 0, 0, 0, 60, 0, 16}) + Bytes(16, 0);
    Bytes v6 = bytes({0xC0, 0x0C, 0, 28, 0, 1, 0, 0, 0, 60, 0, 16}) + Bytes(15, 0) + bytes({1});
    // Mixes an alias record to be skipped, an address with a pointer as its name, one with the
    // name written out, and two IPv6 addresses. The header claims exactly these five answers.
    Bytes reply = bytes({0, 1, 0x81, 0x80, 0, 1, 0, 5, 0, 0, 0, 0}) + question + cname + a1 + written + zeros + v6;
    // IPv4 addresses are given in full. An all-zero IPv6 address is told apart as "::", while any
    // other becomes just the word "ipv6", which is also why response leaves out an entry of that
    // text.
    EXPECT_EQ(DNSProxy::addresses(reply), (std::vector<std::string>{"192.0.2.1", "198.51.100.7", "::", "ipv6"}));

    // A truncated record ends the reading; what came before it stays.
    Bytes truncated = bytes({0, 1, 0x81, 0x80, 0, 1, 0, 3, 0, 0, 0, 0}) + question + a1 + a1;
    // Takes three of the last record's four address bytes, while its length field still says 4.
    truncated.resize(truncated.size() - 3);
    EXPECT_EQ(DNSProxy::addresses(truncated), std::vector<std::string>{"192.0.2.1"});

    // A count larger than the records present reads those present.
    Bytes overcounted = bytes({0, 1, 0x81, 0x80, 0, 1, 0xFF, 0xFF, 0, 0, 0, 0}) + question + a1;
    // The count claims 65535 answers, but reading stops where the bytes do.
    EXPECT_EQ(DNSProxy::addresses(overcounted), std::vector<std::string>{"192.0.2.1"});

    EXPECT_TRUE(DNSProxy::addresses(bytes({0, 1, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}) + question).empty());
    EXPECT_TRUE(DNSProxy::addresses(header(1)).empty());
}

TEST(DNSMessage, IsAnswer) {
    Bytes reply = bytes({0, 1, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}) + adsQuestion;
    EXPECT_TRUE(DNSProxy::isAnswer(reply));
    // The low four bits of this byte hold the response code. Code 3, no such name, is a definite
    // answer and counts like success, while 5 here and 2 in the Servfail test do not.
    reply[3] = 0x83;  // NXDOMAIN
    EXPECT_TRUE(DNSProxy::isAnswer(reply));
    reply[3] = 0x85;  // REFUSED
    EXPECT_FALSE(DNSProxy::isAnswer(reply));
    // Three bytes end before the code, so there is nothing to judge and the result is no.
    EXPECT_FALSE(DNSProxy::isAnswer(bytes({0, 1, 0x81})));
}
