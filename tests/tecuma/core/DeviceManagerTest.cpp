// The device manager against emulated machines behind the real adapters and libraries:
// a private spooler's queues, USB printers under umockdev.
#include <gtest/gtest.h>

#include <functional>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "tecuma/C3DAllController.h"
#include "tecuma/Prompt.h"
#include "tecuma/app/DeviceManager.h"
#include "tecuma/app/LogDlg.h"
#include "tests/support/tecuma/MachineRig.h"
#include "tests/support/tecuma/QtTestApp.h"

namespace {

// One row of the device list as its three columns: the queue name, the status text and the model.
// The defaulted == lets a whole list be compared at once.
struct ListRow {
    std::string printer, status, model;
    bool operator==(const ListRow&) const = default;
};

// Lets gtest print a mismatching row as printer|status|model.
std::ostream& operator<<(std::ostream& out, const ListRow& row) {
    return out << row.printer << "|" << row.status << "|" << row.model;
}

// Each test gets its own rig, a scripted prompt that collects messages in place of showing boxes,
// and a log window. scope_ is declared after prompt_, so it is built after the prompt it refers to
// and destroyed before it.
class DeviceManagerTest : public ::testing::Test {
protected:
    // A rig that could not start fails the test with its log before any dialog is made.
    void SetUp() override { ASSERT_TRUE(rig_.Ready()) << rig_.Log(); }
    // Drops any adapter a connect left in g_pController, so the next test starts with none.
    void TearDown() override { setController(nullptr); }

    // Reads the top-level items in display order, so comparing with an expected list also checks
    // the sort.
    static std::vector<ListRow> Rows(const CDeviceManager& manager) {
        std::vector<ListRow> rows;
        QTreeWidget* list = manager.List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
        }
        return rows;
    }
    static void Click(CDeviceManager& manager, const char* button) {
        QTest::mouseClick(manager.findChild<QPushButton*>(button), Qt::LeftButton);
    }
    // The printer the current adapter has open.
    static std::string OpenPrinter() {
        // Zeroed, so the returned name is terminated. An empty string stands for no adapter, or
        // for getPrinterName reporting no length.
        char name[128] = {};
        return g_pController && g_pController->getPrinterName(name, sizeof name) > 0 ? name : "";
    }

    MachineRig rig_;
    tecuma::ScriptedPrompt prompt_;
    tecuma::PromptScope scope_{prompt_};
    CLogDlg log_;
};

}  // namespace

// The rig attaches the machines in the opposite order to the one the list must show.
TEST_F(DeviceManagerTest, ListsMachinesSortedAndConnectsTheChosenRow) {
    // Sorted by name the VSP-30T comes first; the scan meets the KTR-6H first.
    ASSERT_TRUE(rig_.Attach("B_KTR6H", "KTR-6H", "K0001")) << rig_.Log();
    ASSERT_TRUE(rig_.Attach("A_VSP30T", "VSP-30T", "V0001")) << rig_.Log();
    const std::vector<ListRow> listed = {{"A_VSP30T", "ready", "Halvik VSP-30T"},
                                         {"B_KTR6H", "ready", "Halvik KTR-6H"}};
    // A fresh manager for each row, so both connections are made from a newly opened dialog.
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        CDeviceManager manager(&log_);
        ASSERT_EQ(Rows(manager), listed);
        // In the second pass the first pass has left a connected adapter, yet none may remain once
        // the manager has scanned.
        EXPECT_EQ(g_pController, nullptr) << "scanning adapters are released";
        // A row is already current before the test chooses one.
        ASSERT_NE(manager.List()->currentItem(), nullptr) << "the first row is marked";
        manager.List()->setCurrentItem(manager.List()->topLevelItem(row));
        Click(manager, "connect");

        EXPECT_TRUE(manager.Connected());
        EXPECT_EQ(manager.GetModel().toStdString(), listed[row].model);
        ASSERT_NE(g_pController, nullptr);
        EXPECT_EQ(g_pController->getModelName(), listed[row].model);
        EXPECT_EQ(OpenPrinter(), listed[row].printer);
        EXPECT_TRUE(g_pController->isConnected());
    }
    // Neither pass may raise a prompt.
    EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join("; ").toStdString();
}

