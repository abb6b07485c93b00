// The pages against the demo's machines (the live machines of devsim), each behind the
// real adapter and library, a private spooler queue and a USB printer under umockdev:
// every load check passes, every aging run starts and goes round until Cancel, every
// sensor check completes, and a firmware file is told from a file that is not one. The
// machines and the pages share one clock that runs faster than the wall clock, so the
// machines' seconds pass while the pages wait, and the spooler still delivers in time.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "devsim/emulator/live/LiveMachine.h"
#include "tecuma/pages/ktr6/KTR6Pages.h"
#include "tecuma/pages/ktr6h/KTR6HPages.h"
#include "tecuma/pages/ktr72c/KTR72CPages.h"
#include "tecuma/pages/nmr25/NMR25Pages.h"
#include "tecuma/pages/vsp30t/VSP30TPages.h"
#include "tecuma/pages/zpm17/ZPM17Pages.h"
#include "tests/support/tecuma/MachineRig.h"
#include "tests/support/tecuma/PagesTestSupport.h"

using namespace pagetest;

namespace {

// The demo's time, `scale` times the wall clock's; a sleep lasts its share of real time.
// Shared by the pages' thread and the USB thread that answers for the machines.
class DemoClock final : public halvik::Clock {
public:
    explicit DemoClock(uint32_t scale) : scale_(scale) {}
    uint32_t TickCount() override {
        const auto real = std::chrono::steady_clock::now() - start_;
        return 1000 + static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count() * scale_);
    }
    void Sleep(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t{ms} * 1000 / scale_));
    }

private:
    const uint32_t scale_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// While the rest of a test waits in a page, `step` runs every 20 ms of real time until it
// returns true. The caller deletes the timer once the page is done, whatever happened.
QPointer<QTimer> Meanwhile(QObject* owner, std::function<bool()> step) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
        if (!step()) return;
        // Stopped at once: a deferred delete may wait for an event loop further out.
        timer->stop();
        timer->deleteLater();
    });
    timer->start(20);
    return timer;
}

QWidget* VisibleTopLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

struct Model {
    const char* product;
    const char* queue;
};
// The ZPM-17 adapter opens its queue (named as the demo names it) under the model's name,
// as the device manager lists it.
constexpr Model kModels[] = {{"KTR-6", "Demo_KTR-6"},     {"KTR-6H", "Demo_KTR-6H"}, {"KTR-72C", "Demo_KTR-72C"},
                             {"NMR-25", "Demo_NMR-25"},   {"VSP-30T", "Demo_VSP-30T"}, {"ZPM-17", "Halvik_ZPM-17"}};

class DemoMachines : public ::testing::Test {
protected:
    explicit DemoMachines(uint32_t scale = 10) : clock(scale), clockScope(clock) {}

    void SetUp() override {
        ASSERT_TRUE(rig.Ready()) << rig.Log();
        for (const Model& model : kModels) {
            auto machine = devsim::MakeLiveMachine(model.product, std::string("DM") + model.product, clock);
            ASSERT_TRUE(machine);
            ASSERT_TRUE(rig.Attach(model.queue, std::move(machine))) << rig.Log();
        }
        // As the demo's queues do, they print to their machines.
        rig.DeliverPrintJobs();
    }
    void TearDown() override { setController(nullptr); }

    // The model's adapter, connected to its demo machine.
    void Connect(const char* product) {
        const Model* model = nullptr;
        for (const Model& m : kModels)
            if (std::string(m.product) == product) model = &m;
        ASSERT_NE(model, nullptr);
        setController(createController(std::string("Halvik ") + product));
        ASSERT_NE(g_pController, nullptr) << product;
        const std::string name = std::string(product) == "ZPM-17" ? "Halvik ZPM-17" : model->queue;
        ASSERT_TRUE(g_pController->connect(name.c_str())) << product;
        world.prompt.messages.clear();
        world.prompt.shown.clear();
        world.link.calls.clear();
    }

    // A page of the connected model, shown, its lists chosen, its button clicked.
    std::unique_ptr<CPageDlg> Run(const PageMaker& make, const std::vector<std::pair<const char*, QString>>& picks,
                                  const char* button) {
        std::unique_ptr<CPageDlg> page = make(&world.log);
        page->SetConnected(true);
        page->show();
        for (const auto& [list, text] : picks) Pick(*page, list, text, true);
        logged_ = world.log.Text().size();
        Click(*page, button);
        return page;
    }
    QString Logged() const { return world.log.Text().chopped(logged_); }
    bool Shown(const QString& text) const { return world.prompt.messages.contains(text); }

