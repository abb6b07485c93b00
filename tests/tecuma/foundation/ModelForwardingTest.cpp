// The KTR-6H, KTR-72C, NMR-25 and ZPM-17 adapters over their embedded libraries, each
// talking to an emulated machine behind a spooler queue and usbfs (umockdev): what goes
// in through the adapter reaches the machine, what the machine holds comes back, and a
// form the model lacks sends nothing at all.
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/emulator/models/Zpm17Commands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"
#include "tecuma/CKTR6AllCtr.h"
#include "tecuma/CKTR6HAllCtr.h"
#include "tecuma/CKTR72CAllCtr.h"
#include "tecuma/CNMR25AllCtr.h"
#include "tecuma/CZPM17AllCtr.h"
#include "tests/tecuma/foundation/TestFolders.h"

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The private cupsd is a plain member, so it starts with the fixture and each test first checks
// that it runs. The machine, its usbfs device and the adapter exist only after Attach, which each
// test calls once.
class ModelForwardingTest : public PrivateFolderTest {
protected:
    void TearDown() override {
        // The adapter is released first, while the emulated USB device it connected through still
        // exists, and only then the device.
        adapter_.reset();
        usb_.reset();
        // The port's mutex is named after the queue and outlives the process otherwise.
        halvik::NamedMutex::Remove("Global\\RemoteController " + queue_);
        PrivateFolderTest::TearDown();
    }

    // An emulated machine of `product` behind this run's own queue, and the adapter of
    // that model connected to it.
    template <class Adapter>
    Adapter& Attach(const std::string& product, devsim::StatusForm form = devsim::StatusForm::Standard) {
        // The serial S0042 is the same one the queue's device URI names at 456 and the one the
        // ZPM-17 test reads back.
        devsim::MachineOptions options;
        options.product = product;
        options.serialNumber = "S0042";
        options.statusForm = form;
        machine_ = std::make_unique<devsim::MachineEmulator>(options);
        // The older status form gets the ZPM-17 command set. Every other form gets the interface
        // commands of the given product.
        if (form == devsim::StatusForm::Older)
            devsim::AddZpm17Commands(*machine_);
        else
            devsim::AddInterfaceCommands(*machine_, product);
        usb_ = std::make_unique<devsim::UmockdevPrinter>(*machine_, 0x1A2B, 0x0040);
        // The queue's URI carries the product and serial given to the emulator. The spooler's log
        // is printed if the queue cannot be added.
        EXPECT_TRUE(cupsd_.AddQueue(queue_, "Halvik " + product, "usb://Halvik/" + product + "?serial=S0042"))
            << cupsd_.Log();
        auto* adapter = new Adapter;
        // The fixture owns the adapter before any expectation can fail, so TearDown releases it
        // either way.
        adapter_.reset(adapter);
        // Building the adapter extracts and binds its library. Any prompt here would mean the
        // binding failed before connect.
        EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join("; ").toStdString();
        EXPECT_TRUE(adapter->connect(queue_.c_str()));
        // Connecting sends commands of its own. Clearing them means the test sees only what its
        // own calls send.
        machine_->ClearCommands();
        return *adapter;
    }

    // The codes of the commands the machine accepted since the last look.
    std::vector<uint16_t> TakeCodes() {
        // Each call empties the emulator's list, so a second call sees only later commands. That
        // is why each loop case below expects exactly one code.
        std::vector<uint16_t> codes;
        for (const devsim::ReceivedCommand& command : machine_->Commands()) codes.push_back(command.code);
        machine_->ClearCommands();
        return codes;
    }

    std::vector<uint8_t> LastPayload() const {
        // This does not clear the list. It must be read before TakeCodes, as the loops do, or it
        // answers empty.
        const auto commands = machine_->Commands();
        return commands.empty() ? std::vector<uint8_t>{} : commands.back().payload;
    }

    // Queue names are shared by every process on the machine, so each run has its own.
    const std::string queue_ = "TecumaModel_" + std::to_string(::getpid());
    devsim::PrivateCupsd cupsd_;
    std::unique_ptr<devsim::MachineEmulator> machine_;
    std::unique_ptr<devsim::UmockdevPrinter> usb_;
    std::unique_ptr<C3DAllController> adapter_;
};

