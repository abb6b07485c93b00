#pragma once
// The byte-swap rule: numbers cross the wire in the machine's order.
#include <cstdint>

inline uint16_t SwapIf(bool swap, uint16_t v) { return swap ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v; }
inline uint32_t SwapIf(bool swap, uint32_t v) { return swap ? __builtin_bswap32(v) : v; }
inline int16_t SwapIf(bool swap, int16_t v) { return static_cast<int16_t>(SwapIf(swap, static_cast<uint16_t>(v))); }
inline int32_t SwapIf(bool swap, int32_t v) { return static_cast<int32_t>(SwapIf(swap, static_cast<uint32_t>(v))); }
