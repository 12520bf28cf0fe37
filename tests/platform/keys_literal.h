#pragma once

// A slow, literal twin of the terminal key decoder, for the tests and the
// fuzz target that compare the two. Same contract as decode_key_bytes.

#include "platform/posix/win32_api.h"

#include <stddef.h>

#include <vector>

size_t literal_decode_key_bytes(const unsigned char* bytes, size_t count, bool at_end,
                                std::vector<INPUT_RECORD>& records);
