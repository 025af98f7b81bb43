#!/usr/bin/python3
"""Run the model on golden folders: check them, or write their expectations.

  regen.py --check [CASE_DIR ...]   compare the model with each case (default: every case)
  regen.py --write CASE_DIR ...     write expected/, stdout, stderr, status of each case

A case is run as the program would run: in a temporary copy of its input/ folder,
with the arguments of its args file (one a line; none without it) and its stdin
file (or nothing) as standard input. The program is taken from the case's parent
folder name (drainsort, nullprobe or drainprep). The input files named in the case's removed
file (one a line) must be gone after the run; --write leaves that file alone.
"""

import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True       # leave no cache files beside the model

import drainprep  # noqa: E402
import drainsort  # noqa: E402
import nullprobe  # noqa: E402

GOLDEN = os.path.dirname(HERE)
PROGRAMS = {'drainsort': drainsort, 'nullprobe': nullprobe, 'drainprep': drainprep}
CLOCK = [
    (re.compile(rb'^ Date: \d\d/\d\d/\d\d\d\d$', re.M), b' Date: MM/DD/YYYY'),
    (re.compile(rb'^ Time: \d\d:\d\d:\d\d$', re.M), b' Time: HH:MM:SS'),
    (re.compile(rb'^ Date \d\d/\d\d/\d\d\d\d$', re.M), b' Date MM/DD/YYYY'),
    (re.compile(rb'^ Time \d\d:\d\d:\d\d$', re.M), b' Time HH:MM:SS'),
]


def mask_clock(data):
    for pattern, text in CLOCK:
        data = pattern.sub(text, data)
    return data


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def tree(folder):
    """Every file under folder, by its path relative to it (with '/')."""
    files = {}
    if not os.path.isdir(folder):
        return files
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            files[os.path.relpath(p, folder).replace(os.sep, '/')] = read_bytes(p)
    return files


def program_of(case):
    kind = os.path.basename(os.path.dirname(os.path.abspath(case)))
    if kind not in PROGRAMS:
        raise SystemExit('%s: not under drainsort/, nullprobe/ or drainprep/' % case)
    return PROGRAMS[kind]


def lines_of(path):
    """The lines of an optional case file (LF or CRLF ends); none when it is absent."""
    if not os.path.exists(path):
        return []
    text = read_bytes(path).decode('latin-1')
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    return [l[:-1] if l.endswith('\r') else l for l in lines]


def run_case(case):
    """Run the model on a case; returns (files after the run, stdout, stderr, status)."""
    prog = program_of(case)
    stdin_path = os.path.join(case, 'stdin')
    stdin = read_bytes(stdin_path) if os.path.exists(stdin_path) else b''
    args = lines_of(os.path.join(case, 'args'))
    work = tempfile.mkdtemp(prefix='golden-model-')
    here = os.getcwd()
    try:
        run_dir = os.path.join(work, 'run')
        shutil.copytree(os.path.join(case, 'input'), run_dir)
        os.chdir(run_dir)
        try:
            out, err, status = prog.run(stdin, args)
        finally:
            os.chdir(here)
        return tree(run_dir), out, err, status
    finally:
        shutil.rmtree(work, ignore_errors=True)


def first_difference(want, got):
    """'line N: want ... got ...' for the first line that differs."""
    wl, gl = want.split(b'\n'), got.split(b'\n')
    for i in range(max(len(wl), len(gl))):
        w = wl[i] if i < len(wl) else None
        g = gl[i] if i < len(gl) else None
        if w != g:
            show = lambda x: '(no line)' if x is None else repr(x.decode('latin-1'))
            return 'line %d: want %s got %s' % (i + 1, show(w), show(g))
    return 'same lines, different bytes'


def check(case):
    """None when the model reproduces the case, else the first difference."""
    inputs = tree(os.path.join(case, 'input'))
    expected = tree(os.path.join(case, 'expected'))
    removed = set(lines_of(os.path.join(case, 'removed')))
    for name in sorted(removed - set(inputs)):
        return '%s: listed in removed, but not an input file' % name
    after, out, err, status = run_case(case)
    for name in sorted(set(after) | set(expected) | set(inputs)):
        got = after.get(name)
        if name in removed:
            if got is not None:
                return '%s: input file not removed' % name
        elif name in expected:
            if got is None:
                return '%s: missing (expected to be written)' % name
            want = expected[name]
            got = mask_clock(got)
            if got != want:
                return '%s: %s' % (name, first_difference(want, got))
        elif name in inputs:
            if got is None:
                return '%s: input file removed' % name
            if got != inputs[name]:
                return '%s: input file changed: %s' % (name, first_difference(inputs[name], got))
        else:
            return '%s: not expected, but written' % name
    streams = [('stdout', out), ('stderr', err), ('status', b'%d\n' % status)]
    for name, got in streams:
        path = os.path.join(case, name)
        want = read_bytes(path) if os.path.exists(path) else b''
        got = mask_clock(got)
        if got != want:
            return '%s: %s' % (name, first_difference(want, got))
    return None


def write(case):
    """Write the model's expectations into a case folder."""
    inputs = tree(os.path.join(case, 'input'))
    removed = set(lines_of(os.path.join(case, 'removed')))
    after, out, err, status = run_case(case)
    gone = sorted(set(inputs) - set(after) - removed)
    if gone:
        print('note: %s: the run removes %s, not listed in removed'
              % (os.path.relpath(case, GOLDEN), ', '.join(gone)))
    exp_dir = os.path.join(case, 'expected')
    shutil.rmtree(exp_dir, ignore_errors=True)
    os.makedirs(exp_dir)
    for name, data in sorted(after.items()):
        if inputs.get(name) == data:
            continue
        path = os.path.join(exp_dir, *name.split('/'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(mask_clock(data))
    with open(os.path.join(case, 'stdout'), 'wb') as f:
        f.write(out)
    err_path = os.path.join(case, 'stderr')
    if err:
        with open(err_path, 'wb') as f:
            f.write(err)
    elif os.path.exists(err_path):
        os.remove(err_path)
    with open(os.path.join(case, 'status'), 'wb') as f:
        f.write(b'%d\n' % status)


def all_cases():
    cases = []
    for kind in sorted(PROGRAMS):
        folder = os.path.join(GOLDEN, kind)
        if not os.path.isdir(folder):
            continue
        cases += [os.path.join(folder, n) for n in sorted(os.listdir(folder))
                  if os.path.isdir(os.path.join(folder, n, 'input'))]
    return cases


def main(argv):
    if len(argv) < 1 or argv[0] not in ('--check', '--write'):
        print(__doc__.strip())
        return 2
    mode, cases = argv[0], argv[1:]
    if mode == '--write':
        if not cases:
            print('--write needs at least one case folder')
            return 2
        for case in cases:
            write(case)
            print('written %s' % os.path.relpath(case, GOLDEN))
        return 0
    failed = 0
    for case in cases or all_cases():
        label = os.path.relpath(os.path.abspath(case), GOLDEN)
        if label.startswith('..'):
            label = case
        try:
            diff = check(case)
        except Exception as e:          # a fault of the model, not of the case
            diff = 'model error: %s: %s' % (type(e).__name__, e)
        if diff is None:
            print('OK   %s' % label)
        else:
            failed += 1
            print('DIFF %s: %s' % (label, diff))
    total = len(cases or all_cases())
    print('%d of %d cases match' % (total - failed, total))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
