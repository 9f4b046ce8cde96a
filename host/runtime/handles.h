/* The handle and word types that modules, windows and the C-runtime shims
   share.  Opaque pointer handles as the platform declares them, so that a
   module handle and a window handle never convert into each other. */
#ifndef PELKOR_HOST_HANDLES_H
#define PELKOR_HOST_HANDLES_H

typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;

/* The platform's 32-bit unsigned word (unsigned long there is 32 bits). */
typedef unsigned int DWORD;
typedef int errno_t;

#endif
