#pragma once
// The USB IDs a live machine is plugged in with under umockdev: the maker's vendor ID and
// its model's product ID, as on the machines in the field.
#include <cstdint>
#include <string>

#include "devsim/emulator/live/LiveMachine.h"

inline constexpr uint16_t kLiveVendorId = 0x1A2B;

// The product ID of `product` ("VSP-30T"); 0 for a product that is no live model.
inline uint16_t LiveProductId(const std::string& product) {
    for (const auto& model : devsim::LiveModels()) {
        if (product == model.product) return model.productId;
    }
    return 0;
}
