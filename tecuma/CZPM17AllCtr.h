#pragma once
// The ZPM-17 adapter.
#include "ModelAdapter.h"

struct ZPM17AdapterModel {
    static constexpr unsigned kModel = tecuma::kZPM17;
    static constexpr char kModelName[] = "Halvik ZPM-17";
    static constexpr char kLibraryFile[] = "ZPM17CTR.so";
    static constexpr auto kPrinterNaming = tecuma::PrinterNaming::ModelWhileBound;
    using Interfaces = tecuma::GenericInterfaces;
    static auto bindings(Interfaces& f) { return tecuma::GenericBindings(f, "V102"); }
    static constexpr int intFallback([[maybe_unused]] Op op) { return 0; }
};

class CZPM17AllCtr final : public tecuma::ModelAdapter<ZPM17AdapterModel> {
public:
    using ModelAdapter::ModelAdapter;
};