// Operations of a form or model the adapter does not serve: a plain failure, no command.
void ExpectUnservedSendNothing(C3DAllController& adapter, const std::function<std::vector<uint16_t>()>& codes) {
    std::string text;
    int pair[2] = {1, 2};
    EXPECT_FALSE(adapter.setSpindleSpeed(NMR25Form{}, 1000));
    EXPECT_FALSE(adapter.prepareAxes(NMR25Form{}, 1));
    EXPECT_FALSE(adapter.getSerialNumber(ZPM17Form{}, text));
    EXPECT_FALSE(adapter.setValues5007(pair));
    EXPECT_FALSE(adapter.moveTo260(VSP30TForm{}, 100, 10));
    // An unserved getState answers 0 rather than failing.
    EXPECT_EQ(adapter.getState(), 0);
    EXPECT_TRUE(codes().empty());
}

TEST_F(ModelForwardingTest, KTR6HModelingAndOwnService) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    CKTR6HAllCtr& adapter = Attach<CKTR6HAllCtr>("KTR-6H");
    EXPECT_STREQ(adapter.getModelingServiceVersion(), "V100");
    EXPECT_STREQ(adapter.getKTR6HServiceVersion(), "V100");
    EXPECT_EQ(adapter.getKTR6ServiceVersion(), nullptr) << "another model's interface";

    // Values the machine keeps come back through the modeling interface.
    const AxisPosition offset{1, -2, 3, -4, 5, -6};
    // This is a round trip. The offset goes to the machine and comes back byte for byte through
    // the same modeling interface.
    ASSERT_TRUE(adapter.setLimitOffset(&offset));
    AxisPosition read{};
    ASSERT_TRUE(adapter.getLimitOffset(&read));
    EXPECT_EQ(std::memcmp(&read, &offset, sizeof read), 0);
    ASSERT_TRUE(adapter.setChuckCount(17));
    int32_t chucks = 0;
    ASSERT_TRUE(adapter.getChuckCount(&chucks));
    EXPECT_EQ(chucks, 17);
    // The setup commands are dropped so the table below starts from an empty list.
    TakeCodes();

    // Each forwarded action reaches the machine as its own command.
    struct Case {
        const char* what;
        std::function<bool()> call;
        uint16_t code;
    };
    const Case cases[] = {
        {"panel LED blink", [&] { return adapter.panelLedBlink(0x03, 500); }, 0x231},
        {"beep", [&] { return adapter.beep(); }, 0x232},
        {"prepare axes", [&] { return adapter.prepareAxes(KTRForm{}, true); }, 0x2FFF},
        {"cancel job", [&] { return adapter.cancelJob(); }, 0x273},
        {"command 0x272", [&] { return adapter.sendCommand272(); }, 0x272},
        {"air pressure on", [&] { return adapter.airPressureOn(); }, 0x3FFE},
        {"start load check C", [&] { return adapter.startLoadCheckC(1000, 20, 30); }, 0x355},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each forwarded call must succeed and produce exactly one command with the code in its
        // table row.
        EXPECT_TRUE(c.call());
        EXPECT_EQ(TakeCodes(), std::vector<uint16_t>{c.code});
    }
    ASSERT_TRUE(adapter.panelLedBlink(0x03, 500));
    // The LED mask 0x03 passed in comes back as the payload's second byte.
    EXPECT_EQ(LastPayload(), (std::vector<uint8_t>{0x32, 0x03}));
    TakeCodes();

    // The lambda clears the list on each use, so the check inside sees only the unserved calls.
    ExpectUnservedSendNothing(adapter, [&] { return TakeCodes(); });
    EXPECT_FALSE(adapter.setSwitch3FF6On()) << "the KTR-72C's switch";
    EXPECT_TRUE(TakeCodes().empty());
}

TEST_F(ModelForwardingTest, KTR6ModelingAndOwnService) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    CKTR6AllCtr& adapter = Attach<CKTR6AllCtr>("KTR-6");
    // The KTR-6's own interfaces answer versions that differ from the V100 the other models
    // report.
    EXPECT_STREQ(adapter.getKTR6ServiceVersion(), "V110");
    EXPECT_STREQ(adapter.getKTR6RemoteServiceVersion(), "V101");
    EXPECT_STREQ(adapter.getModelingServiceVersion(), "V100");

    ASSERT_TRUE(adapter.setChuckCount(4));
    int32_t chucks = 0;
    ASSERT_TRUE(adapter.getChuckCount(&chucks));
    EXPECT_EQ(chucks, 4);
    TakeCodes();

    struct Case {
        const char* what;
        std::function<bool()> call;
        uint16_t code;
        std::vector<uint8_t> payload;
    };
    // The flag of each call shows in the payload: true as 1 and false as 0, under the same code
    // 0x3FFD.
    const Case cases[] = {
        {"leaf spring down", [&] { return adapter.moveLeafSpring(true); }, 0x3FFD, {1}},
        {"leaf spring up", [&] { return adapter.moveLeafSpring(false); }, 0x3FFD, {0}},
        {"panel LED blink", [&] { return adapter.panelLedBlink(0x03, 500); }, 0x231, {0x32, 0x03}},
        {"prepare axes", [&] { return adapter.prepareAxes(KTRForm{}, true); }, 0x2FFF, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.call());
        // The payload is read before TakeCodes, which would empty the list it comes from.
        EXPECT_EQ(LastPayload(), c.payload);
        EXPECT_EQ(TakeCodes(), std::vector<uint16_t>{c.code});
    }
    int32_t value = 0;
    // The form belongs to other models, so the KTR-6 refuses it without a command, as it does the
    // LED reset.
    EXPECT_FALSE(adapter.getValue230(KTR6H72CForm{}, &value)) << "the KTR-6H's and KTR-72C's form";
    EXPECT_FALSE(adapter.resetPanelLed());
    ExpectUnservedSendNothing(adapter, [&] { return TakeCodes(); });
}

