#include "import/workers.h"

// The static mingw-w64 build's C++ library counts the references of its
// locales and streams without atomic operations (it doesn't see the
// statically linked thread library as active), so streams made on several
// threads at once corrupt its heap: the levels are planned one at a time.
std::size_t planningWorkers() {
    return 1;
}
