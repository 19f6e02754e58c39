// The console on Linux and macOS: key presses come from the controlling
// terminal, which stays readable when standard input is redirected.
#include "console/console_platform.h"

#include "console/key_sequence.h"
#include "endings/hold.h"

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
    bool opened = false;  // the open has been tried
    int fd = -1;          // -1: no terminal to read keys from
    // Its mode is switched and must be set back; read by the signal handlers.
    volatile std::sig_atomic_t changed = 0;
    termios saved{};  // its mode before the switch
};

Terminal terminal;

// Sets the terminal back to the mode it had before the last switch. The flag
// is cleared after the call, so that a signal in between sets it back again,
// which does no harm. Async-signal-safe: it is also the call the endings
// make before the process dies of one, in their signal handlers too.
void restoreTerminal() {
    if (terminal.changed != 0) {
        tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
        terminal.changed = 0;
    }
}

// The terminal's descriptor, or -1 when there is no usable terminal.
int terminalFd() {
    if (!terminal.opened) {
        terminal.opened = true;
        const int fd = open(kTerminalPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && isatty(fd) == 1) {
            terminal.fd = fd;
            // Whatever ends the run, through exit or by an ending, leaves the
            // terminal as it was.
            std::atexit(restoreTerminal);
            setBeforeEnding(restoreTerminal);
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
    // Flagged before the switch: a signal that comes during it sets back a
    // mode that may not have changed yet, which does no harm.
    terminal.changed = 1;
    // No line editing, no echo, no Ctrl-C/Ctrl-Z signals, no Ctrl-V escapes.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Enter stays 13 and Ctrl+J stays 10: no carriage-return translation.
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    mode.c_cc[VMIN] = minimum;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        terminal.changed = 0;
        return false;
    }
    return true;
}

// A terminal that failed once (hung up, gone) is not read again.
void dropTerminal() {
    restoreTerminal();
    close(terminal.fd);
    terminal.fd = -1;
}

// True when the process ignores the signal, as its starter may have set it:
// then the terminal's key for it does nothing here either.
bool ignored(int signal) {
    struct sigaction now {};
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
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

// What a key read met besides a key.
constexpr int kUnreadable = -1;  // the terminal can't be read
constexpr int kQuitKey = -2;     // the terminal's quit character, Ctrl-\ as a rule
constexpr int kSuspendKey = -3;  // its suspend character, Ctrl-Z as a rule

// True when byte is the terminal's character for the signal key (VQUIT,
// VSUSP) in the mode it had before the switch to key mode. In line mode the
// terminal sends the signal for it only with ISIG, and never for a character
// set to _POSIX_VDISABLE.
bool isSignalKey(unsigned char byte, int which) {
    const termios& lineMode = terminal.saved;
    const cc_t character = lineMode.c_cc[which];
    return (lineMode.c_lflag & ISIG) != 0 && character != _POSIX_VDISABLE && byte == character;
}

// Reads one key press in key mode: a character's code, ESC alone as 27, or a
// key's whole escape sequence as kKeySequence, so that nothing of it is left
// for a later read or for standard input once the terminal is back in line
// mode. With signalKeys the terminal's quit and suspend characters give
// kQuitKey and kSuspendKey. kUnreadable when the terminal can't be read.
int readKeyPress(int fd, bool signalKeys) {
    unsigned char sequence[kMaxSequenceLength] = {};
    if (readByte(fd, -1, sequence[0]) != 1) {
        return kUnreadable;
    }
    if (signalKeys && isSignalKey(sequence[0], VQUIT)) {
        return kQuitKey;
    }
    if (signalKeys && isSignalKey(sequence[0], VSUSP)) {
        return kSuspendKey;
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

// Waits for one key press in key mode, the terminal set back after it; a
// terminal that can't be read is dropped.
int readOneKey(bool signalKeys) {
    const int fd = terminalFd();
    if (fd < 0 || !switchToKeyMode(fd, 1)) {
        return kUnreadable;
    }
    const int key = readKeyPress(fd, signalKeys);
    restoreTerminal();
    if (key == kUnreadable) {
        dropTerminal();
    }
    return key;
}

// The suspend key, with the terminal already back in line mode: the process
// stops as the terminal's SIGTSTP stops it (nobody else handles SIGTSTP here)
// and goes on from here once continued. As with the terminal's own key,
// nothing happens where SIGTSTP is ignored or the process group is orphaned
// (then the kernel drops the signal: no one would be there to continue it).
void suspendAsTheTerminalWould() {
    if (ignored(SIGTSTP)) {
        return;
    }
    std::fflush(stdout);
    raise(SIGTSTP);
}

}  // namespace

namespace console_platform {

int waitKey() {
    // Key mode turns off the terminal's signal keys; here they act as they do
    // while a line is read. A quit or suspend ignored by the process is no key.
    for (;;) {
        const int key = readOneKey(true);
        if (key == kQuitKey) {
            if (!ignored(SIGQUIT)) {
                endBySignal(SIGQUIT);
            }
        } else if (key == kSuspendKey) {
            // Back in the same wait, with the terminal switched again.
            suspendAsTheTerminalWould();
        } else {
            return key;
        }
    }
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

// Every byte the terminal holds counts for keyAvailable(): nothing is left.
void dropQueuedKeys() {}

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
    // Die of SIGINT itself, as a console program cut off with Ctrl-C does, so
    // that a calling shell sees the interrupt; the terminal is set back first
    // (setBeforeEnding).
    endBySignal(SIGINT);
}

int waitFinalKey(int) {
    // Every key is a key here: the terminal gives Ctrl-C as the key 3, and
    // its quit and suspend characters as theirs. A hang-up or kill ends the
    // process through the handlers of prepareInterrupts() (endings/hold.h).
    return readOneKey(false);
}

}  // namespace console_platform
