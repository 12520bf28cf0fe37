// The windowed edition's input_line on a redirected input: the bytes arrive
// in chunks of the input's choosing (one datagram per read, from a
// sequenced-packet socket behind a file handle of the POSIX layer), after
// any number of texts already in ScratchText. Every line must come back
// whole and in order, held-back bytes included, cut as the line rules say,
// then the end-of-input text; AddressSanitizer watches the ScratchText block
// and the held-back blocks.

#include <fuzzer/FuzzedDataProvider.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "editions/gui/console.h"
#include "platform/posix/handle_object.h"

namespace {

// A read never asks for less than this much room (it enlarges the line
// first), so no datagram is ever cut short.
constexpr size_t largest_chunk = 512;

HandleObject input_object = {HandleKind::file, -1};

// The lines the rules give for these chunks: a CR, an LF or a CR LF seen in
// the same buffer ends a line; a CR that is the last byte so far ends it
// alone; the end of the input ends a last unterminated line.
std::vector<std::string> expected_lines(std::deque<std::string> chunks) {
    std::vector<std::string> lines;
    std::string held;
    for (;;) {
        size_t scanned = 0;
        for (;;) {
            size_t e = held.find_first_of("\r\n", scanned);
            if (e != std::string::npos) {
                size_t next = held[e] == '\r' && e + 1 < held.size() && held[e + 1] == '\n' ? e + 2 : e + 1;
                lines.push_back(held.substr(0, e));
                held.erase(0, next);
                break;
            }
            scanned = held.size();
            if (chunks.empty()) {
                if (held.empty()) return lines;
                lines.push_back(held);
                held.clear();
                break;
            }
            held += chunks.front();
            chunks.pop_front();
        }
    }
}

[[noreturn]] void fail(const char* what, size_t line, const std::string& want, const std::string& got) {
    fprintf(stderr, "%s at line %zu: want %zu bytes, got %zu\n", what, line, want.size(), got.size());
    abort();
}

// One call at the current position; returns the text it left there.
std::string read_line() {
    const int32_t at = gui::memory_state.scratch_text.position;
    gui::input_line(at);
    const int32_t length = gui::memory_state.scratch_text.position - at;
    if (length < 0) fail("position below the start", 0, "", "");
    const char* text = gui::memory_state.scratch_text.base + at;
    if (text[length] != 0) fail("no zero byte after the line", 0, "", "");
    std::string line(text, static_cast<size_t>(length));
    gui::memory_state.scratch_text.position = at;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = false;
    if (!once) {
        once = true;
        InitializeCriticalSection(&gui::console_state.input_lock);
        gui::console_state.output = nullptr;
    }
    FuzzedDataProvider in(data, size);
    const int32_t earlier_texts = in.ConsumeIntegralInRange<int32_t>(0, 20000);
    std::deque<std::string> chunks;
    while (in.remaining_bytes() > 0) {
        const size_t n = in.ConsumeIntegralInRange<size_t>(1, largest_chunk);
        std::string chunk = in.ConsumeBytesAsString(n);
        if (!chunk.empty()) chunks.push_back(chunk);
    }

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) abort();
    // The default send buffer holds a few dozen datagrams; only more need
    // the larger one (each call here costs as much as the code under test).
    if (chunks.size() > 64) {
        int room = 16 << 20;
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room);
        setsockopt(fds[0], SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    }
    // All datagrams go in with as few calls as the kernel allows.
    std::vector<iovec> parts(chunks.size());
    std::vector<mmsghdr> messages(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        parts[i] = {const_cast<char*>(chunks[i].data()), chunks[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    for (size_t sent = 0; sent < messages.size();) {
        const int n = sendmmsg(fds[1], messages.data() + sent, static_cast<unsigned>(messages.size() - sent),
                               MSG_DONTWAIT);
        if (n <= 0) abort();  // the socket could not hold the input: the harness is wrong
        for (int i = 0; i < n; ++i) {
            if (messages[sent + i].msg_len != chunks[sent + i].size()) abort();
        }
        sent += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    input_object.fd = fds[0];
    gui::console_state.input = &input_object;

    gui::memory_state.program_heap = HeapCreate(0, 4096, 0);
    gui::scratch_init();
    gui::console_state.pending_input = {};
    if (earlier_texts > 0) gui::scratch_reserve(earlier_texts, 0);

    const std::vector<std::string> want = expected_lines(chunks);
    for (size_t i = 0; i < want.size(); ++i) {
        std::string got = read_line();
        if (got != want[i]) fail("line differs", i, want[i], got);
    }
    // Then the end of the input, on every later call too.
    for (int i = 0; i < 2; ++i) {
        std::string got = read_line();
        if (got != std::string(1, gui::end_of_input)) fail("no end of input", want.size(), "\x04", got);
    }
    if (gui::console_state.pending_input.bytes != nullptr) fail("bytes held after the end", want.size(), "", "");

    close(fds[0]);
    close(fds[1]);
    HeapDestroy(gui::memory_state.program_heap);
    HeapDestroy(gui::memory_state.scratch_heap);
    gui::memory_state = gui::MemoryState{};
    return 0;
}
