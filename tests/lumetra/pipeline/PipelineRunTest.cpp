// Whole calibration runs of the main dialog on the virtual rig: capture, calculation,
// evaluation and result files, checked against the rig's geometry.
#include "tests/lumetra/pipeline/PipelineRunSupport.h"

#include "devapi/include/ILQB40ProductionAPI.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimerEvent>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <new>

namespace {

// While set, every allocation of at least this many bytes fails as when memory runs out.
std::atomic<size_t> g_failAllocationsFrom{0};

void* Allocate(size_t size) {
    const size_t limit = g_failAllocationsFrom.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace pipelinetest {
namespace {

// Allocations of `from` bytes and more fail from now until the end of the scope.
struct FailingAllocations {
    explicit FailingAllocations(size_t from) { g_failAllocationsFrom = from; }
    ~FailingAllocations() { g_failAllocationsFrom = 0; }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};
// Larger than anything the program asks for outside its large steps.
constexpr size_t kLarge = 256 * 1024;
// The decode maps its large blocks itself; what it takes from the heap (a grid's line
// table, a row's crossings) is from a few kilobytes up.
constexpr size_t kDecodeLarge = 16 * 1024;

// The LQB-40's production interface as a machine that takes every value, keeping them.
class TakingLqbProduction final : public ILQB40ProductionAPI {
public:
    std::vector<std::vector<int32_t>> matrices;
    std::vector<std::vector<double>> evaluations;

    const char* GetVersion() override { return "V101"; }
    bool GetPosition252(int32_t*) override { return false; }
    bool GetCurrentPosition(int32_t*) override { return false; }
    bool MoveTo(int32_t, uint16_t) override { return false; }
    bool PanelLedOn() override { return false; }
    bool PanelLedOff() override { return false; }
    bool GetDistanceCorrection(int32_t*) override { return false; }
    bool SetDistanceCorrection(int32_t) override { return false; }
    bool SetWordArray(const int16_t*, int) override { return false; }
    bool GetByte7FC8(int*) override { return false; }
    bool SetByte7FC9(uint8_t) override { return false; }
    bool SetByte7FCA(uint8_t) override { return false; }
    bool GetShorts7FCB(int, int16_t*) override { return false; }
    bool SetShorts7FD3(int16_t, int16_t) override { return false; }
    bool SetProjectionMatrix(const int32_t* values, int count) override {
        matrices.emplace_back(values, values + count);
        return true;
    }
    bool SetEvaluationResult(const double* values, int count) override {
        evaluations.emplace_back(values, values + count);
        return true;
    }
    bool SetValues7FD9(const int32_t*, const int32_t*) override { return false; }
    bool SetBlock7FE9(int, const void*, int) override { return false; }
    bool SendCommand7FC2() override { return false; }
};

// What Evaluate says after a calculation that did not finish with `failure`.
std::string NothingToEvaluate(const std::string& failure) {
    return QString(kNothingToEvaluate).arg(QString::fromStdString(failure)).toStdString();
}

// One projector hung upside down, slightly turned and tilted, over the whole printed checker.
RigGeometry OneProjector() {
    RigGeometry geometry;
    geometry.quads = {{{1430, 925}, {-150, 915}, {-160, -150}, {1440, -135}}};
    return geometry;
}

class LqbRunTest : public PipelineRunTest {
protected:
    LqbRunTest() : PipelineRunTest(OneProjector()) {}
};

TEST_F(LqbRunTest, CaptureAndCalculateFindTheProjectorGeometryButRefuseAMachineNotReady) {
    RunDlg& dialog = Open(MACHINE_LQB40, /*firmwareReady=*/false);
    dialog.OnBnClickedCapture();

    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to set projective transformation matrix to the firmware."});
    EXPECT_EQ(dialog.Success(), 0);
    ASSERT_EQ(dialog.ProjectiveMatrices().size(), 1u);
    ASSERT_EQ(dialog.CheckerImages().size(), 1u);
    EXPECT_EQ(dialog.CheckerImages()[0].size(), cv::Size(1366, 768));
    // The projector took the patterns turned as it hangs, and is back to unflipped.
    EXPECT_FALSE(rig_.Projector(0)->m_bReverseRows);
    EXPECT_FALSE(rig_.Projector(0)->m_bReverseColumns);

    // The capture was taken under a half turn, so the matrix maps a target point to the
    // projector pixel of that turn; turned back it must be where the rig puts the point.
    const cv::Matx33f h = dialog.ProjectiveMatrices()[0];
    for (const cv::Point2d target : {cv::Point2d(0, 0), cv::Point2d(1280, 0), cv::Point2d(640, 384),
                                     cv::Point2d(0, 768), cv::Point2d(1366, 768)}) {
        const cv::Vec3f turned = h * cv::Vec3f(float(1366 - target.x), float(768 - target.y), 1.f);
        const cv::Point2d got(turned[0] / turned[2], turned[1] / turned[2]);
        const cv::Point2d expected = rig_.TargetToProjector(target, 0);
        EXPECT_LT(cv::norm(got - expected), 2.0) << target << " got " << got << " expected " << expected;
    }
    for (const char* name : {"imTarget.png", "imTarget_projected.png", "checker_p0.png",
                             "imWhiteCheckProjective_org.png", "imWhiteCheckProjective_p0_projected.png",
                             "checker_p0_projected.png"})
        EXPECT_TRUE(std::filesystem::exists(work_ + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(work_ + "imWhiteMaxOver_org.png"));
    EXPECT_TRUE(SavedFiles().empty());

    // The correction never reached the machine and no result was saved: the evaluation
    // says why it does nothing, and writes and sends nothing.
    prompt_.messages.clear();
    dialog.OnBnClickedEvaluate();
    EXPECT_EQ(Messages(),
              std::vector<std::string>{NothingToEvaluate("Failed to set projective transformation matrix to the firmware.")});
    EXPECT_EQ(prompt_.messages[0].second, lumetra::Prompt::Icon::Stop);
    EXPECT_TRUE(dialog.Evaluation(0).errDist.empty());
    EXPECT_FALSE(std::filesystem::exists(work_ + "eval.png"));
    EXPECT_TRUE(SavedFiles().empty());

    // With a machine that takes the correction the calculation finishes and saves its
    // result; the corrected checker then falls on the printed one: a success, told to the
    // machine and reported beside the result.
    TakingLqbProduction machine;
    dialog.Binding().m_pLQB40ProductionAPI = &machine;
    dialog.TakeDevicesAsReady(true);
    prompt_.messages.clear();
    dialog.OnBnClickedCalculate();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    ASSERT_EQ(machine.matrices.size(), 1u);
    dialog.OnBnClickedEvaluate();
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Success!\n\nmean = ", 0), 0u) << messages[0];
    EXPECT_EQ(prompt_.messages[0].second, lumetra::Prompt::Icon::Information);
    EXPECT_EQ(dialog.Success(), 1);
    const ProjectorEvaluation& evaluation = dialog.Evaluation(0);
    EXPECT_EQ(evaluation.errDist.size(), 45u);
    EXPECT_LT(evaluation.max, 2.0);
    EXPECT_LT(evaluation.mean, 0.5) << "the corrected checker lies on the printed one within a fraction of a pixel";
    EXPECT_EQ(evaluation.meanVx, 0);
    EXPECT_EQ(machine.evaluations, (std::vector<std::vector<double>>{{evaluation.mean, evaluation.stddev, evaluation.max}}));
    EXPECT_TRUE(std::filesystem::exists(work_ + "eval.png"));
    EXPECT_TRUE(std::filesystem::exists(work_ + "imEvalTarget.png"));
    const std::string stem = "ProjectionParam_" + dialog.ResultTimeStampOf(0) + "_p0";
    EXPECT_EQ(SavedFiles(), (std::vector<std::string>{stem + ".xml", stem + "_report.xml"}));
    EXPECT_TRUE(dialog.PreviewRunning());

    // Memory that runs out in the evaluation's checker search fails that evaluation alone:
    // said, nothing sent, the report as it was, the program going on.
    const std::string report = ReadAll(save_ + stem + "_report.xml");
    prompt_.messages.clear();
    {
        FailingAllocations failing(kLarge);
        dialog.OnBnClickedEvaluate();
    }
    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to get evaluation cross points."});
    EXPECT_EQ(machine.evaluations.size(), 1u);
    EXPECT_EQ(ReadAll(save_ + stem + "_report.xml"), report);
    EXPECT_TRUE(dialog.PreviewRunning());
    dialog.Binding().m_pLQB40ProductionAPI = nullptr;
}

// Memory that runs out in the checker search or in the Gray-code decode, both on the
// window's thread, fails that step of the run with its message; nothing is saved, the
// evaluation has nothing to evaluate, and the program goes on to the next run.
TEST_F(LqbRunTest, AnAllocationThatFailsInTheSearchOrTheDecodeFailsTheRunAndTheProgramGoesOn) {
    RunDlg& dialog = Open(MACHINE_LQB40, /*firmwareReady=*/false);
    dialog.OnBnClickedCapture();
    ASSERT_EQ(Messages(), std::vector<std::string>{"Failed to set projective transformation matrix to the firmware."});

    // The decode is the first step after the projector is blanked for it.
    class FailingAfterBlank : public RecordingProjector {
    public:
        using RecordingProjector::RecordingProjector;
        void ShowBlank(const CProjectionParam* param) override {
            RecordingProjector::ShowBlank(param);
            if (!failing)
                failing = std::make_unique<FailingAllocations>(kDecodeLarge);
        }
        std::unique_ptr<FailingAllocations> failing;
    };
    struct Case {
        const char* step;
        bool atBlank;
        const char* message;
    };
    for (const Case& c : {Case{"checker search", false, "[H1]: Failed to get target cross points."},
                          Case{"Gray-code decode", true, "[H2]: Failed to get projective transformation matrix."}}) {
        SCOPED_TRACE(c.step);
        prompt_.messages.clear();
        const auto output = std::make_shared<FailingAfterBlank>(clock_, cv::Size(1366, 768));
        const std::shared_ptr<IPjCtrl> rigOutput = app_->m_PjCtrls[0];
        if (c.atBlank)
            app_->m_PjCtrls[0] = output;
        {
            std::unique_ptr<FailingAllocations> failing;
            if (!c.atBlank)
                failing = std::make_unique<FailingAllocations>(kLarge);
            dialog.OnBnClickedCalculate();
        }
        output->failing.reset();
        app_->m_PjCtrls[0] = rigOutput;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(dialog.Success(), 0);
        EXPECT_TRUE(SavedFiles().empty());

        prompt_.messages.clear();
        dialog.OnBnClickedEvaluate();
        EXPECT_EQ(Messages(), std::vector<std::string>{NothingToEvaluate(c.message)});
        EXPECT_TRUE(SavedFiles().empty());

        // The next calculation runs whole, up to the machine that is not ready.
        prompt_.messages.clear();
        dialog.OnBnClickedCalculate();
        EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to set projective transformation matrix to the firmware."});
        EXPECT_EQ(dialog.ProjectiveMatrices().size(), 1u);
    }
}

// A camera whose driver takes a frame's buffer from the heap to start and for each capture,
// as drivers do: where memory runs out, so does the camera.
class HeapFramedCamera : public calibtest::VirtualCamera {
public:
    using VirtualCamera::VirtualCamera;
    bool Start() override {
        TakeBuffer();
        return VirtualCamera::Start();
    }
    bool Capture(cv::Mat& image) override {
        TakeBuffer();
        return VirtualCamera::Capture(image);
    }

private:
    void TakeBuffer() { m_buffer = std::make_unique<uint8_t[]>(size_t(GetFrameSize().area()) * 3); }
    std::unique_ptr<uint8_t[]> m_buffer;
};

// The program's log lines while in scope (the decode logs from threads of its own).
class LogLines {
public:
    LogLines() {
        Lines().clear();
        m_previous = qInstallMessageHandler(&Keep);
    }
    ~LogLines() { qInstallMessageHandler(m_previous); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    std::vector<std::string> Taken() const {
        std::lock_guard lock(Mutex());
        return Lines();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard lock(Mutex());
        Lines().push_back(text.toStdString());
    }
    QtMessageHandler m_previous;
};

class LqbMachineRunTest : public LqbRunTest {
protected:
    void TearDown() override {
        if (dialog_)
            dialog_->Binding().m_pLQB40ProductionAPI = nullptr;
        LqbRunTest::TearDown();
    }
    // A run on a machine that takes every value, through to its evaluation: captured when
    // asked, calculated, sent, saved and evaluated. The stem of its files.
    std::string CompleteRun(RunDlg& dialog, bool capture) {
        dialog.Binding().m_pLQB40ProductionAPI = &machine_;
        dialog.TakeDevicesAsReady(true);
        prompt_.messages.clear();
        if (capture)
            dialog.OnBnClickedCapture();
        else
            dialog.OnBnClickedCalculate();
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        dialog.OnBnClickedEvaluate();
        EXPECT_EQ(dialog.Success(), 1);
        EXPECT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages().front().rfind("Success!", 0), 0u) << Messages().front();
        prompt_.messages.clear();
        return "ProjectionParam_" + dialog.ResultTimeStampOf(0) + "_p0";
    }
    // The save folder's files with their bytes.
    std::map<std::string, std::string> SavedBytes() const {
        std::map<std::string, std::string> files;
        for (const std::string& name : SavedFiles())
            files[name] = ReadAll(save_ + name);
        return files;
    }

    TakingLqbProduction machine_;
};

// A run belongs to the machine and connection it was made on. After another machine is
// chosen (and this one again), or this one chosen again, the old run's correction may stand
// before another unit even when the machine is taken as connected and ready again: Evaluate
// says why it does nothing, sends nothing and leaves the report as it was. The next run
// is evaluated as ever.
TEST_F(LqbMachineRunTest, EvaluateAfterAMachineChoiceSendsAndReportsNothingOfTheOldRun) {
    RunDlg& dialog = Open(MACHINE_LQB40, /*firmwareReady=*/true);
    struct Change {
        const char* what;
        std::function<void(RunDlg&)> make;
    };
    const Change changes[] = {
        {"the VSP-30T chosen, then the LQB-40 again",
         [](RunDlg& d) {
             d.ChooseMachine(MACHINE_VSP30T);
             d.ChooseMachine(MACHINE_LQB40);
         }},
        {"the LQB-40 chosen again", [](RunDlg& d) { d.ChooseMachine(MACHINE_LQB40); }},
    };
    bool captured = false;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        CompleteRun(dialog, !captured);
        captured = true;
        const auto saved = SavedBytes();
        const size_t sent = machine_.evaluations.size();
        ASSERT_EQ(sent, machine_.matrices.size());

        change.make(dialog);
        EXPECT_FALSE(dialog.FirmwareReady()) << "the firmware was made ready on the connection before";
        // Whatever the operator does to connect again, the machine is taken as ready.
        dialog.Binding().m_pLQB40ProductionAPI = &machine_;
        dialog.TakeDevicesAsReady(true);
        dialog.OnBnClickedEvaluate();
        EXPECT_EQ(Messages(), std::vector<std::string>{kRunOfAnotherConnection});
        EXPECT_EQ(prompt_.messages.front().second, lumetra::Prompt::Icon::Stop);
        EXPECT_EQ(machine_.evaluations.size(), sent);
        EXPECT_EQ(SavedBytes(), saved);
    }
    // A run of its own is evaluated again.
    CompleteRun(dialog, false);
    EXPECT_EQ(machine_.evaluations.size(), machine_.matrices.size());
}

// The report is still written when the machine does not take the evaluation values, but it
// never says success for them, and it never takes the place of the report of values the
// machine took: that one stays byte for byte, the other is saved beside it.
TEST_F(LqbMachineRunTest, AReportOfValuesTheMachineDidNotGetSaysNoSuccessAndKeepsTheOneItGot) {
    RunDlg& dialog = Open(MACHINE_LQB40, /*firmwareReady=*/true);
    // The first evaluation of a run not sent: its report is the run's report, without success.
    dialog.Binding().m_pLQB40ProductionAPI = &machine_;
    dialog.TakeDevicesAsReady(true);
    dialog.OnBnClickedCapture();
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    const std::string stem = "ProjectionParam_" + dialog.ResultTimeStampOf(0) + "_p0";
    auto flagOf = [&](const std::string& name) {
        cv::FileStorage fs(save_ + name, cv::FileStorage::READ);
        return fs.isOpened() ? int(fs["success_flag"]) : -1;
    };
    struct Evaluation {
        const char* what;
        bool machineTakes;
        std::vector<std::string> files;
        int reportFlag;
        int unsentFlag;  // -1: none
    };
    const Evaluation evaluations[] = {
        {"the first, not taken", false, {stem + ".xml", stem + "_report.xml"}, 0, -1},
        {"the next, taken", true, {stem + ".xml", stem + "_report.xml"}, 1, -1},
        {"the last, not taken", false, {stem + ".xml", stem + "_report.xml", stem + "_report_unsent.xml"}, 1, 0},
    };
    std::string takenReport;
    for (const Evaluation& e : evaluations) {
        SCOPED_TRACE(e.what);
        dialog.Binding().m_pLQB40ProductionAPI = e.machineTakes ? &machine_ : nullptr;
        const size_t sent = machine_.evaluations.size();
        prompt_.messages.clear();
        dialog.OnBnClickedEvaluate();
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), e.machineTakes ? 1u : 2u);
        EXPECT_EQ(messages[0].rfind("Success!", 0), 0u) << "the verdict is shown as it is";
        if (!e.machineTakes) {
            EXPECT_EQ(messages[1], "Failed evaluation.");
        }
        EXPECT_EQ(dialog.Success(), e.machineTakes ? 1 : 0);
        EXPECT_EQ(machine_.evaluations.size(), sent + (e.machineTakes ? 1 : 0));
        EXPECT_EQ(SavedFiles(), e.files);
        EXPECT_EQ(flagOf(stem + "_report.xml"), e.reportFlag);
        EXPECT_EQ(flagOf(stem + "_report_unsent.xml"), e.unsentFlag);
        if (e.machineTakes) {
            takenReport = ReadAll(save_ + stem + "_report.xml");
        } else if (!takenReport.empty()) {
            EXPECT_EQ(ReadAll(save_ + stem + "_report.xml"), takenReport);
        }
    }
}

// An exception from a control's work never ends the program. Memory that runs out in the
// evaluation's capture, and again when the preview restarts after it, is told; nothing is
// sent or reported, the controls are on and the preview is off, as they are. Memory that
// runs out when the preview restarts after a calculation's result is saved leaves the
// result saved and evaluable. With the memory back, every step goes on; memory that runs
// out for a preview frame stops the preview.
TEST_F(LqbMachineRunTest, MemoryThatRunsOutInAControlsWorkIsToldAndTheProgramGoesOn) {
    LumetraEnvironment env = Environment();
    env.createCameras = [this] { return rig_.MakeCameras<HeapFramedCamera>(); };
    MakeApp(env);
    RunDlg& dialog = Open(MACHINE_LQB40, /*firmwareReady=*/true);
    const std::string stem = CompleteRun(dialog, true);
    const auto saved = SavedBytes();
    auto* evaluate = dialog.findChild<QPushButton*>("evaluate");
    auto* calculate = dialog.findChild<QPushButton*>("calculate");
    ASSERT_TRUE(evaluate && calculate);

    {
        FailingAllocations failing(kLarge);
        EXPECT_NO_THROW(evaluate->click());
    }
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Failed to capture a evaluation image.",
                                                     "[2. Evaluate] did not finish: out of memory."}));
    EXPECT_EQ(machine_.evaluations.size(), 1u);
    EXPECT_EQ(SavedBytes(), saved);
    EXPECT_EQ(dialog.Success(), 0);
    EXPECT_FALSE(dialog.PreviewRunning());
    EXPECT_TRUE(evaluate->isEnabled());
    EXPECT_TRUE(calculate->isEnabled());

    // The calculation's second showing of the corrected checker is after its result is saved.
    class FailingAtSecondShow : public RecordingProjector {
    public:
        using RecordingProjector::RecordingProjector;
        void Show(const cv::Mat& image, const CProjectionParam& param) override {
            RecordingProjector::Show(image, param);
            if (++shown == 2)
                failing = std::make_unique<FailingAllocations>(kLarge);
        }
        int shown = 0;
        std::unique_ptr<FailingAllocations> failing;
    };
    const auto output = std::make_shared<FailingAtSecondShow>(clock_, cv::Size(1366, 768));
    const std::shared_ptr<IPjCtrl> rigOutput = app_->m_PjCtrls[0];
    app_->m_PjCtrls[0] = output;
    prompt_.messages.clear();
    EXPECT_NO_THROW(calculate->click());
    output->failing.reset();
    app_->m_PjCtrls[0] = rigOutput;
    EXPECT_EQ(Messages(), std::vector<std::string>{"[ex. Calculate] did not finish: out of memory."});
    EXPECT_EQ(machine_.matrices.size(), 2u);
    const std::string next = "ProjectionParam_" + dialog.ResultTimeStampOf(0) + "_p0";
    ASSERT_NE(next, stem);
    EXPECT_TRUE(std::filesystem::exists(save_ + next + ".xml"));
    EXPECT_FALSE(dialog.PreviewRunning());
    EXPECT_TRUE(evaluate->isEnabled());

    // The saved result is evaluated, beside it.
    prompt_.messages.clear();
    evaluate->click();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().front().rfind("Success!", 0), 0u) << Messages().front();
    EXPECT_EQ(machine_.evaluations.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(save_ + next + "_report.xml"));
    ASSERT_TRUE(dialog.PreviewRunning());

    // A preview frame that cannot be taken stops the preview, told once.
    prompt_.messages.clear();
    {
        FailingAllocations failing(kLarge);
        QTimerEvent tick(dialog.PreviewTimerId());
        EXPECT_NO_THROW(QCoreApplication::sendEvent(&dialog, &tick));
    }
    EXPECT_EQ(Messages(), std::vector<std::string>{"[Preview] did not finish: out of memory."});
    EXPECT_FALSE(dialog.PreviewRunning());
    EXPECT_EQ(dialog.PreviewTimerId(), 0);
}

