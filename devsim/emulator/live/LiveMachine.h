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

// The machines travel this many times faster than the speed a move or a load check
// commands (mm/min; 1/1000 degree per minute on the rotary axes), so a load check takes
// seconds; a move lasts at least 200 ms.
constexpr uint32_t kDemoSpeedUp = 5;
// Homing: every axis with a limit switch drives across it and back home.
constexpr uint32_t kHomingMs = 2000;
// A firmware image for a live machine begins with its unit's letter ('R'; the NMR-25's
// main, carriage and panel units 'M', 'C', 'P'), "FW " and the product ("RFW KTR-6H");
// anything else sent in update mode makes the machine report a data error (phase 9).

// The commands a live machine keeps for `Commands`: the demo polls for days, and a
// record of every command would grow for as long.
constexpr size_t kLiveKeptCommands = 64;

// A machine of `product` (one of LiveModels()) with its rows and its state; null for an
// unknown product.
std::unique_ptr<MachineEmulator> MakeLiveMachine(const std::string& product, const std::string& serialNumber,
                                                 halvik::Clock& clock = halvik::SystemClock());

}  // namespace devsim
