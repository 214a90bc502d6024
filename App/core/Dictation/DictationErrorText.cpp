// User-facing texts of dictation failures.
#include "Dictation/DictationErrorText.hpp"

#include <AudioKit/AudioError.hpp>
#include <HotkeyKit/HotkeyError.hpp>
#include <TextInjectionKit/TextInjectionError.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <cxxabi.h>

namespace sayvelo {
namespace {

// Turns the runtime's mangled name into the readable C++ one. `__cxa_demangle` returns a buffer
// from malloc, so the pointer releases it with `std::free` and not with delete. When demangling
// fails the mangled name is returned, so the log still gets a name.
std::string typeName(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace

// Rethrows the stored exception so the handlers can sort it by its real type. They are tried from
// top to bottom, so `std::exception` has to stay behind the specific errors. `error` must not be
// null.
std::string friendlyErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError &failure) {
        return failure.userMessage();
    } catch (const TextInjectionError &failure) {
        return failure.userMessage();
    } catch (const AudioError &failure) {
        return failure.userMessage();
    } catch (const HotkeyError &failure) {
        return failure.userMessage();
    } catch (const std::exception &failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

ErrorDescription describeError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        // `failure` is a reference to a polymorphic type, so `typeid` names the class that was
        // thrown, not `std::exception`.
        return {failure.what(), typeName(typeid(failure))};
    } catch (...) {
        return {"Unknown error", "unknown"};
    }
}

} // namespace sayvelo
