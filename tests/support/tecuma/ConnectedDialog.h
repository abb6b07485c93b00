#pragma once
// The main dialog as the connect road leaves it with a model connected, over the fake
// machine of the page tests.
#include <QFile>
#include <QFileInfo>
#include <QStringList>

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

// The NMR-25 firmware page's units in order: the caption beside each path field, its browse
// button, the field, and the first byte of a file for that unit.
struct Nmr25FirmwareUnit {
    const char* caption;
    const char* browse;
    const char* field;
    const char* firstByte;
};
inline constexpr Nmr25FirmwareUnit kNmr25FirmwareUnits[] = {
    {"Main", "browseMain", "mainFirmwarePath", "M"},
    {"Carriage", "browseCarriage", "carriageFirmwarePath", "C"},
    {"Panel", "browsePanel", "panelFirmwarePath", "P"},
};

// Writes a firmware file of each unit at its path in `paths` and chooses it on the page.
inline void ChooseNmr25Firmware(QWidget& page, tecuma::ScriptedPrompt& prompt, const QStringList& paths) {
    ASSERT_EQ(paths.size(), static_cast<qsizetype>(std::size(kNmr25FirmwareUnits)));
    for (size_t i = 0; i < std::size(kNmr25FirmwareUnits); ++i) {
        QFile file(paths[static_cast<qsizetype>(i)]);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
        file.write(QByteArray(kNmr25FirmwareUnits[i].firstByte) + "firmware");
        file.close();
        prompt.fileNames.push_back(file.fileName());
        Click(page, kNmr25FirmwareUnits[i].browse);
    }
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join("; ").toStdString();
}

// Each unit's path field holds its whole path (what goes to the machine) but keeps the
// page's width: its end, the file name, is what shows, and the whole path is its tip.
inline void ExpectPathFieldsShowTheirFile(QWidget& page, const QStringList& paths) {
    for (size_t i = 0; i < std::size(kNmr25FirmwareUnits); ++i) {
        SCOPED_TRACE(kNmr25FirmwareUnits[i].caption);
        const QString& path = paths[static_cast<qsizetype>(i)];
        auto* field = Child<QLineEdit>(page, kNmr25FirmwareUnits[i].field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(FieldBeside(page, kNmr25FirmwareUnits[i].caption), path);
        EXPECT_EQ(field->toolTip(), path);
        EXPECT_EQ(field->cursorPosition(), path.size()) << "the end of the path is in view";
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(QFileInfo(path).fileName()))
            << "room for the file name";
    }
}

}  // namespace pagetest
