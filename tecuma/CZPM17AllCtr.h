#pragma once
// The ZPM-17 adapter: the impact printer's library opens its printer through its own
// service interface and has a control interface of its own layout.
#include "tecuma/ModelAdapter.h"

struct ZPM17AdapterModel {
    static constexpr unsigned kModel = tecuma::kZPM17;
    static constexpr char kModelName[] = "Halvik ZPM-17";
    static constexpr char kLibraryFile[] = "ZPM17CTR.so";
    static constexpr auto kPrinterNaming = tecuma::PrinterNaming::ModelWhileBound;

    struct Interfaces : tecuma::GenericInterfacesOf<zpm17::IRemoteControlAPI> {
        IZPM17ServiceAPI* zpm17Service = nullptr;
    };

    static auto bindings(Interfaces& f) {
        return std::tuple_cat(tecuma::GenericBindings(f, "V102"),
                              std::tuple{tecuma::bind(f.zpm17Service, "GetZPM17ServiceAPI", "V100")});
    }

    static bool openPrinter(Interfaces& f) { return f.zpm17Service->Connect(kModelName); }

    static constexpr int intFallback([[maybe_unused]] Op op) { return 0; }
};

class CZPM17AllCtr final : public tecuma::ModelAdapter<ZPM17AdapterModel> {
public:
    using ModelAdapter::ModelAdapter;

    // The library's connect interface is not asked for its version.
    const char* getRemoteConnectVersion() override { return "V100"; }

    // Loads the library afresh: release, find the file again, bind and open the printer.
    bool reconnect() override {
        release();
        const bool extracted = extractControllerDll();
        return extracted && loadController() == 1;
    }
};
