/*
 * Describes the NMR-25 to ModelAdapter on the generic interfaces rather than ModelingInterfaces.
 * The generic bindings at "V102" are joined with one more binding, which fills nmr25Service from
 * GetNMR25ServiceAPI.
 */
#pragma once
// The NMR-25 adapter.
#include "tecuma/ModelAdapter.h"

struct NMR25AdapterModel {
    static constexpr unsigned kModel = tecuma::kNMR25;
    static constexpr char kModelName[] = "Halvik NMR-25";
    static constexpr char kLibraryFile[] = "NMR25CTR.so";
    static constexpr auto kPrinterNaming = tecuma::PrinterNaming::FirstEnumerated;

    struct Interfaces : tecuma::GenericInterfaces {
        INMR25ServiceAPI* nmr25Service = nullptr;
        // Null until binding fills nmr25Service.
        INMR25ServiceAPI* axes() const { return nmr25Service; }
    };

    static auto bindings(Interfaces& f) {
        return std::tuple_cat(tecuma::GenericBindings(f, "V102"),
                              std::tuple{tecuma::bind(f.nmr25Service, "GetNMR25ServiceAPI", "V100")});
    }

    // Only getValue3001 and getCurrentTool answer 0; any other operation, such as
    // getControlSystemReport, answers -1.
    static constexpr int intFallback([[maybe_unused]] Op op) { return op == Op::getValue3001 || op == Op::getCurrentTool ? 0 : -1; }
};

class CNMR25AllCtr final : public tecuma::ModelAdapter<NMR25AdapterModel> {
public:
    using ModelAdapter::ModelAdapter;
};
