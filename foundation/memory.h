// Where the module's memory comes from. Never the throwing operator new: a
// failed allocation is a null result that the caller handles. Tests replace
// the global operators to count allocations or to make them fail.
#pragma once

#include <cstddef>
#include <new>

namespace zt {

inline void* Allocate(std::size_t size) { return ::operator new(size, std::nothrow); }
inline void Free(void* block) { ::operator delete(block); }

}  // namespace zt
