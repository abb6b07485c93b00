#pragma once
// Machines a newcomer can try every page on: each model's command rows with a believable
// state behind them (parameter block, system report, USB ID, axes that travel to where
// they are sent, long jobs that run for a few seconds, sensors that change). Unlike the
// rest of the emulator, which counts in status polls, these run on a clock: a host polls
// as often as it likes, and a job still lasts its seconds. Time passes as the machine is
// polled (its state is made afresh at each status read).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devsim/emulator/MachineEmulator.h"
#include "platform/Clock.h"

namespace devsim {

struct LiveModel {
    const char* product;  // "VSP-30T"
    uint16_t productId;   // its USB product ID
    StatusForm form;
};

// The seven models: KTR-6, KTR-6H, KTR-72C, ZPM-17, NMR-25, VSP-30T, LQB-40.
const std::vector<LiveModel>& LiveModels();

// How long a load check runs (homing half of it).
constexpr uint32_t kJobMs = 4000;

// The commands a live machine keeps for `Commands`: the demo polls for days, and a
// record of every command would grow for as long.
constexpr size_t kLiveKeptCommands = 64;

// A machine of `product` (one of LiveModels()) with its rows and its state; null for an
// unknown product.
std::unique_ptr<MachineEmulator> MakeLiveMachine(const std::string& product, const std::string& serialNumber,
                                                 halvik::Clock& clock = halvik::SystemClock());

}  // namespace devsim
