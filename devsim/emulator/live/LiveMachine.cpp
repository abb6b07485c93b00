#include "LiveMachine.h"

#include "InterfaceCommands.h"
#include "Zpm17Commands.h"

namespace devsim {

const std::vector<LiveModel>& LiveModels() {
    static const std::vector<LiveModel> models = {
        {"KTR-6", 0x0060, StatusForm::Standard},  {"KTR-6H", 0x0061, StatusForm::Standard},
        {"KTR-72C", 0x0062, StatusForm::Standard}, {"ZPM-17", 0x0017, StatusForm::Older},
        {"NMR-25", 0x0025, StatusForm::Standard},  {"VSP-30T", 0x0030, StatusForm::Standard},
        {"LQB-40", 0x0040, StatusForm::Standard},
    };
    return models;
}

std::unique_ptr<MachineEmulator> MakeLiveMachine(const std::string& product, const std::string& serialNumber) {
    const LiveModel* model = nullptr;
    for (const LiveModel& m : LiveModels())
        if (product == m.product) model = &m;
    if (!model) return nullptr;
    MachineOptions options;
    options.product = product;
    options.serialNumber = serialNumber;
    options.statusForm = model->form;
    auto machine = std::make_unique<MachineEmulator>(options);
    if (model->form == StatusForm::Older)
        AddZpm17Commands(*machine);
    else
        AddInterfaceCommands(*machine, product);
    return machine;
}

}  // namespace devsim
