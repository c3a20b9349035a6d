#!/usr/bin/python3
"""The real updater and the real fnh-publish with the power cut after each operation.

    power_cut_matrix.py --build BUILD --source SOURCE CASE [--sample K] [--seed S]
                        [--around REGEX] [--only N] [--keep]

CASE is one of
  install   an empty game folder gets release 2 (signed, so its rollback record is kept)
  update    release 1 installed (its MD5 cache and record kept) gets release 2: changed,
            new and resumed files, a new game executable and a newer updater, which swaps
            itself in and restarts
  large     the update with forty files more
  publish   fnh-publish writes release 2 over a site of release 1

Each case runs once on tools' power-cut file system to number its operations, then once
per cut point (every one, or K of them chosen with the seed), and after each cut checks
what the disk holds, runs again on what survived and checks the end:
  - each listed file is release 1's or release 2's, whole, and none that existed is gone;
  - the MD5 cache vouches only for the bytes on disk;
  - the run again ends with exit 0 and release 2 exactly;
  - nothing is written outside the game folder (the file system's own record, and an
    empty HOME and TMPDIR);
  - for a publish: an updater run against the cut site installs nothing from neither
    release, and the next publish completes and serves release 2.
Prints one line per case: the cut points, the seed and what was found.
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FS = os.path.join(HERE, '..', 'support', 'powercut', 'powercut_fs.py')
PYTHON = '/usr/bin/python3'
UPDATER = 'FNH_Updater'
GAME_EXE = 'Fernhollow.x86_64'
CACHE = 'dat/.fnh_md5cache'
RECORD = 'dat/.fnh_release'
LISTED = 'dat/.fnh_listed'
FILETIME_1970 = 116444736000000000
RUN_LIMIT = 120


class Failure(Exception):
    pass


def md5(data):
    return hashlib.md5(data).hexdigest()


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def content(tag, size):
    """Bytes that tell the release and the file apart, a 4 KiB block never equal to another's."""
    out = bytearray()
    block = 0
    while len(out) < size:
        out += ('%s block %d|' % (tag, block)).encode().ljust(64, b'.') * 64
        block += 1
    return bytes(out[:size])


def tree(folder):
    """Every file below folder: relative path -> bytes."""
    files = {}
    for top, dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            files[os.path.relpath(path, folder)] = read(path)
    return files