    MachineRig rig;
    PageWorld world;
    DemoClock clock;
    tecuma::PageClockScope clockScope;
    qsizetype logged_ = 0;
};

TEST_F(DemoMachines, EveryLoadCheckPasses) {
    struct Row {
        const char* product;
        PageMaker make;
        std::vector<const char*> axes;  // empty: the page has one axis
        const char* current;
    };
    const Row rows[] = {
        {"KTR-6", Make<CKTR6AxisDlg>(), {"X", "Y", "Z", "A"}, "80%"},
        {"KTR-6H", Make<CKTR6HAxisDlg>(), {"X", "Y", "Z", "A"}, "80%"},
        {"KTR-72C", Make<CKTR72CAxisDlg>(), {"X", "Y", "Z", "A", "B"}, "80%"},
        {"NMR-25", Make<CNMR25AxisDlg>(), {"X", "Y", "Z", "A"}, "100%"},
        {"VSP-30T", Make<CVSP30TSubDlg>(), {}, "40%"},
        {"ZPM-17", Make<CZPM17AxisDlg>(), {"X", "Y", "Z"}, nullptr},
    };
    for (const Row& row : rows) {
        Connect(row.product);
        const std::vector<const char*> axes = row.axes.empty() ? std::vector<const char*>{"Z"} : row.axes;
        for (const char* axis : axes) {
            SCOPED_TRACE(std::string(row.product) + " " + axis);
            world.prompt.messages.clear();
            std::vector<std::pair<const char*, QString>> picks;
            if (!row.axes.empty()) picks.emplace_back("axis", axis);
            if (row.current) picks.emplace_back("current", row.current);
            const auto page = Run(row.make, picks, "startLoadCheck");
            EXPECT_TRUE(Shown("Success to load.")) << world.prompt.messages.join(" | ").toStdString();
            EXPECT_TRUE(Logged().contains(QString("LoadChecked %1").arg(axis)) || row.axes.empty())
                << Logged().toStdString();
            EXPECT_TRUE(page->isEnabled());
        }
    }
}

// Each aging run brings the machine to its start, goes round its positions (the machine
// travels) until the user presses Cancel, then stops.
TEST_F(DemoMachines, EveryAgingRunStartsAndGoesRoundUntilCancelled) {
    struct Row {
        const char* product;
        PageMaker make;
        std::vector<std::pair<const char*, QString>> picks;
    };
    const Row rows[] = {
        {"KTR-6", Make<CKTR6AxisDlg>(), {}},
        {"KTR-6H", Make<CKTR6HAxisDlg>(), {{"agingAxis", "ALL"}, {"period", "Infinite"}}},
        {"KTR-72C", Make<CKTR72CAxisDlg>(), {{"agingAxis", "XY"}}},
        {"NMR-25", Make<CNMR25AxisDlg>(), {{"agingAxes", "XY"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.product);
        Connect(row.product);
        // Cancel once the rounds run and the machine has covered some of them.
        std::atomic<int> ticksInRounds{0};
        const QPointer<QTimer> canceller = Meanwhile(QApplication::instance(), [&] {
            QWidget* box = VisibleTopLevel("processDlg");
            if (!box || !world.log.Text().chopped(logged_).contains("Aiging")) return false;
            if (++ticksInRounds < 50) return false;  // a second of wall time: ten of the machine's
            box->findChild<QPushButton*>("cancel")->click();
            return true;
        });
        const auto page = Run(row.make, row.picks, "startAging");
        delete canceller.data();
        EXPECT_TRUE(Logged().contains("Aiging")) << Logged().toStdString();
        EXPECT_GE(ticksInRounds.load(), 50) << "the rounds ran until Cancel";
        EXPECT_TRUE(Shown("Cancelled the job")) << world.prompt.messages.join(" | ").toStdString();
        EXPECT_TRUE(page->isEnabled());
        EXPECT_EQ(VisibleTopLevel("processDlg"), nullptr);
    }
}

// A file that is not firmware: the machine reports a data error once it has it, and the
// page shows its failure box (the test's time-out bounds how long that takes); the
// machine's own image installs.
TEST_F(DemoMachines, FirmwareFilesAreChecked) {
    struct Row {
        const char* product;
        PageMaker make;
        std::vector<std::pair<const char*, QByteArray>> files;  // browse button, content
        const char* result;
    };
    const QByteArray notes = "Meeting notes: not firmware\n";
    const Row rows[] = {
        {"KTR-6H", Make<CKTR6HOutputDlg>(), {{"browseFirmware", notes}}, "Failed to update.\nPlease restart KTR-6H."},
        {"VSP-30T", Make<CVSP30TSubDlg>(), {{"browseFirmware", notes}}, "Failed to update.\nPlease restart the machine."},
        {"NMR-25", Make<CNMR25OutputDlg>(),
         {{"browseMain", notes}, {"browseCarriage", "CFW NMR-25 carriage"}, {"browsePanel", "PFW NMR-25 panel"}},
         "Failed to update."},
        {"KTR-72C", Make<CKTR72COutputDlg>(), {{"browseFirmware", "RFW KTR-72C image"}},
         "Success to update.\nPlease restart KTR-72C."},
        {"NMR-25", Make<CNMR25OutputDlg>(),
         {{"browseMain", "MFW NMR-25 main"}, {"browseCarriage", "CFW NMR-25 carriage"}, {"browsePanel", "PFW NMR-25 panel"}},
         "Success to update.\nPlease restart the machine."},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.product) + " " + row.result);
        Connect(row.product);
        std::unique_ptr<CPageDlg> page = row.make(&world.log);
        page->SetConnected(true);
        for (const auto& [button, content] : row.files) {
            const QString path = world.File(QString("fw%1.rfw").arg(++n));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
            f.close();
            world.prompt.fileNames.push_back(path);
            Click(*page, button);
        }
        logged_ = world.log.Text().size();
        Click(*page, "upgrade");
        ASSERT_FALSE(world.prompt.messages.isEmpty());
        EXPECT_EQ(world.prompt.messages.last().toStdString(), row.result)
            << world.prompt.messages.join(" | ").toStdString();
    }
}

