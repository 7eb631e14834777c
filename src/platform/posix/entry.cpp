// Load and unload of libdarv.so. A shared object cannot refuse to load, so
// a failed start-up leaves the library unusable: every export then returns
// DSC_ENET and holds no socket or lock.
#include "core/state.h"

namespace {

__attribute__((constructor)) void DarvLoad() { darv::LibraryLoad(); }

__attribute__((destructor)) void DarvUnload() { darv::LibraryUnload(); }

}  // namespace
