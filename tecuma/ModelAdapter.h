#pragma once
// What the six model adapters share: extraction, loading and binding of the library,
// release, and the forwarding of every operation a model serves to its interface object.
// A model is described by a traits class (see CVSP30TAllCtr.h):
//   kModel        its bit of the model set the forwarding pairs name (AdapterRoutes.h)
//   kModelName    the model name, also the printer the adapter opens after binding
//   kLibraryFile  the library's file name in the per-user folder
//   Interfaces    one pointer per interface (GenericInterfaces and the model's own)
//   bindings(f)   the interfaces' factories and expected versions, in binding order
//   openPrinter(f)  optional: how the model's printer is opened after binding
//   intFallback   the int answer of a forwarded operation whose interface is not bound
//   kPrinterNaming  how getActivePrinterName finds the printer
#include "tecuma/AdapterRoutes.h"
#include "tecuma/C3DAllController.h"
#include "tecuma/ControllerLibrary.h"

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tecuma {

// One interface to bind: its factory, the version it must report and where it goes.
template <class Interface>
struct Binding {
    Interface*& slot;
    const char* factory;
    const char* version;
};

template <class Interface>
Binding<Interface> bind(Interface*& slot, const char* factory, const char* version) {
    return {slot, factory, version};
}

// The generic interfaces every model's library serves, bound first in this order. The
// ZPM-17 library lays its control interface out its own way, hence the parameter.
template <class Control = IRemoteControlAPI>
struct GenericInterfacesOf {
    IRemoteConnectAPI* connect = nullptr;
    Control* control = nullptr;
    IRemoteServiceAPI* service = nullptr;
};
using GenericInterfaces = GenericInterfacesOf<>;

template <class Control>
auto GenericBindings(GenericInterfacesOf<Control>& f, const char* serviceVersion) {
    return std::tuple{bind(f.connect, "GetRemoteConnectAPI", "V100"),
                      bind(f.control, "GetRemoteControlAPI", "V100"),
                      bind(f.service, "GetRemoteServiceAPI", serviceVersion)};
}

// The mills with a tool changer: the modeling interface, which also serves the axis
// operations, and the model's own service interface.
template <class KtrService>
struct ModelingInterfaces : GenericInterfaces {
    IModelingServiceAPI* modeling = nullptr;
    KtrService* ktrService = nullptr;
    IModelingServiceAPI* axes() const { return modeling; }
};

template <class Interfaces>
auto ModelingBindings(Interfaces& f, const char* serviceVersion) {
    return std::tuple_cat(GenericBindings(f, serviceVersion),
                          std::tuple{bind(f.modeling, "GetModelingServiceAPI", "V100")});
}

template <class KtrService>
auto ModelingBindings(ModelingInterfaces<KtrService>& f, const char* serviceVersion, const char* ktrFactory,
                      const char* ktrVersion) {
    return std::tuple_cat(ModelingBindings(f, serviceVersion),
                          std::tuple{bind(f.ktrService, ktrFactory, ktrVersion)});
}

enum class PrinterNaming {
    FirstEnumerated,  // the first printer of the model, when there is one
    ConnectedName,    // the name the connection was opened with
    ModelWhileBound,  // the model name while the library is bound
};

template <class Model>
class ModelAdapter : public C3DAllController {
public:
    using ModelType = Model;
    using Interfaces = typename Model::Interfaces;

    // Extracts, loads, binds and opens the model's printer; a failure leaves the adapter
    // with what was bound before it (the message has been shown).
    explicit ModelAdapter(const LibrarySource& source = embeddedLibraries()) : source_(source) {
        if (extractControllerDll())
            loadController();
    }

    bool extractControllerDll() {
        return ExtractLibrary(source_, Model::kLibraryFile, libraryPath_);
    }

    // 1 when every interface was bound and the printer named like the model was opened.
    int loadController() {
        try {
            module_ = LoadControllerLibrary(libraryPath_);
            std::apply([&](auto... binding) { (bindOne(binding), ...); }, Model::bindings(ifaces_));
        } catch (DllInitError error) {
            ShowDllInitError(error);
            return 0;
        }
        return openPrinter() ? 1 : 0;
    }

    const std::string& libraryPath() const { return libraryPath_; }
    const Interfaces& interfaces() const { return ifaces_; }

    void unloadController() override { release(); }
    bool closeController() override {
        release();
        return true;
    }
    std::string getModelName() override { return Model::kModelName; }
    std::string getActivePrinterName() override {
        if constexpr (Model::kPrinterNaming == PrinterNaming::FirstEnumerated) {
            if (enumPrinters() <= 0)
                return {};
            const char* name = getPrinterNameAt(0);
            return name ? name : std::string();
        } else if constexpr (Model::kPrinterNaming == PrinterNaming::ModelWhileBound) {
            return ifaces_.connect ? Model::kModelName : std::string();
        } else {
            char name[100] = {};
            return getPrinterName(name, sizeof name) > 0 ? name : std::string();
        }
    }

    // The forwarding of every operation the model serves; the rest keep their base answer.
#define HALVIK_OWN_OP(name, Result, Params, base)
#define HALVIK_OP(name, Result, Params, Args, base)                          \
    Result name Params override {                                            \
        return dispatch<Result, Op::name>([&] { return C3DAllController::name Args; } \
                                              HALVIK_AFTER_FORM Args);       \
    }
#define HALVIK_FORM_OP(name, Form, Result, Params, Args, base)                                 \
    Result name(Form form HALVIK_AFTER_FORM Params) override {                                 \
        return dispatch<Result, Op::name##_##Form>(                                            \
            [&] { return C3DAllController::name(form HALVIK_AFTER_FORM Args); } HALVIK_AFTER_FORM Args); \
    }
#include "tecuma/Operations.def"
#undef HALVIK_OWN_OP
#undef HALVIK_OP
#undef HALVIK_FORM_OP

    // What an operation answers while its interface is not bound.
    template <class Result>
    static Result fallback(Op op) {
        if constexpr (std::is_same_v<Result, int>)
            return Model::intFallback(op);
        else
            return Result{};
    }

protected:
    void release() {
        if (ifaces_.connect)
            ifaces_.connect->Disconnect();
        module_.reset();
        libraryPath_.clear();
        ifaces_ = Interfaces{};
    }

private:
    // A model may open its printer through another interface than the connect one.
    bool openPrinter() {
        if constexpr (requires { Model::openPrinter(ifaces_); })
            return Model::openPrinter(ifaces_);
        else
            return ifaces_.connect->Connect(Model::kModelName);
    }

    template <class Result, Op op, class Base, class... Args>
    Result dispatch(Base base, Args&&... args) {
        if constexpr (Route<Model, op>::kServed) {
            using Served = Route<Model, op>;
            if (auto* object = Served::target(ifaces_))
                return Served::template call<Result>(object, std::forward<Args>(args)...);
            const Result answer = fallback<Result>(op);
            EmptyTextOnZero(answer, args...);
            return answer;
        } else {
            return base();
        }
    }

    // Some models answer a text operation with 0 while unbound; the caller's buffer then
    // holds an empty text rather than whatever it held before.
    template <class Result, class... Args>
    static void EmptyTextOnZero(const Result& answer, Args&... args) {
        if constexpr (std::is_same_v<Result, int> && sizeof...(Args) >= 2) {
            using Types = std::tuple<std::remove_cvref_t<Args>...>;
            if constexpr (std::is_same_v<std::tuple_element_t<0, Types>, char*> &&
                          std::is_same_v<std::tuple_element_t<1, Types>, int>) {
                auto refs = std::tie(args...);
                char* buffer = std::get<0>(refs);
                if (answer == 0 && buffer && std::get<1>(refs) > 0)
                    buffer[0] = '\0';
            }
        }
    }

    template <class Interface>
    void bindOne(Binding<Interface> binding) {
        auto* object = static_cast<Interface*>(CallFactory(*module_, binding.factory));
        CheckApiVersion(object->GetVersion(), binding.version);
        binding.slot = object;
    }

    const LibrarySource& source_;
    std::unique_ptr<halvik::DynamicLibrary> module_;
    std::string libraryPath_;
    Interfaces ifaces_{};
};

}  // namespace tecuma