// The sensor checks run in a modal box; with the machines' user working the switches and
// the checks' axis preparation homing the axes, every sensor a check watches changes
// often enough. The clock runs slower here so the box's own timer sees every switch.
class DemoSensorChecks : public DemoMachines {
protected:
    DemoSensorChecks() : DemoMachines(2) {}
};

TEST_F(DemoSensorChecks, EverySensorCheckCompletes) {
    struct Row {
        const char* product;
        PageMaker make;
        const char* button;
        const char* completed;
        int checkBoxes;  // that must end ticked
    };
    const Row rows[] = {
        {"KTR-6H", Make<CKTR6HSubDlg>(), "sensorCheck",
         "All sensor checks have been completed except for coolant leak sensors.", 11},
        {"KTR-72C", Make<CKTR72CSubDlg>(), "sensorCheck", nullptr, 11},
        {"NMR-25", Make<CNMR25SubDlg>(), "startSensorCheck", "All sensor checks have been completed", 7},
        {"ZPM-17", Make<CZPM17SubDlg>(), "sensorCheck", "All sensor checks have been completed", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.product);
        Connect(row.product);
        int ticked = 0;
        QString text;
        bool started = false;
        int looks = 0;
        const QPointer<QTimer> user = Meanwhile(QApplication::instance(), [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box) return false;
            if (!started) {
                started = true;
                for (QPushButton* b : box->findChildren<QPushButton*>())
                    if (b->text() == "Start") b->click();
                return false;
            }
            ticked = 0;
            for (QCheckBox* c : box->findChildren<QCheckBox*>()) ticked += c->isChecked() && c->isVisible();
            text.clear();
            for (QPlainTextEdit* t : box->findChildren<QPlainTextEdit*>()) text += t->toPlainText();
            // A check that never completes is closed after two minutes of wall time, and fails.
            const bool done = (ticked >= row.checkBoxes && (!row.completed || text.contains(row.completed))) ||
                              ++looks > 6000;
            if (done) box->reject();
            return done;
        });
        const auto page = Run(row.make, {}, row.button);
        delete user.data();
        EXPECT_GE(ticked, row.checkBoxes) << text.toStdString();
        if (row.completed) {
            EXPECT_TRUE(text.contains(row.completed)) << text.toStdString();
        }
        EXPECT_TRUE(Logged().contains("Checked Sensor")) << Logged().toStdString();
    }
}

}  // namespace
