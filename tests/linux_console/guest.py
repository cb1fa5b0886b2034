"""A QEMU guest that runs one program on the Linux kernel's own console.

The kernel is Debian's package, downloaded with apt-get and unpacked, never
installed: its vmlinuz and the DRM modules the framebuffer needs, kept in a
cache folder from one run to the next. The initramfs is written here (newc
cpio) with the static busybox as its shell, the guest's probe, the program
and the libraries a dynamic program names. The guest has no disk and no
network; its first serial port carries what it records back, the second
the kernel's log, and QMP the key presses and screen dumps.
"""

import base64
import collections
import fcntl
import gzip
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import tarfile
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, os.pardir, os.pardir))

# The meta package whose dependency names the current kernel package.
KERNEL_META_PACKAGE = "linux-image-amd64"
# The DRM driver of QEMU's standard VGA, which the framebuffer console runs on.
FRAMEBUFFER_DRIVER = "bochs"
CONSOLE_FONT = "/usr/share/consolefonts/default8x16.psf.gz"
BUSYBOX = "/bin/busybox"

COMPLETE_MARK = "unpacked"


class Unavailable(Exception):
    """Something the guest needs cannot be had here; the message says what to install or do."""


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "vesk3-linux-console")


# ---------------------------------------------------------------------------
# ELF: a program's interpreter and a kernel module's dependencies


def _elf_header(data, name):
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise Unavailable("%s is not a little-endian 64-bit ELF file" % name)
    fields = {}
    fields["phoff"], fields["shoff"] = int.from_bytes(data[0x20:0x28], "little"), int.from_bytes(data[0x28:0x30],
                                                                                                  "little")
    for key, at in (("phentsize", 0x36), ("phnum", 0x38), ("shentsize", 0x3A), ("shnum", 0x3C), ("shstrndx", 0x3E)):
        fields[key] = int.from_bytes(data[at:at + 2], "little")
    return fields


def elf_interpreter(path):
    """The program interpreter a dynamic program names, or None for a static one."""
    with open(path, "rb") as program:
        data = program.read()
    header = _elf_header(data, path)
    for number in range(header["phnum"]):
        entry = header["phoff"] + number * header["phentsize"]
        if int.from_bytes(data[entry:entry + 4], "little") == 3:  # PT_INTERP
            offset = int.from_bytes(data[entry + 8:entry + 16], "little")
            size = int.from_bytes(data[entry + 32:entry + 40], "little")
            return data[offset:offset + size].rstrip(b"\0").decode()
    return None


def module_info(path):
    """The key=value strings of a kernel module's .modinfo section."""
    with open(path, "rb") as module:
        data = module.read()
    header = _elf_header(data, path)

    def section(number):
        entry = header["shoff"] + number * header["shentsize"]
        name = int.from_bytes(data[entry:entry + 4], "little")
        offset = int.from_bytes(data[entry + 0x18:entry + 0x20], "little")
        size = int.from_bytes(data[entry + 0x20:entry + 0x28], "little")
        return name, data[offset:offset + size]

    _, names = section(header["shstrndx"])
    info = collections.defaultdict(list)
    for number in range(header["shnum"]):
        name, content = section(number)
        if names[name:names.index(b"\0", name)] == b".modinfo":
            for item in content.split(b"\0"):
                key, _, value = item.decode(errors="replace").partition("=")
                if key:
                    info[key].append(value)
    return info


def modules_in_load_order(module_folder, wanted):
    """The module files `wanted` needs, each after the ones it depends on."""
    files = {}
    for root, _, names in os.walk(module_folder):
        for name in names:
            if name.endswith(".ko"):
                files[name[:-3].replace("-", "_")] = os.path.join(root, name)
    order = []

    def visit(name, chain):
        name = name.replace("-", "_")
        if name in order:
            return
        if name not in files:
            raise Unavailable("module %s (needed by %s) is not among the unpacked modules" % (name, " <- ".join(chain)))
        for dependency in filter(None, ",".join(module_info(files[name]).get("depends", [])).split(",")):
            visit(dependency, chain + [dependency])
        order.append(name)

    visit(wanted, [wanted])
    return [(name, files[name]) for name in order]


# ---------------------------------------------------------------------------
# The kernel package


KernelFiles = collections.namedtuple("KernelFiles", "package version folder vmlinuz modules")


def _run(arguments, timeout, cwd=None):
    try:
        return subprocess.run(arguments, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout, text=True)
    except FileNotFoundError:
        raise Unavailable("%s is not installed" % arguments[0])


