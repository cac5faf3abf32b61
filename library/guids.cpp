// The one translation unit that defines the type library's GUIDs.
#include <initguid.h>

#include "TarquelErrorLibrary_h.h"
