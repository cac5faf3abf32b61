// The exports of the in-process server.
#include "core/exception_filter.h"
#include "library/class_table.h"
#include "library/modStartup.h"
#include "library/module_lifetime.h"
#include "library/registration.h"

#include <windows.h>

// Only trivial work under the loader lock: the library-wide objects are released by
// DllCanUnloadNow, and at process exit they are left to the system.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) noexcept {
    if (reason == DLL_PROCESS_ATTACH)
        ::DisableThreadLibraryCalls(instance);
    // Unloaded while the process goes on: no exception may be sent to code that is gone. At
    // process exit (`reserved` set) the other threads have ended and nothing is sent any more.
    if (reason == DLL_PROCESS_DETACH && !reserved)
        tarquel::remove_exception_filter(true);
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                    void** object) noexcept {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The library's start-up runs before its first object, outside the loader lock.
    try {
        tarquel::Main();
    } catch (...) {
        // The trap has shown the failure; the classes work without the filter.
    }
    for (const tarquel::class_entry& entry : tarquel::creatable_classes()) {
        if (entry.clsid == clsid)
            return tarquel::create_class_factory(entry.create, iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The library-wide state goes now, off the loader lock, because the module may be unloaded next;
// it is made again if the library is used once more instead. While a filter of the host's sits
// over ours and may call ours, the code of ours must stay: the library is not unloaded then.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() noexcept {
    if (!tarquel::can_unload() || !tarquel::remove_exception_filter(false))
        return S_FALSE;
    tarquel::release_library_state();
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() noexcept {
    return tarquel::register_server();
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() noexcept {
    return tarquel::unregister_server();
}
