// Every command code a device library sends is one the emulated machine of its model
// answers. The emulator keeps its own table of numbers, so a code mistyped on either side
// shows here as a code the machine does not know.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "devapi/frame/FrameCommandCodes.h"
#include "devapi/models/ktr6/KTR6CommandCodes.h"
#include "devapi/models/modeling/ModelingCommandCodes.h"
#include "devapi/models/nmr25/NMR25CommandCodes.h"
#include "devapi/models/vsp30t/VSP30TCommandCodes.h"
#include "devapi/models/zpm17/ZPM17CommandCodes.h"
#include "devsim/emulator/CommandTable.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/emulator/models/Ktr6Commands.h"
#include "devsim/emulator/models/Lqb40Commands.h"
#include "devsim/emulator/models/ModelingCommands.h"
#include "devsim/emulator/models/Nmr25Commands.h"
#include "devsim/emulator/models/Zpm17Commands.h"

namespace {

const std::vector<std::string> kCommonFormModels = {"KTR-6", "KTR-6H", "KTR-72C", "NMR-25", "VSP-30T", "LQB-40"};

void Add(std::set<uint16_t>& codes, const std::vector<devsim::CommandRow>& rows) {
    for (const devsim::CommandRow& row : rows) codes.insert(row.code);
}

// The codes the emulated machine of `product` answers: the rows every machine has and
// those devsim adds for the product.
std::set<uint16_t> MachineCodes(const std::string& product) {
    std::set<uint16_t> codes;
    Add(codes, devsim::GenericCommands());
    if (product == "ZPM-17") {
        Add(codes, devsim::Zpm17Commands());
        return codes;
    }
    Add(codes, devsim::RemoteInterfaceCommands());
    if (product == "VSP-30T") Add(codes, devsim::Vsp30tCommands());
    if (product == "LQB-40") Add(codes, devsim::Lqb40Commands());
    if (product == "NMR-25") Add(codes, devsim::Nmr25Commands());
    Add(codes, devsim::KtrCommands(product));
    Add(codes, devsim::Ktr6Commands(product));
    return codes;
}

std::string Hex(uint16_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", code);
    return text;
}

// The codes of `codes` the machine of `product` does not answer.
std::vector<std::string> Unknown(std::span<const uint16_t> codes, const std::string& product) {
    const std::set<uint16_t> known = MachineCodes(product);
    std::vector<std::string> unknown;
    for (uint16_t code : codes) {
        if (!known.contains(code)) unknown.push_back(Hex(code));
    }
    return unknown;
}

}  // namespace

TEST(CommandCodes, EveryMachineOfTheCommonFormAnswersTheGenericCodes) {
    for (const std::string& product : kCommonFormModels) {
        EXPECT_EQ(Unknown(framecmd::kGenericCodes, product), std::vector<std::string>{}) << product;
    }
}

// A code is the frame's because several model families send it with one meaning.
TEST(CommandCodes, EverySharedCodeIsAnsweredByMachinesOfTwoFamiliesAtLeast) {
    const std::vector<std::vector<std::string>> families = {
        {"KTR-6", "KTR-6H", "KTR-72C"}, {"NMR-25"}, {"VSP-30T", "LQB-40"}};
    for (uint16_t code : framecmd::kSharedCodes) {
        int answering = 0;
        for (const auto& family : families) {
            bool answered = false;
            for (const std::string& product : family) answered = answered || MachineCodes(product).contains(code);
            answering += answered ? 1 : 0;
        }
        EXPECT_GE(answering, 2) << Hex(code);
    }
}

TEST(CommandCodes, EachModelsOwnCodesAreAnsweredByItsMachines) {
    // The KTR-6 sends the modeling codes but 0x272.
    const uint16_t ktr6Modeling[] = {modelingcmd::kPrepareAxes, modelingcmd::kValues3003, modelingcmd::kSetWords3501};
    const uint16_t zpm17Frame[] = {framecmd::kTextByIndex};
    struct Case {
        const char* list;
        std::span<const uint16_t> codes;
        std::vector<std::string> products;
    };
    const Case cases[] = {
        {"modeling", modelingcmd::kCodes, {"KTR-6H", "KTR-72C"}},
        {"modeling", ktr6Modeling, {"KTR-6"}},
        {"KTR-6H", modelingcmd::kKTR6HCodes, {"KTR-6H"}},
        {"KTR-72C", modelingcmd::kKTR72CCodes, {"KTR-72C"}},
        {"KTR-6", ktr6cmd::kCodes, {"KTR-6"}},
        {"NMR-25", nmr25cmd::kCodes, {"NMR-25"}},
        {"VSP-30T", vsp30tcmd::kCodes, {"VSP-30T", "LQB-40"}},
        {"VSP-30T", vsp30tcmd::kVSP30TCodes, {"VSP-30T"}},
        {"ZPM-17", zpm17cmd::kCodes, {"ZPM-17"}},
        {"ZPM-17 firmware version", zpm17Frame, {"ZPM-17"}},
    };
    for (const Case& c : cases) {
        for (const std::string& product : c.products) {
            EXPECT_EQ(Unknown(c.codes, product), std::vector<std::string>{}) << c.list << " on " << product;
        }
    }
}
