#include "platform/win32/handles.h"

#include <objbase.h>

#include "platform/win32/text.h"

namespace platform::win32 {

void check(long hr, const std::string& what) {
    if (FAILED(hr)) throw std::runtime_error(error_text(what, static_cast<unsigned long>(hr)));
}

ComApartment::ComApartment(bool single_threaded) {
    const HRESULT hr = CoInitializeEx(
        nullptr, single_threaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
    // S_FALSE: already initialised in the same model, which still needs its uninitialise.
    // RPC_E_CHANGED_MODE: the thread has another model; COM works, we own nothing.
    initialised_ = SUCCEEDED(hr);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) check(hr, "CoInitializeEx");
}

ComApartment::~ComApartment() {
    if (initialised_) CoUninitialize();
}

}  // namespace platform::win32
