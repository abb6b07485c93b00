#pragma once
// Records of the NMR-25 service interface that only that library and its callers use.
#include <cstdint>

#include "ModelRecords.h"

// Result of INMR25ServiceAPI::ExecuteCorrection; the correction log prints the names.
enum CorrectionResult : int {
    CORRECTION_RESULT_SUCCESS = 0,
    CORRECTION_RESULT_USB_DISCONNECTED = 1,
    CORRECTION_RESULT_FATAL_ERROR = 2,
    CORRECTION_RESULT_SYSTEM_ERROR = 3,
    CORRECTION_RESULT_COVER_OPEN = 4,
    CORRECTION_RESULT_USER_CANCEL = 5,
    CORRECTION_RESULT_UNKNOWN = 6,
    CORRECTION_RESULT_INVALID_VALUE = 7,
    CORRECTION_RESULT_MACHINE_BUSY = 8,
    CORRECTION_RESULT_INIFILE_LOAD_ERROR = 9,
    CORRECTION_RESULT_INIFILE_VERSION_ERROR = 10,
    CORRECTION_RESULT_DETECTION_PIN_UNDETECTED = 11,
    CORRECTION_RESULT_SCAN_HIT_FIRST = 12,
    CORRECTION_RESULT_SCAN_HIT_FAILURE = 13,
    CORRECTION_RESULT_SCAN_RELEASE_FAILURE = 14,
    CORRECTION_RESULT_BUTTON_PRESSED = 15,
    CORRECTION_RESULT_USB_COMM_FAILURE = 16,
    CORRECTION_RESULT_DETECTION_PIN_ERROR = 17,
    CORRECTION_RESULT_UNCORRECTION_MAGAZINE = 18,
    CORRECTION_RESULT_MACHINE_CANCEL = 19,
};

// ExecuteCorrection's kinds: each logs its own start and finish lines and sets its own
// done flag; other values measure without either.
enum CorrectionKind : int {
    CORRECTION_KIND_MAGAZINE = 1,
    CORRECTION_KIND_ROTARY_AXIS = 2,
    CORRECTION_KIND_TOTAL = 3,
};


// Payload of the scan move 0x264: towards the target until the pin touches.
struct ScanRequest {
    uint16_t touchSpeed;
    uint16_t releaseSpeed;
    AxisPosition target;
};
static_assert(sizeof(ScanRequest) == 28);

// Reply of 0x3503: the last scan's status and where the pin touched.
struct ScanResult {
    int32_t status;  // -1 hit at once, -2 no hit, -3 not released
    AxisPosition contact;
};
static_assert(sizeof(ScanResult) == 28);
