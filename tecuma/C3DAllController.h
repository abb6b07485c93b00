#pragma once
// The one interface through which the pages reach any machine model: the union of every
// operation the six models' libraries serve, plus the adapter's own loading, naming and
// closing. A model that lacks an operation answers its base value (false, null, 0 or -1),
// so a page may call anything on any model. The operations are listed once, in
// Operations.def; this class, the adapters' forwarding and the tests expand that list.
#include "devapi/include/DeviceFile.h"
#include "devapi/include/ModelRecords.h"

#include <cstdint>
#include <string>

struct VSP30TRecord;

// Form tags: several operations share a name; the tag, always the first argument, says
// which one a caller means. Explicit constructors, so `{}` cannot pick a form silently.
struct ModelingForm { explicit ModelingForm() = default; };
struct AxisForm { explicit AxisForm() = default; };
struct NMR25Form { explicit NMR25Form() = default; };
struct VSP30TForm { explicit VSP30TForm() = default; };
struct ZPM17Form { explicit ZPM17Form() = default; };
struct KTRForm { explicit KTRForm() = default; };
struct KTR6H72CForm { explicit KTR6H72CForm() = default; };

// `(params)` after a form tag: a comma only when there are parameters.
#define HALVIK_AFTER_FORM(...) __VA_OPT__(, ) __VA_ARGS__

// Every operation, numbered in interface order (a form's number carries its tag's name).
enum class Op : int {
#define HALVIK_OWN_OP(name, Result, Params, base) name,
#define HALVIK_OP(name, Result, Params, Args, base) name,
#define HALVIK_FORM_OP(name, Form, Result, Params, Args, base) name##_##Form,
#include "tecuma/Operations.def"
#undef HALVIK_OWN_OP
#undef HALVIK_OP
#undef HALVIK_FORM_OP
    Count
};
static_assert(static_cast<int>(Op::Count) == 252);

// Base bodies name their parameters for the reader but use none of them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class C3DAllController {
public:
    virtual ~C3DAllController() = default;

#define HALVIK_OWN_OP(name, Result, Params, base) \
    virtual Result name Params { return base; }
#define HALVIK_OP(name, Result, Params, Args, base) \
    virtual Result name Params { return base; }
#define HALVIK_FORM_OP(name, Form, Result, Params, Args, base) \
    virtual Result name(Form HALVIK_AFTER_FORM Params) { return base; }
#include "tecuma/Operations.def"
#undef HALVIK_OWN_OP
#undef HALVIK_OP
#undef HALVIK_FORM_OP
};

#pragma GCC diagnostic pop

// The adapter of the machine the service tool works with, or null. It owns the adapter:
// whoever replaces or clears it releases the old one first (setController does both).
extern C3DAllController* g_pController;

// Releases `adapter` (unloadController) and frees it; null is allowed.
void releaseController(C3DAllController* adapter);

// Releases the current adapter and makes `adapter` (may be null) the current one.
void setController(C3DAllController* adapter);

// A new adapter for one of the six model names (exact match), already loaded and
// connected as far as that went; null, after the message "Unknown Model Name!", for any
// other name.
C3DAllController* createController(const std::string& modelName);
