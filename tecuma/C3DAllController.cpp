/*
 * Keeps the current adapter in g_pController and builds adapters by model name; setController
 * releases the old adapter (unload, then delete) before storing the new one.
 */
#include "tecuma/C3DAllController.h"

#include "tecuma/CKTR6AllCtr.h"
#include "tecuma/CKTR6HAllCtr.h"
#include "tecuma/CKTR72CAllCtr.h"
#include "tecuma/CNMR25AllCtr.h"
#include "tecuma/CVSP30TAllCtr.h"
#include "tecuma/CZPM17AllCtr.h"
#include "tecuma/Prompt.h"

C3DAllController* g_pController = nullptr;

void releaseController(C3DAllController* adapter) {
    if (!adapter)
        return;
    adapter->unloadController();
    delete adapter;
}

void setController(C3DAllController* adapter) {
    C3DAllController* previous = g_pController;
    // Cleared first, so the global never points at an adapter while it is being unloaded or freed.
    g_pController = nullptr;
    releaseController(previous);
    g_pController = adapter;
}

// Names are compared exactly and in this order, so "Halvik KTR-6H" fails the KTR-6 test and
// matches the third one.
C3DAllController* createController(const std::string& modelName) {
    if (modelName == KTR6AdapterModel::kModelName)
        return new CKTR6AllCtr;
    if (modelName == KTR72CAdapterModel::kModelName)
        return new CKTR72CAllCtr;
    if (modelName == KTR6HAdapterModel::kModelName)
        return new CKTR6HAllCtr;
    if (modelName == ZPM17AdapterModel::kModelName)
        return new CZPM17AllCtr;
    if (modelName == NMR25AdapterModel::kModelName)
        return new CNMR25AllCtr;
    if (modelName == VSP30TAdapterModel::kModelName)
        return new CVSP30TAllCtr;
    tecuma::prompt().message(QStringLiteral("Unknown Model Name!"));
    return nullptr;
}