def current_kernel_package():
    """(package, version) of the kernel the meta package depends on now, or None when apt knows none."""
    depends = _run(["apt-cache", "depends", KERNEL_META_PACKAGE], 60)
    names = re.findall(r"^\s*Depends: (linux-image-\S+)$", depends.stdout, re.MULTILINE)
    if depends.returncode != 0 or not names:
        return None
    policy = _run(["apt-cache", "policy", names[0]], 60)
    candidate = re.search(r"^\s*Candidate: (\S+)$", policy.stdout, re.MULTILINE)
    if not candidate or candidate.group(1) == "(none)":
        return None
    return names[0], candidate.group(1)


def _kernel_files(folder):
    with open(os.path.join(folder, COMPLETE_MARK)) as mark:
        package, version = mark.read().split()
    vmlinuz = [name for name in os.listdir(os.path.join(folder, "boot")) if name.startswith("vmlinuz-")]
    modules = os.path.join(folder, "lib", "modules")
    return KernelFiles(package, version, folder, os.path.join(folder, "boot", vmlinuz[0]), modules)


def _unpack_kernel(deb, folder):
    """The kernel image and the DRM modules alone: the whole package unpacks to about 400 MB, these to 50."""
    wanted = re.compile(r"^\./(boot/vmlinuz-[^/]+|lib/modules/[^/]+/kernel/drivers/gpu/drm/.*\.ko)$")
    with subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE) as unpacker:
        with tarfile.open(fileobj=unpacker.stdout, mode="r|") as archive:
            for member in archive:
                if member.isfile() and wanted.match(member.name):
                    archive.extract(member, folder, set_attrs=False)
        unpacker.stdout.read()
    if unpacker.returncode != 0:
        raise Unavailable("dpkg-deb could not read %s" % deb)