TEST_F(ModelForwardingTest, KTR72COwnService) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    CKTR72CAllCtr& adapter = Attach<CKTR72CAllCtr>("KTR-72C");
    EXPECT_STREQ(adapter.getModelingServiceVersion(), "V100");
    EXPECT_EQ(adapter.getKTR6HServiceVersion(), nullptr) << "the KTR-72C's interface has no version operation";

    struct Case {
        const char* what;
        std::function<bool()> call;
        uint16_t code;
        std::vector<uint8_t> payload;
    };
    const Case cases[] = {
        {"switch 0x3FF6 on", [&] { return adapter.setSwitch3FF6On(); }, 0x3FF6, {1}},
        {"switch 0x3FEB off", [&] { return adapter.setSwitch3FEBOff(); }, 0x3FEB, {0}},
        {"panel LED on", [&] { return adapter.panelLedOn(0x05); }, 0x231, {0xFF, 0x05}},
        {"prepare axes off", [&] { return adapter.prepareAxes(KTRForm{}, false); }, 0x2FFF, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.call());
        EXPECT_EQ(LastPayload(), c.payload);
        EXPECT_EQ(TakeCodes(), std::vector<uint16_t>{c.code});
    }
    // Operations of a sibling model answer false and send nothing, which the shared check then
    // confirms.
    EXPECT_FALSE(adapter.airPressureOn()) << "the KTR-6H's air pressure";
    ExpectUnservedSendNothing(adapter, [&] { return TakeCodes(); });
}

TEST_F(ModelForwardingTest, NMR25OwnServiceAndItsForms) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    CNMR25AllCtr& adapter = Attach<CNMR25AllCtr>("NMR-25");
    EXPECT_STREQ(adapter.getNMR25ServiceVersion(), "V100");
    // A null version shows that the NMR-25 has no modeling interface, so its chuck and correction
    // calls go through its own.
    EXPECT_EQ(adapter.getModelingServiceVersion(), nullptr);

    // The axis operations go to the NMR-25's own interface; values read back.
    ASSERT_TRUE(adapter.setChuckCount(9));
    int32_t chucks = 0;
    ASSERT_TRUE(adapter.getChuckCount(&chucks));
    EXPECT_EQ(chucks, 9);
    const int32_t corrections[6] = {10, -20, 30, -40, 50, -60};
    ASSERT_TRUE(adapter.setDistanceCorrection(corrections));
    int32_t readBack[6] = {};
    ASSERT_TRUE(adapter.getDistanceCorrection(readBack));
    // All six signed values, alternately positive and negative, survive the trip to the machine
    // and back.
    EXPECT_EQ(std::memcmp(readBack, corrections, sizeof readBack), 0);
    ASSERT_TRUE(adapter.setStockerOffset(3, StockerOffset{7, -8, 9}));
    StockerOffset place{};
    ASSERT_TRUE(adapter.getStockerOffset(3, &place));
    EXPECT_EQ(place.x, 7);
    EXPECT_EQ(place.y, -8);
    EXPECT_EQ(place.z, 9);
    ASSERT_TRUE(adapter.setValue311(1234));
    // Writing through 311 and reading through 310 meets the same value kept by the emulator.
    EXPECT_EQ(adapter.getValue310(), 1234);
    TakeCodes();

    // The adapter's argument of the axis preparation is not passed on.
    for (int argument : {0, 1, -5, 12345}) {
        SCOPED_TRACE(argument);
        EXPECT_TRUE(adapter.prepareAxes(NMR25Form{}, argument));
        EXPECT_EQ(TakeCodes(), std::vector<uint16_t>{0x3FD7});
    }
    EXPECT_FALSE(adapter.prepareAxes(KTRForm{}, true)) << "the mills' form";
    EXPECT_FALSE(adapter.setSpindleSpeed(ModelingForm{}, 1000));
    EXPECT_FALSE(adapter.startLoadCheckB(1, 2, 3));
    // None of the three refused calls reached the machine.
    EXPECT_TRUE(TakeCodes().empty());
}

