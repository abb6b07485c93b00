#pragma once
// Command rows of the impact printer (older protocol form): its renumbered generic
// commands, load checks, head, laser pointer and maintenance values.
#include <vector>

#include "devsim/emulator/CommandTable.h"

namespace devsim {

class MachineEmulator;

std::vector<CommandRow> Zpm17Commands();
// Adds the printer's rows and stores the serial number it was built with as the text
// of 0x2030.
void AddZpm17Commands(MachineEmulator& machine);

}  // namespace devsim
