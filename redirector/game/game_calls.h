#pragma once

// The game's calling conventions, for the functions it calls through its tables. They exist only
// on 32-bit x86; natively built tests call the same functions in the platform's one convention.
#if defined(__i386__)
#define VARNLODE_CDECL __attribute__((cdecl))
#define VARNLODE_STDCALL __attribute__((stdcall))
#else
#define VARNLODE_CDECL
#define VARNLODE_STDCALL
#endif
