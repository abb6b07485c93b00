#pragma once
// Machines a newcomer can try every page on: each model's command rows with a believable
// state behind them (parameter block, system report, USB ID, axes that travel to where
// they are sent, long jobs that run for a while with their progress, sensors that change).
// Time is counted in status polls, like the rest of the emulator; a host polling about ten
// times a second sees a job last a few seconds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MachineEmulator.h"

namespace devsim {

struct LiveModel {
    const char* product;  // "VSP-30T"
    uint16_t productId;   // its USB product ID
    StatusForm form;
};

// The seven models: KTR-6, KTR-6H, KTR-72C, ZPM-17, NMR-25, VSP-30T, LQB-40.
const std::vector<LiveModel>& LiveModels();

// Status polls a long job (load check, aging, homing) takes, and the polls a move needs
// per axis step.
constexpr int kJobPolls = 40;

// A machine of `product` (one of LiveModels()) with its rows and its state; null for an
// unknown product.
std::unique_ptr<MachineEmulator> MakeLiveMachine(const std::string& product, const std::string& serialNumber);

}  // namespace devsim
