// msvcrt's bounded formatter on POSIX. It hands each conversion to the C
// library and changes only what msvcrt prints differently: the exponent of
// a %e or %g conversion has at least three digits. Text from the format
// itself or from any other conversion passes unchanged.

#include "platform/posix/win32_api.h"

#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace {

// Where _snprintf's text goes: the caller's count bytes. length counts every
// character of the whole text, also those past count; it saturates instead
// of wrapping.
struct Output {
    char* buffer;
    size_t count;
    size_t length;
};

void put(Output* out, const char* text, size_t n) {
    if (out->length < out->count) {
        size_t room = out->count - out->length;
        memcpy(out->buffer + out->length, text, n < room ? n : room);
    }
    out->length = n > SIZE_MAX - out->length ? SIZE_MAX : out->length + n;
}

void put_repeated(Output* out, char c, size_t n) {
    char run[32];
    memset(run, c, sizeof run);
    while (n > 0) {
        size_t chunk = n < sizeof run ? n : sizeof run;
        put(out, run, chunk);
        n -= chunk;
    }
}

// One conversion of the format: %[flags][width][.precision][length]conversion.
struct Conversion {
    bool left, plus, space, alternate, zero;  // the flags - + blank # 0
    bool has_width, has_precision;
    int width, precision;  // a negative * width is the - flag; a negative * precision is none
    char length[3];        // "", hh, h, l, ll, j, z, t or L
    char letter;
};

// Reads a decimal count at *p; false when it exceeds an int.
bool read_count(const char** p, int* value) {
    long long n = 0;
    while (**p >= '0' && **p <= '9') {
        n = n * 10 + (**p - '0');
        if (n > INT_MAX) return false;
        ++*p;
    }
    *value = static_cast<int>(n);
    return true;
}

// Parses the conversion after its '%', taking * widths and precisions from
// args. Returns the character after it, or null for a format this formatter
// does not take.
const char* parse_conversion(const char* p, Conversion* c, va_list* args) {
    *c = Conversion{};
    for (;; ++p) {
        if (*p == '-') c->left = true;
        else if (*p == '+') c->plus = true;
        else if (*p == ' ') c->space = true;
        else if (*p == '#') c->alternate = true;
        else if (*p == '0') c->zero = true;
        else break;
    }
    if (*p == '*') {
        ++p;
        c->has_width = true;
        c->width = va_arg(*args, int);
        if (c->width < 0) {
            if (c->width == INT_MIN) return nullptr;
            c->left = true;
            c->width = -c->width;
        }
    } else if (*p >= '1' && *p <= '9') {
        c->has_width = true;
        if (!read_count(&p, &c->width)) return nullptr;
    }
    if (*p == '.') {
        ++p;
        c->has_precision = true;
        if (*p == '*') {
            ++p;
            c->precision = va_arg(*args, int);
            if (c->precision < 0) c->has_precision = false;
        } else if (!read_count(&p, &c->precision)) {
            return nullptr;
        }
    }
    size_t n = 0;
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
        c->length[n++] = *p++;
        c->length[n++] = *p++;
    } else if (*p && strchr("hljztL", *p)) {
        c->length[n++] = *p++;
    }
    c->length[n] = '\0';
    if (*p == '\0') return nullptr;
    c->letter = *p++;
    return p;
}

// The conversion as a format of its own for snprintf, with * for the width
// and precision it has (no width when with_width is false).
void conversion_format(const Conversion& c, bool with_width, char (&pattern)[16]) {
    size_t n = 0;
    pattern[n++] = '%';
    if (c.left && with_width) pattern[n++] = '-';
    if (c.plus) pattern[n++] = '+';
    if (c.space) pattern[n++] = ' ';
    if (c.alternate) pattern[n++] = '#';
    if (c.zero && with_width) pattern[n++] = '0';
    if (c.has_width && with_width) pattern[n++] = '*';
    if (c.has_precision) {
        pattern[n++] = '.';
        pattern[n++] = '*';
    }
    for (const char* l = c.length; *l; ++l) pattern[n++] = *l;
    pattern[n++] = c.letter;
    pattern[n] = '\0';
}

template <typename T>
int format_value(char* text, size_t size, const char* pattern, const Conversion& c, bool with_width, T value) {
    bool width = c.has_width && with_width;
    if (width && c.has_precision) return snprintf(text, size, pattern, c.width, c.precision, value);
    if (width) return snprintf(text, size, pattern, c.width, value);
    if (c.has_precision) return snprintf(text, size, pattern, c.precision, value);
    return snprintf(text, size, pattern, value);
}

// The text of one conversion, in a small area of its own or, when longer,
// in a block taken for it.
struct Piece {
    char small[128];
    char* text;
    int length;  // negative when the value could not be formatted
};

template <typename T>
void format_piece(Piece* piece, const Conversion& c, bool with_width, T value) {
    char pattern[16];
    conversion_format(c, with_width, pattern);
    piece->text = piece->small;
    piece->length = format_value(piece->small, sizeof piece->small, pattern, c, with_width, value);
    if (piece->length < static_cast<int>(sizeof piece->small)) return;
    piece->text = static_cast<char*>(malloc(static_cast<size_t>(piece->length) + 1));
    if (piece->text == nullptr) {
        piece->length = -1;
        return;
    }
    format_value(piece->text, static_cast<size_t>(piece->length) + 1, pattern, c, with_width, value);
}

void release_piece(Piece* piece) {
    if (piece->text != piece->small) free(piece->text);
}

