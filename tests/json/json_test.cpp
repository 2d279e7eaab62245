/*
 * Tests a JSON writer, a parser that records duplicate object keys by JSON pointer, and a record
 * reader that fills struct fields from an object or array through a table of field rules. A
 * replaced global operator new counts every byte requested, so a test can bound what parsing
 * allocates against the size of its input. read_sample runs parse_json_doc and then read_record,
 * so its error can come from either stage.
 */
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>

#include <gtest/gtest.h>

#include "json/json_doc.hpp"
#include "json/json_writer.hpp"
#include "json/record_reader.hpp"

// Counts what the test program allocates, to check that parsing costs memory in proportion to
// its input.
namespace {
// Relaxed ordering is enough because only the running total is read, never ordered against other
// memory.
std::atomic<std::size_t> g_allocated{0};
std::size_t allocated_bytes() { return g_allocated.load(std::memory_order_relaxed); }
}  // namespace

// The replacements pair malloc with free, as the library's own operators do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // The requested size is counted, not what malloc actually reserves, and frees never subtract.
    // A difference of two allocated_bytes readings is therefore the bytes requested in between.
    g_allocated.fetch_add(n, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure; asking for one byte keeps a
    // zero-size new returning a usable pointer.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// Both the plain and the sized delete release through free, since every block came from malloc in
// the replaced new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace lumivex {
namespace {

TEST(JsonWriter, StringsAndNumbersAsTheFilesWriteThem) {
    JsonWriter w;
    w.begin_object()
        .field("s", std::string("q\"b\\ \b\f\n\r\t\x01\x1f/直"))
        .field("zero", 0.0)
        .field("half", 0.5)
        .field("big", 1e20)
        .field("nan", std::nan(""))
        .field("inf", std::numeric_limits<double>::infinity())
        .field("n", std::uint64_t{18446744073709551615u})
        .field("bad", std::string("a\xFFz"))
        .end_object();
    EXPECT_EQ(w.text(),
              R"({"s":"q\"b\\ \b\f\n\r\t\u0001\u001f/直","zero":0.0,"half":0.5,"big":1e+20,"nan":null,)"
              R"("inf":null,"n":18446744073709551615,"bad":"a�z"})");
}

TEST(JsonWriter, EscapesMatchTheReaderAtEveryOffset) {
    // The writer skips plain bytes in blocks; a special character must be seen wherever it stands.
    for (const std::string special : {"\"", "\\", "\n", "\x01", "\x1f", "直", "\x7f"}) {
        // at runs from 0 to 18 inclusive, so the special text lands at the start, at every inner
        // position and after all 18 'a's.
        for (std::size_t at = 0; at <= 18; ++at) {
            std::string s(18, 'a');
            s.insert(at, special);
            // json_quote must produce exactly what the Json type's own dump produces for the same
            // string.
            EXPECT_EQ(json_quote(s), Json(s).dump()) << at;
        }
    }
}

TEST(JsonWriter, PrettyFormNestsByTwoSpacesWithoutFinalLineFeed) {
    JsonWriter w(true);
    w.begin_array()
        .begin_object()
        .field("a", true)
        .field("b", "x")
        .end_object()
        .begin_array()
        .end_array()
        .end_array();
    // Each level indents two more spaces, a key is followed by ": ", and no line feed follows the
    // closing bracket.
    EXPECT_EQ(w.text(), "[\n  {\n    \"a\": true,\n    \"b\": \"x\"\n  },\n  []\n]");
    JsonWriter empty(true);
    empty.begin_array().end_array();
    // An empty container stays "[]" on one line even in pretty form.
    EXPECT_EQ(empty.text(), "[]");
}

TEST(JsonDoc, RemembersDuplicateKeysWithTheirPointers) {
    // Keys repeat at the root ("a"), inside cfg ("x/y") and inside the first list element ("k");
    // cfg's second "x/y" must not hide the later "z".
    auto doc = parse_json_doc(R"({"a":1,"a":2,"cfg":{"x/y":1,"x/y":2,"z":{}},"list":[{"k":1,"k":1}]})");
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->value["a"], 2);  // the last one wins
    // Pointers follow JSON pointer syntax: '/' inside a key is written "~1", and array elements
    // are named by index.
    for (const char* p : {"/a", "/cfg/x~1y", "/list/0/k"}) EXPECT_TRUE(doc->is_duplicate(p)) << p;
    // Not duplicates: the root "", the containers themselves, an element that does not exist, a
    // pointer without its leading slash, and the unescaped "/cfg/x/y", which names nested keys x
    // then y.
    for (const char* p : {"", "/cfg", "/cfg/z", "/list/0", "/list/1/k", "/k", "a", "/cfg/x/y"}) {
        EXPECT_FALSE(doc->is_duplicate(p)) << p;
    }
    // A member taken out as a document of its own keeps the duplicates inside it.
    auto cfg = doc->take_member("cfg");
    // The taken document's pointers are rebased onto the member, so "/cfg/x~1y" becomes "/x~1y",
    // and the outer "/a" does not come along.
    ASSERT_TRUE(cfg.has_value());
    EXPECT_TRUE(cfg->is_duplicate("/x~1y"));
    EXPECT_FALSE(cfg->is_duplicate("/a"));
    EXPECT_TRUE(doc->take_member("list")->is_duplicate("/0/k"));
    // "a" holds a number, so it carries no duplicates inside it, even though the key "a" itself
    // repeated.
    EXPECT_TRUE(doc->take_member("a")->duplicates.empty());
    EXPECT_FALSE(doc->take_member("none").has_value());
}

