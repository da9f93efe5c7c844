"""What this process holds and what the machine can still give it, read the way the memory, leak
and interrupt tests compare them."""

import ctypes
import os

PAGE = os.sysconf("SC_PAGE_SIZE")


def rss_bytes():
    """The resident set: pages the process has touched and not given back."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


class _MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


def _heap_reader():
    """Bytes the C allocator has handed out and not had back (glibc's mallinfo2, all arenas).
    Unlike RSS it does not move when freed memory stays cached in the process."""
    try:
        libc = ctypes.CDLL(None)
        mallinfo2 = libc.mallinfo2
    except (OSError, AttributeError):
        return lambda: None
    mallinfo2.restype = _MallInfo2
    mallinfo2.argtypes = []

    def read():
        info = mallinfo2()
        return info.uordblks + info.hblkhd

    return read


heap_in_use = _heap_reader()


def obtainable_bytes():
    """What the module itself counts on: available memory plus free swap."""
    fields = {}
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            name, value = line.split(":", 1)
            fields[name] = int(value.split()[0]) * 1024
    return fields["MemAvailable"] + fields.get("SwapFree", 0)
