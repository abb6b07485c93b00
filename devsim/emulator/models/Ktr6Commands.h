#pragma once
// Command rows of the KTR-6's own service interface.
#include <string>
#include <vector>

#include "devsim/emulator/CommandTable.h"

namespace devsim {

// The modeling rows with the KTR-6's panel, job, leaf spring and 0x3FFE/0x3FFF commands
// for "KTR-6"; empty for any other product.
std::vector<CommandRow> Ktr6Commands(const std::string& product);

}  // namespace devsim
