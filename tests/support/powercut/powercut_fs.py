#!/usr/bin/python3
"""A file system for tests that can lose power.

    powercut_fs.py BACKING MOUNT --log OPS [--cut-after N] [--seed S]

Mounts BACKING at MOUNT (FUSE, in the foreground, until MOUNT is unmounted) and passes
every operation through, numbering the ones that change what a disk would hold (create,
mkdir, write, truncate, chmod, utimens, rename, link, unlink, rmdir, symlink, fsync,
fsyncdir)
in OPS, one line each: "N<TAB>operation<TAB>path[<TAB>detail]". Beside the live folder
it keeps what the disk holds for certain:
  - a file's bytes and size once fsync or fdatasync of that file returned; its mode and
    times only after fsync (fdatasync leaves them to chance);
  - a folder's names (a create, rename, unlink, mkdir or rmdir in it) once fsync of that
    folder returned.

With --cut-after N the power goes after operation N (0: before the first): every later
operation fails with EIO and changes nothing, the line "cut" follows in OPS, and when
MOUNT is unmounted BACKING is laid out as the disk would hold it once the power came
back: what was durable, and for the rest what the weaker of the common file systems
allow, chosen with the seed:
  - each change to a folder's names that was not synced may or may not have happened
    (in the order they were made; a rename is one change: both names or neither);
  - each file written since its last sync holds its old bytes, its new ones, or a mix
    of 4 KiB blocks of both with either size;
  - each mode or time not synced is the old or the new one.
The choices made are written to OPS after "cut", one "laid out:" line each.
Without --cut-after nothing is lost: the folder stays as the operations left it.
"""

import argparse
import errno
import os
import random
import shutil
import stat
import sys
import threading

from fusepy import FUSE, FuseOSError, Operations

BLOCK = 4096


class Node:
    """One file, folder or link, whoever names it."""

    def __init__(self, kind, mode, mtime_ns, target=None):
        self.kind = kind            # 'file', 'dir' or 'link'
        self.entries = {}           # a folder's live names
        self.durable_entries = {}   # a folder's names as the disk holds them for certain
        self.durable_data = None    # a file's bytes on disk, None while untouched since the mount
        self.gone_data = None       # its last bytes once no name and no handle reaches it
        self.dirty = False          # written since its last sync
        self.mode = mode
        self.mtime_ns = mtime_ns
        self.durable_meta = (mode, mtime_ns)
        self.meta_dirty = False
        self.target = target        # a link's target
        self.path = None            # a live file's path in the backing folder


