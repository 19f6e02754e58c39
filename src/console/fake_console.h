// A scripted console for the unit tests: keys come from two queues, echoes
// and final waits are recorded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fake_console {

// The status with which the fake's interrupt() ends the process.
constexpr int kInterruptStatus = 42;

// Empties both key queues and every record.
void reset();

// Keys already typed when the code under test looks: keyAvailable() sees them.
void typeAhead(const std::vector<int>& keys);

// Keys pressed only once the code under test waits: keyAvailable() doesn't see
// them, waitKey() returns them after the typed-ahead ones. With both queues
// empty waitKey() returns -1, as with no console.
void pressLater(const std::vector<int>& keys);

// How many scripted keys haven't been taken yet.
std::size_t keysLeft();

// The characters written with echo(), in order.
std::string echoed();

// The end status passed to each waitFinalKey() call, in order.
std::vector<int> finalWaitStatuses();

}  // namespace fake_console
