"""The server under test, run as a child process and watched from /proc.

Its standard output goes to a file so that a test can read every line the
server wrote (the banner, the started line, then its diagnostics). The child
is killed when the test's process ends, however it ends, so that no server
is ever left behind.
"""

import ctypes
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import time

# The banner's nine lines, then the started line.
HEADER_LINES = 10
STARTED = re.compile(r"^\u21e8 http server started on (\S+)$")
PORT = 8080

_PR_SET_PDEATHSIG = 1


def die_with_parent():
    """Makes the calling process die when its parent does, however the
    parent ends, so that nothing outlives a test that was killed."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def exit_on_terminate():
    """A terminated test still runs its clean-up (the server is killed on
    the way out)."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def _child_setup(nofile, cpus):
    def setup():
        die_with_parent()
        if nofile is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))
        if cpus is not None:
            os.sched_setaffinity(0, cpus)

    return setup



def _tcp_sockets():
    """(inode, local port, remote port, send queue bytes) of every TCP socket
    of this network namespace, IPv6 and IPv4, as /proc/net shows them."""
    for table in ("/proc/net/tcp6", "/proc/net/tcp"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    yield (int(fields[9]), int(fields[1].rsplit(":", 1)[1], 16),
                           int(fields[2].rsplit(":", 1)[1], 16), int(fields[4].split(":")[0], 16))
        except OSError:
            continue

class QuorelServer:
    """One run of the binary. Use as a context manager: leaving it kills the
    process."""

    def __init__(self, binary, nofile=None, cpus=None):
        self.binary = binary
        self.nofile = nofile
        self.cpus = cpus
        self.process = None
        self.address = None
        self._hosts = []
        self._out = tempfile.TemporaryFile(prefix="quorel-out-")
        self._err = tempfile.TemporaryFile(prefix="quorel-err-")

    # -- life -----------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self, timeout=10.0):
        self.process = subprocess.Popen(
            [self.binary],
            stdin=subprocess.DEVNULL,
            stdout=self._out,
            stderr=self._err,
            preexec_fn=_child_setup(self.nofile, self.cpus),
        )
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.all_lines()
            if len(lines) >= HEADER_LINES:
                m = STARTED.match(lines[HEADER_LINES - 1])
                if not m:
                    raise RuntimeError("no started line; the server wrote: %r" % lines)
                self.address = m.group(1)
                self._wait_serving(deadline)
                return
            if self.process.poll() is not None:
                raise RuntimeError(
                    "the server ended with status %s before it started; it wrote %r, stderr %r"
                    % (self.process.returncode, lines, self.stderr_text())
                )
            time.sleep(0.02)
        raise RuntimeError("the server did not start within %.0f s" % timeout)

    def _wait_serving(self, deadline):
        """The started line comes before the workers exist: one exchange
        shows they serve, a connection to ::1 whether IPv6 reaches them too,
        and the descriptor count is read once it holds still (the server
        has closed those connections)."""
        timeout = deadline - time.monotonic()
        with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as s:
            s.sendall(b"OPTIONS * HTTP/1.1\r\nHost: ready.test\r\nConnection: close\r\n\r\n")
            while s.recv(4096):
                pass
        self._hosts = ["127.0.0.1"]
        if self.address.startswith("["):
            try:
                with socket.create_connection(("::1", PORT), timeout=timeout):
                    self._hosts.append("::1")
            except OSError:
                pass
        last, since = self.fd_count(), time.monotonic()
        while time.monotonic() - since < 0.2 and time.monotonic() < deadline:
            time.sleep(0.02)
            now = self.fd_count()
            if now != last:
                last, since = now, time.monotonic()

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def alive(self):
        return self.process is not None and self.process.poll() is None

    @property
    def pid(self):
        return self.process.pid

    def hosts(self):
        """The loopback addresses that reach the server: IPv6 too when it
        listens dual-stack and the host's loopback has an IPv6 address."""
        return list(self._hosts)

    # -- what it wrote --------------------------------------------------------

    def all_lines(self):
        self._out.seek(0)
        return self._out.read().decode("utf-8", "replace").splitlines()

    def lines_after_start(self):
        return self.all_lines()[HEADER_LINES:]

    def stderr_text(self):
        self._err.seek(0)
        return self._err.read().decode("utf-8", "replace")

    # -- what it holds --------------------------------------------------------

    def fd_count(self):
        return len(os.listdir("/proc/%d/fd" % self.pid))

    def status_kib(self, field):
        """A figure in kB of /proc/PID/status, such as "VmRSS" or "VmHWM"."""
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise RuntimeError("no %s for %d" % (field, self.pid))

    def rss_kib(self):
        return self.status_kib("VmRSS")

    def cpu_seconds(self):
        """User plus system time of the whole process."""
        with open("/proc/%d/stat" % self.pid) as f:
            text = f.read()
        fields = text[text.rindex(")") + 2 :].split()
        ticks = int(fields[11]) + int(fields[12])  # utime, stime
        return ticks / os.sysconf("SC_CLK_TCK")

    def thread_count(self):
        return len(os.listdir("/proc/%d/task" % self.pid))

    def _fd_links(self):
        """(descriptor, what it refers to) of each descriptor open now."""
        base = "/proc/%d/fd" % self.pid
        for name in os.listdir(base):
            try:
                yield int(name), os.readlink("%s/%s" % (base, name))
            except OSError:
                continue  # closed meanwhile

    def worker_count(self):
        """Each worker has an event loop of its own (the accept loop and the
        log's writer have none), as its epoll descriptor shows."""
        return sum(link == "anon_inode:[eventpoll]" for _, link in self._fd_links())

    def connection_workers(self):
        """{client port: worker} for the connections the server holds now.
        A worker is known by its event loop's descriptor: each holds the
        connections it serves, as /proc shows."""
        base = "/proc/%d" % self.pid
        socket_fds, loops = {}, []
        for fd, link in self._fd_links():
            if link.startswith("socket:["):
                socket_fds[int(link[8:-1])] = fd
            elif link == "anon_inode:[eventpoll]":
                loops.append(fd)
        worker_of_fd = {}
        for loop in loops:
            try:
                with open("%s/fdinfo/%d" % (base, loop)) as f:
                    for line in f:
                        if line.startswith("tfd:"):
                            worker_of_fd[int(line.split()[1])] = loop
            except OSError:
                continue
        workers = {}
        for inode, local_port, remote_port, _ in _tcp_sockets():
            fd = socket_fds.get(inode)
            if fd in worker_of_fd and local_port == PORT and remote_port != 0:
                workers[remote_port] = worker_of_fd[fd]
        return workers

    def send_queue(self, client_port):
        """Bytes the server has written to the connection from
        `client_port` that the client has not taken yet (the kernel's send
        queue of the server's end); None when there is no such connection."""
        for _, local_port, remote_port, send_queue in _tcp_sockets():
            if local_port == PORT and remote_port == client_port:
                return send_queue
        return None

    def wait_holding_replies(self, client_port, timeout=10.0):
        """Waits until the server has filled what the client's buffers take
        and holds the rest of its replies: its end's send queue is not empty
        and stays the same over a few looks. Returns that queue's size; None
        when that does not happen in time."""
        deadline = time.monotonic() + timeout
        last, same = None, 0
        while time.monotonic() < deadline:
            queued = self.send_queue(client_port)
            same = same + 1 if queued and queued == last else 0
            if same == 3:
                return queued
            last = queued
            time.sleep(0.01)
        return None

    def wait_fds(self, at_most, timeout=10.0):
        """Waits until the server holds at most `at_most` descriptors (it
        closes a connection when it notices the peer's end); returns the
        last count seen."""
        deadline = time.monotonic() + timeout
        while True:
            count = self.fd_count()
            if count <= at_most or time.monotonic() >= deadline:
                return count
            time.sleep(0.05)

    def settle_rss(self, quiet=0.5, timeout=5.0):
        """Resident memory once it has stopped moving for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = self.rss_kib()
        since = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            now = self.rss_kib()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
        return last


def raise_nofile_limit():
    """Lets the test itself open as many sockets as its hard limit allows."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