def kernel(log):
    """The kernel's files, downloaded and unpacked into the cache folder where they are not there yet."""
    cache = cache_folder()
    os.makedirs(cache, exist_ok=True)
    # Two builds' tests may start at once: one of them downloads.
    with open(os.path.join(cache, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        unpacked = sorted(name for name in os.listdir(cache)
                          if os.path.exists(os.path.join(cache, name, COMPLETE_MARK)))
        current = current_kernel_package()
        if current is None:
            if unpacked:
                log("apt knows no %s now; using the kernel unpacked before, %s" % (KERNEL_META_PACKAGE, unpacked[-1]))
                return _kernel_files(os.path.join(cache, unpacked[-1]))
            raise Unavailable("apt-cache knows no %s: run apt-get update" % KERNEL_META_PACKAGE)
        package, version = current
        name = "%s_%s" % (package, version)
        folder = os.path.join(cache, name)
        if name in unpacked:
            return _kernel_files(folder)
        work = tempfile.mkdtemp(prefix="download-", dir=cache)
        try:
            started = time.monotonic()
            download = _run(["apt-get", "download", "%s=%s" % (package, version)], 600, cwd=work)
            debs = [entry for entry in os.listdir(work) if entry.endswith(".deb")]
            if download.returncode != 0 or not debs:
                if unpacked:
                    log("apt-get download %s failed; using the kernel unpacked before, %s:\n%s" % (
                        name, unpacked[-1], download.stdout))
                    return _kernel_files(os.path.join(cache, unpacked[-1]))
                raise Unavailable("apt-get download %s failed (apt-get update may help):\n%s" % (name, download.stdout))
            deb = os.path.join(work, debs[0])
            downloaded = os.path.getsize(deb)
            shutil.rmtree(folder, ignore_errors=True)
            _unpack_kernel(deb, folder)
            with open(os.path.join(folder, COMPLETE_MARK), "w") as mark:
                mark.write("%s %s\n" % (package, version))
            log("downloaded %s (%.1f MB) and unpacked its kernel and DRM modules (%.1f MB) into %s in %.1f s" % (
                name, downloaded / 1e6, folder_size(folder) / 1e6, folder, time.monotonic() - started))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        # Only the newest kernel is kept.
        for old in unpacked:
            shutil.rmtree(os.path.join(cache, old), ignore_errors=True)
        return _kernel_files(folder)


def folder_size(folder):
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(folder) for name in names)


# ---------------------------------------------------------------------------
# The initramfs


class Cpio:
    """A newc cpio archive, as the kernel unpacks into its first file system."""

    def __init__(self):
        self._parts = []
        self._inode = 0
        self._folders = set()

    def _entry(self, name, mode, data=b"", device=(0, 0)):
        self._inode += 1
        name_bytes = name.encode() + b"\0"
        fields = [self._inode, mode, 0, 0, 1, 0, len(data), 0, 0, device[0], device[1], len(name_bytes), 0]
        header = b"070701" + b"".join(b"%08X" % field for field in fields)
        self._parts.append(header + name_bytes + b"\0" * (-(len(header) + len(name_bytes)) % 4))
        self._parts.append(data + b"\0" * (-len(data) % 4))

    def folder(self, name):
        parts = name.strip("/").split("/")
        for depth in range(1, len(parts) + 1):
            path = "/".join(parts[:depth])
            if path not in self._folders:
                self._folders.add(path)
                self._entry(path, stat.S_IFDIR | 0o755)

    def file(self, name, data, mode=0o644):
        name = name.strip("/")
        if "/" in name:
            self.folder(name.rsplit("/", 1)[0])
        self._entry(name, stat.S_IFREG | mode, data)

    def copy(self, name, source, mode=None):
        with open(source, "rb") as content:
            data = content.read()
        self.file(name, data, mode if mode is not None else stat.S_IMODE(os.stat(source).st_mode))

    def character_device(self, name, major, minor):
        self._entry(name.strip("/"), stat.S_IFCHR | 0o600, device=(major, minor))

    def archive(self):
        self._entry("TRAILER!!!", 0)
        return b"".join(self._parts)


def shared_libraries(program):
    """The files a dynamic program loads, as ldd names them: its libraries and its interpreter."""
    listing = _run(["ldd", program], 30)
    if listing.returncode != 0:
        raise Unavailable("ldd cannot list the libraries of %s:\n%s" % (program, listing.stdout))
    return re.findall(r"(?:=> )?(/\S+) \(0x", listing.stdout)


def check_static_busybox():
    if not os.path.exists(BUSYBOX):
        raise Unavailable("no %s: install busybox-static" % BUSYBOX)
    if elf_interpreter(BUSYBOX) is not None:
        raise Unavailable("%s is not static (it is busybox's dynamic build): install busybox-static" % BUSYBOX)


# The guest's first process. The kernel hands it the command line's
# vt_display, vt_colours and vt_font as variables. Each fact goes to the
# first serial port as a line; the console's cells go there too, from the
# probe, while the program runs.
INIT_SCRIPT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
channel=/dev/ttyS0
stty -F $channel raw -echo
fact() { echo "fact $*" >$channel; }
if [ "$vt_display" = framebuffer ]; then
  for module in $(cat /modules/order); do
    insmod /modules/$module.ko || fact insmod_failed $module
  done
  # A steady cursor, so that one screen dump shows whether it is there.
  echo 0 >/sys/class/graphics/fbcon/cursor_blink
  fact framebuffer "$(cat /sys/class/graphics/fb0/name)" "$(cat /sys/class/graphics/fb0/virtual_size)"
fi
# tty1 stays open from here on, as a login shell keeps it: the console
# resets a terminal's mode once no one has it open, which would hide a
# mode the program left behind.
exec 3<>/dev/tty1
for console in /sys/class/vtconsole/vtcon*; do
  [ "$(cat $console/bind)" = 1 ] && fact console "$(cat $console/name)"
done
if [ -n "$vt_font" ]; then
  gunzip -c /fonts/$vt_font.psf.gz | loadfont
  fact loadfont $?
fi
fact font $(vt_probe font /dev/tty1)
fact size $(stty -F /dev/tty1 size)
fact stty_before $(stty -F /dev/tty1 -g)
fact keyboard_before $(vt_probe keyboard /dev/tty1)
colorterm=
[ "$vt_colours" = 24bit ] && colorterm=COLORTERM=truecolor
vt_probe record /dev/vcsa1 $channel setsid -c env -i TERM=linux $colorterm /bin/vesk3 <>/dev/tty1 >&0 2>&0 3<&-
fact stty_after $(stty -F /dev/tty1 -g)
fact keyboard_after $(vt_probe keyboard /dev/tty1)
fact pending $(vt_probe pending /dev/tty1)
fact done
while :; do sleep 3600; done
"""


def initramfs(path, program, probe, kernel_files):
    """Writes the initramfs every guest of the run boots, whatever its console; returns its size in bytes."""
    check_static_busybox()
    if elf_interpreter(probe) is not None:
        raise Unavailable("%s is not static" % probe)
    archive = Cpio()
    for folder in ("bin", "dev", "proc", "sys", "modules", "fonts"):
        archive.folder(folder)
    archive.character_device("dev/console", 5, 1)
    archive.file("init", INIT_SCRIPT.encode(), 0o755)
    archive.copy("bin/busybox", BUSYBOX, 0o755)
    archive.copy("bin/vt_probe", probe, 0o755)
    archive.copy("bin/vesk3", program, 0o755)
    if elf_interpreter(program) is not None:
        for library in shared_libraries(program):
            archive.copy(library, os.path.realpath(library), 0o755)
    modules = modules_in_load_order(kernel_files.modules, FRAMEBUFFER_DRIVER)
    for name, module in modules:
        archive.copy("modules/%s.ko" % name, module, 0o644)
    archive.file("modules/order", "".join(name + "\n" for name, _ in modules).encode())
    if not os.path.exists(CONSOLE_FONT):
        raise Unavailable("no %s: install console-data" % CONSOLE_FONT)
    archive.copy("fonts/default8x16.psf.gz", CONSOLE_FONT, 0o644)
    data = archive.archive()
    with open(path, "wb") as out:
        out.write(data)
    return len(data)


# ---------------------------------------------------------------------------
# One boot


# Each console: the kernel's command line for it. The VGA text console is the
# PC's own 80x25 text mode; the framebuffer console is bochs' DRM driver at
# 640x400 with the kernel's 8x16 font, 80x25 cells too.
CONSOLES = {
    "text": "nomodeset vga=normal vt_display=text",
    "framebuffer": "vga=normal video=640x400 fbcon=font:VGA8x16 vt_display=framebuffer",
}
# The kernel's log goes to the second serial port, never onto the console the program draws on.
COMMON_COMMAND_LINE = "console=ttyS1 loglevel=4 consoleblank=0"

QEMU_START_SECONDS = 30
Event = collections.namedtuple("Event", "kind time words")  # time: the guest's seconds, or None for a fact


class Guest:
    """One QEMU guest in software emulation: started, then used in a with block, which ends it."""

    def __init__(self, directory, kernel_files, initrd, console, colours, font=None):
        self.directory = directory
        os.makedirs(directory, exist_ok=True)
        self.kernel_log_path = os.path.join(directory, "kernel.log")
        self._listeners = {}
        for name in ("record", "qmp"):
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(os.path.join(directory, name + ".sock"))
            listener.listen(1)
            self._listeners[name] = listener
        command_line = " ".join(filter(None, [COMMON_COMMAND_LINE, CONSOLES[console], "vt_colours=" + colours,
                                              "vt_font=" + font if font else None]))
        self.command = [
            "qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-cpu", "max", "-m", "256", "-smp", "2",
            "-nodefaults", "-no-user-config", "-nic", "none", "-display", "none", "-vga", "std",
            "-kernel", kernel_files.vmlinuz, "-initrd", initrd, "-append", command_line,
            "-chardev", "socket,id=record,path=%s" % os.path.join(directory, "record.sock"),
            "-serial", "chardev:record", "-serial", "file:%s" % self.kernel_log_path,
            "-chardev", "socket,id=qmp,path=%s" % os.path.join(directory, "qmp.sock"),
            "-mon", "chardev=qmp,mode=control", "-no-reboot",
        ]
        self.process = None
        self._record_log = open(os.path.join(directory, "record.log"), "wb")
        self._qemu_log = None
        self._record = None
        self._qmp = None
        self._pending = b""

    def start(self):
        """Starts QEMU and takes its connections; on a failure, ends what it started."""
        self.started_at = time.monotonic()
        self._qemu_log = open(os.path.join(self.directory, "qemu.log"), "wb")
        try:
            self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL, stdout=self._qemu_log,
                                            stderr=subprocess.STDOUT)
        except FileNotFoundError:
            self._close()
            raise Unavailable("qemu-system-x86_64 is not installed: install qemu-system-x86")
        try:
            self._record = self._accept("record")
            qmp = self._accept("qmp")
            self._qmp = qmp.makefile("rw", encoding="utf-8")
            self._qmp_reply()  # the greeting
            self.qmp("qmp_capabilities")
        except (OSError, RuntimeError) as failure:
            self.__exit__()
            raise RuntimeError("QEMU did not start (%s): %s" % (failure, self._qemu_output()))
        return self

    def __enter__(self):
        return self

    def _accept(self, name):
        """QEMU's connection to one of the sockets, or a failure as soon as QEMU has ended."""
        listener = self._listeners[name]
        listener.settimeout(0.2)
        deadline = time.monotonic() + QEMU_START_SECONDS
        while True:
            try:
                connection, _ = listener.accept()
                connection.settimeout(None)
                return connection
            except socket.timeout:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("QEMU never opened its %s socket" % name)

    def __exit__(self, *_):
        if self.process and self.process.poll() is None:
            try:
                self.qmp("quit")
            except (OSError, ValueError, RuntimeError, AttributeError):
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._close()

    def _close(self):
        for listener in self._listeners.values():
            listener.close()
        for channel in (self._record, self._qmp, self._record_log, self._qemu_log):
            if channel:
                channel.close()

    def _qemu_output(self):
        """What QEMU said, once it has ended."""
        if self.process.poll() is None:
            return "still running"
        with open(os.path.join(self.directory, "qemu.log"), errors="replace") as log:
            return log.read().strip() or "exit status %d" % self.process.returncode

    # -- QMP

    def _qmp_reply(self):
        while True:
            line = self._qmp.readline()
            if not line:
                raise RuntimeError("QEMU closed its QMP socket: %s" % self._qemu_output())
            reply = json.loads(line)
            if "event" not in reply:
                return reply

    def qmp(self, command, **arguments):
        self._qmp.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self._qmp.flush()
        reply = self._qmp_reply()
        if "error" in reply:
            raise RuntimeError("QMP %s: %s" % (command, reply["error"]))
        return reply.get("return")

    def press_key(self, qcode):
        """A real key press on the guest's PS/2 keyboard; returns the host's time just before."""
        sending = time.monotonic()
        self.qmp("send-key", keys=[{"type": "qcode", "data": qcode}])
        return sending

    def screen_dump(self, name):
        """The guest's display as (width, height, RGB bytes)."""
        path = os.path.join(self.directory, name)
        self.qmp("screendump", filename=path)
        return read_ppm(path)

    # -- what the guest records

    def events(self, timeout):
        """Each line the guest sends, as an Event, until 'fact done' or `timeout` seconds in all."""
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" not in self._pending:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("the guest sent no 'fact done' in %.0f s" % timeout)
                self._record.settimeout(left)
                try:
                    chunk = self._record.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    raise RuntimeError("the guest's channel closed: %s" % self._qemu_output())
                self._pending += chunk
            line, self._pending = self._pending.split(b"\n", 1)
            self._record_log.write(line + b"\n")
            words = line.decode(errors="replace").strip().split(" ")
            if words[0] == "fact":
                event = Event("fact", None, words[1:])
            elif words[0] in ("snapshot", "started", "ended", "session") and len(words) >= 2:
                event = Event(words[0], int(words[1]) / 1e9, words[2:])
            else:
                event = Event("noise", None, words)
            yield event
            if event.kind == "fact" and event.words == ["done"]:
                return

    def kernel_log_tail(self, lines=30):
        try:
            with open(self.kernel_log_path, errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        except OSError:
            return ""


def decode_snapshot(words):
    return base64.b64decode(words[0])


def read_ppm(path):
    with open(path, "rb") as picture:
        data = picture.read()
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not fields:
        raise RuntimeError("%s is not a binary PPM" % path)
    width, height = int(fields.group(1)), int(fields.group(2))
    return width, height, data[fields.end():fields.end() + width * height * 3]


def font_digest(path):
    """The FNV-1a digest of a PSF font's glyph rows, as the probe reports a loaded font's."""
    with open(path, "rb") as font:
        data = font.read()
    if path.endswith(".gz"):
        data = gzip.decompress(data)
    if data[:2] == b"\x36\x04":
        count, height, width, offset = (512 if data[2] & 1 else 256), data[3], 8, 4
    elif data[:4] == b"\x72\xb5\x4a\x86":
        header = [int.from_bytes(data[at:at + 4], "little") for at in range(4, 32, 4)]
        _, offset, _, count, _, height, width = header
    else:
        raise RuntimeError("%s is not a PSF font" % path)
    row_bytes = (width + 7) // 8
    digest = 0x811C9DC5
    for byte in data[offset:offset + count * height * row_bytes]:
        digest = ((digest ^ byte) * 0x01000193) & 0xFFFFFFFF
    return "%dx%d %d %08x" % (width, height, count, digest)
