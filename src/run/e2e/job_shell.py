"""Runs a command as a shell with job control runs a job in the foreground:
in a process group of its own that has the terminal, so that the terminal's
stop signals stop it (they do nothing to a process group with no parent in
its session, as a program started straight in a pseudo-terminal is). Writes
what becomes of the job, one line each, to the file named first:

    started PID
    stopped SIGNAL
    continued

and ends as the job ends: with its exit status, or by its signal.

    python3 job_shell.py EVENTS COMMAND [ARGUMENT ...]
"""

import os
import signal
import sys

JOB_CONTROL_SIGNALS = (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU)


def main():
    events_path, command = sys.argv[1], sys.argv[2:]
    events = open(events_path, "a", buffering=1)
    # The shell itself isn't stopped, and may hand the terminal on.
    for sig in JOB_CONTROL_SIGNALS:
        signal.signal(sig, signal.SIG_IGN)
    job = os.fork()
    if job == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpgrp())
        for sig in JOB_CONTROL_SIGNALS:
            signal.signal(sig, signal.SIG_DFL)
        os.execvp(command[0], command)
    try:
        os.setpgid(job, job)  # whichever of the two comes first
        os.tcsetpgrp(0, job)
    except OSError:
        pass  # the job did both already
    events.write("started %d\n" % job)
    while True:
        _, status = os.waitpid(job, os.WUNTRACED | os.WCONTINUED)
        if os.WIFSTOPPED(status):
            events.write("stopped %d\n" % os.WSTOPSIG(status))
        elif os.WIFCONTINUED(status):
            events.write("continued\n")
        else:
            break
    events.close()
    if os.WIFSIGNALED(status):
        sig = os.WTERMSIG(status)
        signal.signal(sig, signal.SIG_DFL)
        os.kill(os.getpid(), sig)
    sys.exit(os.WEXITSTATUS(status))


if __name__ == "__main__":
    main()
