#pragma once
// The SP/ATC page of the KTR-6, KTR-6H and KTR-72C: counters, the ATC motor, leaf spring
// and collet, the tool changer, the spindle replacement aging and the air purge. One
// implementation; each model is a row of data (its groups and buttons, what each ATC
// button tests and moves, its tool list).
#include <QDialog>

#include <array>
#include <memory>
#include <span>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/PageTools.h"
#include "tecuma/pages/ktr/KtrFamily.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace tecuma {

// What an ATC button drives.
enum class KtrAtcDrive { MotorUp, MotorDown, LeafSpringDown };

// One ATC motor, leaf spring or collet button: the ready test and the end switches that
// say there is nothing to do, the move, and its log lines.
struct KtrAtcMove {
    const char* notReady;  // null: no ready test
    int endBits;           // 0: no sensor read
    bool endWhenClear;     // at the end when no bit is set (else when one is)
    const char* atEnd;
    KtrAtcDrive drive;
    const char* done;
    const char* failed;
};

enum class KtrSpAtcAction { ClearChuckCount, ClearMotorTime, ClearUnitTime, MoveAtc, GetTool, ReleaseTool, StartAging };

struct KtrSpAtcButton {
    const char* name;  // null: no button
    const char* caption;
    KtrSpAtcAction action;
    const KtrAtcMove* move;  // for MoveAtc
};

// What a group shows before its buttons.
enum class KtrSpAtcExtra { None, ToolList, AirPurge };

struct KtrSpAtcGroup {
    const char* title;
    KtrSpAtcExtra extra;
    KtrSpAtcButton buttons[2];
};

// The groups of the KTR-6 and KTR-72C page; the models differ in what the collet and leaf
// spring buttons test and move.
constexpr std::array<KtrSpAtcGroup, 6> DrySpAtcGroups(const KtrAtcMove& open, const KtrAtcMove& close,
                                                      const KtrAtcMove& up, const KtrAtcMove& down) {
    using A = KtrSpAtcAction;
    using E = KtrSpAtcExtra;
    return {{
        {"Chuck Count", E::None, {{"clearChuckCount", "Clear", A::ClearChuckCount, nullptr}, {}}},
        {"Spindle Motor Time", E::None, {{"clearMotorTime", "Clear", A::ClearMotorTime, nullptr}, {}}},
        {"Collet", E::None, {{"open", "Open", A::MoveAtc, &open}, {"close", "Close", A::MoveAtc, &close}}},
        {"Leaf Spring Position", E::None, {{"up", "Up", A::MoveAtc, &up}, {"down", "Down", A::MoveAtc, &down}}},
        {"ATC Tool Operation",
         E::ToolList,
         {{"getTool", "Get", A::GetTool, nullptr}, {"releaseTool", "Release", A::ReleaseTool, nullptr}}},
        {"Spindle Replacement Aging", E::None, {{"startSpindleAging", "Start", A::StartAging, nullptr}, {}}},
    }};
}

struct KtrSpAtcModel {
    const char* objectName;
    std::span<const char* const> tools;
    std::span<const KtrSpAtcGroup> groups;
    std::unique_ptr<QDialog> (*agingBox)(QWidget* parent);  // null: no spindle aging
};

class KtrSpAtcPage : public CPageDlg {
public:
    KtrSpAtcPage(CLogDlg* log, const KtrSpAtcModel& model);

    void OnBnClickedClearChuckCount();
    void OnBnClickedClearMotorTime();
    void OnBnClickedClearUnitTime();
    void OnBnClickedGetTool();
    void OnBnClickedReleaseTool();
    void OnBnClickedStartAging();
    void OnBnClickedAirPurge();

protected:
    void MoveAtc(const KtrAtcMove& move);

private:
    void Run(const KtrSpAtcButton& button);

    const KtrSpAtcModel& m_model;
    PageTools m_tools;
    QComboBox* m_tool;
    QCheckBox* m_airPurge = nullptr;
    QLabel* m_airPurgeState = nullptr;
};

}  // namespace tecuma
