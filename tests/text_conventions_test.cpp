// The texts every output shares: the free-format line, the grid value texts, the
// reading of numbers and yes/no values, and the fixed-length text fields.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "fmtline.hpp"
#include "freeform.hpp"
#include "numread.hpp"
#include "listfmt.hpp"
#include "textfield.hpp"
#include "valtext.hpp"

using namespace gridio;

namespace {

// Each helper starts a new Line, so the expected texts include the blank that every line begins
// with.
std::string r4(float v) { return Line().r4(v).str(); }
std::string r8(double v) { return Line().r8(v).str(); }

// Each text is 17 characters long with nine significant digits, enough to tell any two floats
// apart. In fixed form four blanks stand where the exponent would be, which keeps columns aligned
// when the two forms mix.
TEST(FreeFormatLine, FourByteReals) {
  // The nearest float under 0.1, so the table tests both sides of the change from exponent to
  // fixed form with neighbouring values.
  const float below_tenth = std::nextafter(0.1f, 0.0f);
  const struct {
    float v;
    const char* text;
  } table[] = {
      {1.0f, "   1.00000000    "},          {0.5f, "  0.500000000    "},
      {0.1f, "  0.100000001    "},         // the float nearest 0.1 lies just above it
      {below_tenth, "   9.99999940E-02"},  // just below: exponent form
      {0.3f, "  0.300000012    "},         // the ninth digit carries
      {-1.5f, "  -1.50000000    "},         {-9999.0f, "  -9999.00000    "},
      {123456789.0f, "   123456792.    "},  // from 1e8 up the text ends in the point
      {999999936.0f, "   999999936.    "},  // the largest float below 1e9
      {1e9f, "   1.00000000E+09"},          {-1e9f, "  -1.00000000E+09"},
      {0.0f, "   0.00000000E+00"},  // zero lies outside the fixed range
      {-0.0f, "  -0.00000000E+00"},         {1e-30f, "   1.00000000E-30"},
      {3.4028235e38f, "   3.40282347E+38"},
  };
  for (auto& t : table) EXPECT_EQ(r4(t.v), t.text) << t.v;
}

// The same layout with 17 significant digits and a three-digit exponent: 26 characters for each
// value. Fixed form runs from 0.1 up to, but not including, 1e17, and both ends are tested with
// the nearest double on the other side.
TEST(FreeFormatLine, EightByteReals) {
  const struct {
    double v;
    const char* text;
  } table[] = {
      {1.0, "   1.0000000000000000     "},
      {0.1, "  0.10000000000000001     "},
      {0.3, "  0.29999999999999999     "},
      {std::nextafter(0.1, 0.0), "   9.9999999999999992E-002"},
      {10.0 / 3.0, "   3.3333333333333335     "},
      {-9999.0, "  -9999.0000000000000     "},
      {99999999999999984.0, "   99999999999999984.     "},  // the largest double below 1e17
      {1e17, "   1.0000000000000000E+017"},
      {-1e17, "  -1.0000000000000000E+017"},
      {0.0, "   0.0000000000000000E+000"},
      {8.3333333333333332e-3, "   8.3333333333333332E-003"},
      {1e-300, "   1.0000000000000000E-300"},
  };
  for (auto& t : table) EXPECT_EQ(r8(t.v), t.text) << t.v;
}

// An integer takes 12 characters with its leading blank, just enough for -2147483648 and its sign.
// A yes/no value takes a blank and one letter.
TEST(FreeFormatLine, IntegersAndTexts) {
  EXPECT_EQ(Line().i(42).str(), "          42");
  EXPECT_EQ(Line().i(-2147483647 - 1).str(), " -2147483648");
  EXPECT_EQ(Line().i(1).i(2).str(), "           1           2");
  EXPECT_EQ(Line().yn(true).yn(false).str(), " T F");
  EXPECT_EQ(Line().str(), " ");
  // Texts join directly; a text after a number gets one blank, a number after a text too.
  EXPECT_EQ(Line("Date: ").text("12/21/2026").str(), " Date: 12/21/2026");
  EXPECT_EQ(Line("iteration ").i(3).text(" corrections ").i(0).str(),
            " iteration            3  corrections            0");
  EXPECT_EQ(Line().i(0).text(",  --,   --,  --").str(), "           0 ,  --,   --,  --");
  EXPECT_EQ(Line("Exponent ").r4(1.0f).str(), " Exponent    1.00000000    ");
}

// These texts carry 17 significant digits like the eight-byte reals of a line, but without
// padding: 30.5 has two digits before the point and so 15 after it.
TEST(ValueTexts, RealAndWholeNumberTexts) {
  EXPECT_EQ(real17_text(30.5), "30.500000000000000");
  EXPECT_EQ(real17_text(500123.45), "500123.45000000001");
  EXPECT_EQ(real17_text(0.25), "0.25000000000000000");
  EXPECT_EQ(real17_text(1234.5), "1234.5000000000000");
  EXPECT_EQ(real17_text(0.0005), "5.0000000000000001E-004");
  EXPECT_EQ(real17_text(-0.0005), "-5.0000000000000001E-004");

  // So small a tolerance lets a value count as whole only if it has no fraction at all: 30.0
  // becomes 30, while 30.5 keeps its 17 digits.
  const double tol = 2.2250738585072014E-308;
  EXPECT_EQ(whole_or_real17(30.0, tol), "30");
  EXPECT_EQ(whole_or_real17(-9999.0, tol), "-9999");
  EXPECT_EQ(whole_or_real17(30.5, tol), "30.500000000000000");
  EXPECT_EQ(whole_or_real17(-0.0, tol), "0");
  EXPECT_EQ(whole_or_real17(1e10, tol), "10000000000.000000");  // whole, but beyond 32 bits

  EXPECT_EQ(int_text(0), "0");
  EXPECT_EQ(int_text(-2147483647 - 1), "-2147483648");
}

// The digits are the fewest that still read back as the same float. Floats near 123456792 lie 8
// apart, so 123456790 is enough to find it again, and the last place is filled with a zero. Whole
// values keep a closing point, minus zero loses its sign, and exponent form starts below 1e-4 and
// at 1e9.
TEST(ValueTexts, ShortestTextKeepsEveryValue) {
  const struct {
    float v;
    const char* text;
  } table[] = {
      {529.89899f, "529.899"},
      {5.0f, "5."},
      {-9999.0f, "-9999."},
      {-32768.0f, "-32768."},
      {0.0001234f, "0.0001234"},
      {123456792.0f, "123456790."},
      {1e-4f, "0.0001"},
      {1.5e-5f, "1.5e-05"},
      {2.5e10f, "2.5e+10"},
      {1e10f, "1e+10"},
      {1e9f, "1e+09"},
      {999999936.0f, "999999940."},
      {0.0f, "0."},
      {-0.0f, "0."},
      {0.1f, "0.1"},
      {-0.00012345f, "-0.00012345"},
      {-3.4e38f, "-3.4e+38"},
      {1e-40f, "1e-40"},
      {255.0f, "255."},
      {12.5f, "12.5"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (auto& t : table) EXPECT_EQ(shortest_text(t.v), t.text) << t.v;
  // Every text reads back as the value it came from.
  std::mt19937 rng(5);
  // Random bit patterns spread the trials over all exponents, tiny values included, where random
  // values from a range would crowd near its top. The fixed seed repeats the same trials in each
  // run.
  for (int k = 0; k < 200000; ++k) {
    uint32_t bits = rng();
    float v;
    std::memcpy(&v, &bits, 4);
    // NaN is unequal even to itself, so the comparison below could not hold for it; the table
    // above covers NaN and the infinities.
    if (!std::isfinite(v)) continue;
    float back = 0;
    const std::string t = shortest_text(v);
    // ASSERT ends the test at the first bad value instead of reporting up to 200000 of them.
    ASSERT_TRUE(parse_real(t, back)) << t;
    ASSERT_EQ(back, v) << t;
  }
}

TEST(ValueTexts, ThreeDecimalCutMatchesFormattedText) {
  // The cut must give exactly the number that formatting with three decimals and
  // reading back gives, ties (like 0.0625) rounded to even.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0009, 1.2);
  // The reference way: to_chars rounds the exact binary value correctly to three decimals and
  // from_chars reads that text back. The comparison is exact, so thousandths(w) / 1000.0 must give
  // the very same double. A failed ASSERT leaves only this lambda, and the loops go on with the
  // next value.
  auto check = [](double w) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, w, std::chars_format::fixed, 3);
    double back = 0;
    std::from_chars(b, r.ptr, back);
    ASSERT_EQ(static_cast<double>(indexing::thousandths(w)) / 1000.0, back) << w;
  };
  for (int k = 0; k < 200000; ++k) check(u(rng));
  for (int k = 1; k < 20000; ++k) {  // every exact half-thousandth and its neighbours
    // Few halves have an exact double: (2k + 1) / 2000 is one only when 125 divides 2k + 1, as for
    // k = 62, which gives 0.0625. The others already lie slightly to one side, and the neighbours
    // make sure that both sides of the boundary are tried.
    double half = (k + 0.5) / 1000.0;
    check(half);
    check(std::nextafter(half, 0.0));
    check(std::nextafter(half, 2.0));
  }
  // 62.5 goes down to 62 and 187.5 up to 188. Both are needed, since rounding halves always down
  // would pass the first and always up the second.
  EXPECT_EQ(indexing::thousandths(0.0625), 62);
  EXPECT_EQ(indexing::thousandths(0.1875), 188);
}

// A number must use up the whole text, so 12abc and 1e5e are refused rather than read as far as
// they go. D and d are taken as exponent letters beside E and e, and a sign may stand only once.
TEST(NumberReading, Reals) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } table[] = {
      {"1.5", true, 1.5},  {"+1.5", true, 1.5}, {"-2", true, -2},   {"1.5D2", true, 150}, {"1.5d-1", true, 0.15},
      {"2E3", true, 2000}, {".5", true, 0.5},   {"7.", true, 7},    {"12abc", false, 0},  {"+-1", false, 0},
      {"", false, 0},      {"1,5", false, 0},   {"0x10", false, 0}, {"1e5e", false, 0},
  };
  for (auto& t : table) {
    double d = -1;
    EXPECT_EQ(parse_real(t.text, d), t.ok) << t.text;
    // The value is compared only after a success; a refused text makes no promise here about what
    // d holds.
    if (t.ok) {
      EXPECT_DOUBLE_EQ(d, t.value) << t.text;
    }
  }
  // Values outside the range of a float are not refused: they become an infinity or a zero that
  // keeps its sign. A caller that needs finite numbers must therefore check for itself.
  float f = 0;
  EXPECT_TRUE(parse_real("nan", f) && std::isnan(f));
  EXPECT_TRUE(parse_real("-INF", f) && std::isinf(f) && f < 0);
  EXPECT_TRUE(parse_real("1e39", f) && std::isinf(f) && f > 0);       // too large for 4 bytes
  EXPECT_TRUE(parse_real("-1e-50", f) && f == 0 && std::signbit(f));  // too small
  EXPECT_TRUE(parse_real("1e400", f) && std::isinf(f));
  // The full decimal expansion of the float nearest 137.27, which is 137 + 17695/65536; the long
  // text must lead back to that same float.
  EXPECT_TRUE(parse_real("137.2700042724609375", f) && f == 137.27f);
}

