/*
 * Describes the VSP-30T to ModelAdapter: the generic interfaces plus a service pointer and a
 * control pointer of its own, each filled from its own factory.
 */
#pragma once
// The VSP-30T adapter, over the service layout of the VSP-30T library.
#include "tecuma/ModelAdapter.h"

struct VSP30TAdapterModel {
    static constexpr unsigned kModel = tecuma::kVSP30T;
    static constexpr char kModelName[] = "Halvik VSP-30T";
    static constexpr char kLibraryFile[] = "VSP30TCTR.so";
    static constexpr auto kPrinterNaming = tecuma::PrinterNaming::FirstEnumerated;

    struct Interfaces : tecuma::GenericInterfaces {
        IVSP30TCTRServiceAPI* vsp30tService = nullptr;
        IVSP30TCTRControlAPI* vsp30tControl = nullptr;
    };

    static auto bindings(Interfaces& f) {
        using tecuma::bind;
        // The two extra bindings follow the generic ones in the tuple, service before control,
        // both at "V100".
        return std::tuple_cat(tecuma::GenericBindings(f, "V102"),
                              std::tuple{bind(f.vsp30tService, "GetVSP30TServiceAPI", "V100"),
                                         bind(f.vsp30tControl, "GetVSP30TControlAPI", "V100")});
    }

    // getControlSystemReport answers 0 and every other operation answers -1. Here op is read, so
    // it carries no [[maybe_unused]].
    static constexpr int intFallback(Op op) { return op == Op::getControlSystemReport ? 0 : -1; }
};

class CVSP30TAllCtr final : public tecuma::ModelAdapter<VSP30TAdapterModel> {
public:
    using ModelAdapter::ModelAdapter;
};
