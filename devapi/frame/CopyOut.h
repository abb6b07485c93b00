#pragma once
// The copy-out rules by which texts and blocks reach a caller's buffer: a null buffer
// asks for the length, a buffer that is too small gets -1 and stays untouched.
#include <cstdint>
#include <string>
#include <vector>

// Texts: the length counts the terminating NUL.
int CopyOutText(const std::string& text, char* buffer, int size);
// Blocks read from the machine; asText copies up to the block's first NUL and zero-fills
// the rest of the n bytes, as a text.
int CopyOutBlock(const std::vector<uint8_t>& block, void* buffer, int size, bool asText = false);
