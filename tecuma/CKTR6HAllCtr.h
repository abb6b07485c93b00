/*
 * Gives ModelAdapter the KTR-6H constants and bindings. Unlike the KTR-6 description, it passes
 * "V102" and "V100" to ModelingBindings, with GetKTR6HServiceAPI as the factory.
 */
#pragma once
// The KTR-6H adapter.
#include "tecuma/ModelAdapter.h"

struct KTR6HAdapterModel {
    static constexpr unsigned kModel = tecuma::kKTR6H;
    static constexpr char kModelName[] = "Halvik KTR-6H";
    static constexpr char kLibraryFile[] = "KTR6HCTR.so";
    static constexpr auto kPrinterNaming = tecuma::PrinterNaming::ConnectedName;
    using Interfaces = tecuma::ModelingInterfaces<IKTR6HServiceAPI>;
    static auto bindings(Interfaces& f) { return tecuma::ModelingBindings(f, "V102", "GetKTR6HServiceAPI", "V100"); }
    // The same 0 for every operation as the other KTR models.
    static constexpr int intFallback([[maybe_unused]] Op op) { return 0; }
};

class CKTR6HAllCtr final : public tecuma::ModelAdapter<KTR6HAdapterModel> {
public:
    using ModelAdapter::ModelAdapter;
};
