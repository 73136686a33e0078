/* The failure codes of UI Automation that the backend and its stand-in tell apart
 * (uia_codes.c takes them from the SDK's header). */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const HRESULT uia_e_elementnotavailable; /* the element has gone */
extern const HRESULT uia_e_notsupported;        /* a property or pattern the element lacks */
extern const HRESULT uia_e_timeout;             /* the provider did not answer in time */

#ifdef __cplusplus
}
#endif