TEST_F(DeviceManagerTest, NothingSelectedAndOfflineRows) {
    {
        // No machine at all: Connect and Offline need a row, but Close, Escape and the
        // close box leave the dialog with nothing chosen.
        CDeviceManager empty(&log_);
        // finished fires when the dialog ends in any way, so ended shows whether either button
        // closed it.
        bool ended = false;
        QObject::connect(&empty, &QDialog::finished, [&] { ended = true; });
        EXPECT_TRUE(Rows(empty).empty());
        for (const char* button : {"connect", "offline"})
            Click(empty, button);
        EXPECT_FALSE(ended);
        // Each of the two clicks adds one message.
        EXPECT_EQ(prompt_.messages, QStringList(2, "Device is not selected."));
    }
    // The three ways out: the Close button, the Escape key and the window's close box.
    const std::function<void(CDeviceManager&)> ways[] = {
        [](CDeviceManager& m) { Click(m, "close"); },
        [](CDeviceManager& m) { QTest::keyClick(&m, Qt::Key_Escape); },
        [](CDeviceManager& m) { m.close(); },
    };
    for (const auto& leave : ways) {
        prompt_.messages.clear();
        CDeviceManager empty(&log_);
        // Shown first, so that Escape and close act on a visible dialog and isVisible can be
        // checked afterwards.
        empty.show();
        // Starts at -1, so a finished signal that never fires cannot be mistaken for Rejected.
        int result = -1;
        QObject::connect(&empty, &QDialog::finished, [&](int r) { result = r; });
        leave(empty);
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(empty.isVisible());
        EXPECT_TRUE(empty.GetModel().isEmpty());
        EXPECT_FALSE(empty.Connected());
        EXPECT_EQ(g_pController, nullptr);
        EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join("; ").toStdString();
    }
    prompt_.messages.clear();

    // C_ sorts before D_, so row 0 is the offline machine and row 1 the ready one.
    ASSERT_TRUE(rig_.AddUnpluggedQueue("C_NMR25", "NMR-25", "N0001")) << rig_.Log();
    ASSERT_TRUE(rig_.Attach("D_VSP30T", "VSP-30T", "V0002")) << rig_.Log();
    struct Case {
        const char* what;
        int row;
        const char* button;
        QString model;
        bool ended;
        QStringList messages;
    };
    // Offline and Close on an offline row both end the dialog with that row's model chosen.
    // Offline on a ready row ends it with nothing chosen. Row -1 clears the current item, as if
    // nothing were marked.
    const Case cases[] = {
        {"connect on an offline row", 0, "connect", "", false, {"Device is offline."}},
        {"offline row chosen for offline work", 0, "offline", "Halvik NMR-25", true, {}},
        {"close on an offline row", 0, "close", "Halvik NMR-25", true, {}},
        {"offline on a ready row chooses nothing", 1, "offline", "", true, {}},
        {"no row marked", -1, "offline", "", false, {"Device is not selected."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt_.messages.clear();
        CDeviceManager manager(&log_);
        ASSERT_EQ(Rows(manager), (std::vector<ListRow>{{"C_NMR25", "offline", "Halvik NMR-25"},
                                                       {"D_VSP30T", "ready", "Halvik VSP-30T"}}));
        bool ended = false;
        QObject::connect(&manager, &QDialog::finished, [&] { ended = true; });
        manager.List()->setCurrentItem(c.row < 0 ? nullptr : manager.List()->topLevelItem(c.row));
        Click(manager, c.button);
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(manager.GetModel(), c.model);
        // No case connects, whatever it chooses.
        EXPECT_FALSE(manager.Connected());
        EXPECT_EQ(g_pController, nullptr);
        EXPECT_EQ(prompt_.messages, c.messages);
    }
}

TEST_F(DeviceManagerTest, LongQueueNameIsListedAndOpenedAsItIs) {
    const std::string queue = "VSP30T_in_the_service_room_on_the_left";
    // Guards that the name really is at least 32 characters long.
    ASSERT_GE(queue.size(), 32u);
    ASSERT_TRUE(rig_.Attach(queue, "VSP-30T", "V0003")) << rig_.Log();
    CDeviceManager manager(&log_);
    ASSERT_EQ(Rows(manager), (std::vector<ListRow>{{queue, "ready", "Halvik VSP-30T"}}));
    Click(manager, "connect");
    EXPECT_TRUE(manager.Connected());
    // The whole name comes back from the open adapter; it fits the 128-byte buffer in OpenPrinter.
    EXPECT_EQ(OpenPrinter(), queue);
}
