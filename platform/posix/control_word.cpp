// The floating-point control word on POSIX, as msvcrt's _controlfp: the
// x87 and SSE units set together from one word.

#include "platform/posix/win32_api.h"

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
constexpr unsigned crt_exception_bits[6] = {_EM_INVALID,  _EM_DENORMAL,  _EM_ZERODIVIDE,
                                            _EM_OVERFLOW, _EM_UNDERFLOW, _EM_INEXACT};

unsigned to_crt(unsigned short x87) {
    unsigned word = 0;
    for (unsigned i = 0; i < 6; ++i) {
        if (x87 & (1u << i)) word |= crt_exception_bits[i];
    }
    static const unsigned rc[4] = {_RC_NEAR, _RC_DOWN, _RC_UP, _RC_CHOP};
    word |= rc[(x87 >> x87_rc_shift) & 3];
    static const unsigned pc[4] = {_PC_24, _PC_24, _PC_53, _PC_64};
    word |= pc[(x87 >> x87_pc_shift) & 3];
    return word;
}

unsigned exception_field(unsigned word) {
    unsigned field = 0;
    for (unsigned i = 0; i < 6; ++i) {
        if (word & crt_exception_bits[i]) field |= 1u << i;
    }
    return field;
}

unsigned rounding_field(unsigned word) { return (word & _MCW_RC) >> 8; }

unsigned precision_field(unsigned word) {
    switch (word & _MCW_PC) {
    case _PC_24: return 0;
    case _PC_53: return 2;
    default: return 3;
    }
}

}  // namespace

// As msvcrt's: the denormal-operand mask is left as it is (only _control87
// changes it), and the word returned is the one now in effect, read back
// from the x87 control word.
unsigned int _controlfp(unsigned int new_value, unsigned int mask) {
    mask &= ~_EM_DENORMAL;
    unsigned short x87;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    unsigned word = (to_crt(x87) & ~mask) | (new_value & mask);

    x87 = static_cast<unsigned short>((x87 & ~0x0f3fu) | exception_field(word) |
                                      (precision_field(word) << x87_pc_shift) | (rounding_field(word) << x87_rc_shift));
    __asm__ volatile("fldcw %0" : : "m"(x87));

    unsigned mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = (mxcsr & ~((x87_masks << sse_masks_shift) | (3u << sse_rc_shift))) |
            (exception_field(word) << sse_masks_shift) | (rounding_field(word) << sse_rc_shift);
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    return to_crt(x87);
}
