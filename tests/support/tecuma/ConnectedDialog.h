#pragma once
// The main dialog as the connect road leaves it with a model connected, over the fake
// machine of the page tests.
#include <memory>
#include <string>

#include "tecuma/app/TecumaDlg.h"
#include "tests/support/tecuma/PagesTestSupport.h"

namespace pagetest {

// A machine at rest inside its travel that takes every move.
inline void MachineMoves(Script& s) {
    tecumatest::Answers& on = s.machine.on;
    on.getSensorBits = tecumatest::Returns(0);
    const auto at = [](AxisPosition* p) {
        *p = {1000, 1000, -1000, 0, 0, 0};
        return true;
    };
    on.getCurrentPosition_AxisForm = at;
    on.getPosition251_AxisForm = at;
    on.getWorkspace = [](AxisPosition* min, AxisPosition* max) {
        *min = {0, 0, -50000, -100000, -100000, 0};
        *max = {100000, 100000, 0, 100000, 100000, 0};
        return true;
    };
    on.getCurrentPosition_VSP30TForm = [](int32_t* z) {
        *z = 1000;
        return true;
    };
    on.moveTo_ModelingForm = tecumatest::Returns(true);
    on.moveTo260_NMR25Form = tecumatest::Returns(true);
    on.moveTo_VSP30TForm = tecumatest::Returns(true);
}

// Connects `dialog` to `model` over a fake machine answering from `script`: its pages and
// panel shown, the panel's refresh running.
inline void ConnectFake(CTecumaDlg& dialog, const std::shared_ptr<Script>& script, const std::string& model) {
    script->model = model;
    script->printer = "QUEUE_" + model.substr(7);
    setController(FakeMachine(script));
    MachineMoves(*script);
    dialog.HideAllPages();
    dialog.SetConnection(true, QString::fromStdString(model));
    dialog.SetupModelTabs();
    ASSERT_NE(dialog.CurrentPanel(), nullptr);
    dialog.CurrentPanel()->StartStatusTimer();
}

}  // namespace pagetest
