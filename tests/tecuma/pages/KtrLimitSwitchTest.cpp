// The workspace-bound load checks of the KTR-6H and KTR-72C prove each end of the run by
// the axis's limit switch: closed at the limit, open at the far end. A sensor word the
// machine does not give proves neither.
#include <QComboBox>

#include "tecuma/pages/ktr6h/KTR6HPages.h"
#include "tecuma/pages/ktr72c/KTR72CPages.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/tecuma/pages/ScriptedWaitMachine.h"

using namespace pagetest;

namespace {

class KtrLimitSwitch : public ::testing::Test {
protected:
    PageWorld world;
    PollClock clock;
    tecuma::PageClockScope clockScope{clock};
};

TEST_F(KtrLimitSwitch, AnUnreadSensorWordPassesNoEndOfTheRun) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<CPageDlg>(CLogDlg*)> make;
        std::deque<int> sensors;  // after each load-check run
        size_t runs;              // load-check runs sent before the verdict
        bool passes;
    } cases[] = {
        {"KTR-6H switch as it should be", [](CLogDlg* l) { return std::make_unique<CKTR6HAxisDlg>(l); },
         {0x100, 0, 0x100}, 3, true},
        {"KTR-6H unread at the far end", [](CLogDlg* l) { return std::make_unique<CKTR6HAxisDlg>(l); },
         {0x100, -1, 0x100}, 2, false},
        {"KTR-6H unread at the limit", [](CLogDlg* l) { return std::make_unique<CKTR6HAxisDlg>(l); },
         {0x100, 0, -1}, 3, false},
        {"KTR-72C switch as it should be", [](CLogDlg* l) { return std::make_unique<CKTR72CAxisDlg>(l); },
         {0x100, 0, 0x100}, 3, true},
        {"KTR-72C unread at the far end", [](CLogDlg* l) { return std::make_unique<CKTR72CAxisDlg>(l); },
         {0x100, -1, 0x100}, 2, false},
    };
    for (const auto& c : cases) {
        WaitScript script;
        setController(new ScriptedWaitMachine(script, clock));
        world.prompt.messages.clear();
        world.prompt.answers = {tecuma::Prompt::Answer::Yes, tecuma::Prompt::Answer::Ok};
        const std::unique_ptr<CPageDlg> page = c.make(&world.log);
        page->SetConnected(true);
        Child<QComboBox>(*page, "axis")->setCurrentText("X");
        Child<QComboBox>(*page, "current")->showPopup();
        Child<QComboBox>(*page, "current")->hidePopup();
        Child<QComboBox>(*page, "current")->setCurrentIndex(0);
        script.sensors = c.sensors;
        Click(*page, "startLoadCheck");
        EXPECT_EQ(script.Count("startLoadCheckX"), c.runs) << c.name;
        EXPECT_EQ(world.prompt.messages.contains("Success to load."), c.passes) << c.name;
        EXPECT_EQ(world.prompt.messages.contains("Failed to load.\r\nPush the operation button to restore."),
                  !c.passes)
            << c.name;
        EXPECT_EQ(script.Count("initializeAxes"), c.passes ? 1u : 0u) << c.name;
        setController(nullptr);
    }
}

}  // namespace
