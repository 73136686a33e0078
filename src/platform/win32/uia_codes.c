/* The failure codes of UI Automation, by their names in the SDK's uiautomationcoreapi.h
 * (https://learn.microsoft.com/windows/win32/winauto/uiauto-error-codes). Compiled as C:
 * mingw-w64's copy of that header names a parameter "new" and so cannot be read as C++. */
#include <windows.h>
#include <ole2.h>
#include <uiautomationcore.h>
#include <uiautomationcoreapi.h>

#include "platform/win32/uia_codes.h"

const HRESULT uia_e_elementnotavailable = (HRESULT)UIA_E_ELEMENTNOTAVAILABLE;
const HRESULT uia_e_notsupported = (HRESULT)UIA_E_NOTSUPPORTED;
const HRESULT uia_e_timeout = (HRESULT)UIA_E_TIMEOUT;
