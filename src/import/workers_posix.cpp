#include "import/workers.h"

// Enough to keep both cores busy while one worker waits on a file.
std::size_t planningWorkers() {
    return 3;
}
