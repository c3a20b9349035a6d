#!/usr/bin/python3
"""The real updater through a real caching edge (Apache Traffic Server) in front of the
real nginx origin, while fnh-publish replaces release 1 with release 2 at the origin.

    cdn_edge.py --build BUILD --source SOURCE

Each scenario warms the edge with release 1 (a player installs it through the edge),
publishes release 2 at the origin, then runs players through the edge while the edge
still holds some of release 1, and once more after the edge's copies expired:
  lists held        the file list and manifest stay release 1's, the files are release 2's
  files held        the data files stay release 1's, the lists are release 2's
  resumed leftover  a half download of a release 1 file is continued from release 2
  studio headers    nothing held: the origin's own headers (serve-release) alone
After every run: every file is release 1's or release 2's, whole; a run that fails names
each file it could not get; the run after the lifetime ends with exit 0 and release 2.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

PYTHON_HERE = os.path.dirname(os.path.abspath(__file__))
HOLD = 4  # seconds the edge keeps what a scenario holds
GAME_EXE = 'Fernhollow.x86_64'


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def content(tag, size):
    return (('%s|' % tag).encode() * (size // (len(tag) + 1) + 1))[:size]


def tree(folder):
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            files[os.path.relpath(os.path.join(top, name), folder)] = read(os.path.join(top, name))
    return files


class Failure(Exception):
    pass


class Cdn:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.source = os.path.abspath(args.source)
        self.updater = os.path.abspath(args.updater or os.path.join(self.build, 'FNH_Updater'))
        self.publish_bin = os.path.abspath(args.publish or os.path.join(self.build, 'fnh-publish'))
        self.serve = os.path.join(self.source, 'tools', 'serve-release')
        self.edge = os.path.join(self.source, 'tests', 'support', 'servers', 'serve-edge')
        self.work = tempfile.mkdtemp(prefix='fnh-cdn.')
        os.chmod(self.work, 0o755)
        self.env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        self.edges = []
        self.old, self.new = self.releases()
        self.rel1 = self.lay('r1', self.old)
        self.rel2 = self.lay('r2', self.new)
        self.site = os.path.join(self.work, 'site')
        os.mkdir(self.site)
        out = subprocess.run([self.serve, '--background', '--state', os.path.join(self.work, 'origin'),
                              '--max-seconds', '1800', self.site], capture_output=True, text=True, check=True)
        for line in out.stdout.splitlines():
            name, _, value = line.partition('=')
            self.env[name] = value.strip("'")
        self.origin = self.env['FNH_UPDATE_HOSTS']
        self.tls = os.path.join(self.work, 'origin', 'tls')

    def close(self):
        for state in self.edges:
            subprocess.run([self.edge, '--stop', state])
        subprocess.run([self.serve, '--stop', os.path.join(self.work, 'origin')], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.work, ignore_errors=True)

    def releases(self):
        old = {'dat/maps/forest.pck': content('old forest', 300000), 'dat/maps/hollow.pck': content('old hollow', 90000),
               'dat/music/theme.ogg': content('same theme', 20000), 'dat/scripts/main.lua': content('old main', 700),
               GAME_EXE: b'#!/bin/sh\necho old\n'}
        new = dict(old)
        new.update({'dat/maps/forest.pck': content('new forest', 310000), 'dat/maps/hollow.pck': content('new hollow', 90000),
                    'dat/scripts/main.lua': content('new main', 900), 'dat/added/rune.pck': content('new rune', 50000),
                    GAME_EXE: b'#!/bin/sh\necho new\n'})
        return old, new

    def lay(self, name, files):
        folder = os.path.join(self.work, name)
        for rel, data in files.items():
            write(os.path.join(folder, rel), data)
        os.chmod(os.path.join(folder, GAME_EXE), 0o755)
        return folder

    def publish(self, release):
        result = subprocess.run([self.publish_bin, '--game', release, '--updater', self.updater, '--out', self.site],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure('fnh-publish: ' + result.stderr)

    def start_edge(self, name, holds):
        state = os.path.join(self.work, 'edge-' + name)
        args = [self.edge, '--state', state, '--origin', self.origin, '--ca', os.path.join(self.tls, 'ca.pem'),
                '--cert', os.path.join(self.tls, 'server.pem'), '--key', os.path.join(self.tls, 'server.key')]
        for regex in holds:
            args += ['--hold', regex, str(HOLD)]
        out = subprocess.run(args, capture_output=True, text=True)
        if out.returncode != 0:
            raise Failure('the edge did not start: ' + out.stderr)
        self.edges.append(state)
        return out.stdout.strip().partition('=')[2], state

    def stats(self, state):
        out = subprocess.run([self.edge, '--stats', state], capture_output=True, text=True, check=True).stdout
        return dict(line.split('=') for line in out.split())

    def run(self, game, edge):
        env = dict(self.env, FNH_UPDATE_HOSTS=edge)
        result = subprocess.run([self.updater, '--console', '--exit-when-done', '--gamedir', game],
                                capture_output=True, text=True, env=env, timeout=300)
        return result.returncode, result.stdout + result.stderr

    def check_whole(self, game, where):
        for rel, data in tree(game).items():
            if rel.endswith('.tmp') or rel.startswith('dat/.fnh') or rel.startswith('FNH_Updater.log'):
                continue
            if data != self.old.get(rel) and data != self.new.get(rel):
                raise Failure('%s: %s is from neither release (%d bytes)' % (where, rel, len(data)))

    def check_named(self, status, feed, where):
        if status != 0 and not any(l.startswith('  ') and ': ' in l for l in feed.splitlines()):
            raise Failure('%s: the run failed without naming a file:\n%s' % (where, feed))

    def check_release2(self, game, status, feed, where):
        if status != 0:
            raise Failure('%s: exit %d after the edge\'s copies expired:\n%s' % (where, status, feed))
        for rel, data in self.new.items():
            if read(os.path.join(game, rel)) != data:
                raise Failure('%s: %s is not release 2\'s' % (where, rel))

    def scenario(self, name, holds, prepare=None):
        """Returns a one-line report."""
        for entry in os.listdir(self.site):
            path = os.path.join(self.site, entry)
            shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
        self.publish(self.rel1)
        edge, state = self.start_edge(name, holds)
        warm = os.path.join(self.work, name + '-warm')
        os.mkdir(warm)
        status, feed = self.run(warm, edge)
        if status != 0:
            raise Failure('%s: installing release 1 through the edge: %s' % (name, feed))
        self.publish(self.rel2)
        published = time.monotonic()
        game = os.path.join(self.work, name + '-game')
        shutil.copytree(warm, game)
        # Two changed files missing, so that the run fetches what the edge gives for them
        # and judges it against the lists the edge gives.
        for rel in ('dat/maps/hollow.pck', 'dat/scripts/main.lua'):
            os.unlink(os.path.join(game, rel))
        if prepare:
            prepare(game)
        status, feed = self.run(game, edge)
        if os.environ.get('FNH_CDN_SHOW'):
            print(feed)
        self.check_whole(game, name + ', while the edge holds release 1')
        self.check_named(status, feed, name)
        came = []
        for rel in ('dat/maps/hollow.pck', 'dat/scripts/main.lua'):
            path = os.path.join(game, rel)
            data = read(path) if os.path.exists(path) else None
            came.append('%s %s' % (rel.rsplit('/', 1)[1], 'missing' if data is None else
                                   'release 1' if data == self.old[rel] else 'release 2'))
        mixed = [l.strip() for l in feed.splitlines() if 'out of date' in l or 'mismatch' in l or 'does not match' in l]
        time.sleep(max(0.0, published + HOLD + 2 - time.monotonic()))
        status2, feed2 = self.run(game, edge)
        self.check_whole(game, name + ', after the lifetime')
        self.check_release2(game, status2, feed2, name)
        s = self.stats(state)
        return '%s: first run exit %d (%s; %d line(s) about a mix%s), then exit 0 with release 2; edge %s requests, %s hits, %s revalidated, %s to the origin' % (
            name, status, ', '.join(came), len(mixed), ': ' + mixed[0] if mixed else '', s['EDGE_REQUESTS'], s['EDGE_HITS'],
            s['EDGE_REVALIDATIONS'], s['EDGE_TO_ORIGIN'])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--updater', help='default: BUILD/FNH_Updater')
    parser.add_argument('--publish', help='default: BUILD/fnh-publish')
    args = parser.parse_args()
    if not os.path.exists('/usr/bin/traffic_server'):
        print('cdn edge: skipped: Apache Traffic Server is not installed (apt-get install trafficserver)')
        return 77
    cdn = Cdn(args)
    failures = 0

    def leftover(game):
        # Half of release 1's forest.pck, as a run stopped before the publish left it.
        write(os.path.join(game, 'dat/maps/forest.pck.tmp'), cdn.old['dat/maps/forest.pck'][:150000])
        os.unlink(os.path.join(game, 'dat/maps/forest.pck'))

    scenarios = [
        ('lists-held', ['dat/filelist.txt', 'dat/filelist.md5'], None),
        ('files-held', ['dat/maps/', 'dat/music/', 'dat/scripts/', 'dat/added/', 'client/'], None),
        ('resumed-leftover', [], leftover),
        ('studio-headers', [], None),
    ]
    try:
        for name, holds, prepare in scenarios:
            try:
                print(cdn.scenario(name, holds, prepare), flush=True)
            except Failure as e:
                print('FAIL: %s' % e, flush=True)
                failures += 1
    finally:
        cdn.close()
    print('cdn edge: %s' % ('%d scenario(s) failed' % failures if failures else 'every scenario held'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
