#pragma once

// The floating-point control state read and written directly, beside
// _controlfp: the SSE control/status register and the x87 control word.
// SavedFpState puts back after each test what the test found.

#include <gtest/gtest.h>

inline unsigned read_mxcsr() {
    unsigned value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}

inline void write_mxcsr(unsigned value) { __asm__ volatile("ldmxcsr %0" : : "m"(value)); }

inline unsigned short read_x87() {
    unsigned short value;
    __asm__ volatile("fnstcw %0" : "=m"(value));
    return value;
}

inline void write_x87(unsigned short value) { __asm__ volatile("fldcw %0" : : "m"(value)); }

// The x87 exception flags, which stay set once raised. On a real processor an
// exception unmasked while its flag is set traps at the next x87 instruction
// that waits (qemu-i386 raises none).
inline void clear_x87_flags() { __asm__ volatile("fnclex"); }

class SavedFpState : public testing::Test {
protected:
    unsigned saved_mxcsr = 0;
    unsigned short saved_x87 = 0;

    void SetUp() override {
        saved_mxcsr = read_mxcsr();
        saved_x87 = read_x87();
    }

    void TearDown() override {
        write_mxcsr(saved_mxcsr);
        write_x87(saved_x87);
    }
};
