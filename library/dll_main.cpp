// The exports of the in-process server.
#include "library/class_table.h"
#include "library/module_lifetime.h"
#include "library/registration.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        ::DisableThreadLibraryCalls(instance);
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                    void** object) noexcept {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (const tarquel::class_entry& entry : tarquel::creatable_classes()) {
        if (entry.clsid == clsid)
            return tarquel::create_class_factory(entry.create, iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() noexcept {
    return tarquel::can_unload() ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() noexcept {
    return tarquel::register_server();
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() noexcept {
    return tarquel::unregister_server();
}