class Matrix:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.source = os.path.abspath(args.source)
        self.keep, self.only, self.around = args.keep, args.only, args.around
        self.work = tempfile.mkdtemp(prefix='fnh-power-cut.')
        os.chmod(self.work, 0o755)
        self.updater = os.path.abspath(args.updater or os.path.join(self.build, 'signed', UPDATER))
        self.publish_bin = os.path.abspath(args.publish or os.path.join(self.build, 'fnh-publish'))
        self.serve = os.path.join(self.source, 'tools', 'serve-release')
        self.key = os.path.join(self.work, 'studio_a.key')
        shutil.copy(os.path.join(self.source, 'tests', 'signed', 'keys', 'studio_a.key'), self.key)
        os.chmod(self.key, 0o600)
        self.mount = os.path.join(self.work, 'mnt')
        self.backing = os.path.join(self.work, 'disk')
        self.served = os.path.join(self.work, 'served')
        self.home = os.path.join(self.work, 'home')
        self.tmp = os.path.join(self.work, 'tmp')
        for d in (self.mount, self.backing, self.served, self.home, self.tmp):
            os.mkdir(d)
        self.env = dict(os.environ, HOME=self.home, TMPDIR=self.tmp)
        for name in ('DISPLAY', 'WAYLAND_DISPLAY'):
            self.env.pop(name, None)
        self.server_started = False
        self.daemon = None

    def close(self):
        self.unmount()
        if self.server_started:
            subprocess.run([self.serve, '--stop', os.path.join(self.work, 'server')], stderr=subprocess.DEVNULL)
        if self.keep:
            print('kept ' + self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    # ---- releases, sites, the server ----

    def newer_updater(self):
        """The signed updater with a higher version in its marker: the same program, offered as new."""
        data = read(self.updater)
        key = b'FNH_UPDATER_VERSION='
        at = data.index(key) + len(key)
        end = data.index(b';', at)
        newer = b'9' * (end - at - 4) + b'.9.9' if end - at >= 5 else b'9.9'
        path = os.path.join(self.work, 'newer', UPDATER)
        write(path, data[:at] + newer[:end - at].ljust(end - at, b'9') + data[end:])
        os.chmod(path, 0o755)
        return path

    def releases(self, extra):
        old, new = {}, {}
        sizes = {'maps/forest.pck': 200000, 'maps/hollow.pck': 70000, 'music/theme.ogg': 9000,
                 'scripts/main.lua': 300, 'voices/intro.pck': 150000}
        for i in range(extra):
            sizes['extra/f%02d.pck' % i] = 1000 + (i * 7919) % 60000
        for path, size in sizes.items():
            old['dat/' + path] = content('old ' + path, size)
        new = dict(old)
        for path in ('maps/forest.pck', 'music/theme.ogg', 'voices/intro.pck'):
            new['dat/' + path] = content('new ' + path, sizes[path] + 5000)
        for i in range(0, extra, 3):
            new['dat/extra/f%02d.pck' % i] = content('new f%02d' % i, 2000 + i * 1500)
        new['dat/added/rune.pck'] = content('added rune', 40000)
        new['dat/scripts/quest.lua'] = content('added quest', 500)
        old[GAME_EXE] = b'#!/bin/sh\necho old\n'
        new[GAME_EXE] = b'#!/bin/sh\necho new\n'
        return old, new

    def lay_release(self, name, files):
        folder = os.path.join(self.work, name)
        for rel, data in files.items():
            write(os.path.join(folder, rel), data)
        os.chmod(os.path.join(folder, GAME_EXE), 0o755)
        return folder

    def publish(self, release, updater, number, out, check=True):
        result = subprocess.run([self.publish_bin, '--game', release, '--updater', updater, '--out', out,
                                 '--sign', self.key, '--release', str(number)],
                                capture_output=True, text=True, env=self.env)
        if check and result.returncode != 0:
            raise Failure('fnh-publish failed: ' + result.stderr)
        return result

    def serve_site(self, site):
        for name in os.listdir(self.served):
            shutil.rmtree(os.path.join(self.served, name)) if os.path.isdir(os.path.join(self.served, name)) \
                else os.unlink(os.path.join(self.served, name))
        for name in os.listdir(site):
            src = os.path.join(site, name)
            (shutil.copytree if os.path.isdir(src) else shutil.copy2)(src, os.path.join(self.served, name))
        if not self.server_started:
            out = subprocess.run([self.serve, '--background', '--state', os.path.join(self.work, 'server'),
                                  '--max-seconds', '3000', self.served], capture_output=True, text=True, check=True)
            for line in out.stdout.splitlines():
                name, _, value = line.partition('=')
                self.env[name] = value.strip("'")
            self.server_started = True

    # ---- the file system ----

    def mount_fs(self, log, cut_after=None, seed=0):
        args = [PYTHON, FS, self.backing, self.mount, '--log', log, '--seed', str(seed)]
        if cut_after is not None:
            args += ['--cut-after', str(cut_after)]
        self.daemon = subprocess.Popen(args, stderr=open(log + '.err', 'w'))
        end = time.monotonic() + 30
        while not self.mounted():
            if self.daemon.poll() is not None or time.monotonic() > end:
                raise Failure('the power-cut file system did not mount: ' + open(log + '.err').read())
            time.sleep(0.02)

    def mounted(self):
        # Not os.path.ismount: after a cut even the mount's own attributes fail.
        with open('/proc/self/mounts') as mounts:
            return any(line.split()[1] == self.mount for line in mounts)

    def unmount(self):
        if self.daemon is None:
            return
        for attempt in range(100):
            if not self.mounted():
                break
            if subprocess.run(['umount', self.mount], stderr=subprocess.DEVNULL).returncode == 0:
                break
            if attempt > 50:
                subprocess.run(['umount', '-l', self.mount], stderr=subprocess.DEVNULL)
            time.sleep(0.05)
        self.daemon.wait(timeout=60)
        self.daemon = None

    def running_from_mount(self):
        pids = []
        for pid in os.listdir('/proc'):
            if not pid.isdigit():
                continue
            try:
                exe = os.readlink('/proc/%s/exe' % pid)
            except OSError:
                continue
            if exe.startswith(self.mount + '/'):
                pids.append(int(pid))
        return pids

    def kill_from_mount(self):
        for pid in self.running_from_mount():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    @staticmethod
    def ops(log):
        lines = open(log).read().splitlines()
        return [l for l in lines if l[:1].isdigit()], 'cut' in lines, [l for l in lines if l.startswith('laid out:')]

    def written_outside(self, log, inside):
        ops, _, _ = self.ops(log)
        def within(path):
            return path == inside.rstrip('/') or path.startswith(inside)
        outside = [l for l in ops if not all(within(p) for p in l.split('\t')[2:4] if p.startswith('/'))]
        # The temporary folder holds the lock that keeps one updater per game folder.
        strays = os.listdir(self.home) + [n for n in os.listdir(self.tmp) if not n.startswith(UPDATER + '_')]
        return outside[:3] + strays[:3]

    # ---- one run of the updater ----

    def run_updater(self, game, log, cut_after=None, seed=0):
        """Runs the game folder's own updater on the file system; with a cut, ends it
        there. Returns (exit status or None when cut, feed)."""
        self.mount_fs(log, cut_after, seed)
        feed_path = log + '.feed'
        game_in_mount = os.path.join(self.mount, game)
        child = subprocess.Popen([os.path.join(game_in_mount, UPDATER), '--console', '--exit-when-done',
                                  '--gamedir', game_in_mount], stdout=open(feed_path, 'w'),
                                 stderr=subprocess.STDOUT, env=self.env, cwd=self.home)
        status = None
        end = time.monotonic() + RUN_LIMIT
        try:
            while True:
                if cut_after is not None and self.ops(log)[1]:
                    self.kill_from_mount()
                    child.wait()
                    break
                if status is None:
                    status = child.poll()
                # A restarted updater carries on from the mount after the first one ends.
                if status is not None and not self.running_from_mount():
                    break
                if time.monotonic() > end:
                    self.kill_from_mount()
                    raise Failure('the updater did not end within %d s: %s' % (RUN_LIMIT, read(feed_path)[-600:]))
                time.sleep(0.01)
        finally:
            while self.running_from_mount():
                self.kill_from_mount()
                time.sleep(0.01)
            if child.poll() is None:
                child.kill()
                child.wait()
            self.unmount()
        if cut_after is not None and self.ops(log)[1]:
            status = None
        return status, read(feed_path).decode(errors='replace')

    # ---- checks ----

    def check_mid(self, game, old, new, before, where):
        """After a cut: each listed file old or new, none that was there gone, the cache honest."""
        folder = os.path.join(self.backing, game)
        problems = []
        for rel in sorted(set(old) | set(new) | {UPDATER}):
            path = os.path.join(folder, rel)
            if not os.path.lexists(path):
                if rel in before:
                    problems.append('%s is missing (it was there before)' % rel)
                continue
            data = read(path)
            if data != old.get(rel) and data != new.get(rel) and data != before.get(rel):
                problems.append('%s is neither release\'s (%d bytes)' % (rel, len(data)))
        problems += self.cache_lies(folder)
        if problems:
            raise Failure('%s: %s' % (where, '; '.join(problems)))

    @staticmethod
    def cache_lies(folder):
        path = os.path.join(folder, CACHE)
        if not os.path.exists(path):
            return []
        lies = []
        for line in read(path).decode(errors='replace').splitlines():
            parts = line.split('\t')
            if len(parts) != 4 or parts[0].startswith('~') or len(parts[3]) != 32:
                continue
            key, size, ticks, digest = parts
            target = os.path.join(folder, 'dat', key)
            if not os.path.isfile(target):
                continue
            st = os.stat(target)
            if str(st.st_size) == size and str(st.st_mtime_ns // 100 + FILETIME_1970) == ticks \
                    and md5(read(target)) != digest:
                lies.append('the MD5 cache vouches for %s, whose bytes differ' % key)
        return lies

    def check_end(self, game, new, updater_bytes, where):
        folder = os.path.join(self.backing, game)
        problems = []
        for rel, data in new.items():
            path = os.path.join(folder, rel)
            if not os.path.exists(path):
                problems.append('%s is missing' % rel)
            elif read(path) != data:
                problems.append('%s is not release 2\'s' % rel)
        if updater_bytes is not None and read(os.path.join(folder, UPDATER)) != updater_bytes:
            problems.append('the updater is not the newer one')
        record = os.path.join(folder, RECORD)
        if not os.path.exists(record) or read(record).strip() != b'2':
            problems.append('the rollback record is not release 2')
        problems += self.cache_lies(folder)
        if problems:
            raise Failure('%s: %s' % (where, '; '.join(problems)))

    # ---- the cases ----

    def cut_points(self, total, sample, rng, log):
        if self.only is not None:
            return [self.only]
        points = list(range(1, total + 1))
        if self.around:
            ops = self.ops(log)[0]
            near = set()
            for n, line in enumerate(ops, 1):
                if re.search(self.around, line):
                    near.update((n, n + 1))
            points = sorted(p for p in near if p <= total)
        if sample and sample < len(points):
            points = sorted(rng.sample(points, sample))
        return points

    def updater_case(self, name, extra, fresh, sample, seed):
        old, new = self.releases(extra)
        rel1, rel2 = self.lay_release(name + '-r1', old), self.lay_release(name + '-r2', new)
        newer = None if fresh else self.newer_updater()
        site1, site2 = os.path.join(self.work, name + '-site1'), os.path.join(self.work, name + '-site2')
        self.publish(rel1, self.updater, 1, site1)
        self.publish(rel2, newer or self.updater, 2, site2)

        # The game folder before the run, kept aside and copied for each cut.
        base = os.path.join(self.work, name + '-base')
        os.makedirs(os.path.join(base, 'game'))
        shutil.copy2(self.updater, os.path.join(base, 'game', UPDATER))
        if not fresh:
            self.serve_site(site1)
            status, feed = self.run_direct(os.path.join(base, 'game'))
            if status != 0:
                raise Failure('installing release 1: ' + feed)
            # A download of a changed file that stopped half way, to be resumed.
            partial = new['dat/voices/intro.pck']
            write(os.path.join(base, 'game', 'dat/voices/intro.pck.tmp'), partial[:len(partial) // 2])
        before = tree(os.path.join(base, 'game'))
        self.serve_site(site2)
        updater_bytes = read(newer) if newer else None

        def fresh_disk():
            shutil.rmtree(self.backing)
            shutil.copytree(base, self.backing, symlinks=True)

        fresh_disk()
        log = os.path.join(self.work, name + '-count.ops')
        status, feed = self.run_updater('game', log)
        if status != 0:
            raise Failure('%s without a cut: exit %s: %s' % (name, status, feed))
        self.check_end('game', new, updater_bytes, name + ' without a cut')
        total = len(self.ops(log)[0])
        rng = random.Random(seed)
        points = self.cut_points(total, sample, rng, log)
        failures = []
        for n in points:
            fresh_disk()
            log = os.path.join(self.work, '%s-cut%d.ops' % (name, n))
            where = '%s cut after operation %d of %d (seed %d)' % (name, n, total, seed + n)
            try:
                self.run_updater('game', log, cut_after=n, seed=seed + n)
                outside = self.written_outside(log, '/game/')
                if outside:
                    raise Failure('%s: written outside the game folder: %s' % (where, outside))
                self.check_mid('game', old, dict(new, **{UPDATER: updater_bytes or before[UPDATER]}), before, where)
                if not os.path.exists(os.path.join(self.backing, 'game', UPDATER)):
                    raise Failure('%s: no updater is left to run' % where)
                log2 = log + '.again'
                status, feed = self.run_updater('game', log2)
                if status != 0 or not ('All done!' in feed or 'No updates needed' in feed):
                    raise Failure('%s: the run after it ended with exit %s: %s' % (where, status, feed[-800:]))
                outside = self.written_outside(log2, '/game/')
                if outside:
                    raise Failure('%s: the run after it wrote outside the game folder: %s' % (where, outside))
                self.check_end('game', new, updater_bytes, where + ', then run again')
            except Failure as e:
                failures.append(str(e) + self.cut_story(log))
        return total, points, failures

    def cut_story(self, log):
        ops, _, laid = self.ops(log)
        return '\n    last operations: %s\n    %s' % (' | '.join(ops[-4:]), '\n    '.join(laid[:12]))

    def run_direct(self, game):
        result = subprocess.run([os.path.join(game, UPDATER), '--console', '--exit-when-done', '--gamedir', game],
                                capture_output=True, text=True, env=self.env, timeout=RUN_LIMIT, cwd=self.home)
        return result.returncode, result.stdout + result.stderr

    def publish_case(self, sample, seed):
        old, new = self.releases(6)
        rel1, rel2 = self.lay_release('pub-r1', old), self.lay_release('pub-r2', new)
        site1 = os.path.join(self.work, 'pub-site1')
        self.publish(rel1, self.updater, 1, site1)
        # A player's folder with release 1, for the runs against each cut site.
        player = os.path.join(self.work, 'pub-player')
        os.makedirs(player)
        shutil.copy2(self.updater, os.path.join(player, UPDATER))
        self.serve_site(site1)
        status, feed = self.run_direct(player)
        if status != 0:
            raise Failure('installing release 1: ' + feed)

        def fresh_disk():
            shutil.rmtree(self.backing)
            os.mkdir(self.backing)
            shutil.copytree(site1, os.path.join(self.backing, 'site'), symlinks=True)

        def publish_on_fs(log, cut_after=None, n=0):
            self.mount_fs(log, cut_after, seed + n)
            try:
                return self.publish(rel2, self.updater, 2, os.path.join(self.mount, 'site'), check=False)
            finally:
                self.unmount()

        fresh_disk()
        log = os.path.join(self.work, 'pub-count.ops')
        result = publish_on_fs(log)
        if result.returncode != 0:
            raise Failure('publish without a cut: ' + result.stderr)
        total = len(self.ops(log)[0])
        points = self.cut_points(total, sample, random.Random(seed), log)
        failures = []
        for n in points:
            fresh_disk()
            log = os.path.join(self.work, 'pub-cut%d.ops' % n)
            where = 'publish cut after operation %d of %d (seed %d)' % (n, total, seed + n)
            try:
                publish_on_fs(log, n, n)
                outside = self.written_outside(log, '/site/')
                if outside:
                    raise Failure('%s: written outside the site: %s' % (where, outside))
                site = os.path.join(self.backing, 'site')
                self.serve_site(site)
                game = os.path.join(self.work, 'pub-game')
                shutil.rmtree(game, ignore_errors=True)
                shutil.copytree(player, game, symlinks=True)
                # Two files missing, so that the run fetches whatever the site holds for them.
                for rel in ('dat/maps/forest.pck', 'dat/scripts/main.lua'):
                    os.unlink(os.path.join(game, rel))
                status, feed = self.run_direct(game)
                for rel, data in tree(game).items():
                    if rel.endswith('.tmp') or rel in (CACHE, RECORD, LISTED, UPDATER) or rel.startswith('FNH_Updater.log'):
                        continue
                    if data != old.get(rel) and data != new.get(rel):
                        raise Failure('%s: the site made an updater install %s from neither release' % (where, rel))
                if status != 0 and not any(line.startswith('  ') and ': ' in line for line in feed.splitlines()):
                    raise Failure('%s: the run failed without naming a file: %s' % (where, feed[-600:]))
                again = self.publish(rel2, self.updater, 2, site, check=False)
                if again.returncode != 0 and 'not above the site\'s release 2' in again.stderr:
                    # The cut came after the signed release was on disk: the site holds
                    # release 2 already, and a studio publishing again gives it a new number.
                    again = self.publish(rel2, self.updater, 3, site, check=False)
                if again.returncode != 0:
                    raise Failure('%s: the next publish failed: %s' % (where, again.stderr))
                self.serve_site(site)
                status, feed = self.run_direct(game)
                if status != 0:
                    raise Failure('%s: the run after the next publish failed: %s' % (where, feed[-600:]))
                for rel, data in new.items():
                    if read(os.path.join(game, rel)) != data:
                        raise Failure('%s: %s is not release 2\'s after the next publish' % (where, rel))
            except Failure as e:
                failures.append(str(e) + self.cut_story(log))
        return total, points, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--updater', help='the updater built with the test keys (default: BUILD/signed/FNH_Updater)')
    parser.add_argument('--publish', help='fnh-publish (default: BUILD/fnh-publish)')
    parser.add_argument('case', choices=['install', 'update', 'large', 'publish'])
    parser.add_argument('--sample', type=int, default=0, help='cut at this many points only (0: every one)')
    parser.add_argument('--seed', type=int, default=29)
    parser.add_argument('--only', type=int, help='cut at this one point (to look again at a failure)')
    parser.add_argument('--around', help='cut only after each operation whose record matches this regular '
                                         'expression, and after the one that follows it')
    parser.add_argument('--keep', action='store_true', help='keep the work folder, with each run\'s record')
    args = parser.parse_args()
    if os.geteuid() != 0 or not os.path.exists('/dev/fuse'):
        print('power cut: skipped: mounting the power-cut file system needs root and /dev/fuse')
        return 77
    matrix = Matrix(args)
    try:
        if args.case == 'publish':
            total, points, failures = matrix.publish_case(args.sample, args.seed)
        else:
            total, points, failures = matrix.updater_case(args.case, 40 if args.case == 'large' else 0,
                                                          args.case == 'install', args.sample, args.seed)
    except Failure as e:
        print('power cut %s: FAIL: %s' % (args.case, e))
        return 1
    finally:
        matrix.close()
    for failure in failures:
        print('FAIL: ' + failure)
    print('power cut %s: %d operations, cut at %d point(s)%s, seed %d: %s' % (
        args.case, total, len(points), '' if len(points) == total else ' (a sample)', args.seed,
        '%d failed' % len(failures) if failures else 'every invariant held'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
