// What the first-generation controllers add to the engine: command 4 sent under the lock
// without a status wait, and a raw print job handed to the current port without the lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devapi/gen1/FirstGeneration.h"
#include "devsim/emulator/MachineEmulator.h"
#include "platform/Clock.h"
#include "tests/support/devapi/FunctionDevice.h"

namespace {

// Records the raw print jobs it is handed instead of asking the spooler.
class JobRecordingPort : public FunctionPort {
public:
    using FunctionPort::FunctionPort;
    // A null name is recorded as "<null>" so it can be told apart from a real name; the return
    // value is whatever the test put in result.
    bool PrintStream(const DeviceFile& file, const char* documentName) override {
        jobs.push_back({file.Path(), documentName ? documentName : "<null>"});
        return result;
    }
    // File path and document name of each job, in the order handed over.
    std::vector<std::pair<std::string, std::string>> jobs;
    bool result = true;
};

// Connected controller over an emulated machine that knows command 4.
struct Gen1Fixture {
    // A unique printer name keeps the named mutex of this fixture apart from any other.
    Gen1Fixture() : controller(machine), printer(UniquePrinterName("Halvik Gen1 Test")) {
        // Command 4 with no payload; without it registered the machine would not accept it.
        machine.AddCommand({.code = 4, .payloadBytes = 0, .payload = devsim::Form::None()});
        // The fake clock counts sleeps instead of sleeping, which is what lets the test prove
        // there is no status poll.
        controller.SetClock(&clock);
        connected = controller.Connect(printer.c_str());
        // Removes what Connect sent, so only the call under test is counted.
        machine.ClearCommands();
    }
    ~Gen1Fixture() {
        // Disconnect first, then remove the mutex the connection used.
        controller.Disconnect();
        RemovePrinterMutex(printer);
    }
    // Starts from default faults and applies the case's setter to them.
    void SetFault(void (*set)(devsim::Faults&)) {
        devsim::Faults faults;
        set(faults);
        machine.SetFaults(faults);
    }

    halvik::FakeClock clock;
    devsim::MachineEmulator machine;
    FunctionController controller;
    std::string printer;
    bool connected = false;
};

}  // namespace

TEST(FirstGeneration, SendCommand4IsTheSendsResultWithoutAnyStatusWait) {
    struct Case {
        const char* name;
        void (*fault)(devsim::Faults&);
        bool lockBlocked;
        bool result;
        size_t received;
    };
    // Faults on acceptance or after it do not change the result because nothing waits for status;
    // only a refusal or a blocked lock makes it false, and a blocked lock sends nothing at all.
    const Case cases[] = {
        {"accepted", [](devsim::Faults&) {}, false, true, 1},
        {"never accepted: not waited for", [](devsim::Faults& f) { f.neverAccepted = true; }, false, true, 1},
        {"failed: not seen", [](devsim::Faults& f) { f.failAfterAcceptance = true; }, false, true, 1},
        {"refused by the machine", [](devsim::Faults& f) { f.refuseCommand = true; }, false, false, 0},
        {"lock held elsewhere: nothing sent", [](devsim::Faults&) {}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gen1Fixture f;
        ASSERT_TRUE(f.connected);
        f.SetFault(c.fault);
        // Simulates the controller's lock being held by someone else.
        f.controller.Port().SetLockBlocked(c.lockBlocked);
        // Taken just before the call; an unchanged count afterwards shows no sleep, so no status
        // wait, happened.
        const uint64_t sleeps = f.clock.SleepCount();
        EXPECT_EQ(gen1::SendCommand4(f.controller), c.result);
        EXPECT_EQ(f.clock.SleepCount(), sleeps) << "no status poll";
        const auto commands = f.machine.Commands();
        ASSERT_EQ(commands.size(), c.received);
        if (c.received) {
            EXPECT_EQ(commands[0].code, 4);
            EXPECT_TRUE(commands[0].payload.empty());
        }
    }
}

TEST(FirstGeneration, PrintStreamGoesToTheCurrentPortWithoutTheLock) {
    devsim::MachineEmulator machine;
    FunctionController controller(machine);
    JobRecordingPort port(&machine);
    // The recording port becomes the controller's current port, so the job must reach it rather
    // than the spooler.
    controller.SwitchPort(&port);
    // With the lock blocked, the jobs still going through shows that PrintStream does not take the
    // lock.
    port.SetLockBlocked(true);
    EXPECT_TRUE(gen1::PrintStream(controller, DeviceFile::OnDisk("/data/cut.job"), "cut"));
    EXPECT_TRUE(gen1::PrintStream(controller, DeviceFile::OnDisk("/data/other.job"), nullptr));
    // The port now fails, and PrintStream must pass that failure through.
    port.result = false;
    EXPECT_FALSE(gen1::PrintStream(controller, DeviceFile::OnDisk("/data/failing.job"), "x")) << "the job's result";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/data/cut.job", "cut"}, {"/data/other.job", "<null>"}, {"/data/failing.job", "x"}};
    EXPECT_EQ(port.jobs, expected);
    // A print job goes to the port only; no machine command is sent.
    EXPECT_TRUE(machine.Commands().empty());
}
