#pragma once

// Terminal key bytes to console key events, with a US keyboard layout.

#include "platform/posix/win32_api.h"

#include <vector>

// Decodes the key bytes a terminal sends into KEY_EVENT records, a key-down
// and a key-up for each key. Returns how many bytes it used: an escape
// sequence cut off at the end of the bytes is left for the next call, unless
// at_end says no more bytes are coming (then a lone ESC is the Esc key and a
// cut-off sequence is taken as Alt with the byte after the ESC).
size_t decode_key_bytes(const unsigned char* bytes, size_t count, bool at_end, std::vector<INPUT_RECORD>& records);
