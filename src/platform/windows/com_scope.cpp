// windows: the component model for one thread, as the MSXML documents need it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>

#include "platform/platform.h"

namespace korvex::platform {

// A single-threaded apartment, as a desktop host's own threads have it: on a host thread
// that is initialised already this only counts up (S_FALSE) and is undone at the end. A
// thread of the other model (RPC_E_CHANGED_MODE) is left as it is; the documents work in
// either.
ComScope::ComScope() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    initialised_ = SUCCEEDED(hr);
}

ComScope::~ComScope() {
    if (initialised_) CoUninitialize();
}

}  // namespace korvex::platform
