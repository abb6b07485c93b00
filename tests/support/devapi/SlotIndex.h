#pragma once
// The vtable slot a virtual member function occupies (Itanium C++ ABI: a pointer to a
// virtual member holds 1 + the slot's byte offset). Slot order is the libraries' binary
// contract, so tests pin it.
#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename F>
int SlotIndex(F member) {
    static_assert(sizeof(F) == 2 * sizeof(void*));
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    std::memcpy(&raw, &member, sizeof raw);
    return static_cast<int>((raw.ptr - 1) / sizeof(void*));
}