class PowerCut(Operations):
    use_ns = True
    # A file renamed over or removed while open (the running updater replaced by its new
    # copy) stays readable through its handle: without this the library finds no path for
    # it and fails the kernel's reads of the running program's pages.
    flag_nullpath_ok = 1

    def __init__(self, backing, log, cut_after, seed):
        self.backing = os.path.realpath(backing)
        self.log = open(log, 'a', buffering=1)
        self.cut_after = cut_after
        self.rng = random.Random(seed)
        self.count = 0
        self.cut = cut_after is not None and cut_after <= 0
        if self.cut:
            self.log.write('cut\n')
        self.mutex = threading.RLock()
        self.handles = {}      # backing descriptor -> Node
        self.pending = []      # unsynced name changes: [(folder Node, name, Node or None)]
        self.root = self.scan(self.backing)

    # ---- the model ----

    def scan(self, path):
        st = os.lstat(path)
        if stat.S_ISDIR(st.st_mode):
            node = Node('dir', st.st_mode, st.st_mtime_ns)
            for name in sorted(os.listdir(path)):
                node.entries[name] = self.scan(os.path.join(path, name))
            node.durable_entries = dict(node.entries)
        elif stat.S_ISLNK(st.st_mode):
            node = Node('link', st.st_mode, st.st_mtime_ns, os.readlink(path))
        else:
            node = Node('file', st.st_mode, st.st_mtime_ns)
        node.path = path
        return node

    def real(self, path):
        return os.path.join(self.backing, path.lstrip('/'))

    def lookup(self, path):
        node = self.root
        for part in [p for p in path.split('/') if p]:
            if node.kind != 'dir' or part not in node.entries:
                return None
            node = node.entries[part]
        return node

    def parent_and_name(self, path):
        head, name = os.path.split(path.rstrip('/'))
        parent = self.lookup(head or '/')
        if parent is None or parent.kind != 'dir':
            raise FuseOSError(errno.ENOENT)
        return parent, name

    def current_bytes(self, node):
        if node.path is not None and os.path.lexists(node.path):
            with open(node.path, 'rb') as f:
                return f.read()
        return node.gone_data or b''

    def before_change(self, node):
        """Keeps what the disk held before the first change since the mount."""
        if node.kind == 'file' and node.durable_data is None:
            node.durable_data = self.current_bytes(node)

    def leaves(self, node, path):
        """A file loses a name; once it has none, its bytes are kept for a name change
        that may be undone."""
        if node.kind != 'file':
            return
        self.before_change(node)
        others = [p for p in self.live_paths(node) if p != path]
        if others:
            node.path = others[0]
        else:
            node.gone_data = self.current_bytes(node)
            node.path = None

    def live_paths(self, node):
        found = []

        def walk(folder, path):
            for name, child in folder.entries.items():
                if child is node:
                    found.append(os.path.join(path, name))
                elif child.kind == 'dir':
                    walk(child, os.path.join(path, name))
        walk(self.root, self.backing)
        return found

    def change_names(self, changes):
        for folder, name, node in changes:
            if node is None:
                folder.entries.pop(name, None)
            else:
                folder.entries[name] = node
        self.pending.append(list(changes))

    def renamed_paths(self, node, path):
        node.path = path
        if node.kind == 'dir':
            for name, child in node.entries.items():
                self.renamed_paths(child, os.path.join(path, name))

    def refresh_meta(self, node, path):
        st = os.lstat(path)
        node.mode, node.mtime_ns = st.st_mode, st.st_mtime_ns

    # ---- numbering and the cut ----

    def begin(self):
        if self.cut:
            raise FuseOSError(errno.EIO)

    def done(self, op, path, detail=''):
        self.count += 1
        self.log.write('%d\t%s\t%s%s\n' % (self.count, op, path, '\t' + detail if detail else ''))
        if self.cut_after is not None and self.count >= self.cut_after:
            self.cut = True
            self.log.write('cut\n')

    # ---- operations that change nothing ----

    def __call__(self, op, *args):
        with self.mutex:
            if op not in ('init', 'destroy'):
                self.begin()
            try:
                return getattr(self, op)(*args)
            except OSError as e:
                if isinstance(e, FuseOSError):
                    raise
                raise FuseOSError(e.errno or errno.EIO)

    def getattr(self, path, fh=None):
        st = os.fstat(fh) if path is None and fh is not None else os.lstat(self.real(path))
        return {k: getattr(st, k) for k in ('st_mode', 'st_nlink', 'st_uid', 'st_gid', 'st_size')} | {
            'st_atime': st.st_atime_ns, 'st_mtime': st.st_mtime_ns, 'st_ctime': st.st_ctime_ns}

    def access(self, path, amode):
        if not os.access(self.real(path), amode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self.real(path))

    def readlink(self, path):
        return os.readlink(self.real(path))

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        return {k: getattr(st, k) for k in ('f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail',
                                            'f_ffree', 'f_files', 'f_flag', 'f_frsize', 'f_namemax')}

    def open(self, path, flags):
        node = self.lookup(path)
        if node is None:
            raise FuseOSError(errno.ENOENT)
        if flags & os.O_TRUNC:
            self.before_change(node)
        fd = os.open(self.real(path), flags)
        self.handles[fd] = node
        if flags & os.O_TRUNC:
            node.dirty = True
            self.done('truncate', path, '0')
        return fd

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)
        self.handles.pop(fh, None)
        return 0

    # ---- operations that change the disk ----

    def create(self, path, mode, fi=None):
        parent, name = self.parent_and_name(path)
        old = parent.entries.get(name)
        if old is not None:
            self.before_change(old)
        fd = os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
        if old is not None:
            self.handles[fd] = old
            old.dirty = True
            self.done('truncate', path, '0')
            return fd
        st = os.fstat(fd)
        node = Node('file', st.st_mode, st.st_mtime_ns)
        node.durable_data = b''
        node.path = self.real(path)
        self.change_names([(parent, name, node)])
        self.handles[fd] = node
        self.done('create', path)
        return fd

    def mkdir(self, path, mode):
        parent, name = self.parent_and_name(path)
        os.mkdir(self.real(path), mode)
        st = os.lstat(self.real(path))
        node = Node('dir', st.st_mode, st.st_mtime_ns)
        node.path = self.real(path)
        self.change_names([(parent, name, node)])
        self.done('mkdir', path)

    def symlink(self, target, source):
        parent, name = self.parent_and_name(target)
        os.symlink(source, self.real(target))
        node = Node('link', 0o120777, 0, source)
        self.change_names([(parent, name, node)])
        self.done('symlink', target, source)

    def link(self, target, source):
        parent, name = self.parent_and_name(target)
        node = self.lookup(source)
        if node is None:
            raise FuseOSError(errno.ENOENT)
        os.link(self.real(source), self.real(target))
        self.change_names([(parent, name, node)])
        self.done('link', target, source)

    def write(self, path, data, offset, fh):
        node = self.handles[fh]
        self.before_change(node)
        n = os.pwrite(fh, data, offset)
        node.dirty = True
        self.done('write', path or '?', '%d+%d' % (offset, n))
        return n

    def truncate(self, path, length, fh=None):
        node = self.handles.get(fh) if fh is not None else self.lookup(path)
        if node is None:
            raise FuseOSError(errno.ENOENT)
        self.before_change(node)
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self.real(path), length)
        node.dirty = True
        self.done('truncate', path, str(length))

    def chmod(self, path, mode):
        node = self.lookup(path)
        os.chmod(self.real(path), mode)
        if node is not None:
            self.refresh_meta(node, self.real(path))
            node.meta_dirty = True
        self.done('chmod', path, oct(mode))

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid)

    def utimens(self, path, times=None):
        node = self.lookup(path)
        if times is None:
            os.utime(self.real(path))
        else:
            os.utime(self.real(path), ns=times)
        if node is not None:
            self.refresh_meta(node, self.real(path))
            node.meta_dirty = True
        self.done('utimens', path)

    def unlink(self, path):
        parent, name = self.parent_and_name(path)
        node = parent.entries.get(name)
        if node is not None:
            self.leaves(node, self.real(path))
        os.unlink(self.real(path))
        self.change_names([(parent, name, None)])
        self.done('unlink', path)

    def rmdir(self, path):
        parent, name = self.parent_and_name(path)
        os.rmdir(self.real(path))
        self.change_names([(parent, name, None)])
        self.done('rmdir', path)

    def rename(self, old, new):
        src, src_name = self.parent_and_name(old)
        dst, dst_name = self.parent_and_name(new)
        node = src.entries.get(src_name)
        replaced = dst.entries.get(dst_name)
        if replaced is not None and replaced is not node:
            self.leaves(replaced, self.real(new))
        os.rename(self.real(old), self.real(new))
        self.change_names([(src, src_name, None), (dst, dst_name, node)])
        if node is not None:
            self.renamed_paths(node, self.real(new))
        self.done('rename', old, new)

    def fsync(self, path, datasync, fh):
        node = self.handles.get(fh)
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)
        if node is not None and node.kind == 'file':
            node.durable_data = self.current_bytes(node)
            node.dirty = False
            if not datasync and node.path is not None:
                self.refresh_meta(node, node.path)
                node.durable_meta = (node.mode, node.mtime_ns)
                node.meta_dirty = False
        self.done('fdatasync' if datasync else 'fsync', path or '?')

    def fsyncdir(self, path, datasync, fh):
        folder = self.lookup(path)
        if folder is not None and folder.kind == 'dir':
            folder.durable_entries = dict(folder.entries)
            self.pending = [[c for c in changes if c[0] is not folder] for changes in self.pending]
            self.pending = [changes for changes in self.pending if changes]
        self.done('fsyncdir', path)

    # ---- after the power comes back ----

    def laid_out(self, what):
        self.log.write('laid out: %s\n' % what)

    def disk_names(self):
        """Each folder's names after the power came back: the durable ones, then each
        unsynced change, in order, with even odds."""
        names = {}

        def durable(folder):
            if id(folder) not in names:
                names[id(folder)] = dict(folder.durable_entries)
            return names[id(folder)]

        for changes in self.pending:
            happened = self.rng.random() < 0.5
            desc = ' '.join('%s%s' % ('-' if n is None else '+', name) for _, name, n in changes)
            self.laid_out('%s %s' % ('kept' if happened else 'lost', desc))
            for folder, name, node in changes:
                entries = durable(folder)
                if not happened:
                    continue
                if node is None:
                    entries.pop(name, None)
                else:
                    entries[name] = node
        return lambda folder: durable(folder)

    def file_bytes(self, node, rel):
        new = self.current_bytes(node)
        old = node.durable_data if node.durable_data is not None else new
        if not node.dirty or old == new:
            return old
        choice = self.rng.choice(['old', 'new', 'mix'])
        if choice == 'old':
            data = old
        elif choice == 'new':
            data = new
        else:
            size = self.rng.choice([len(old), len(new)])
            blocks = []
            for start in range(0, size, BLOCK):
                source = self.rng.choice([old, new])
                piece = source[start:start + BLOCK]
                blocks.append(piece + b'\0' * (min(BLOCK, size - start) - len(piece)))
            data = b''.join(blocks)
        self.laid_out('%s %s (%d of old %d, new %d bytes)' % (choice, rel, len(data), len(old), len(new)))
        return data

    def file_meta(self, node, rel):
        if not node.meta_dirty and not node.dirty:
            return node.durable_meta
        if (node.mode, node.mtime_ns) == node.durable_meta:
            return node.durable_meta
        meta = (self.rng.choice([node.durable_meta[0], node.mode]), self.rng.choice([node.durable_meta[1], node.mtime_ns]))
        self.laid_out('meta %s mode %o time %s' % (rel, meta[0] & 0o7777,
                                                   'new' if meta[1] == node.mtime_ns != node.durable_meta[1] else 'old'))
        return meta

    def lay_out(self):
        names = self.disk_names()
        staging = self.backing + '.powercut'
        shutil.rmtree(staging, ignore_errors=True)
        os.mkdir(staging)
        files = []  # (path, mode, mtime) once every file is written
        seen = {}   # a node laid out already -> its path (a second name of a file is a hard link)

        def build(folder, path, rel):
            for name, node in sorted(names(folder).items()):
                target = os.path.join(path, name)
                if id(node) in seen:
                    if node.kind == 'file':
                        os.link(seen[id(node)], target)
                    continue
                seen[id(node)] = target
                rel_name = rel + name
                if node.kind == 'dir':
                    os.mkdir(target, 0o755)
                    build(node, target, rel_name + '/')
                elif node.kind == 'link':
                    os.symlink(node.target, target)
                else:
                    with open(target, 'wb') as f:
                        f.write(self.file_bytes(node, rel_name))
                    files.append((target, self.file_meta(node, rel_name)))

        build(self.root, staging, '')
        for target, (mode, mtime_ns) in files:
            os.chmod(target, stat.S_IMODE(mode))
            os.utime(target, ns=(mtime_ns, mtime_ns))
        for name in os.listdir(self.backing):
            path = os.path.join(self.backing, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.unlink(path)
        for name in os.listdir(staging):
            os.rename(os.path.join(staging, name), os.path.join(self.backing, name))
        os.rmdir(staging)
        self.log.write('power back\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('backing')
    parser.add_argument('mount')
    parser.add_argument('--log', required=True)
    parser.add_argument('--cut-after', type=int)
    parser.add_argument('--seed', type=int, default=0)
    args = parser.parse_args()
    fs = PowerCut(args.backing, args.log, args.cut_after, args.seed)
    # hard_remove: an unlinked open file is gone at once, not hidden under another name
    # that the folder's listing (and the model) would then show; big_writes: a write
    # arrives as the program made it (up to 128 KiB), not in pages.
    FUSE(fs, args.mount, foreground=True, nothreads=False, hard_remove=True, big_writes=True)
    with fs.mutex:
        if fs.cut:
            fs.lay_out()
    fs.log.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
