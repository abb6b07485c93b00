/*
 * Supplies the KTR-6 details that the shared ModelAdapter template reads: model number, display
 * name, library file, printer naming and the library factories to bind. CKTR6AllCtr inherits the
 * template's constructors and adds nothing.
 */
#pragma once
// The KTR-6 adapter: its library is of the first generation (service interface "V101").
#include "tecuma/ModelAdapter.h"

struct KTR6AdapterModel {
    static constexpr unsigned kModel = tecuma::kKTR6;
    static constexpr char kModelName[] = "Halvik KTR-6";
    static constexpr char kLibraryFile[] = "KTR6CTR.so";
    static constexpr auto kPrinterNaming = tecuma::PrinterNaming::ConnectedName;
    using Interfaces = tecuma::ModelingInterfaces<IKTR6ServiceAPI>;
    static auto bindings(Interfaces& f) {
        return tecuma::ModelingBindings(f, "V101", "GetKTR6ServiceAPI", "V110");
    }
    // Answers 0 for every operation.
    static constexpr int intFallback([[maybe_unused]] Op op) { return 0; }
};

class CKTR6AllCtr final : public tecuma::ModelAdapter<KTR6AdapterModel> {
public:
    using ModelAdapter::ModelAdapter;
};
