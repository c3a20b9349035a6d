"""Release trees and game folders for the whole-run benchmarks.

WORK/srv/NAME is served: client/EXE with its digest, dat/ with per-file .md5 texts and
filelist.txt. WORK/game/NAME is the player's folder.
"""
import hashlib
import os


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


# files yields (listed path, bytes); each file is written at once, so little is held in
# memory. local: the game folder already holds the files; local_exe (default: local): it
# holds the game executable.
def tree(work, exe, name, files, local, local_exe=None):
    root, g = f'{work}/srv/{name}', f'{work}/game/{name}'
    game = b'the game executable'
    # The Windows build looks for the game under its Windows name, so either driver can run.
    for client in (exe, 'Fernhollow.exe'):
        put(f'{root}/client/{client}', game)
        put(f'{root}/client/{client}.md5', (hashlib.md5(game).hexdigest() + '\n').encode())
    if local if local_exe is None else local_exe:
        put(f'{g}/{exe}', game)
    listed = []
    for rel, data in files:
        put(f'{root}/dat/{rel}', data)
        put(f'{root}/dat/{rel}.md5', (hashlib.md5(data).hexdigest() + '  ' + os.path.basename(rel) + '\n').encode())
        if local:
            put(f'{g}/dat/{rel}', data)
        listed.append(rel)
    put(f'{root}/dat/filelist.txt', ''.join(rel + '\n' for rel in listed).encode())
