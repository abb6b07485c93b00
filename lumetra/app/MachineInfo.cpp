/*
 * Holds the table of per-model constants and looks records up in it by id. Printer and queue names
 * are built from a model name by plain string edits.
 */
#include "lumetra/app/MachineInfo.h"

const std::vector<tagMACHINE_INFO> MachineInfoTable = {
    {"VSP-30T", MACHINE_VSP30T, 2, 2, 11, 7, 0, 0, 200},
    {"LQB-40", MACHINE_LQB40, 1, 2, 11, 7, 0, 0, 0},
};

const tagMACHINE_INFO* FindMachineInfo(int machineId) {
    // Linear search, so the first row carrying the id is returned.
    for (const auto& info : MachineInfoTable)
        if (info.machineId == machineId)
            return &info;
    return nullptr;
}

std::string PrinterNameOfModel(const std::string& model) { return "Halvik " + model; }

std::string PrinterQueueName(const std::string& printerName) {
    std::string queue = printerName;
    for (char& c : queue)
        if (c == ' ')
            c = '_';
    return queue;
}
