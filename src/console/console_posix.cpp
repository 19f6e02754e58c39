// The console on Linux and macOS: key presses come from the controlling
// terminal, which stays readable when standard input is redirected.
#include "console/console_platform.h"

#include "console/key_sequence.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char kTerminalPath[] = "/dev/tty";

// How long the rest of a key's escape sequence may take to arrive, byte to
// byte. A terminal writes the whole sequence of a key press at once, so its
// bytes come together; after ESC pressed alone nothing comes. 50 ms is too
// short for a person to notice after ESC or to press a second key within,
// and long enough for a remote terminal, whose sequence travels in one piece.
constexpr int kSequenceByteWaitMs = 50;

// The controlling terminal, opened on first use and kept to the end.
struct Terminal {
    bool opened = false;   // the open has been tried
    int fd = -1;           // -1: no terminal to read keys from
    bool changed = false;  // its mode is switched and must be set back
    termios saved{};       // its mode before the switch
};

Terminal terminal;

// Set from the SIGINT handler while interrupts are held.
volatile std::sig_atomic_t interruptArrived = 0;
bool holding = false;
struct sigaction sigintBeforeHold {};

// Sets the terminal back to the mode it had before the last switch.
void restoreTerminal() {
    if (terminal.changed) {
        tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
        terminal.changed = false;
    }
}

// Registered with atexit, which wants a plain function.
void restoreTerminalAtExit() {
    restoreTerminal();
}

// The terminal's descriptor, or -1 when there is no usable terminal.
int terminalFd() {
    if (!terminal.opened) {
        terminal.opened = true;
        const int fd = open(kTerminalPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && isatty(fd) == 1) {
            terminal.fd = fd;
            std::atexit(restoreTerminalAtExit);
        } else if (fd >= 0) {
            close(fd);
        }
    }
    return terminal.fd;
}

// Takes the terminal out of line mode so that each key press is read as it
// comes, with the given minimum count for read(). TCSANOW, not TCSAFLUSH:
// typed-ahead text that standard input still has to read must survive.
bool switchToKeyMode(int fd, cc_t minimum) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
        return false;
    }
    terminal.saved = mode;
    // No line editing, no echo, no Ctrl-C/Ctrl-Z signals, no Ctrl-V escapes.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Enter stays 13 and Ctrl+J stays 10: no carriage-return translation.
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    mode.c_cc[VMIN] = minimum;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        return false;
    }
    terminal.changed = true;
    return true;
}

// A terminal that failed once (hung up, gone) is not read again.
void dropTerminal() {
    restoreTerminal();
    close(terminal.fd);
    terminal.fd = -1;
}

// Waits for one byte from the terminal: 1 when one was read into byte, 0 when
// none came within waitMs (-1: as long as it takes), -1 when the terminal
// can't be read.
int readByte(int fd, int waitMs, unsigned char& byte) {
    pollfd watch{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&watch, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        return 0;
    }
    if (ready < 0) {
        return -1;
    }
    ssize_t got = 0;
    do {
        got = read(fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? 1 : -1;
}

// Reads one key press in key mode: a character's code, ESC alone as 27, or a
// key's whole escape sequence as kKeySequence, so that nothing of it is left
// for a later read or for standard input once the terminal is back in line
// mode. -1 when the terminal can't be read.
int readKeyPress(int fd) {
    unsigned char sequence[kMaxSequenceLength] = {};
    if (readByte(fd, -1, sequence[0]) != 1) {
        return -1;
    }
    if (sequence[0] != kEscape) {
        return sequence[0];
    }
    std::size_t count = 1;
    // A sequence cut off (nothing more within the wait, or the terminal gone)
    // ends with what came; a gone terminal shows at the next read.
    while (!escapeSequenceComplete(sequence, count) &&
           readByte(fd, kSequenceByteWaitMs, sequence[count]) == 1) {
        ++count;
    }
    return count == 1 ? kEscape : kKeySequence;
}

// Records the interrupt for releaseInterrupt(); nothing else is safe here.
void recordInterrupt(int) {
    interruptArrived = 1;
}

}  // namespace

namespace console_platform {

int waitKey() {
    const int fd = terminalFd();
    if (fd < 0 || !switchToKeyMode(fd, 1)) {
        return -1;
    }
    const int key = readKeyPress(fd);
    restoreTerminal();
    if (key < 0) {
        dropTerminal();
    }
    return key;
}

bool keyAvailable() {
    const int fd = terminalFd();
    // In line mode poll() would only report a finished line.
    if (fd < 0 || !switchToKeyMode(fd, 0)) {
        return false;
    }
    pollfd watch{fd, POLLIN, 0};
    const int ready = poll(&watch, 1, 0);
    restoreTerminal();
    return ready > 0 && (watch.revents & POLLIN) != 0;
}

void echo(int code) {
    const int fd = terminalFd();
    if (fd < 0) {
        return;
    }
    const unsigned char character = static_cast<unsigned char>(code);
    ssize_t written = 0;
    do {
        written = write(fd, &character, 1);
    } while (written < 0 && errno == EINTR);
}

void interrupt() {
    restoreTerminal();
    std::fflush(stdout);
    // Die of SIGINT itself, as a console program cut off with Ctrl-C does, so
    // that a calling shell sees the interrupt.
    std::signal(SIGINT, SIG_DFL);
    sigset_t sigint;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    sigprocmask(SIG_UNBLOCK, &sigint, nullptr);
    std::raise(SIGINT);
    _exit(128 + SIGINT);
}

void holdInterrupt() {
    if (holding) {
        return;
    }
    interruptArrived = 0;
    struct sigaction record {};
    record.sa_handler = recordInterrupt;
    sigemptyset(&record.sa_mask);
    // Restarted calls: a held interrupt must not make the file writes fail.
    record.sa_flags = SA_RESTART;
    holding = sigaction(SIGINT, &record, &sigintBeforeHold) == 0;
}

bool interruptPending() {
    return holding && interruptArrived != 0;
}

void releaseInterrupt() {
    if (!holding) {
        return;
    }
    sigaction(SIGINT, &sigintBeforeHold, nullptr);
    holding = false;
    if (interruptArrived != 0) {
        interrupt();
    }
}

}  // namespace console_platform
