#!/usr/bin/python3
"""Check the guarantees of a filled DEM and its D8 flow directions, on any grids.

  drainprep_check.py DEM_ASC FILLED_ASC DIR_ASC [--scheme N]

DEM_ASC is the raw elevation grid, FILLED_ASC the depression-filled grid and
DIR_ASC the flow directions (scheme 1: 1 E, 2 SE, 4 S, 8 SW, 16 W, 32 NW, 64 N,
128 NE, the default; scheme 2: 1 NW, 2 N, 3 NE, 4 W, 6 E, 7 SW, 8 S, 9 SE), all
ASCII grids of the same size. One line per guarantee, OK or the first failing
cell (row and column from 1, rows from the top, the first in row order):

  no closed loop              no path of directions runs round in a circle;
  every path leaves           every data cell holds a code of the scheme, and its
                              path ends by leaving the grid or reaching no-data;
  no direction uphill         no direction points to a higher cell of the filled
  or into no-data             DEM, nor to a no-data cell or out of the grid except
                              at an outlet (a data cell without a lower neighbour
                              on the edge or beside no-data);
  filled DEM is the fill      the filled DEM holds the same no-data cells as the
                              DEM and, at every data cell, bit for bit the value of
                              a Priority-Flood fill of the DEM.

Exit status 0 when every guarantee holds, 1 when one fails, 2 for a wrong
command line or a grid that cannot be read. Standard library only.
"""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True

from gridtext import (  # noqa: E402
    HeaderError, derive_cell_size, direction_code_parser, f32, grid_value_parser,
    interpret_keywords, open_text, read_header, read_row,
)
import drainprep  # noqa: E402


class Bad(Exception):
    pass


def read_ascii(name, codes=False):
    """(nrow, ncol, no-data value, values row by row) of an ASCII grid."""
    tf = open_text(name)
    if tf is None:
        raise Bad('%s: cannot be opened' % name)
    try:
        header, param, _ = read_header(tf)
    except HeaderError as e:
        raise Bad('%s: header line %d cannot be read' % (name, e.line))
    g = interpret_keywords(header, param, None, None)
    derive_cell_size(g)
    if g.nrow is None or g.ncol is None or g.nrow < 1 or g.ncol < 1:
        raise Bad('%s: no row or column count' % name)
    if codes:
        nodata = math.trunc(g.nodat)
        parse = direction_code_parser(nodata)
    else:
        nodata = f32(g.nodat)
        parse = grid_value_parser(nodata)
    values = []
    for r in range(g.nrow):
        row = read_row(tf, g.ncol, parse)
        if row in ('bad', 'eof'):
            raise Bad('%s: row %d cannot be read' % (name, r + 1))
        values += row
    return g.nrow, g.ncol, nodata, values, g.celsiz


def bits(v):
    return struct.pack('<f', v)


def check(dem, filled, dirg, scheme):
    """[(guarantee, None or (index, why))] for grids read by read_ascii."""
    nrow, ncol, nod, z, _ = dem
    if (filled[0], filled[1]) != (nrow, ncol) or (dirg[0], dirg[1]) != (nrow, ncol):
        raise Bad('the three grids differ in size')
    fnod, zf = filled[2], filled[3]
    code = dirg[3]
    n = nrow * ncol
    data = [v != nod for v in z]
    offset = {c: o for o, c in drainprep.CODES[scheme].items()}

    def target(i):
        """The cell a direction leads to: an index, or None out of the grid."""
        dr, dc = offset[code[i]]
        r, c = divmod(i, ncol)
        r, c = r + dr, c + dc
        if 0 <= r < nrow and 0 <= c < ncol:
            return r * ncol + c
        return None

    results = []

    # the filled DEM against a Priority-Flood fill of the DEM
    fill_fault = None
    for i in range(n):
        if data[i] != (zf[i] != fnod):
            fill_fault = (i, 'no-data in one grid, data in the other')
            break
    if fill_fault is None:
        pf = drainprep.priority_flood(nrow, ncol, z, data)
        for i in range(n):
            if data[i] and bits(pf[i]) != bits(zf[i]):
                fill_fault = (i, 'filled %r, Priority-Flood %r' % (zf[i], pf[i]))
                break

    # every data cell with a code of the scheme
    code_fault = None
    for i in range(n):
        if data[i] and code[i] not in offset:
            code_fault = (i, 'code %d is no direction of scheme %d' % (code[i], scheme))
            break

    # loops, and where each path ends: 'out' (out of the grid or into no-data)
    # or 'loop'; cells without a code end their path where they stand ('stuck')
    end = [None] * n
    loop_fault = None
    for start in range(n):
        if not data[start] or end[start] is not None:
            continue
        path, on_path, i = [], set(), start
        while True:
            if end[i] is not None:
                result = end[i]
                break
            if code[i] not in offset:
                result = 'stuck'
                break
            path.append(i)
            on_path.add(i)
            j = target(i)
            if j is None or not data[j]:
                result = 'out'
                break
            if j in on_path:
                cycle = path[path.index(j):]
                first = min(cycle)
                if loop_fault is None or first < loop_fault[0]:
                    loop_fault = (first, 'on a closed loop of %d cells' % len(cycle))
                result = 'loop'
                break
            i = j
        for p in path:
            end[p] = result
        if end[start] is None:
            end[start] = result
    results.append(('no closed loop', loop_fault))
    path_fault = code_fault
    if path_fault is None:
        for i in range(n):
            if data[i] and end[i] != 'out':
                path_fault = (i, 'its path runs into a closed loop')
                break
    results.append(('every path leaves the grid or reaches no-data', path_fault))

    # directions: never uphill; out of the grid or into no-data only at outlets
    dir_fault = None
    for i in range(n):
        if not data[i] or code[i] not in offset:
            continue
        j = target(i)
        if j is not None and data[j]:
            if zf[j] > zf[i]:
                dir_fault = (i, 'points to a higher cell of the filled DEM')
                break
            continue
        r, c = divmod(i, ncol)
        lower = any(data[k] and zf[k] < zf[i] for _, k in drainprep.neighbours(nrow, ncol, i))
        if lower or not drainprep.is_exit(nrow, ncol, data, i):
            dir_fault = (i, 'points %s, but is no outlet'
                         % ('out of the grid' if j is None else 'into no-data'))
            break
    results.append(('no direction uphill, nor into no-data except at outlets', dir_fault))
    results.append(('filled DEM equals a Priority-Flood fill of the DEM', fill_fault))
    return results


def main(argv):
    scheme = 1
    names = []
    k = 0
    while k < len(argv):
        a = argv[k]
        if a == '--scheme' and k + 1 < len(argv):
            scheme = argv[k + 1]
            k += 2
            continue
        if a.startswith('--scheme='):
            scheme = a.split('=', 1)[1]
        elif a.startswith('-'):
            print(__doc__.strip())
            return 2
        else:
            names.append(a)
        k += 1
    if len(names) != 3 or str(scheme) not in ('1', '2'):
        print(__doc__.strip())
        return 2
    scheme = int(scheme)
    try:
        dem = read_ascii(names[0])
        filled = read_ascii(names[1])
        dirg = read_ascii(names[2], codes=True)
        results = check(dem, filled, dirg, scheme)
    except Bad as e:
        print('drainprep_check: %s' % e)
        return 2
    ncol = dem[1]
    failed = 0
    for what, fault in results:
        if fault is None:
            print('OK    %s' % what)
        else:
            failed += 1
            r, c = divmod(fault[0], ncol)
            print('FAIL  %s: row %d, column %d %s' % (what, r + 1, c + 1, fault[1]))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
