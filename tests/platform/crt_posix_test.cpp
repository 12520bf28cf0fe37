// The run-time library services of our POSIX layer, in what only it can be
// asked: the x87 control word that _controlfp sets beside the SSE register
// (64-bit msvcrt keeps the x87 precision to itself), and the formatter's
// texts that msvcrt spells its own way (infinities, long double).

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "tests/platform/fp_state.h"

namespace {

class ControlFpX87 : public SavedFpState {
protected:
    void SetUp() override {
        SavedFpState::SetUp();
        __asm__ volatile("fninit");
        write_mxcsr(0x1f80);
    }
};

// After FNINIT: every exception masked, the denormal one included, rounding
// to nearest, the 64-bit significand.
TEST_F(ControlFpX87, ReadsTheX87Word) { EXPECT_EQ(_controlfp(0, 0), _MCW_EM | _RC_NEAR | _PC_64); }

TEST_F(ControlFpX87, FieldsReachTheX87Word) {
    struct FieldCase {
        unsigned value, mask;
        unsigned short x87_mask, x87_bits;  // the x87 word's field and its bits
        const char* name;
    };
    const FieldCase cases[] = {
        {0, _EM_INVALID, 0x3f, 0x3e, "invalid unmasked"},
        {0, _EM_ZERODIVIDE, 0x3f, 0x3b, "zero divide unmasked"},
        {0, _EM_OVERFLOW, 0x3f, 0x37, "overflow unmasked"},
        {0, _EM_UNDERFLOW, 0x3f, 0x2f, "underflow unmasked"},
        {0, _EM_INEXACT, 0x3f, 0x1f, "inexact unmasked"},
        {0, _MCW_EM, 0x3f, 0x02, "all unmasked but denormal"},
        {_RC_DOWN, _MCW_RC, 0xc00, 0x400, "round down"},
        {_RC_UP, _MCW_RC, 0xc00, 0x800, "round up"},
        {_RC_CHOP, _MCW_RC, 0xc00, 0xc00, "chop"},
        {_PC_24, _MCW_PC, 0x300, 0x000, "24-bit significand"},
        {_PC_53, _MCW_PC, 0x300, 0x200, "53-bit significand"},
        {_PC_64, _MCW_PC, 0x300, 0x300, "64-bit significand"},
    };
    for (const FieldCase& c : cases) {
        __asm__ volatile("fninit");
        write_mxcsr(0x1f80);
        unsigned word = _controlfp(c.value, c.mask);
        EXPECT_EQ(word & c.mask & ~_EM_DENORMAL, c.value) << c.name;
        EXPECT_EQ(read_x87() & c.x87_mask, c.x87_bits) << c.name;
        EXPECT_EQ(_controlfp(0, 0), word) << c.name;  // what it returns is what is set
    }
}

// x87 division of long doubles, rounded to the precision set.
TEST_F(ControlFpX87, PrecisionIsReallySet) {
    volatile long double one = 1.0L, three = 3.0L;
    _controlfp(_PC_24, _MCW_PC);
    volatile long double at_24 = one / three;
    _controlfp(_PC_53, _MCW_PC);
    volatile long double at_53 = one / three;
    _controlfp(_PC_64, _MCW_PC);
    volatile long double at_64 = one / three;
    EXPECT_EQ(at_24, static_cast<long double>(static_cast<float>(at_24)));
    EXPECT_NE(at_53, static_cast<long double>(static_cast<float>(at_53)));
    EXPECT_EQ(at_53, static_cast<long double>(static_cast<double>(at_53)));
    EXPECT_NE(at_64, static_cast<long double>(static_cast<double>(at_64)));
}

// The state _controlfp cannot hold is not reported as set.
TEST_F(ControlFpX87, ReturnsTheWordInEffect) {
    unsigned word = _controlfp(_PC_24 | _PC_53, _MCW_PC);  // not a precision
    EXPECT_EQ(word, _controlfp(0, 0));
    EXPECT_EQ(_controlfp(0x40000000u, 0x40000000u), _controlfp(0, 0));
}

template <typename... Args>
std::string formatted(const char* format, Args... args) {
    char area[256];
    memset(area, '#', sizeof area);
    int n = _snprintf(area, sizeof area, format, args...);
    return n < 0 ? "<-1>" : std::string(area, static_cast<size_t>(n));
}

TEST(SnprintfPosix, OwnSpellings) {
    const double infinity = HUGE_VAL;
    struct TextCase {
        std::string got;
        const char* want;
    } cases[] = {
        {formatted("%e|%G", infinity, -infinity), "inf|-INF"},
        {formatted("%6e|%-6g|%06g|", infinity, infinity, infinity), "   inf|inf   |   inf|"},
        {formatted("%.2Le", 1e-5L), "1.00e-005"},
        {formatted("%.2Le", 1e-4000L), "1.00e-4000"},  // more than three digits stay
        {formatted("%le", 1.0), "1.000000e+000"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.got, c.want);
}

// A format it does not take is refused, not guessed at.
TEST(SnprintfPosix, RefusesConversionsItDoesNotTake) {
    char area[16];
    int count = 0;
    EXPECT_EQ(_snprintf(area, sizeof area, "ab%n", &count), -1);
    EXPECT_EQ(_snprintf(area, sizeof area, "%ls", L"x"), -1);
}

}  // namespace
