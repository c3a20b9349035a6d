#!/usr/bin/python3
"""Many players at once through a caching edge: N real updaters (processes, started one
every few milliseconds, loopback only) update the same release through Apache Traffic
Server in front of the nginx origin.

    load_run.py --updater FNH_Updater --publish fnh-publish --source SOURCE
                [--players 200] [--stagger-ms 40] [--limit-seconds 600]

Prints the requests the origin answered (by status: whole files, 304 revalidations), the
requests the edge answered and how, how often the origin sent each changed file whole,
each player's time (median, slowest) and the failures, which must be none. Every player
must end with exit 0 and release 2 exactly.
"""

import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time

GAME_EXE = 'Fernhollow.x86_64'


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def content(tag, size):
    return (('%s|' % tag).encode() * (size // (len(tag) + 1) + 1))[:size]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--updater', required=True)
    parser.add_argument('--publish', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--players', type=int, default=200)
    parser.add_argument('--stagger-ms', type=int, default=40)
    parser.add_argument('--limit-seconds', type=int, default=600)
    args = parser.parse_args()
    serve = os.path.join(args.source, 'tools', 'serve-release')
    edge_tool = os.path.join(args.source, 'tests', 'support', 'servers', 'serve-edge')
    updater, publish = os.path.abspath(args.updater), os.path.abspath(args.publish)

    work = tempfile.mkdtemp(prefix='fnh-load.')
    os.chmod(work, 0o755)
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    try:
        # Release 1 and release 2: sixteen files, half of them changed, one added.
        old, new = {}, {}
        for i in range(16):
            old['dat/pack/f%02d.pck' % i] = content('old %d' % i, 40000 + i * 23000)
        new = dict(old)
        for i in range(0, 16, 2):
            new['dat/pack/f%02d.pck' % i] = content('new %d' % i, 41000 + i * 23000)
        new['dat/pack/added.pck'] = content('added', 300000)
        old[GAME_EXE] = b'#!/bin/sh\necho 1\n'
        new[GAME_EXE] = b'#!/bin/sh\necho 2\n'
        changed = sorted(p for p in new if new[p] != old.get(p) and p != GAME_EXE)
        for name, files in (('r1', old), ('r2', new)):
            for rel, data in files.items():
                write(os.path.join(work, name, rel), data)
            os.chmod(os.path.join(work, name, GAME_EXE), 0o755)
        site = os.path.join(work, 'site')
        subprocess.run([publish, '--game', os.path.join(work, 'r1'), '--updater', updater, '--out', site],
                       check=True, capture_output=True)
        access = os.path.join(work, 'origin-access.log')
        out = subprocess.run([serve, '--background', '--state', os.path.join(work, 'origin'), '--max-seconds',
                              str(args.limit_seconds + 120), '--access-log', access, site],
                             check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            k, _, v = line.partition('=')
            env[k] = v.strip("'")
        tls = os.path.join(work, 'origin', 'tls')

        # One player's release 1, installed straight from the origin; the others are
        # copies of it (hard links: the updater replaces files by renaming, never in place).
        base = os.path.join(work, 'base')
        os.mkdir(base)
        r = subprocess.run([updater, '--console', '--exit-when-done', '--gamedir', base], env=env,
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            print('installing release 1 failed:\n' + r.stdout + r.stderr)
            return 1
        subprocess.run([publish, '--game', os.path.join(work, 'r2'), '--updater', updater, '--out', site],
                       check=True, capture_output=True)
        players = []
        for n in range(args.players):
            folder = os.path.join(work, 'p%03d' % n)
            shutil.copytree(base, folder, copy_function=os.link)
            players.append(folder)
        with open(access, 'w'):
            pass  # release 1's install is not part of the count

        out = subprocess.run([edge_tool, '--state', os.path.join(work, 'edge'), '--origin', env['FNH_UPDATE_HOSTS'],
                              '--ca', os.path.join(tls, 'ca.pem'), '--cert', os.path.join(tls, 'server.pem'),
                              '--key', os.path.join(tls, 'server.key')], capture_output=True, text=True)
        if out.returncode != 0:
            print('the edge did not start: ' + out.stderr)
            return 1
        edge_env = dict(env, FNH_UPDATE_HOSTS=out.stdout.strip().partition('=')[2])

        started, ended, codes, procs = {}, {}, {}, {}
        begin = time.monotonic()
        deadline = begin + args.limit_seconds
        nxt = 0
        while len(ended) < len(players) and time.monotonic() < deadline:
            now = time.monotonic()
            if nxt < len(players) and now >= begin + nxt * args.stagger_ms / 1000.0:
                folder = players[nxt]
                procs[nxt] = subprocess.Popen([updater, '--console', '--exit-when-done', '--gamedir', folder],
                                              env=edge_env, stdout=open(folder + '.feed', 'w'),
                                              stderr=subprocess.STDOUT)
                started[nxt] = now
                nxt += 1
                continue
            for n, p in list(procs.items()):
                if p.poll() is not None:
                    ended[n] = time.monotonic()
                    codes[n] = p.returncode
                    del procs[n]
            time.sleep(0.005)
        for p in procs.values():
            p.kill()
        wall = time.monotonic() - begin

        failures = [n for n in range(len(players)) if codes.get(n) != 0]
        wrong = []
        for n, folder in enumerate(players):
            for rel, data in new.items():
                with open(os.path.join(folder, rel), 'rb') as f:
                    if f.read() != data:
                        wrong.append('p%03d %s' % (n, rel))
                        break
        times = sorted(ended[n] - started[n] for n in ended)
        subprocess.run([edge_tool, '--stop', os.path.join(work, 'edge')])
        subprocess.run([serve, '--stop', os.path.join(work, 'origin')], stderr=subprocess.DEVNULL)
        time.sleep(0.5)

        origin = collections.Counter()
        whole_per_file = collections.Counter()
        for line in open(access):
            parts = line.split()
            if len(parts) != 4 or parts[0] not in ('GET', 'HEAD'):
                continue
            origin['%s %s' % (parts[0], parts[2])] += 1
            if parts[0] == 'GET' and parts[2] in ('200', '206') and parts[1].lstrip('/') in changed:
                whole_per_file[parts[1]] += 1
        edge_stats = subprocess.run([edge_tool, '--stats', os.path.join(work, 'edge')], capture_output=True,
                                    text=True).stdout.split()
        print('players: %d started %d ms apart, %d ended within %d s (%.1f s in all); %d failed, %d without release 2' % (
            len(players), args.stagger_ms, len(ended), args.limit_seconds, wall, len(failures), len(wrong)))
        if times:
            print('player time: median %.2f s, slowest %.2f s' % (times[len(times) // 2], times[-1]))
        print('origin requests: ' + ', '.join('%s: %d' % kv for kv in sorted(origin.items())))
        print('origin sent each changed file whole: ' + ', '.join(
            '%s %d' % (p.rsplit('/', 1)[1], whole_per_file.get('/' + p, 0)) for p in changed))
        print('edge: ' + ', '.join(edge_stats))
        for n in failures[:5]:
            print('FAIL p%03d exit %s:\n%s' % (n, codes.get(n), open(players[n] + '.feed').read()[-600:]))
        for w in wrong[:5]:
            print('FAIL not release 2: ' + w)
        return 1 if failures or wrong or len(ended) < len(players) else 0
    finally:
        subprocess.run([edge_tool, '--stop', os.path.join(work, 'edge')], stderr=subprocess.DEVNULL)
        subprocess.run([serve, '--stop', os.path.join(work, 'origin')], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
