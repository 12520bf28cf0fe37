// Run-time library services on POSIX that differ from the C library's own:
// the floating-point control word and msvcrt's bounded formatter.

#include "platform/posix/win32_api.h"

#include <stdarg.h>
#include <string.h>

#if !defined(__i386__) && !defined(__x86_64__)
#error "the floating-point control word is implemented for x86 only"
#endif

namespace {

// x87 control word fields.
constexpr unsigned x87_masks = 0x3f;
constexpr unsigned x87_pc_shift = 8;
constexpr unsigned x87_rc_shift = 10;
// SSE control/status register fields.
constexpr unsigned sse_masks_shift = 7;
constexpr unsigned sse_rc_shift = 13;

// The six exception bits in x87/SSE order (invalid, denormal, zero divide,
// overflow, underflow, inexact) and their msvcrt values.
constexpr unsigned crt_exception_bits[6] = {_EM_INVALID, _EM_DENORMAL, _EM_ZERODIVIDE,
                                            _EM_OVERFLOW, _EM_UNDERFLOW, _EM_INEXACT};

// Inverse of exception_field, precision_field and rounding_field. For example 0x037f has all six
// mask bits set, 3 in the precision field and 0 in the rounding field, which gives every _EM_ bit,
// _PC_64 and _RC_NEAR.
unsigned to_crt(unsigned short x87) {
    unsigned word = 0;
    for (unsigned i = 0; i < 6; ++i) {
        if (x87 & (1u << i)) word |= crt_exception_bits[i];
    }
    static const unsigned rc[4] = {_RC_NEAR, _RC_DOWN, _RC_UP, _RC_CHOP};
    word |= rc[(x87 >> x87_rc_shift) & 3];
    // The hardware reserves precision code 1; it reads as _PC_24 so that all four indexes have a
    // value.
    static const unsigned pc[4] = {_PC_24, _PC_24, _PC_53, _PC_64};
    word |= pc[(x87 >> x87_pc_shift) & 3];
    return word;
}

// x87 and SSE order their mask bits alike, so one field serves both; the SSE use only shifts it by
// sse_masks_shift.
unsigned exception_field(unsigned word) {
    unsigned field = 0;
    for (unsigned i = 0; i < 6; ++i) {
        if (word & crt_exception_bits[i]) field |= 1u << i;
    }
    return field;
}

// The _RC_ values hold the hardware's code in bits 8 and 9, so a shift is enough: _RC_CHOP, 0x300,
// gives 3.
unsigned rounding_field(unsigned word) { return (word & _MCW_RC) >> 8; }

unsigned precision_field(unsigned word) {
    switch (word & _MCW_PC) {
    case _PC_24: return 0;
    case _PC_53: return 2;
    default: return 3;
    }
}

}  // namespace

unsigned int _controlfp(unsigned int new_value, unsigned int mask) {
    unsigned short x87;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    // Bits set in mask come from new_value, the others from the x87 word in effect; a mask of 0
    // keeps the word as it is.
    unsigned word = (to_crt(x87) & ~mask) | (new_value & mask);

    // 0x0f3f covers the masks (bits 0-5), precision (8-9) and rounding (10-11); the remaining bits
    // go back as read.
    x87 = static_cast<unsigned short>((x87 & ~0x0f3fu) | exception_field(word) |
                                      (precision_field(word) << x87_pc_shift) |
                                      (rounding_field(word) << x87_rc_shift));
    __asm__ volatile("fldcw %0" : : "m"(x87));

    unsigned mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    // SSE has no precision field, so only masks and rounding are replaced. The sticky exception
    // flags and the flush-to-zero bit keep their state.
    mxcsr = (mxcsr & ~((x87_masks << sse_masks_shift) | (3u << sse_rc_shift))) |
            (exception_field(word) << sse_masks_shift) | (rounding_field(word) << sse_rc_shift);
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    return word;
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text is formatted here first because widening can lengthen it. A result of 512
    // characters or more fails with the caller's buffer untouched.
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) return -1;

    // msvcrt writes every exponent with at least three digits: 1e-05 -> 1e-005.
    char widened[sizeof text + 8];
    size_t out = 0;
    for (int i = 0; i < n; ++i) {
        widened[out++] = text[i];
        // The bounds on i keep both neighbour reads inside the text.
        bool exponent = (text[i] == 'e' || text[i] == 'E') && i > 0 &&
                        text[i - 1] >= '0' && text[i - 1] <= '9' && i + 1 < n &&
                        (text[i + 1] == '+' || text[i + 1] == '-');
        if (!exponent) continue;
        widened[out++] = text[++i];
        int digits = 0;
        // Digits are only counted here; the outer loop copies them after the zeros. 1e-05 has two
        // and gets one zero, 1e+100 has three and gets none.
        while (i + 1 + digits < n && text[i + 1 + digits] >= '0' && text[i + 1 + digits] <= '9') {
            ++digits;
        }
        for (int pad = digits; pad < 3; ++pad) widened[out++] = '0';
    }

    // The length is checked after widening. For 1e-005, six characters, a count of 5 returns -1, a
    // count of 6 fills the buffer with no terminator, and a count of 7 has room for one.
    if (out > count) return -1;
    memcpy(buffer, widened, out);
    if (out < count) buffer[out] = '\0';
    return static_cast<int>(out);
}
