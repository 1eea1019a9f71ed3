/*
 * Gives FROM_HERE the return address of the code that calls GetProgramCounter.
 */
#include "base/location.h"

namespace base {

// Never inlined, so the address read is this call's own return point, not one frame further out.
__attribute__((noinline)) const void* GetProgramCounter() { return __builtin_return_address(0); }

}  // namespace base
