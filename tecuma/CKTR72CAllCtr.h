/*
 * Gives ModelAdapter the KTR-72C constants. Its bindings follow the KTR-6H pattern ("V102",
 * "V100") with GetKTR72CServiceAPI as the factory, and CKTR72CAllCtr is the template unchanged.
 */
#pragma once
// The KTR-72C adapter.
#include "tecuma/ModelAdapter.h"

struct KTR72CAdapterModel {
    static constexpr unsigned kModel = tecuma::kKTR72C;
    static constexpr char kModelName[] = "Halvik KTR-72C";
    static constexpr char kLibraryFile[] = "KTR72CCTR.so";
    static constexpr auto kPrinterNaming = tecuma::PrinterNaming::ConnectedName;
    using Interfaces = tecuma::ModelingInterfaces<IKTR72CServiceAPI>;
    static auto bindings(Interfaces& f) { return tecuma::ModelingBindings(f, "V102", "GetKTR72CServiceAPI", "V100"); }
    // Every operation falls back to 0 here.
    static constexpr int intFallback([[maybe_unused]] Op op) { return 0; }
};

class CKTR72CAllCtr final : public tecuma::ModelAdapter<KTR72CAdapterModel> {
public:
    using ModelAdapter::ModelAdapter;
};
