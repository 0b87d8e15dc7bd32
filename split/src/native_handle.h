// The system's handle of an open file or folder, in the platform's own form.
#pragma once

namespace tranchette {

#ifdef _WIN32
using NativeHandle = void*; ///< a HANDLE
inline constexpr NativeHandle no_handle = nullptr;
#else
using NativeHandle = int; ///< a file descriptor
inline constexpr NativeHandle no_handle = -1;
#endif

} // namespace tranchette
