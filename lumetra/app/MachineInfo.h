#pragma once
// The machines the calibration program serves and every per-model constant it uses.
#include <cstdint>
#include <string>
#include <vector>

struct tagMACHINE_INFO {
    std::string name;          // combo box text and command-line model
    int32_t machineId;         // selects the library, its interfaces and every per-model branch
    int32_t projectorCount;
    int32_t resolutionPreset;  // display preset index
    int32_t crossPointsX;      // checker cross points per projector
    int32_t crossPointsY;
    uint8_t cameraRotation;    // 0 as captured; 1, 2, 3: transposed, then flipped 0, 1, -1
    int32_t checkerOverlap;    // rows the two projectors' checkers overlap
    int32_t extraWidth;        // extra canvas width of the projectable-area search
};

enum MachineId : int32_t { MACHINE_NONE = -1, MACHINE_VSP30T = 0, MACHINE_LQB40 = 1 };

// In combo box order; a row is used only when its index equals its machineId.
extern const std::vector<tagMACHINE_INFO> MachineInfoTable;

// The record of a machine id; null for an id outside the table.
const tagMACHINE_INFO* FindMachineInfo(int machineId);

// The printer a model is reached under: "Halvik " followed by the model name.
std::string PrinterNameOfModel(const std::string& model);

// The spooler queue of a printer: queue names cannot hold spaces, so each space of the
// printer name is an underscore there ("Halvik VSP-30T" is the queue "Halvik_VSP-30T").
std::string PrinterQueueName(const std::string& printerName);
