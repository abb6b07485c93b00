#pragma once
// The main dialog of the calibration program opened on the virtual rig: its steps reachable,
// the machine chosen and the devices taken as set up, folders private to the test.
#include "lumetra/app/LumetraApp.h"
#include "lumetra/app/LumetraDlg.h"
#include "lumetra/app/MachineInfo.h"
#include "tests/lumetra/pipeline/PipelineRig.h"
#include "tests/support/calib/AppTestSupport.h"
#include "tests/support/calib/CameraParamFile.h"

#include <QComboBox>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace pipelinetest {

// A file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dialog with its run steps open to the tests.
class RunDlg : public CLumetraDlg {
public:
    using CLumetraDlg::CLumetraDlg;
    using CLumetraDlg::CheckCapturedImages;
    using CLumetraDlg::EvaluateProjection;
    using CLumetraDlg::FindProjectableMaxPixel;
    using CLumetraDlg::UploadProjectiveTransforms;
    using CLumetraDlg::VerifyProjectiveTransforms;
    using CLumetraDlg::WriteReportXml;
    using CLumetraDlg::ResultPath;
    using CLumetraDlg::WriteResultXml;

    void ChooseMachine(int machine) {
        m_machineCombo->setCurrentIndex(machine);
        OnCbnSelchangeMachine();
    }
    // The state a Pattern button leaves in connect mode 1 with every projector and the camera.
    void TakeDevicesAsReady(bool firmwareReady) {
        m_nConnectMode = 1;
        m_bDevicesReady = true;
        m_bFirmwareReady = firmwareReady;
        m_projectorCount = int(m_app.m_PjCtrls.size());
        m_projectorMask = (1 << m_projectorCount) - 1;
    }
    // No Pattern button pressed in camera mode.
    void LeaveDevices() { m_bDevicesReady = false; }
    // A calculation's results, as if it had run.
    void SetCalculation(std::vector<cv::Matx33f> matrices, std::vector<cv::Mat> checkers, std::vector<int32_t> maxPixels) {
        m_projectiveMatrices = std::move(matrices);
        m_checkerImages = std::move(checkers);
        m_projectableMaxPixels = std::move(maxPixels);
    }
    CDeviceApiBinding& Binding() { return m_api; }
};

class PipelineRunTest : public ::testing::Test {
protected:
    explicit PipelineRunTest(const RigGeometry& geometry) : rig_(geometry, clock_) {
        std::filesystem::create_directories(work_);
        std::filesystem::create_directories(save_);
        WriteCameraParam();
        MakeApp(Environment());
    }

    // The program's surroundings on the rig: a private profile, scripted prompts, the fake
    // clock and the rig's camera.
    LumetraEnvironment Environment() {
        LumetraEnvironment env;
        env.profilePath = QString::fromStdString(folder_ / "Lumetra.ini");
        env.prompt = &prompt_;
        env.clock = &clock_;
        env.libraryFolder = HALVIK_DEVLIB_DIR;
        env.createCameras = [this] { return rig_.MakeCameras(); };
        return env;
    }
    void MakeApp(const LumetraEnvironment& env) {
        dialog_.reset();
        app_ = std::make_unique<CLumetraApp>(env);
        app_->m_Preference.CameraParam = folder_ / "camera.xml";
        app_->m_Preference.WorkDir = folder_ / "work";
        app_->m_Preference.SaveDir = folder_ / "save";
    }

    RunDlg& Open(int machine, bool firmwareReady, const QString& model = {}) {
        dialog_ = std::make_unique<RunDlg>(*app_, model);
        dialog_->OnInitDialog();
        dialog_->ChooseMachine(machine);
        const tagMACHINE_INFO* info = FindMachineInfo(machine);
        app_->m_PjCtrls.clear();
        for (int i = 0; i < info->projectorCount; ++i)
            app_->m_PjCtrls.push_back(rig_.Projector(i));
        EXPECT_TRUE(app_->SetupCamera());
        dialog_->TakeDevicesAsReady(firmwareReady);
        return *dialog_;
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& [text, icon] : prompt_.messages)
            texts.push_back(text.toStdString());
        return texts;
    }
    std::vector<std::string> SavedFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(save_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void TearDown() override {
        // Check images of a failed run stay for a look when asked to.
        if (HasFailure() && qEnvironmentVariableIsSet("LUMETRA_KEEP_WORK"))
            std::filesystem::copy(work_, std::string(qgetenv("LUMETRA_KEEP_WORK")),
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        dialog_.reset();
        app_.reset();
    }

    TestFolder folder_;
    std::string work_ = folder_ / "work/";
    std::string save_ = folder_ / "save/";
    halvik::FakeClock clock_;
    PipelineRig rig_;
    lumetra::ScriptedPrompt prompt_;
    std::unique_ptr<CLumetraApp> app_;
    std::unique_ptr<RunDlg> dialog_;

private:
    void WriteCameraParam() { calibtest::WriteCameraParamFile(folder_ / "camera.xml", rig_.Model().lens); }
};

}  // namespace pipelinetest