// A %e, %E, %g or %G text, formatted without its width: msvcrt writes the
// exponent with at least three digits (1e-05 reads 1e-005), and the width
// counts those digits, so the padding is laid here.
void put_exponent_text(Output* out, const Conversion& c, const char* text, size_t n) {
    const char* mark = static_cast<const char*>(memchr(text, c.letter == 'e' || c.letter == 'g' ? 'e' : 'E', n));
    size_t head = n;
    size_t zeros = 0;
    if (mark != nullptr) {
        head = static_cast<size_t>(mark - text) + 2;  // up to the exponent's sign
        if (head > n) head = n;
        size_t digits = n - head;
        if (digits < 3) zeros = 3 - digits;
    }
    size_t total = n + zeros;
    size_t pad = c.has_width && static_cast<size_t>(c.width) > total ? static_cast<size_t>(c.width) - total : 0;
    // Zeros of the width go after the sign, and only into a number: an
    // infinity or a NaN is padded with blanks.
    size_t sign = (n > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
    bool number = sign < n && text[sign] >= '0' && text[sign] <= '9';
    if (!c.left && !(c.zero && number)) put_repeated(out, ' ', pad);
    put(out, text, sign);
    if (!c.left && c.zero && number) put_repeated(out, '0', pad);
    put(out, text + sign, head - sign);
    put_repeated(out, '0', zeros);
    put(out, text + head, n - head);
    if (c.left) put_repeated(out, ' ', pad);
}

// An integer conversion's argument, taken at the type its length names
// (signed for %d and %i, unsigned for the others); false for a length that
// does not apply.
template <bool is_signed>
bool format_integer(Piece* piece, const Conversion& c, va_list* args) {
    auto as = [](auto value) {
        using T = decltype(value);
        return static_cast<std::conditional_t<is_signed, T, std::make_unsigned_t<T>>>(value);
    };
    using Int = decltype(as(0));
    using Long = decltype(as(0L));
    using LongLong = decltype(as(0LL));
    using Max = decltype(as(intmax_t{0}));
    using Size = decltype(as(ptrdiff_t{0}));  // %zd and %td, %zu and %tu
    const char* l = c.length;
    // The argument types coincide on some targets (long, intmax_t and
    // ptrdiff_t on LP64), so some branches look alike there.
    // NOLINTBEGIN(bugprone-branch-clone)
    if (l[0] == '\0' || strcmp(l, "hh") == 0 || strcmp(l, "h") == 0) {
        format_piece(piece, c, true, va_arg(*args, Int));
    } else if (strcmp(l, "l") == 0) {
        format_piece(piece, c, true, va_arg(*args, Long));
    } else if (strcmp(l, "ll") == 0) {
        format_piece(piece, c, true, va_arg(*args, LongLong));
    } else if (strcmp(l, "j") == 0) {
        format_piece(piece, c, true, va_arg(*args, Max));
    } else if (strcmp(l, "z") == 0 || strcmp(l, "t") == 0) {
        format_piece(piece, c, true, va_arg(*args, Size));
    } else {
        return false;
    }
    // NOLINTEND(bugprone-branch-clone)
    return true;
}

// Formats one conversion into out, taking its argument from args. False for
// a conversion this formatter does not take.
bool put_conversion(Output* out, const Conversion& c, va_list* args) {
    const char* l = c.length;
    bool none = l[0] == '\0';
    Piece piece;
    switch (c.letter) {
    case '%': put(out, "%", 1); return true;
    case 'd':
    case 'i':
        if (!format_integer<true>(&piece, c, args)) return false;
        break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        if (!format_integer<false>(&piece, c, args)) return false;
        break;
    case 'c':
        if (!none) return false;
        format_piece(&piece, c, true, va_arg(*args, int));
        break;
    case 's':
        if (!none) return false;
        format_piece(&piece, c, true, va_arg(*args, const char*));
        break;
    case 'p':
        if (!none) return false;
        format_piece(&piece, c, true, va_arg(*args, void*));
        break;
    case 'f':
    case 'F':
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
        bool exponent = strchr("eEgG", c.letter) != nullptr;
        if (none || strcmp(l, "l") == 0) {
            format_piece(&piece, c, !exponent, va_arg(*args, double));
        } else if (strcmp(l, "L") == 0) {
            format_piece(&piece, c, !exponent, va_arg(*args, long double));
        } else {
            return false;
        }
        if (piece.length < 0) return false;
        if (exponent) {
            put_exponent_text(out, c, piece.text, static_cast<size_t>(piece.length));
            release_piece(&piece);
            return true;
        }
        break;
    }
    default:
        // %n among them: no caller has the count written through the format.
        return false;
    }
    if (piece.length < 0) return false;
    put(out, piece.text, static_cast<size_t>(piece.length));
    release_piece(&piece);
    return true;
}

}  // namespace

int _snprintf(char* buffer, size_t count, const char* format, ...) {
    Output out = {buffer, count, 0};
    bool formatted = true;
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p != '\0';) {
        const char* percent = strchr(p, '%');
        if (percent == nullptr) {
            put(&out, p, strlen(p));
            break;
        }
        put(&out, p, static_cast<size_t>(percent - p));
        Conversion c;
        p = parse_conversion(percent + 1, &c, &args);
        if (p == nullptr || !put_conversion(&out, c, &args)) {
            formatted = false;
            break;
        }
    }
    va_end(args);
    // As msvcrt: a text longer than count keeps its first count characters
    // and no zero byte; one of exactly count characters has no zero byte.
    if (!formatted || out.length > count || out.length > INT_MAX) return -1;
    if (out.length < count) buffer[out.length] = '\0';
    return static_cast<int>(out.length);
}
