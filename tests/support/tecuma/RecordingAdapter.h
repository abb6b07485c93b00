#pragma once
// The adapter as a test meets it: every operation of the list, expanded from that list as
// the real adapters are, records its call (name and arguments, each rendered one way) and
// answers what the test scripted for it, else its base answer. The record and the script
// live in a Recording the adapters share, so they outlive an adapter the page replaces.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "devapi/include/DeviceFile.h"
#include "devapi/include/ModelRecords.h"
#include "tecuma/C3DAllController.h"

namespace tecumatest {

// Whether an operation is the adapter's own (loading, naming, closing), never the machine's.
inline constexpr bool kAdapterOwn[] = {
#define HALVIK_OWN_OP(name, Result, Params, base) true,
#define HALVIK_OP(name, Result, Params, Args, base) false,
#define HALVIK_FORM_OP(name, Form, Result, Params, Args, base) false,
#include "tecuma/Operations.def"
#undef HALVIK_OWN_OP
#undef HALVIK_OP
#undef HALVIK_FORM_OP
};

// One call as the adapter received it.
struct Call {
    Op op;
    std::string name;               // without the form tag: forms share the name
    std::vector<std::string> args;  // rendered by Render below

    // "moveTo 122000 61500 0 0 0 0 1000": the name and the arguments, space separated.
    std::string Text() const {
        std::string text = name;
        for (const std::string& a : args) text += ' ' + a;
        return text;
    }
    // A reading rather than an action: the getters, the is- questions, the enumeration.
    bool IsQuery() const {
        return name.starts_with("get") || name.starts_with("is") || name.starts_with("enum");
    }
    // A call the adapter answers itself, without asking the machine.
    bool IsAdapterOwn() const { return kAdapterOwn[static_cast<int>(op)]; }
    // The call's text is `text`, or starts with it followed by further arguments.
    bool Starts(std::string_view text) const {
        const std::string full = Text();
        return full == text || (full.starts_with(text) && full.size() > text.size() && full[text.size()] == ' ');
    }
    friend bool operator==(const Call& call, std::string_view text) { return call.Text() == text; }
    friend std::ostream& operator<<(std::ostream& out, const Call& call) { return out << call.Text(); }
};

namespace render {

inline std::string Join(const auto& values) {
    std::string text;
    for (const auto& v : values) text += (text.empty() ? "" : " ") + std::to_string(+v);
    return text;
}
inline std::string Fields(const AxisPosition& p) {
    return Join(std::initializer_list<int32_t>{p.x, p.y, p.z, p.a, p.b, p.c});
}
inline std::string Fields(const StockerOffset& p) { return Join(std::initializer_list<int32_t>{p.x, p.y, p.z}); }
inline std::string Fields(const Values3FD6& v) { return Join(v.values); }
inline std::string Fields(const HeadRecord& r) { return Join(r.bytes); }

template <class T>
concept Record = requires(const T& t) { Fields(t); };

}  // namespace render

// An argument as a call's record shows it. Numbers and flags in decimal (a flag 1 or 0),
// texts and files as they are, records given as their fields; a pointer the operation
// fills is "out", other data it reads "data", and any null pointer "null".
template <class T>
std::string Render(T&& value) {
    using Bare = std::remove_cvref_t<T>;
    constexpr bool kReadOnly = std::is_const_v<std::remove_reference_t<T>>;
    if constexpr (std::is_same_v<Bare, bool>) {
        return value ? "1" : "0";
    } else if constexpr (std::is_integral_v<Bare> || std::is_floating_point_v<Bare>) {
        return std::to_string(+value);
    } else if constexpr (std::is_same_v<Bare, std::string>) {
        return kReadOnly ? value : "out";
    } else if constexpr (std::is_same_v<Bare, DeviceFile>) {
        return value.Path();
    } else if constexpr (render::Record<Bare>) {
        return render::Fields(value);
    } else {
        static_assert(std::is_pointer_v<Bare>, "an argument type the recording cannot show");
        using Pointee = std::remove_pointer_t<Bare>;
        if (value == nullptr) return "null";
        if constexpr (std::is_function_v<Pointee>)
            return "fn";
        else if constexpr (!std::is_const_v<Pointee>)
            return "out";
        else if constexpr (std::is_same_v<Pointee, const char>)
            return value;
        else if constexpr (render::Record<std::remove_const_t<Pointee>>)
            return render::Fields(*value);
        else
            return "data";
    }
}

// A scripted answer per operation, typed as the operation (a form's member carries its
// tag's name: moveTo_ModelingForm). A handler takes the operation's arguments without the
// form tag, so it can fill output parameters; an empty one leaves the default answer.
struct Answers {
#define HALVIK_OWN_OP(name, Result, Params, base) std::function<Result Params> name;
#define HALVIK_OP(name, Result, Params, Args, base) std::function<Result Params> name;
#define HALVIK_FORM_OP(name, Form, Result, Params, Args, base) std::function<Result Params> name##_##Form;
#include "tecuma/Operations.def"
#undef HALVIK_OWN_OP
#undef HALVIK_OP
#undef HALVIK_FORM_OP
};

// Handlers for common scripts; each converts to any operation's handler.
// Always answers `value`.
template <class R>
auto Returns(R value) {
    return [value](auto&&...) { return value; };
}
// Sets every one of `handlers` to `answer`.
template <class Answer, class... Handler>
void AnswerAll(const Answer& answer, Handler&... handlers) {
    ((handlers = answer), ...);
}
// The front of `queue`, taken off it, or `then` once it is empty.
template <class T>
T Next(std::deque<T>& queue, const T& then) {
    if (queue.empty()) return then;
    T next = std::move(queue.front());
    queue.pop_front();
    return next;
}
// Answers `answers` in turn, then `then` for good.
template <class R>
auto InTurn(std::deque<R> answers, R then) {
    auto left = std::make_shared<std::deque<R>>(std::move(answers));
    return [left, then](auto&&...) { return Next(*left, then); };
}

// The copy-out rule of the machines' text and block reads: a null buffer asks the length,
// a short one gets -1.
inline int CopyOut(const std::string& data, void* buffer, int size, bool text) {
    const int length = static_cast<int>(data.size()) + (text ? 1 : 0);
    if (!buffer) return length;
    if (size < length) return -1;
    std::memcpy(buffer, data.c_str(), length);
    return text ? length - 1 : length;
}
// Answers a text read (char* buffer, int size) with `text` by the copy-out rule.
inline auto AnswersText(std::string text) {
    return [text = std::move(text)](char* buffer, int size) { return CopyOut(text, buffer, size, true); };
}

// What the adapters were asked and how they answer; shared by every adapter made on it.
struct Recording {
    std::vector<Call> calls;  // every call, oldest first
    Answers on;
    // Answers of the operations `on` leaves empty, by result type, before the base answer.
    std::function<bool(const Call&)> anyBool;
    std::function<int(const Call&)> anyInt;
    std::function<const char*(const Call&)> anyText;
    // Told of each call once it is recorded and its answer chosen (to act mid-run).
    std::function<void(const Call&)> onCall;
    int adaptersMade = 0;