// A capture of another size than the rest of its sequence fails the calculation; the log
// names the picture with its size and the size of the others.
TEST_F(LqbRunTest, ACaptureOfAnotherSizeIsNamedInTheLogWithBothSizes) {
    RunDlg& dialog = Open(MACHINE_LQB40, /*firmwareReady=*/false);
    dialog.OnBnClickedCapture();
    ASSERT_EQ(Messages(), std::vector<std::string>{"Failed to set projective transformation matrix to the firmware."});
    CUVGrayCodePairArray sequence;
    ASSERT_TRUE(sequence.Init(dialog.WorkingParam().GrayCodeParam));
    struct Case {
        const char* picture;
        const CCapturedImage* image;
    };
    const CGrayCodePairArray& v = sequence.m_v;
    for (const Case& c : {Case{"the all-dark picture", sequence.m_pair.m_inverted.GetAt(0)},
                          Case{"the last V picture", v.Pair(v.PairCount() - 1)->m_inverted.GetAt(0)}}) {
        SCOPED_TRACE(c.picture);
        ASSERT_NE(c.image, nullptr);
        const std::string path = work_ + "GrayCodeImages_p0/" + c.image->GetFileName();
        const std::string original = ReadAll(path);
        const cv::Mat picture = cv::imread(path, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(picture.empty());
        // One column short: a picture of every bound the program reads within.
        const cv::Mat other = picture.colRange(0, picture.cols - 1).clone();
        ASSERT_TRUE(cv::imwrite(path, other));

        prompt_.messages.clear();
        std::vector<std::string> lines;
        {
            LogLines log;
            dialog.OnBnClickedCalculate();
            lines = log.Taken();
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
        EXPECT_EQ(Messages(), std::vector<std::string>{"[H2]: Failed to get projective transformation matrix."});
        const std::string told = "capture " + path + " is " + std::to_string(other.cols) + " x " +
                                 std::to_string(other.rows) + ", not " + std::to_string(picture.cols) + " x " +
                                 std::to_string(picture.rows) + " as the other captures";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 1) << "log:\n" << ::testing::PrintToString(lines);
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("capture ", 0) == 0, line == told) << line;
    }
}

}  // namespace
}  // namespace pipelinetest

