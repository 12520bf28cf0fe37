// The run-time library's bounded formatter and floating-point control word,
// called directly. Every row here is what msvcrt itself does: this file runs
// against our POSIX layer natively and under qemu-i386, and against the
// system's msvcrt under wine. Rows only our layer can answer are in
// crt_posix_test.cpp.

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <float.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/platform/fp_state.h"

namespace {

// --- _snprintf ------------------------------------------------------------------

// Formats into a roomy area; "<-1>" when _snprintf returns -1.
template <typename... Args>
std::string formatted(const char* format, Args... args) {
    std::vector<char> area(4096, '#');
    int n = _snprintf(area.data(), area.size(), format, args...);
    if (n < 0) return "<-1>";
    EXPECT_EQ(area[static_cast<size_t>(n)], '\0') << format;
    return std::string(area.data(), static_cast<size_t>(n));
}

struct TextCase {
    std::string got;
    const char* want;
};

TEST(Snprintf, ExponentOfAFloatingConversionHasThreeDigits) {
    const TextCase cases[] = {
        {formatted("%.16g", 1e-05), "1e-005"},
        {formatted("%.16g", 123456789012345678.0), "1.234567890123457e+017"},
        {formatted("%.16g", 2.5e-308), "2.5e-308"},  // already three digits
        {formatted("%.16g", 1e+300), "1e+300"},
        {formatted("%.16g", 0.00015), "0.00015"},  // fixed form: nothing to widen
        {formatted("%.16g", -1.7976931348623157e308), "-1.797693134862316e+308"},
        {formatted("%e", 1.0), "1.000000e+000"},
        {formatted("%E", 12345.678), "1.234568E+004"},
        {formatted("%G", 1e-10), "1E-010"},
        {formatted("%g", 1e6), "1e+006"},
        {formatted("%g", 100000.0), "100000"},
        {formatted("%.0e", 0.0), "0e+000"},
        {formatted("%+.2e", 1.0), "+1.00e+000"},
        {formatted("%#.0e", 3.0), "3.e+000"},
        {formatted("%f", 1e-5), "0.000010"},  // %f has no exponent
        {formatted("%g|%g|%e", 1e-5, 2e-6, 3e7), "1e-005|2e-006|3.000000e+007"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.got, c.want);
}

// Exponent-looking text that no %e or %g conversion produced is not one.
TEST(Snprintf, OtherTextPassesUnchanged) {
    const TextCase cases[] = {
        {formatted("%s", "version 2e-5"), "version 2e-5"},
        {formatted("version 2e-5 of %d", 3), "version 2e-5 of 3"},
        {formatted("%x-%d", 0x2e, 5), "2e-5"},
        {formatted("%X+%u", 0x1E, 7u), "1E+7"},
        {formatted("%se-%d", "7", 2), "7e-2"},
        {formatted("%.16g%s", 2.0, "e-5"), "2e-5"},
        {formatted("%c%c%c", '1', 'e', '-'), "1e-"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.got, c.want);
}

// The width counts the exponent's third digit, as msvcrt lays it out.
TEST(Snprintf, WidthCountsTheWidenedExponent) {
    const TextCase cases[] = {
        {formatted("%12.3e|", 1.5), "  1.500e+000|"},        {formatted("%-12.3e|", 1.5), "1.500e+000  |"},
        {formatted("%012.3e|", 1.5), "001.500e+000|"},       {formatted("%012.3e|", -1.5), "-01.500e+000|"},
        {formatted("%+012.3e|", 1.5), "+01.500e+000|"},      {formatted("%*.*e|", 12, 3, 1.5), "  1.500e+000|"},
        {formatted("%*.*e|", -12, 3, 1.5), "1.500e+000  |"}, {formatted("%10.4g|", 1e-5), "    1e-005|"},
        {formatted("%10.4g|", 0.5), "       0.5|"},  // fixed form, same width rule
        {formatted("%3e|", 1.0), "1.000000e+000|"},  // a width below the text is no cut
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Snprintf, OtherConversions) {
    const TextCase cases[] = {
        {formatted("%d|%5d|%-5d|%05d", -42, 42, 42, 42), "-42|   42|42   |00042"},
        {formatted("%u %x %X %o", 4294967295u, 255u, 255u, 8u), "4294967295 ff FF 10"},
        {formatted("%lld", -9000000000LL), "-9000000000"},
        {formatted("%.3s|%5s|%-5s|", "abcdef", "ab", "ab"), "abc|   ab|ab   |"},
        {formatted("%c%%", 'x'), "x%"},
        {formatted("%.2f", 2.675), "2.67"},
        {formatted("%*d|%.*f", 4, 7, 1, 0.36), "   7|0.4"},
        {formatted("%s", ""), ""},
        {formatted("no conversion"), "no conversion"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.got, c.want);
}

// Texts with more exponent-looking places than the old widening area had
// room for (it overran at the ninth near 512 characters), and texts far
// longer than any fixed area.
TEST(Snprintf, LongTexts) {
    std::string exponents_text;
    for (int i = 0; i < 100; ++i) exponents_text += "1e-1 ";
    EXPECT_EQ(formatted("%s", exponents_text.c_str()), exponents_text);

    const double x = 1e-5;
    std::string ten_want;
    for (int i = 0; i < 10; ++i) ten_want += "1e-005 ";
    EXPECT_EQ(formatted("%g %g %g %g %g %g %g %g %g %g ", x, x, x, x, x, x, x, x, x, x), ten_want);

    const std::string long_arg(3000, 'z');
    EXPECT_EQ(formatted("[%s]", long_arg.c_str()), "[" + long_arg + "]");
    EXPECT_EQ(formatted("%600.2e", 1.0), std::string(591, ' ') + "1.00e+000");
    const std::string digits = formatted("%.300e", 1.0);  // "1." 300 zeros "e+000"
    EXPECT_EQ(digits.size(), 307u);
    EXPECT_EQ(digits.substr(300), "00e+000");
}

// msvcrt's bounds: a text that fits leaves room for its zero byte; one of
// exactly count characters is stored without it; a longer one keeps its
// first count characters, no zero byte, and the count is -1.
TEST(Snprintf, CountBoundsTheText) {
    struct BoundCase {
        const char* format;
        double value;  // for %e and %g formats; ignored by %s rows
        size_t count;
        int result;
        const char* stored;  // the area's first count bytes (or result + 1 when it fits)
    };
    const BoundCase cases[] = {
        {"%.0e", 1e-5, 7, 6, "1e-005\0"},
        {"%.0e", 1e-5, 6, 6, "1e-005"},  // no zero byte
        {"%.0e", 1e-5, 5, -1, "1e-00"},  // the widened text is what must fit
        {"%.0e", 1e-5, 1, -1, "1"},
        {"%.0e", 1e-5, 0, -1, ""},
        {"%.16g", 0.25, 24, 4, "0.25\0"},
        {"%.16g", -1.7976931348623157e308, 24, 23, "-1.797693134862316e+308\0"},
        {"%.16g", -1.7976931348623157e308, 23, 23, "-1.797693134862316e+308"},
        {"%.16g", -1.7976931348623157e308, 22, -1, "-1.797693134862316e+30"},
    };
    for (const BoundCase& c : cases) {
        char area[40];
        memset(area, '#', sizeof area);
        int n = _snprintf(area, c.count, c.format, c.value);
        EXPECT_EQ(n, c.result) << c.format << " into " << c.count;
        size_t stored = n >= 0 && static_cast<size_t>(n) < c.count ? static_cast<size_t>(n) + 1 : c.count;
        EXPECT_EQ(std::string(area, stored), std::string(c.stored, stored)) << c.format << " into " << c.count;
        EXPECT_EQ(area[stored], '#') << "wrote past its text: " << c.format << " into " << c.count;
    }
}

TEST(Snprintf, TextOfAStringArgumentIsBoundedToo) {
    char area[8];
    memset(area, '#', sizeof area);
    EXPECT_EQ(_snprintf(area, 4, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(area, 5), "abcd#");
    memset(area, '#', sizeof area);
    EXPECT_EQ(_snprintf(area, 4, "ab%s", "c"), 3);
    EXPECT_EQ(std::string(area, 5), std::string("abc\0#", 5));
}

// --- _controlfp -----------------------------------------------------------------

// The exception masks in msvcrt's word and their bit in the SSE register's
// mask field (bits 7 to 12) and the x87 control word's (bits 0 to 5).
struct ExceptionMask {
    unsigned crt;
    unsigned bit;
    const char* name;
};
const ExceptionMask exception_masks[] = {
    {_EM_INVALID, 0, "invalid"},     {_EM_ZERODIVIDE, 2, "zero divide"}, {_EM_OVERFLOW, 3, "overflow"},
    {_EM_UNDERFLOW, 4, "underflow"}, {_EM_INEXACT, 5, "inexact"},
};

// Each test starts from the environment a program starts with (every
// exception masked, no exception flag set, rounding to nearest) and puts
// back what it found. An inexact flag left by earlier work made the 32-bit
// msvcrt's _controlfp trap once the test had unmasked that exception.
class ControlFp : public SavedFpState {
protected:
    void SetUp() override {
        SavedFpState::SetUp();
        write_mxcsr(0x1f80);
        clear_x87_flags();
        write_x87(static_cast<unsigned short>((saved_x87 & ~0x0c3fu) | 0x3f));
    }
};

TEST_F(ControlFp, ReadsTheWordWithoutChangingIt) {
    unsigned before = read_mxcsr();
    unsigned word = _controlfp(0, 0);
    EXPECT_EQ(word & (_MCW_EM | _MCW_RC), _MCW_EM);
    EXPECT_EQ(_controlfp(0, 0), word);
    EXPECT_EQ(read_mxcsr(), before);
}

TEST_F(ControlFp, EachExceptionMaskIsClearedAndSetAlone) {
    for (const ExceptionMask& e : exception_masks) {
        unsigned others = _controlfp(0, 0) & ~e.crt;
        unsigned word = _controlfp(0, e.crt);
        EXPECT_EQ(word & e.crt, 0u) << e.name;
        EXPECT_EQ(word & ~e.crt, others) << e.name;
        EXPECT_EQ(read_mxcsr() >> 7 & 0x3f, 0x3fu & ~(1u << e.bit)) << e.name;

        word = _controlfp(e.crt, e.crt);
        EXPECT_EQ(word & e.crt, e.crt) << e.name;
        EXPECT_EQ(read_mxcsr() >> 7 & 0x3f, 0x3fu) << e.name;
    }
}

TEST_F(ControlFp, MaskArgumentLimitsTheChange) {
    unsigned before = _controlfp(0, 0);
    // Fields of new_value outside the mask are ignored.
    unsigned word = _controlfp(_RC_UP, _MCW_RC);
    EXPECT_EQ(word & _MCW_RC, _RC_UP);
    EXPECT_EQ(word & _MCW_EM, before & _MCW_EM);
    word = _controlfp(_RC_CHOP, _EM_OVERFLOW);
    EXPECT_EQ(word & _MCW_RC, _RC_UP);
    EXPECT_EQ(word & _EM_OVERFLOW, 0u);
}

// _controlfp leaves the denormal-operand mask alone, whatever its arguments.
TEST_F(ControlFp, DenormalMaskStays) {
    unsigned before = _controlfp(0, 0) & _EM_DENORMAL;
    unsigned mxcsr_before = read_mxcsr();
    EXPECT_EQ(_controlfp(0, _EM_DENORMAL) & _EM_DENORMAL, before);
    EXPECT_EQ(_controlfp(0, _MCW_EM) & _EM_DENORMAL, before);
    EXPECT_EQ(read_mxcsr() >> 8 & 1, mxcsr_before >> 8 & 1);
}

// Rounding: the field returned, the register's field (bits 13 and 14, the
// same order as msvcrt's), and double arithmetic done under it.
TEST_F(ControlFp, RoundingIsReallySet) {
    struct RoundingCase {
        unsigned crt;
        unsigned sse;
        const char* name;
    };
    const RoundingCase cases[] = {
        {_RC_NEAR, 0, "near"}, {_RC_DOWN, 1, "down"}, {_RC_UP, 2, "up"}, {_RC_CHOP, 3, "chop"}};
    volatile double one = 1.0, three = 3.0;
    // Stored through volatile, so that each division is done before the next
    // _controlfp call.
    volatile double third[4], minus_third[4];
    for (const RoundingCase& c : cases) {
        EXPECT_EQ(_controlfp(c.crt, _MCW_RC) & _MCW_RC, c.crt) << c.name;
        EXPECT_EQ(read_mxcsr() >> 13 & 3, c.sse) << c.name;
        third[c.sse] = one / three;
        minus_third[c.sse] = -one / three;
    }
    _controlfp(_RC_NEAR, _MCW_RC);
    EXPECT_LT(third[1], third[2]);              // down below up
    EXPECT_EQ(third[3], third[1]);              // chop of a positive value: down
    EXPECT_EQ(minus_third[3], minus_third[2]);  // chop of a negative value: up
    EXPECT_TRUE(third[0] == third[1] || third[0] == third[2]);
    EXPECT_EQ(minus_third[0], -third[0]);
}

}  // namespace