TEST_F(ModelForwardingTest, ZPM17AnswersAndOwnService) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    // The ZPM-17 emulator uses the older status form, which selects its own command set in Attach.
    CZPM17AllCtr& adapter = Attach<CZPM17AllCtr>("ZPM-17", devsim::StatusForm::Older);
    EXPECT_STREQ(adapter.getZPM17ServiceVersion(), "V100");
    EXPECT_STREQ(adapter.getRemoteConnectVersion(), "V100");
    EXPECT_EQ(adapter.getActivePrinterName(), "Halvik ZPM-17");
    // Indexes out of range, both 5 and -1, still name the one active printer.
    for (int index : {0, 1, 5, -1}) {
        SCOPED_TRACE(index);
        EXPECT_STREQ(adapter.getPrinterNameAt(index), "Halvik ZPM-17");
    }
    char name[32];
    std::memset(name, 'X', sizeof name);
    // 13 is the length of "Halvik ZPM-17". The buffer's first byte keeps its 'X', so nothing is
    // copied.
    EXPECT_EQ(adapter.getPrinterName(name, sizeof name), 13);
    EXPECT_EQ(name[0], 'X') << "nothing is written";

    // The status is the state word alone; the caller's flag word stays.
    machine_->SetStateWord(2);
    // The flag word starts at a sentinel, so any write to it would show.
    uint32_t state = 0, flags = 0xDEADBEEF;
    ASSERT_TRUE(adapter.getStatus(&state, &flags));
    EXPECT_EQ(state, static_cast<uint32_t>(adapter.getState()));
    EXPECT_EQ(flags, 0xDEADBEEFu);
    // A null state pointer fails the call rather than being written through.
    EXPECT_FALSE(adapter.getStatus(nullptr, &flags)) << "no place for the state";

    // Pairs and texts translated on their way to the printer, and back.
    const int pair[2] = {300, -12};
    ASSERT_TRUE(adapter.setValues5007(pair));
    int readPair[2] = {};
    ASSERT_TRUE(adapter.getValues5006(readPair));
    EXPECT_EQ(readPair[0], 300);
    EXPECT_EQ(readPair[1], -12);
    EXPECT_FALSE(adapter.setValues5FF9(nullptr));
    EXPECT_FALSE(adapter.getValues5FF8(nullptr));
    std::string serial;
    ASSERT_TRUE(adapter.getSerialNumber(ZPM17Form{}, serial));
    EXPECT_EQ(serial, "S0042");
    ASSERT_TRUE(adapter.setSerialNumber(ZPM17Form{}, std::string("Z-77")));
    ASSERT_TRUE(adapter.getSerialNumber(ZPM17Form{}, serial));
    EXPECT_EQ(serial, "Z-77");
    HeadRecord head{};
    // The bytes 0, 11, 22 … 132 all fit in uint8_t. Distinct values catch any reordering in the
    // round trip.
    for (uint8_t i = 0; i < 13; ++i) head.bytes[i] = static_cast<uint8_t>(i * 11);
    ASSERT_TRUE(adapter.setRecord5FF7(head));
    HeadRecord readHead{};
    ASSERT_TRUE(adapter.getRecord5FF6(&readHead));
    EXPECT_EQ(std::memcmp(&readHead, &head, sizeof head), 0);
    TakeCodes();

    // Both calls belong to other models: the cancel is refused and the value is not positive. The
    // check after them confirms nothing was sent.
    EXPECT_FALSE(adapter.cancelJob());
    EXPECT_FALSE(adapter.getValue3001() > 0);
    EXPECT_TRUE(TakeCodes().empty());

    // A reconnect loads the library afresh and opens the printer named like the model,
    // which has no queue here.
    EXPECT_FALSE(adapter.reconnect());
    EXPECT_TRUE(prompt_.messages.isEmpty());
    EXPECT_EQ(adapter.getActivePrinterName(), "Halvik ZPM-17") << "bound again";
    // Connecting to this run's queue works again after the failed reconnect.
    EXPECT_TRUE(adapter.connect(queue_.c_str()));
    EXPECT_TRUE(adapter.closeController());
    // After the close, the printer name list is empty and no printer is active.
    EXPECT_EQ(adapter.getPrinterNameAt(0), nullptr);
    EXPECT_EQ(adapter.getActivePrinterName(), "");
}

}  // namespace
