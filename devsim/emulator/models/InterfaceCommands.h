#pragma once
// Command rows of the generic control, service and production interfaces, which every
// current machine answers, and of the VSP-30T's own interfaces.
#include <string>
#include <vector>

#include "devsim/emulator/CommandTable.h"

namespace devsim {

class MachineEmulator;

// Texts, values, settings, update mode, error codes and the word array every current
// machine answers; the device files and the system report are built into the emulator.
std::vector<CommandRow> RemoteInterfaceCommands();
// Positions, moves, projector and panel commands, distance correction and the indexed
// blocks of the VSP-30T.
std::vector<CommandRow> Vsp30tCommands();
// Adds the rows of the interfaces a machine of `product` ("VSP-30T", ...) answers and
// stores its serial number as the text of 0x200.
void AddInterfaceCommands(MachineEmulator& machine, const std::string& product);

}  // namespace devsim
