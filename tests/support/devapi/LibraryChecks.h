/*
 * Each text is fetched through ReadText, which asks for the size and then fills a buffer of that
 * size. Captureless lambdas turn the void* back into the right interface, so one reader serves
 * every call. The first failed ASSERT ends the check, so the status read and the parameter block's
 * size gate everything after them. The altered parameter block is left on the machine.
 */
#pragma once
// What both VSP-30T libraries must do on a connected machine, whatever the road to it:
// status, firmware version, serial number, system report and the parameter block, which
// written and read back is byte-identical.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devapi/include/IRemoteControlAPI.h"
#include "devapi/include/IRemoteServiceAPI.h"

struct ExpectedMachine {
    std::string firmwareVersion;
    std::string serialNumber;
    std::string reportStart;
    size_t parameterBytes;
};

// A first call with no buffer gives the size. A size of zero or less, or a second call that fills
// other than that many bytes, yields "<failed>", which then shows in the failed comparison.
inline std::string ReadText(int (*read)(void*, char*, int), void* api) {
    const int n = read(api, nullptr, 0);
    if (n <= 0) return "<failed>";
    std::vector<char> buffer(static_cast<size_t>(n));
    if (read(api, buffer.data(), n) != n) return "<failed>";
    return std::string(buffer.data());
}

inline void CheckConnectedMachine(IRemoteControlAPI* control, IRemoteServiceAPI* service, bool reportByControl,
                                  const ExpectedMachine& expected) {
    uint32_t state = 0, flags = 0;
    ASSERT_TRUE(control->GetStatus(&state, &flags));
    // Only the low four bits of state are compared; flags is read but not checked.
    EXPECT_EQ(state & 0xF, 2u) << "ready";

    EXPECT_EQ(ReadText([](void* a, char* b, int n) { return static_cast<IRemoteControlAPI*>(a)->GetFirmwareVersion(b, n); },
                       control),
              expected.firmwareVersion);
    EXPECT_EQ(ReadText([](void* a, char* b, int n) { return static_cast<IRemoteControlAPI*>(a)->GetSerialNumber(b, n); },
                       control),
              expected.serialNumber);

    const std::string report =
        reportByControl
            ? ReadText([](void* a, char* b, int n) { return static_cast<IRemoteControlAPI*>(a)->GetSystemReport(b, n); },
                       control)
            : ReadText([](void* a, char* b, int n) { return static_cast<IRemoteServiceAPI*>(a)->GetSystemReport(b, n); },
                       service);
    // rfind from position 0 is a prefix test.
    EXPECT_EQ(report.rfind(expected.reportStart, 0), 0u) << report.substr(0, 80);
    if (!reportByControl) {
        // When the report comes by the service interface, the control interface must refuse it
        // with -1.
        EXPECT_EQ(control->GetSystemReport(nullptr, 0), -1);
    }

    const int n = service->ReadParameterFile(nullptr, 0);
    ASSERT_EQ(n, static_cast<int>(expected.parameterBytes));
    std::vector<uint8_t> block(static_cast<size_t>(n));
    ASSERT_EQ(service->ReadParameterFile(block.data(), n), n);
    std::vector<uint8_t> changed(block.rbegin(), block.rend());
    // The block is reversed and its first byte flipped, e.g. {0x01, 0x02, 0x03} becomes {0x59,
    // 0x02, 0x01}.
    changed[0] ^= 0x5A;
    ASSERT_TRUE(service->WriteParameterFile(changed.data(), n));
    std::vector<uint8_t> readBack(static_cast<size_t>(n));
    ASSERT_EQ(service->ReadParameterFile(readBack.data(), n), n);
    EXPECT_EQ(readBack, changed);
}
