#!/usr/bin/python3
"""A slow disk for tests: a FUSE passthrough of a folder that moves at most RATE bytes a second.

    slow_disk.py SOURCE MOUNTPOINT RATE

Runs in the foreground until the mount point is unmounted; reads and writes of all files share
the one rate, as on a single slow drive.
"""
import errno
import os
import sys
import threading
import time

import fusepy as fuse


class SlowPassthrough(fuse.Operations):
    def __init__(self, root, rate):
        self.root = root
        self.rate = rate
        self.mu = threading.Lock()
        self.free_at = time.monotonic()

    def _path(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def _throttle(self, n):
        with self.mu:
            now = time.monotonic()
            start = max(now, self.free_at)
            self.free_at = start + n / self.rate
            delay = self.free_at - now
        if delay > 0:
            time.sleep(delay)

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        keys = ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink", "st_size", "st_uid")
        return {k: getattr(st, k) for k in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        os.rmdir(self._path(path))

    def unlink(self, path):
        os.unlink(self._path(path))

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def truncate(self, path, length, fh=None):
        os.truncate(self._path(path), length)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times)

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._path(path), uid, gid)

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                "f_frsize", "f_namemax")
        return {k: getattr(st, k) for k in keys}

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        data = os.pread(fh, size, offset)
        self._throttle(len(data))
        return data

    def write(self, path, data, offset, fh):
        self._throttle(len(data))
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0


def main():
    source, mountpoint, rate = sys.argv[1], sys.argv[2], float(sys.argv[3])
    fuse.FUSE(SlowPassthrough(source, rate), mountpoint, foreground=True, nothreads=False,
              allow_other=True, default_permissions=True, big_writes=True, max_write=131072)


if __name__ == "__main__":
    main()