    // The texts of the calls that are actions, queries left out.
    std::vector<std::string> Actions() const {
        std::vector<std::string> out;
        for (const Call& c : calls)
            if (!c.IsQuery()) out.push_back(c.Text());
        return out;
    }
    // The texts of every call.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const Call& c : calls) out.push_back(c.Text());
        return out;
    }
    // The calls that are `text` or start with it (whole arguments: "moveTo" is not "moveTo260").
    size_t Count(std::string_view text) const {
        return std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.Starts(text); });
    }
    bool Has(std::string_view text) const { return Count(text) > 0; }
    // The newest action's text, or "" before any.
    std::string LastAction() const {
        for (auto c = calls.rbegin(); c != calls.rend(); ++c)
            if (!c->IsQuery()) return c->Text();
        return {};
    }
    void Clear() { calls.clear(); }
    // Drops every handler; a test's world does so before its adapter is released, as the
    // handlers may refer to what the test has already destroyed.
    void Forget() {
        on = {};
        anyBool = nullptr;
        anyInt = nullptr;
        anyText = nullptr;
        onCall = nullptr;
    }
};

class RecordingAdapter : public C3DAllController {
public:
    explicit RecordingAdapter(std::shared_ptr<Recording> recording) : r_(std::move(recording)) { ++r_->adaptersMade; }

#define HALVIK_OWN_OP(name, Result, Params, base)                                          \
    Result name Params override {                                                        \
        return Handle<Result>(Op::name, #name, r_->on.name, []() -> Result { return base; }); \
    }
#define HALVIK_OP(name, Result, Params, Args, base)                                                         \
    Result name Params override {                                                                         \
        return Handle<Result>(Op::name, #name, r_->on.name, []() -> Result { return base; } HALVIK_AFTER_FORM Args); \
    }
#define HALVIK_FORM_OP(name, Form, Result, Params, Args, base)                                              \
    Result name(Form HALVIK_AFTER_FORM Params) override {                                                  \
        return Handle<Result>(Op::name##_##Form, #name, r_->on.name##_##Form,                            \
                              []() -> Result { return base; } HALVIK_AFTER_FORM Args);                   \
    }
#include "tecuma/Operations.def"
#undef HALVIK_OWN_OP
#undef HALVIK_OP
#undef HALVIK_FORM_OP

private:
    template <class Result, class Handler, class Base, class... Args>
    Result Handle(Op op, const char* name, const Handler& handler, Base base, Args&&... args) {
        Recording& r = *r_;
        r.calls.push_back(Call{op, name, {Render(std::forward<Args>(args))...}});
        if constexpr (std::is_void_v<Result>) {
            if (handler) handler(args...);
            Notify();
        } else {
            Result answer = handler ? handler(args...) : Fallback<Result>(base);
            Notify();
            return answer;
        }
    }
    template <class Result, class Base>
    Result Fallback(Base base) {
        const Call& call = r_->calls.back();
        if constexpr (std::is_same_v<Result, bool>) {
            if (r_->anyBool) return r_->anyBool(call);
        } else if constexpr (std::is_same_v<Result, int>) {
            if (r_->anyInt) return r_->anyInt(call);
        } else if constexpr (std::is_same_v<Result, const char*>) {
            if (r_->anyText) return r_->anyText(call);
        }
        return base();
    }
    // A copy of the call: the hook may make further calls that grow the record.
    void Notify() {
        if (r_->onCall) r_->onCall(Call(r_->calls.back()));
    }

    std::shared_ptr<Recording> r_;
};

}  // namespace tecumatest
