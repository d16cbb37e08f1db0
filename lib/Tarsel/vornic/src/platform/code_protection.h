// Rewriting the first bytes of compiled functions: the pages under a byte range
// become writable (and stay executable, since other functions on the same page
// may run) and get their protection back afterwards.
#pragma once

#include <cstddef>

namespace vornic::platform {

// Protection flags as mprotect takes them.
using CodeProtection = int;

// Makes [address, address + size) writable and executable; `previous` receives
// the protection to restore. False (nothing changed) when the change fails.
bool unprotect_code(void* address, size_t size, CodeProtection& previous);
bool restore_code_protection(void* address, size_t size, CodeProtection protection);

}  // namespace vornic::platform
