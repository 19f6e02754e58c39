// The console_platform functions over scripted keys, for the unit tests.
#include "console/fake_console.h"

#include "console/console_platform.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

// What the scripted console holds and what was done to it.
struct FakeState {
    std::deque<int> typedAhead;
    std::deque<int> pressedLater;
    std::string echoed;
    std::vector<int> finalWaitStatuses;
};

FakeState& fake() {
    static FakeState state;
    return state;
}

// Takes the front of a queue that isn't empty.
int popFront(std::deque<int>& keys) {
    const int key = keys.front();
    keys.pop_front();
    return key;
}

}  // namespace

namespace fake_console {

void reset() {
    fake() = FakeState{};
}

void typeAhead(const std::vector<int>& keys) {
    fake().typedAhead.insert(fake().typedAhead.end(), keys.begin(), keys.end());
}

void pressLater(const std::vector<int>& keys) {
    fake().pressedLater.insert(fake().pressedLater.end(), keys.begin(), keys.end());
}

std::size_t keysLeft() {
    return fake().typedAhead.size() + fake().pressedLater.size();
}

std::string echoed() {
    return fake().echoed;
}

std::vector<int> finalWaitStatuses() {
    return fake().finalWaitStatuses;
}

}  // namespace fake_console

namespace console_platform {

int waitKey() {
    if (!fake().typedAhead.empty()) {
        return popFront(fake().typedAhead);
    }
    if (!fake().pressedLater.empty()) {
        return popFront(fake().pressedLater);
    }
    return -1;
}

bool keyAvailable() {
    return !fake().typedAhead.empty();
}

// The scripted console holds nothing that keyAvailable() doesn't see.
void dropQueuedKeys() {}

void echo(int code) {
    fake().echoed.push_back(static_cast<char>(code));
}

int waitFinalKey(int endStatus) {
    fake().finalWaitStatuses.push_back(endStatus);
    return waitKey();
}

void interrupt() {
    std::fflush(stdout);
    std::_Exit(fake_console::kInterruptStatus);
}

}  // namespace console_platform
