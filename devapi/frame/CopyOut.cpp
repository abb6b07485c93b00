/*
 * Copies a text or a byte block into a caller's buffer. A null buffer returns the needed length. A
 * too-small buffer returns -1 and is not touched. A text's length includes its NUL.
 */
#include "devapi/frame/CopyOut.h"

#include <cstring>

int CopyOutText(const std::string& text, char* buffer, int size) {
    const int needed = static_cast<int>(text.size()) + 1;
    if (!buffer) return needed;
    if (size < needed) return -1;
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
    return needed;
}

int CopyOutBlock(const std::vector<uint8_t>& block, void* buffer, int size, bool asText) {
    const int needed = static_cast<int>(block.size());
    if (!buffer) return needed;
    if (size < needed) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t copied = block.size();
    if (asText) {
        const void* nul = std::memchr(block.data(), 0, block.size());
        // In text mode only the bytes before the first NUL are copied.
        if (nul) copied = static_cast<size_t>(static_cast<const uint8_t*>(nul) - block.data());
    }
    if (copied) std::memcpy(out, block.data(), copied);
    // The rest is zero-filled, so all block.size() bytes are always written.
    if (copied < block.size()) std::memset(out + copied, 0, block.size() - copied);
    return needed;
}
