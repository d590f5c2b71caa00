// Basic Win32 types and result codes, as the plug-in and its hosts use them.
// On Windows they are the system's own; elsewhere this layer defines them.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#define QV_CALL __stdcall
#define QV_EXPORT __declspec(dllexport)
#define QV_IMPORT __declspec(dllimport)
// A module's entry points are named by its .def file, which exports them
// under their plain names rather than the decorated ones of __stdcall.
#define QV_MODULE_ENTRY
#else
#define QV_CALL
#define QV_EXPORT __attribute__((visibility("default")))
#define QV_IMPORT __attribute__((visibility("default")))
// A module's entry points are named by its version script as well.
#define QV_MODULE_ENTRY QV_EXPORT
#endif

// A variable that never leaves the module it is linked into: in code built
// for a shared library it is then read directly rather than through the
// global offset table. A Windows DLL's variables are its own already.
#if defined(__ELF__)
#define QV_MODULE_LOCAL __attribute__((visibility("hidden")))
#else
#define QV_MODULE_LOCAL
#endif

#if defined(QVPLATFORM_BUILDING)
#define QVPLATFORM_API QV_EXPORT
#else
#define QVPLATFORM_API QV_IMPORT
#endif

#if !defined(_WIN32)
using BYTE = std::uint8_t;
using HRESULT = std::int32_t;

inline constexpr HRESULT MakeHresult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
#endif