namespace pipelinetest {
namespace {

class VspStepsTest : public PipelineRunTest {
protected:
    VspStepsTest() : PipelineRunTest(Outputs()) {}
    static RigGeometry Outputs() {
        RigGeometry geometry;
        geometry.projectors = 2;
        geometry.quads.assign(2, {{0, 0}, {1366, 0}, {1366, 768}, {0, 768}});
        return geometry;
    }
    static cv::Matx33f Shift(float x, float y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }
};

TEST_F(VspStepsTest, ARunNeedsTheCameraModeAndEveryProjectorsCaptures) {
    RunDlg& dialog = Open(MACHINE_VSP30T, false);
    std::filesystem::create_directories(work_ + "GrayCodeImages_p0");
    std::ofstream(work_ + "GrayCodeImages_p1");  // a file is no capture folder
    EXPECT_FALSE(dialog.CheckCapturedImages(work_, 2));
    EXPECT_TRUE(dialog.CheckCapturedImages(work_, 1));
    EXPECT_TRUE(dialog.CheckCapturedImages(work_, 3));
    dialog.OnBnClickedCalculate();
    EXPECT_EQ(Messages(), std::vector<std::string>{"No captured image."});

    prompt_.messages.clear();
    dialog.LeaveDevices();
    dialog.OnBnClickedCapture();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Push a [Pattern ***] button first."});
    EXPECT_EQ(prompt_.messages[0].second, lumetra::Prompt::Icon::Information);
}

TEST_F(VspStepsTest, MatricesThatLeaveTheDisplayOrTheTopRowsAreRefused) {
    RunDlg& dialog = Open(MACHINE_VSP30T, false);
    // Shrunk about the centre stays inside the display; unchanged it reaches every edge.
    const cv::Matx33f inside = Shift(683, 384) * cv::Matx33f(0.9f, 0, 0, 0, 0.9f, 0, 0, 0, 1) * Shift(-683, -384);
    dialog.SetCalculation({cv::Matx33f::eye(), inside}, {}, {});
    EXPECT_FALSE(dialog.VerifyProjectiveTransforms(2));
    EXPECT_EQ(Messages(), std::vector<std::string>{"[Projector #0]\nProjective transformation is not correct."});
    EXPECT_TRUE(std::filesystem::exists(work_ + "imWhiteCheckProjective_p1_projected.png"));

    // The projectable maximum pixel: the row above the first lit one, at least 20.
    struct Case { float firstLit; bool found; int value; } cases[] = {{20, false, 0}, {21, true, 21}, {101, true, 107}};
    for (const Case& c : cases) {
        dialog.SetCalculation({Shift(0, c.firstLit), Shift(0, c.firstLit)}, {}, {});
        EXPECT_EQ(dialog.FindProjectableMaxPixel(2), c.found) << c.firstLit;
        if (c.found) {
            EXPECT_EQ(dialog.ProjectableMaxPixels(), (std::vector<int32_t>{c.value, c.value})) << c.firstLit;
        }
    }
}

}  // namespace
}  // namespace pipelinetest