TEST(JsonDoc, DeepNestingStaysLinear) {
    // A page could send this through a command; noting pointers must not cost depth squared.
    const std::size_t depth = 200000;
    // 200000 opening brackets then as many closing ones; the parser must accept nesting this deep.
    // With no objects, it records no duplicates.
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    auto doc = parse_json_doc(text);
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_TRUE(doc->duplicates.empty());
}

TEST(JsonDoc, RepeatedKeysUnderDeepNestingCostMemoryInProportionToTheText) {
    std::string deep;
    std::string text;
    // Builds 2000 nested {"a": levels. deep is the pointer to the innermost object, "/a" repeated
    // 2000 times.
    for (int i = 0; i < 2000; ++i) {
        text += "{\"a\":";
        deep += "/a";
    }
    text += "{";
    for (int i = 0; i < 8000; ++i) text += "\"k\":1,";
    // The last "k":1 closes the innermost object, which holds 8001 "k" members; then 2000 braces
    // close the outer levels.
    text += "\"k\":1}" + std::string(2000, '}');
    const std::size_t before = allocated_bytes();
    auto doc = parse_json_doc(text);
    const std::size_t used = allocated_bytes() - before;
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_TRUE(doc->is_duplicate(deep + "/k"));
    // No key "a" exists inside the innermost object.
    EXPECT_FALSE(doc->is_duplicate(deep + "/a"));
    // One level up, that object holds only "a", so no "k" there.
    EXPECT_FALSE(doc->is_duplicate(deep.substr(2) + "/k"));
    // The text is 60007 bytes, so the limit is about 3.8 MB. Storing the 4002-character pointer
    // for each of the 8000 repeats would alone need about 32 million bytes.
    EXPECT_LT(used, 64 * text.size());
}

TEST(JsonDoc, RejectsWhatIsNotOneWholeValue) {
    // Rejected: empty text, whitespace only, a leading UTF-8 byte order mark, trailing text, a
    // trailing comma, and invalid UTF-8 inside a string.
    for (const char* text : {"", "  ", "\xEF\xBB\xBF{}", "{} x", "{\"a\":1,}", "{\"a\":\"\xFF\"}"}) {
        EXPECT_FALSE(parse_json_doc(text).ok()) << text;
    }
    // The reader would stop at a NUL byte and take what stands before it as the whole text.
    using namespace std::string_view_literals;
    // The string_view literals keep their NUL bytes, so the full length reaches the parser.
    for (const std::string_view text : {"{}\0garbage"sv, "{\"a\":1}\0"sv, "\0"sv, "[1\0]"sv}) {
        EXPECT_FALSE(parse_json_doc(text).ok()) << text.size();
    }
    // Space, tab, CR and LF may surround the value.
    EXPECT_TRUE(parse_json_doc(" \t\r\n{}\n ").ok());
}

struct Sample {
    std::string name;
    bool flag = false;
    std::uint64_t count = 7;
    std::uint32_t small = 0;
    double ratio = 0;
};

// The third value marks name as required, as the "missing field `name`" case shows. An array is
// read element by element in this table's order.
const FieldRule<Sample> kSampleFields[] = {
    {"name", &Sample::name, true}, {"flag", &Sample::flag},   {"count", &Sample::count},
    {"small", &Sample::small},     {"ratio", &Sample::ratio},
};

Result<Sample> read_sample(std::string_view text) {
    auto doc = parse_json_doc(text);
    if (!doc) return err(doc.error());
    // The empty pointer names the root. Passing the document lets read_record see its duplicate
    // records, and Sample{} supplies the values of fields not given.
    return read_record<Sample>(JsonRef{doc->value, &*doc, ""}, kSampleFields, "Sample", Sample{});
}

TEST(RecordReader, KindsAreExact) {
    // Integers must fit the field's type exactly. 5.0 and 1e2 count as floating point even though
    // their values are whole, and 2^64 is parsed as a double. Unknown keys are ignored even when
    // repeated, but a known key may appear only once. An array may hold at most five elements.
    const struct {
        const char* text;
        const char* error;  // empty: accepted
    } cases[] = {
        {R"({"name":"a","other":null,"count":5,"ratio":3})", ""},
        {R"({"name":"a","count":"5"})", "invalid type: string \"5\", expected u64"},
        {R"({"name":"a","count":5.0})", "invalid type: floating point `5.0`, expected u64"},
        {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"name":"a","count":1e2})", "invalid type: floating point `100.0`, expected u64"},
        {R"({"name":"a","count":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {R"({"name":"a","small":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"name":null})", "invalid type: null, expected a string"},
        {R"({"name":"a","flag":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"flag":true})", "missing field `name`"},
        {R"({"name":"a","name":"b"})", "duplicate field `name`"},
        {R"({"name":"a","zz":1,"zz":2})", ""},  // an unknown key may repeat
        {R"(["a",true,3])", ""},
        {R"(["a",true,3,4,0.5,6])", "invalid length 6, expected fewer elements in array"},
        {R"([])", "invalid length 0, expected struct Sample with 5 elements"},
        {R"("a")", "invalid type: string \"a\", expected struct Sample"},
    };
    for (const auto& c : cases) {
        const auto r = read_sample(c.text);
        if (*c.error == '\0') {
            EXPECT_TRUE(r.ok()) << c.text << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
    const auto arr = read_sample(R"(["a",true,3])");
    ASSERT_TRUE(arr.ok());
    EXPECT_EQ(arr->count, 3u);
    // count takes 3 from the array rather than its default 7, while small, beyond the third
    // element, keeps 0.
    EXPECT_EQ(arr->small, 0u);  // missing trailing fields keep their defaults
}

}  // namespace
}  // namespace lumivex
