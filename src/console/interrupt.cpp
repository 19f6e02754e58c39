/*
 * Passes each call on to the console_platform function of the same name and keeps no state here.
 */
#include "console/interrupt.h"

#include "console/console_platform.h"

void prepareInterrupts() {
    console_platform::prepareInterrupts();
}

void holdInterrupts() {
    console_platform::holdInterrupts();
}

void releaseInterrupts() {
    console_platform::releaseInterrupts();
}

bool interruptArrived() {
    return console_platform::interruptArrived();
}
