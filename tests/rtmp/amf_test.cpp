/*
 * Checks AMF0 and AMF3 coding against hand-worked bytes, by round trips through Value trees and
 * with damaged input. The helpers encode0, decode0 and decode3 handle one value each, and the
 * decoding ones also check that no byte is left over. Whole messages go through decode_amf0_all,
 * which matters where references or string tables span several values. The tables of bad input
 * pair each byte string with the exact error it must give, so a change in the order of the
 * decoder's checks can show up here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "rtmp/amf.hpp"
#include "test_util.hpp"

namespace rtmp::amf {
namespace {

using test::Bytes;
using test::hex;

Bytes encode0(const Value& v) {
  Bytes out;
  encode_amf0(v, out);
  return out;
}

// Expects one value that fills the whole buffer. Bytes left after a good read are reported as
// amf_bad_length, so a decoder that stops early cannot pass.
std::error_code decode0(const Bytes& b, Value& v) {
  Amf0Reader r(b);
  auto ec = r.read(v);
  if (!ec && !r.at_end()) return make_error_code(Error::amf_bad_length);
  return ec;
}

// Two entries are there for their awkward form. The 70000-byte text is too long for a 16-bit
// length, and the empty key starts with the same 00 00 that opens the end of an object (00 00 09).
Value sample_tree() {
  return Value::object({
      {"level", "status"},
      {"code", "NetConnection.Connect.Success"},
      {"n", 3.5},
      {"flag", true},
      {"none", nullptr},
      {"undef", Value::undefined()},
      {"when", Value::date(1.7e12)},
      {"list", Value::strict_array({1, "two", Value::object({{"deep", false}})})},
      {"meta", Value::ecma_array({{"width", 640}, {"height", 480}})},
      {"typed", Value::typed_object("flex.Thing", {{"x", 1}})},
      {"xml", Value::xml("<a/>")},
      {"long", std::string(70000, 'x')},
      {"", "empty key"},
  });
}

TEST(Amf0, ConnectCommandMatchesWorkedBytes) {
  // 02 marks a string with a 16-bit length (00 07), 00 a number as an eight-byte double (3F F0...
  // is 1.0), 03 an object. Keys carry no marker, and 00 00 09 ends the object. The parts take 10,
  // 9 and 39 bytes, 58 in all.
  const Bytes expected =
      hex("02 00 07 63 6F 6E 6E 65 63 74 00 3F F0 00 00 00 00 00 00 03"
          "00 03 61 70 70 02 00 04 6C 69 76 65"
          "00 05 74 63 55 72 6C 02 00 0D 72 74 6D 70 3A 2F 2F 68 2F 6C 69 76 65 00 00 09");
  const std::vector<Value> values = {"connect", 1,
                                     Value::object({{"app", "live"}, {"tcUrl", "rtmp://h/live"}})};
  Bytes out;
  encode_amf0(values, out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.size(), 58u);

  std::vector<Value> decoded;
  // An error_code is true when it holds an error, so ASSERT_FALSE means the call succeeded.
  ASSERT_FALSE(decode_amf0_all(expected, decoded));
  EXPECT_EQ(decoded, values);
  EXPECT_EQ(decoded[2].string_at("tcUrl"), "rtmp://h/live");
}

TEST(Amf0, EveryKindRoundTrips) {
  const Value tree = sample_tree();
  const Bytes bytes = encode0(tree);
  Value back;
  ASSERT_FALSE(decode0(bytes, back));
  EXPECT_EQ(back, tree);
  // Text above 65535 bytes goes out as a long string (marker 0x0C).
  EXPECT_EQ(encode0(Value(std::string(70000, 'x')))[0], 0x0C);
  // 65535 is FFFF, the largest length that a plain string (marker 0x02) can state.
  EXPECT_EQ(encode0(Value(std::string(65535, 'x')))[0], 0x02);
}

TEST(Amf0, EveryTruncationFailsCleanly) {
  const Bytes bytes = encode0(sample_tree());
  // Tries each proper prefix, the empty one included. The object's end marker is the very last
  // byte, so no prefix is a whole value.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    Value v;
    Amf0Reader r(part);
    const auto ec = r.read(v);
    ASSERT_TRUE(ec) << "cut at " << cut;
    // Either error is right: a cut can fall inside a field of fixed size, or leave a stated length
    // that is larger than what remains.
    EXPECT_TRUE(ec == Error::amf_truncated || ec == Error::amf_bad_length)
        << cut << " " << ec.message();
  }
}

TEST(Amf0, ReferencesResolveToEarlierComplexValues) {
  // [obj {a:1}, strict array [ref 0, ref 1 (itself, still open)]]
  Bytes b = hex("03 00 01 61 00 3F F0 00 00 00 00 00 00 00 00 09");
  // A reference is 07 and a 16-bit index. Complex values are numbered as they open, so the object
  // is 0 and this array is already 1 while its elements are read.
  const Bytes arr = hex("0A 00 00 00 02 07 00 00 07 00 01");
  b.insert(b.end(), arr.begin(), arr.end());
  Amf0Reader r(b);
  Value obj;
  Value list;
  // Both reads use one reader, because the object's number has to be known when the array refers
  // to it.
  ASSERT_FALSE(r.read(obj));
  // A reference to the array that is still being decoded is a cycle: refused.
  EXPECT_EQ(r.read(list), Error::amf_bad_reference);

  Bytes ok =
      hex("03 00 01 61 00 3F F0 00 00 00 00 00 00 00 00 09 0A 00 00 00 02 07 00 00 07 00 00");
  std::vector<Value> values;
  ASSERT_FALSE(decode_amf0_all(ok, values));
  ASSERT_EQ(values.size(), 2u);
  ASSERT_EQ(values[1].elements().size(), 2u);
  EXPECT_EQ(values[1].elements()[0], values[0]);
  EXPECT_EQ(values[1].elements()[1].number_at("a"), 1.0);
}

TEST(Amf0, HostileInputsEndWithTheirError) {
  struct Case {
    const char* name;
    Bytes bytes;
    Error error;
  };
  Bytes deep;
  // 40 arrays of one element inside each other, closed off by a null (05). The bytes are well
  // formed, so depth is the only thing to refuse.
  for (int i = 0; i < 40; ++i) {
    const Bytes level = hex("0A 00 00 00 01");
    deep.insert(deep.end(), level.begin(), level.end());
  }
  deep.push_back(0x05);
  // Reference bomb: each array holds 200 references to the previous one.
  Bytes bomb = hex("0A 00 00 00 01 02 FF F0");
  // Fills the string whose length FF F0 was just stated: 65520 bytes inside array 0.
  bomb.resize(bomb.size() + 0xFFF0, 'x');
  // C8 is 200. The array added at each level refers 200 times to the one before it, so the last
  // would expand to 200^4 = 1.6 billion copies of the 65520-byte string, from an input of about 68
  // KB. No reference is a cycle, so only a limit on total size can stop it.
  for (int level = 0; level < 4; ++level) {
    const Bytes head = hex("0A 00 00 00 C8");
    bomb.insert(bomb.end(), head.begin(), head.end());
    for (int i = 0; i < 200; ++i) {
      bomb.push_back(0x07);
      bomb.push_back(0x00);
      bomb.push_back(static_cast<std::uint8_t>(level));
    }
  }
  // A stated length or count is judged against the bytes that remain: 02 00 10 promises 16 bytes
  // and two follow, hence amf_bad_length. A number with two of its eight bytes is amf_truncated
  // instead.
  const Case cases[] = {
      {"unknown marker", hex("13"), Error::amf_bad_marker},
      {"object end alone", hex("09"), Error::amf_bad_marker},
      {"movieclip", hex("04"), Error::amf_unsupported},
      {"recordset", hex("0E"), Error::amf_unsupported},
      {"string longer than body", hex("02 00 10 61 62"), Error::amf_bad_length},
      {"long string longer than body", hex("0C 7F FF FF FF 61"), Error::amf_bad_length},
      {"strict array count above body", hex("0A 7F FF FF FF 05"), Error::amf_bad_length},
      {"reference to nothing", hex("07 00 03"), Error::amf_bad_reference},
      {"number cut", hex("00 3F F0"), Error::amf_truncated},
      {"object without end", hex("03 00 01 61 05"), Error::amf_truncated},
      {"nesting too deep", deep, Error::amf_too_deep},
      {"reference bomb", bomb, Error::amf_too_large},
  };
  for (const auto& c : cases) {
    std::vector<Value> values;
    EXPECT_EQ(decode_amf0_all(c.bytes, values), c.error) << c.name;
  }
}

TEST(Amf0, EcmaCountIsAdvisoryAndEmptyKeyWithValueIsKept) {
  // Count says 5, one property follows; an empty key that carries a value.
  const Bytes b =
      hex("08 00 00 00 05 00 01 77 00 40 00 00 00 00 00 00 00 00 00 02 00 01 7A 00 00 09");
  Value v;
  // After the empty key 00 00 comes 02, a string marker, and not 09, so the decoder has to read a
  // value there instead of ending the array.
  ASSERT_FALSE(decode0(b, v));
  ASSERT_EQ(v.kind(), Kind::ecma_array);
  EXPECT_EQ(v.number_at("w"), 2.0);
  EXPECT_EQ(v.string_at(""), "z");
}

TEST(Amf0, SwitchToAmf3InsideAmf0) {
  // AMF0 string "x", then 0x11 + AMF3 string "ab", then 0x11 + AMF3 string ref 0.
  const Bytes b = hex("02 00 01 78 11 06 05 61 62 11 06 00");
  std::vector<Value> values;
  ASSERT_FALSE(decode_amf0_all(b, values));
  // 05 is length 2 shifted left by one with the low bit set, meaning the text follows. 00 has the
  // low bit clear and is a reference to entry 0.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[1], Value("ab"));
  EXPECT_EQ(values[2], Value("ab"));  // one AMF3 string table per message
}

// ---------------------------------------------------------------- AMF3

Value decode3(const Bytes& b) {
  Value v;
  std::size_t used = 0;
  const auto ec = decode_amf3(b, v, used);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(used, b.size());
  return v;
}

TEST(Amf3, U29IntegersAtEveryWidth) {
  // The first three bytes give seven bits each and a fourth gives all eight: 81 00 is 1 * 128 + 0
  // = 128. With 29 bits the top one is the sign, so all ones is -1 and C0 80 80 00 is -2^28.
  const struct {
    const char* bytes;
    double value;
  } cases[] = {
      {"04 7F", 127},
      {"04 81 00", 128},
      {"04 81 80 00", 0x4000},
      {"04 80 C0 80 00", 0x200000},
      {"04 BF FF FF FF", 0x0FFFFFFF},
      {"04 FF FF FF FF", -1},
      {"04 C0 80 80 00", -268435456},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode3(hex(c.bytes)), Value(c.value)) << c.bytes;
    Bytes enc;
    encode_amf3(Value(c.value), enc);
    // Comparing the encoder's bytes also pins the shortest width for each value.
    EXPECT_EQ(enc, hex(c.bytes)) << c.bytes;
  }
}

TEST(Amf3, ObjectsTraitsAndReferences) {
  // [ {a:"x"} sealed class "C" member a, then an object reusing traits 0, then ref to obj 0 ]
  const Bytes b =
      hex("09 07 01"                    // array, 3 dense, no assoc
          "0A 13 03 43 03 61 06 03 78"  // inline traits: sealed 1, class "C", member "a"; a="x"
          "0A 01 06 04"                 // traits ref 0; a = string ref 2 ("x")
          "0A 02");                     // object ref 1 (the first object; the array is 0)
  // 13 is binary 10011: inline object, inline traits, not dynamic, one sealed member. The strings
  // "C", "a" and "x" become entries 0, 1 and 2, so 04 (2 shifted left) is "x" again. Objects are
  // counted in a table of their own.
  const Value v = decode3(b);
  ASSERT_EQ(v.kind(), Kind::strict_array);
  ASSERT_EQ(v.elements().size(), 3u);
  const Value first = Value::typed_object("C", {{"a", "x"}});
  EXPECT_EQ(v.elements()[0], first);
  EXPECT_EQ(v.elements()[1], first);
  EXPECT_EQ(v.elements()[2], first);
}

TEST(Amf3, DynamicObjectArraysVectorsDictionaryByteArrayDate) {
  EXPECT_EQ(decode3(hex("0A 0B 01 03 6B 04 05 01")), Value::object({{"k", 5}}));
  // Array with assoc part and dense part.
  EXPECT_EQ(decode3(hex("09 03 03 6B 02 01 06 03 7A")),
            Value::ecma_array({{"k", false}, {"0", "z"}}));
  // 05 gives two items and 00 is the fixed-length flag; the items are raw 32-bit signed numbers,
  // so FF FF FF FF is -1.
  EXPECT_EQ(decode3(hex("0D 05 00 FF FF FF FF 00 00 00 02")), Value::strict_array({-1, 2}));
  EXPECT_EQ(decode3(hex("0F 03 00 3F F0 00 00 00 00 00 00")), Value::strict_array({1.0}));
  EXPECT_EQ(decode3(hex("10 03 00 03 2A 06 03 61")), Value::strict_array({"a"}));
  // The integer key 7 becomes the text "7", just as the dense element above became key "0".
  EXPECT_EQ(decode3(hex("11 03 00 04 07 06 03 76")), Value::ecma_array({{"7", "v"}}));
  EXPECT_EQ(decode3(hex("0C 07 01 02 03")), Value::byte_array(std::string("\x01\x02\x03", 3)));
  EXPECT_EQ(decode3(hex("08 01 00 00 00 00 00 00 00 00")), Value::date(0));
  // 07 marks an externalizable class, whose body has no general format. This class name is known
  // and its body is a single AMF3 value, so the result is the inner array without a wrapper.
  EXPECT_EQ(
      decode3(hex("0A 07 43 66 6C 65 78 2E 6D 65 73 73 61 67 69 6E 67 2E 69 6F 2E 41 72 72 61 79"
                  "43 6F 6C 6C 65 63 74 69 6F 6E 09 03 01 04 01")),
      Value::strict_array({1}));
}

TEST(Amf3, EncoderOutputDecodesBack) {
  // 42 fits an AMF3 integer and 0.25 needs a double; both must come back as equal numbers.
  const Value tree = Value::object({{"s", "text"},
                                    {"i", 42},
                                    {"d", 0.25},
                                    {"b", true},
                                    {"arr", Value::strict_array({1, "x"})},
                                    {"map", Value::ecma_array({{"k", nullptr}})}});
  Bytes b;
  encode_amf3(tree, b);
  EXPECT_EQ(decode3(b), tree);
}

TEST(Amf3, HostileInputsEndWithTheirError) {
  Bytes deep;
  // 09 03 01 is an array with one dense element and no named part; the last 01 is a null at the
  // bottom.
  for (int i = 0; i < 40; ++i) {
    deep.push_back(0x09);
    deep.push_back(0x03);
    deep.push_back(0x01);
  }
  deep.push_back(0x01);
  // The low bits choose the table: 0A 04 is object reference 2, while 0A 05 is an inline object
  // with traits reference 1. In 09 03 01 09 00 the array holds reference 0, which is itself. 06 41
  // states 32 bytes and one follows.
  const struct {
    const char* name;
    Bytes bytes;
    Error error;
  } cases[] = {
      {"string ref out of table", hex("06 02"), Error::amf_bad_reference},
      {"object ref out of table", hex("0A 04"), Error::amf_bad_reference},
      {"traits ref out of table", hex("0A 05"), Error::amf_bad_reference},
      {"self reference (cycle)", hex("09 03 01 09 00"), Error::amf_bad_reference},
      {"string longer than body", hex("06 41 61"), Error::amf_bad_length},
      {"vector count above body", hex("0F FF FF FF FF 00"), Error::amf_bad_length},
      {"unknown externalizable", hex("0A 07 03 58"), Error::amf_unsupported},
      {"bad marker", hex("12"), Error::amf_bad_marker},
      {"too deep", deep, Error::amf_too_deep},
      {"cut u29", hex("04 81"), Error::amf_truncated},
  };
  for (const auto& c : cases) {
    Value v;
    std::size_t used = 0;
    EXPECT_EQ(decode_amf3(c.bytes, v, used), c.error) << c.name;
  }
}

}  // namespace
}  // namespace rtmp::amf