// Integers take a plus sign but no point or exponent, not even for a whole value such as 1.0, and
// 2147483648 is refused instead of wrapping round. For yes/no values the first letter after an
// optional point decides, so tx counts as true while a point alone is refused.
TEST(NumberReading, IntegersAndYesNo) {
  int32_t v = 0;
  EXPECT_TRUE(parse_int("+5", v) && v == 5);
  EXPECT_TRUE(parse_int("-2147483648", v) && v == std::numeric_limits<int32_t>::min());
  EXPECT_FALSE(parse_int("2147483648", v));
  EXPECT_FALSE(parse_int("1.5", v));
  EXPECT_FALSE(parse_int("1.0", v));
  EXPECT_FALSE(parse_int("1e2", v));
  bool b = false;
  for (const char* t : {"T", "t", ".TRUE.", "True", "tx"}) EXPECT_TRUE(parse_yesno(t, b) && b) << t;
  for (const char* t : {"F", ".false.", "f"}) EXPECT_TRUE(parse_yesno(t, b) && !b) << t;
  for (const char* t : {"1", "0", "Y", "", "."}) EXPECT_FALSE(parse_yesno(t, b)) << t;

  // Converting an out-of-range double to an integer is undefined in C++, so the function stops at
  // the nearest limit and gives 0 for NaN. In range it cuts towards zero: -9999.9 gives -9999, not
  // -10000.
  EXPECT_EQ(trunc_to_int(-3.4028234663852886e38), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(trunc_to_int(1e20), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(trunc_to_int(std::nan("")), 0);
  EXPECT_EQ(trunc_to_int(-9999.9), -9999);
}

// The lengths are limits on the result as well as on the input. The folder of 230 letters and a
// slash has 231 characters and is cut to 224; the output name of 250 + 11 + 4 = 265 characters is
// cut to 255. A folder part keeps its closing slash or backslash, whichever comes last, so a file
// name can be joined to it directly.
TEST(TextFields, CutAndAlign) {
  EXPECT_EQ(field("  abcdefghij", 8), "abcdef");  // leading blanks count against the length
  EXPECT_EQ(field("name.asc   ", 255), "name.asc");
  EXPECT_EQ(field(std::string(300, 'x'), 255).size(), 255u);
  EXPECT_EQ(padded("r1", 8), "r1      ");
  EXPECT_EQ(folder_part("dem/area/elev.asc"), "dem/area/");
  EXPECT_EQ(folder_part("C:\\data/elev.asc"), "C:\\data/");
  EXPECT_EQ(folder_part("C:/data\\elev.asc"), "C:/data\\");
  EXPECT_EQ(folder_part("elev.asc"), "");
  EXPECT_EQ(folder_part(std::string(230, 'd') + "/e.asc").size(), 224u);
  EXPECT_EQ(base_part("grids/slope.asc"), "slope.asc");
  EXPECT_EQ(output_name("dem/", "DScelindxList_", "r1.txt"), "dem/DScelindxList_r1.txt");
  EXPECT_EQ(output_name(std::string(250, 'd'), "DSgrid_size", ".txt").size(), 255u);
}

}  // namespace
