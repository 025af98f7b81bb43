"""Model of Drainprep: depressions filled, flats resolved and D8 flow directions.

Run with the run folder as the current folder:
run(stdin_bytes, args) -> (stdout, stderr, status), args being the command line.

Grids are held here as 0-based Python lists in row order (index r * ncol + c,
rows from the top, both from 0); the shared writers take their 1-based vectors.

The computation, step by step:
- fill: Priority-Flood (Barnes, Lehman and Mulla 2014): every cell where water
  leaves the grid (on the edge, or beside a no-data cell) is a seed at its own
  elevation; the lowest open cell is taken from a heap and each of its unvisited
  neighbours is raised to its level when lower. A cell that needs no raising keeps
  its own 4-byte value, bit for bit.
- directions: steepest descent to a lower neighbour; an outlet points out of the
  grid or into its first no-data neighbour; every other cell is a flat cell.
- flats: Barnes, Lehman and Mulla (2014), flat resolution: labels from the low
  edges, a breadth-first search away from higher terrain and one towards lower
  terrain, combined into one mask that every flat cell descends.
"""

import heapq
import math
from collections import deque

from gridtext import (
    INT32_MAX, INT32_MIN, MAX_CELLS, WHOLE_TOL, HeaderError, ModelLimit, R4, Run, RunEnd,
    can_create, check_counts, check_header_form, check_name_lengths, check_nodata_finite,
    check_replacements, derive_cell_size, f32, folder_part, fs, grid_ends_early,
    grid_value_parser, header_lines, interpret_keywords, not_regular, not_regular_file,
    open_text, parse_real4, projection_file, projection_name, read_header, read_row,
    refuse, refuse_replacement, report_rectangular, same_file, ssvgrd, sweep_folders,
    truncated_text,
)

VERSION = '1.0.0'
LOG_NAME = 'DrainprepLog.txt'

USAGE = """\
Usage: drainprep [OPTIONS] DEM [OUT_STEM]

Fills the depressions of a digital elevation model, resolves its flats and
writes D8 flow directions whose paths never loop and always leave the grid:
the elevation and flow-direction grids that drainsort reads.

DEM         the elevation grid: an ASCII grid with an ncols, nrows,
            xllcorner, yllcorner, cellsize, NODATA_value header, or a
            north:, south:, east:, west:, rows:, cols: one, or a raster that
            GDAL opens (GeoTIFF, ERDAS .img, ENVI, .bil, SAGA .sdat, netCDF)
OUT_STEM    the folder and stem of the result grids (default: the DEM's
            folder and its name without the extension)

Options:
  -h, --help          show this help and exit
      --version       show the version and exit
  -q, --quiet         show no progress (it is shown on a terminal only)
      --no-wait       accepted as by the other programs; drainprep never waits
      --scheme N      direction codes: 1 (the default) 1 E, 2 SE, 4 S, 8 SW,
                      16 W, 32 NW, 64 N, 128 NE; 2 drainsort's neighbourhood
                      codes 1 NW, 2 N, 3 NE, 4 W, 6 E, 7 SW, 8 S, 9 SE
      --depth         also write OUT_STEM_depth.asc, how much each cell was
                      raised
      --init FILE     also write FILE, a name in the current folder: a
                      drainsort initialization file for both grids
      --exponent P    the exponent FILE gives drainsort (default 1.0)
      --grids-as-geotiff
                      write the result grids as GeoTIFF (a build with GDAL)
  --                  end of the options
An option's value may also follow an equals sign: --scheme=2.

Files: DrainprepLog.txt in the current folder; OUT_STEM_filled.asc (the DEM
with its depressions filled), OUT_STEM_dir.asc (the directions) and with
--depth OUT_STEM_depth.asc, each with a .prj when the DEM has a projection
(.tif instead of .asc with --grids-as-geotiff, the projection inside). The
results are kept as one set: a run that fails leaves the earlier results as
they were.

Exit status: 0 the results were written, 1 a failure (the console and the log
say why), 2 a wrong command line, 128 + n stopped by signal n.
"""

# The neighbourhood in the order of every choice: E, SE, S, SW, W, NW, N, NE.
# Rows grow southwards.
OFFSETS = [(0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1), (-1, 0), (-1, 1)]
DIAGONAL = [False, True, False, True, False, True, False, True]
CODES = {
    1: {(0, 1): 1, (1, 1): 2, (1, 0): 4, (1, -1): 8,
        (0, -1): 16, (-1, -1): 32, (-1, 0): 64, (-1, 1): 128},
    2: {(-1, -1): 1, (-1, 0): 2, (-1, 1): 3, (0, -1): 4,
        (0, 1): 6, (1, -1): 7, (1, 0): 8, (1, 1): 9},
}
SCHEME_CODES = {1: {1, 2, 4, 8, 16, 32, 64, 128}, 2: set(range(1, 10))}

# Signatures of the rasters an ASCII reader does not read (GDAL reads them).
RASTER_SIGNATURES = (b'II*\x00', b'MM\x00*', b'II+\x00', b'MM\x00+', b'HFA', b'CDF',
                     b'\x89HDF')


# ---------------------------------------------------------------------------
# The command line
# ---------------------------------------------------------------------------


class Opts:
    def __init__(self):
        self.dem = None
        self.stem = None
        self.scheme = 1
        self.depth = False
        self.init = None
        self.exponent_text = '1.0'
        self.exponent = 1.0
        self.geotiff = False
        self.quiet = False


class CommandLineEnd(Exception):
    """The command line answers by itself: (status, stdout, stderr)."""

    def __init__(self, status, out, err):
        Exception.__init__(self, status)
        self.status, self.out, self.err = status, out, err


def usage_error(reason):
    raise CommandLineEnd(2, '', 'drainprep: ' + reason + '\n\n' + USAGE)


VALUE_OPTIONS = ('--scheme', '--init', '--exponent')


def parse_command_line(args):
    o = Opts()
    files_only = False
    k = 0
    while k < len(args):
        a = args[k]
        k += 1
        if files_only or len(a) < 2 or a[0] != '-':
            if o.dem is None:
                o.dem = a
            elif o.stem is None:
                o.stem = a
            else:
                usage_error('one output stem only, not also ' + a)
            continue
        if a == '--':
            files_only = True
            continue
        if a in ('-h', '--help'):
            raise CommandLineEnd(0, USAGE, '')
        if a == '--version':
            raise ModelLimit('--version prints the compiler, which the model does not know')
        if a in ('-q', '--quiet'):
            o.quiet = True
            continue
        if a == '--no-wait':
            continue
        if a == '--depth':
            o.depth = True
            continue
        if a == '--grids-as-geotiff':
            o.geotiff = True
            continue
        name, value = a, None
        if '=' in a and a.split('=', 1)[0] in VALUE_OPTIONS:
            name, value = a.split('=', 1)
        if name not in VALUE_OPTIONS:
            usage_error('unknown option ' + a)
        if value is None:
            if k >= len(args):
                usage_error('option ' + name + ' needs a value')
            value = args[k]
            k += 1
        if name == '--scheme':
            if value not in ('1', '2'):
                usage_error('--scheme takes 1 or 2, not ' + value)
            o.scheme = int(value)
        elif name == '--exponent':
            # read as drainsort reads it from the initialization file: a 4-byte real
            v = parse_real4(value)
            if v is None or not math.isfinite(v):
                usage_error('--exponent takes a number, not ' + value)
            o.exponent_text, o.exponent = value, v
        else:
            if value == '' or '/' in value:
                usage_error('--init takes a file name in the current folder, not ' + value)
            o.init = value
    if o.dem is None:
        usage_error('no elevation grid named')
    return o


def split_name(name):
    """(folder part, base name) of a name."""
    k = max(name.rfind('/'), name.rfind('\\'))
    return name[:k + 1], name[k + 1:]


def stem_of(base):
    """A base name without its last extension; one that starts with its only dot stays whole."""
    dot = base.rfind('.')
    return base if dot <= 0 else base[:dot]


def default_stem(dem):
    folder, base = split_name(dem)
    return folder + stem_of(base)


# ---------------------------------------------------------------------------
# The run: the log is held until every name has been checked
# ---------------------------------------------------------------------------


class DrainprepRun(Run):
    """A run of drainprep: its log held until every name has been checked (the
    shared Run's rule), and never a wait for RETURN (its input is always named)."""

    def __init__(self, stdin_bytes):
        Run.__init__(self, stdin_bytes, LOG_NAME)
        self.waits = False


# ---------------------------------------------------------------------------
# Reading the DEM, in one pass
# ---------------------------------------------------------------------------


class Dem:
    pass


def read_dem(run, name):
    """The DEM as drainsort's elevation reader reads it, its failures worded as
    that reader words them, without a stop message; the sizing scan's checks of
    the counts come after the header."""
    def ending():
        run.fail()

    def read_error(line, eof):
        run.both('Error reading grid file, line ')
        run.both('--> ' + name, line)
        if eof:
            run.both('File ends within the six header lines')
        ending()

    if not_regular(name):
        not_regular_file(run, name, ending)
    try:
        with open(fs(name), 'rb') as f:
            start = f.read(8)
        if start.startswith(RASTER_SIGNATURES):
            raise ModelLimit('the model reads ASCII grids only')
    except OSError:
        pass
    tf = open_text(name)
    if tf is None:
        run.both('*** Error opening input file ***')
        run.both('--> ' + name)
        run.both('Check file name and location')
        ending()
    try:
        header, param, items = read_header(tf)
    except HeaderError as e:
        read_error(e.line, e.kind == 'eof')
    check_header_form(run, name, header, items, ending)
    g = interpret_keywords(header, param, None, None)
    has_size = derive_cell_size(g)
    report_rectangular(run, g)
    check_nodata_finite(run, name, g, ending)
    check_counts(run, name, g, ending)
    if not (has_size and g.celsiz > 0):
        run.both('Error in grid header: no cell size')
        run.both('--> ' + name)
        run.both('Header needs cellsize, or north:, south:, east: and west:')
        ending()
    if g.nrow * g.ncol > MAX_CELLS:
        raise ModelLimit('grid of %d cells is beyond the model' % (g.nrow * g.ncol))
    nod4 = f32(g.nodat)
    parse = grid_value_parser(nod4)
    z = []
    for r in range(1, g.nrow + 1):
        row = read_row(tf, g.ncol, parse)
        if row == 'bad':
            read_error(r + 6, False)
        if row == 'eof':
            grid_ends_early(run, name, g.nrow, r - 1, ending)
        for c in range(1, g.ncol + 1):
            if not math.isfinite(row[c - 1]):
                run.both('Elevation grid holds a value that is not a finite number')
                run.both('--> ' + name)
                run.both('Row, Column', r, c)
                ending()
        z += row
    d = Dem()
    d.header, d.param = header, param
    d.nrow, d.ncol, d.celsiz, d.nodat = g.nrow, g.ncol, g.celsiz, g.nodat
    d.nodata_line = g.nodata_line
    d.nod4 = nod4
    d.z = z
    d.data = [v != nod4 for v in z]
    return d


# ---------------------------------------------------------------------------
# The computation
# ---------------------------------------------------------------------------


def neighbours(nrow, ncol, i):
    """(k, index) of the neighbours of cell i inside the grid, in the order E ... NE."""
    r, c = divmod(i, ncol)
    for k, (dr, dc) in enumerate(OFFSETS):
        rr, cc = r + dr, c + dc
        if 0 <= rr < nrow and 0 <= cc < ncol:
            yield k, rr * ncol + cc


def is_exit(nrow, ncol, data, i):
    """Water leaves the grid at a cell on its edge or beside a no-data cell."""
    r, c = divmod(i, ncol)
    if r == 0 or c == 0 or r == nrow - 1 or c == ncol - 1:
        return True
    return any(not data[j] for _, j in neighbours(nrow, ncol, i))


def priority_flood(nrow, ncol, z, data):
    """The filled surface: each data cell at the lowest level at which its water
    can leave the grid, or its own value when that is higher."""
    n = nrow * ncol
    zf = list(z)
    closed = [False] * n
    heap = []
    seq = 0
    for i in range(n):
        if data[i] and is_exit(nrow, ncol, data, i):
            closed[i] = True
            heapq.heappush(heap, (z[i], seq, i))
            seq += 1
    while heap:
        level, _, i = heapq.heappop(heap)
        for _, j in neighbours(nrow, ncol, i):
            if not data[j] or closed[j]:
                continue
            closed[j] = True
            if z[j] < level:
                zf[j] = level
            heapq.heappush(heap, (zf[j], seq, j))
            seq += 1
    return zf


class Result:
    pass


def flow_directions(dem, zf):
    """The direction of every data cell as an offset (dr, dc), and the counts."""
    nrow, ncol, data = dem.nrow, dem.ncol, dem.data
    n = nrow * ncol
    dist = [dem.celsiz * 1.4142135623730951 if DIAGONAL[k] else dem.celsiz for k in range(8)]
    direction = [None] * n
    kind = [None] * n           # 'down', 'outlet', 'flat'; None at no-data
    for i in range(n):
        if not data[i]:
            continue
        best, best_k = None, None
        for k, j in neighbours(nrow, ncol, i):
            if data[j] and zf[j] < zf[i]:
                # the drop in 4-byte arithmetic, the slope in 8-byte
                q = f32(zf[i] - zf[j]) / dist[k]
                if best is None or q > best:
                    best, best_k = q, k
        if best_k is not None:
            direction[i] = OFFSETS[best_k]
            kind[i] = 'down'
            continue
        r, c = divmod(i, ncol)
        if r == 0 or c == 0 or r == nrow - 1 or c == ncol - 1:
            dr = -1 if r == 0 else (1 if r == nrow - 1 else 0)
            dc = -1 if c == 0 else (1 if c == ncol - 1 else 0)
            direction[i] = (dr, dc)
            kind[i] = 'outlet'
            continue
        for k, j in neighbours(nrow, ncol, i):
            if not data[j]:
                direction[i] = OFFSETS[k]
                kind[i] = 'outlet'
                break
        else:
            kind[i] = 'flat'
    res = Result()
    res.direction, res.kind = direction, kind
    resolve_flats(dem, zf, res)
    return res


def resolve_flats(dem, zf, res):
    """Directions on flats, after Barnes, Lehman and Mulla (2014): flow away from
    the higher edge of a flat and towards its lower edge, the two gradients added,
    so that a valley floor drains along its middle."""
    nrow, ncol, data = dem.nrow, dem.ncol, dem.data
    kind, direction = res.kind, res.direction
    n = nrow * ncol
    flat = [kind[i] == 'flat' for i in range(n)]

    # low edges: cells with a direction beside a flat cell of their own level;
    # high edges: flat cells beside higher terrain
    low_edge = [False] * n
    high_edge = [False] * n
    for i in range(n):
        if not data[i]:
            continue
        for _, j in neighbours(nrow, ncol, i):
            if not data[j]:
                continue
            if not flat[i] and flat[j] and zf[j] == zf[i]:
                low_edge[i] = True
            if flat[i] and zf[j] > zf[i]:
                high_edge[i] = True

    # labels: each low edge not yet labelled floods its connected level
    label = [0] * n
    labels = 0
    for i in range(n):
        if low_edge[i] and label[i] == 0:
            labels += 1
            label[i] = labels
            todo = [i]
            while todo:
                a = todo.pop()
                for _, b in neighbours(nrow, ncol, a):
                    if data[b] and label[b] == 0 and zf[b] == zf[a]:
                        label[b] = labels
                        todo.append(b)

    def search(starts):
        """Breadth-first levels from the start cells (level 1) over flat cells of
        the same label."""
        level = [0] * n
        q = deque()
        for i in starts:
            level[i] = 1
            q.append(i)
        while q:
            a = q.popleft()
            for _, b in neighbours(nrow, ncol, a):
                if flat[b] and level[b] == 0 and label[b] == label[a]:
                    level[b] = level[a] + 1
                    q.append(b)
        return level

    away = search([i for i in range(n) if high_edge[i] and label[i] != 0])
    height = [0] * (labels + 1)
    for i in range(n):
        if away[i] > height[label[i]]:
            height[label[i]] = away[i]
    towards = search([i for i in range(n) if low_edge[i]])
    mask = [None] * n
    for i in range(n):
        t = towards[i]
        if t == 0:
            continue
        if away[i] > 0:
            mask[i] = 2 * t + height[label[i]] - away[i]
        else:
            mask[i] = 2 * t

    for i in range(n):
        if not flat[i]:
            continue
        if mask[i] is None:
            raise AssertionError('flat cell %d not reached from a lower edge' % i)
        best, best_k = None, None
        for k, j in neighbours(nrow, ncol, i):
            if label[j] == label[i] and mask[j] is not None and (best is None or mask[j] < best):
                best, best_k = mask[j], k
        if best is None or best >= mask[i]:
            raise AssertionError('flat cell %d without a lower mask' % i)
        direction[i] = OFFSETS[best_k]

    # counts: flats are the connected levels that hold a flat cell
    seen = [False] * n
    flats = 0
    for i in range(n):
        if flat[i] and not seen[i]:
            flats += 1
            seen[i] = True
            todo = [i]
            while todo:
                a = todo.pop()
                for _, b in neighbours(nrow, ncol, a):
                    if data[b] and not seen[b] and zf[b] == zf[a]:
                        seen[b] = True
                        todo.append(b)
    assert flats == len({label[i] for i in range(n) if flat[i]})
    longest = 0
    for i in range(n):
        if not flat[i]:
            continue
        steps, a = 0, i
        while flat[a]:
            steps += 1
            r, c = divmod(a, ncol)
            dr, dc = direction[a]
            a = (r + dr) * ncol + c + dc
        longest = max(longest, steps)
    res.flats = flats
    res.flat_cells = sum(flat)
    res.longest = longest
    res.outlets = sum(1 for k in kind if k == 'outlet')
    res.mask = mask
    res.label = label


def direction_nodata(nodat, scheme):
    """The direction grid's no-data value: the DEM's when it is a whole number within
    32 bits and not a code of the scheme; else -9999. Returns (value, fit)."""
    if math.isfinite(nodat) and nodat == math.trunc(nodat):
        v = math.trunc(nodat)
        if INT32_MIN <= v <= INT32_MAX and v not in SCHEME_CODES[scheme]:
            return v, True
    return -9999, False


# ---------------------------------------------------------------------------
# Writing
# ---------------------------------------------------------------------------


def write_failed(run, name):
    run.both('Error opening output file')
    run.both('--> ' + name)
    run.both('Check file path and status')
    run.fail()


def real_grid(run, name, dem, values):
    """A real grid under the DEM's header, as a corrected grid is written."""
    z2 = [0.0] + [v if d else dem.nod4 for v, d in zip(dem.z, dem.data)]
    z3 = [0.0] + [v for v, d in zip(values, dem.data) if d]
    if not can_create(name):
        write_failed(run, name)
    ssvgrd(run, name, z3, z2, dem.nrow, dem.ncol, dem.nod4, dem.header, dem.param, dem.nod4)


def direction_grid(run, name, dem, res, scheme, nodir):
    """An integer grid under the DEM's header, its no-data line holding `nodir`."""
    param = list(dem.param)
    if dem.nodata_line is not None:
        param[dem.nodata_line - 1] = float(nodir)
    lines = header_lines(dem.header, param, WHOLE_TOL, truncated_text)
    codes = CODES[scheme]
    for r in range(dem.nrow):
        row = []
        for c in range(dem.ncol):
            i = r * dem.ncol + c
            row.append(str(codes[res.direction[i]]) if dem.data[i] else str(nodir))
        lines.append(' '.join(row))
    if not run.write_result(name, lines):
        write_failed(run, name)


def init_file(run, o, names, imax):
    ridges = not (o.exponent == 1 or o.exponent < 0 or o.exponent > 20)
    suffix = stem_of(split_name(o.dem)[1])[:8]
    lines = [
        'Run title', 'drainprep: ' + o.dem,
        'Direction-code scheme', str(o.scheme),
        'Exponent and maximum number of correction sweeps', '%s %d' % (o.exponent_text, max(imax, 1)),
        'Elevation grid', names['filled'],
        'Flow-direction grid', names['dir'],
        'Downslope-neighbour list (T/F)', 'T',
        'Downslope-cell grid (T/F)', 'T',
        'Cell-index grid (T/F)', 'T',
        'Cell-index list (T/F)', 'T',
        'Converted flow-direction grid (T/F)', 'T',
        'Ridge-crest grid (T/F), threshold 6 instead of 5 (T/F)', ('T' if ridges else 'F') + ' F',
        'Suffix of the output file names', suffix,
    ]
    if not run.write_result(o.init, lines):
        write_failed(run, o.init)


# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------


def main(run, o):
    run.con('  Drainprep: depressions filled, flats')
    run.con(' resolved and D8 flow directions for')
    run.con(' Digital Elevation Models')
    run.con('     Version ', VERSION)
    run.con('-' * 41)
    run.con('')
    run.logl('')
    run.logl('Starting Drainprep')
    run.logl('Version: ', VERSION)
    run.logl(run.clock_date(': '))
    run.logl(run.clock_time(': '))

    if o.geotiff:
        raise ModelLimit('GeoTIFF results are not modelled')
    stem = o.stem if o.stem is not None else default_stem(o.dem)
    names = {'filled': stem + '_filled.asc', 'dir': stem + '_dir.asc'}
    if o.depth:
        names['depth'] = stem + '_depth.asc'
    dem_prj = projection_file(o.dem)
    results = []
    for key in ('filled', 'dir', 'depth'):
        if key in names:
            results.append(names[key])
            if dem_prj:
                results.append(projection_name(names[key]))
    if o.init is not None:
        results.append(o.init)

    run.logl('')
    run.logl('-- OPTIONS AND NAMES --')
    run.logl('Elevation grid--> ', o.dem)
    run.logl('Filled elevation grid--> ', names['filled'])
    run.logl('Flow-direction grid--> ', names['dir'])
    if o.depth:
        run.logl('Depth grid--> ', names['depth'])
    if o.init is not None:
        run.logl('Drainsort initialization file--> ', o.init)
    run.logl('Direction-code scheme', o.scheme)
    if o.init is not None:
        run.logl('Exponent ', o.exponent_text)
    if o.geotiff:
        run.logl('Result grids as GeoTIFF')
    run.logl('-- END OF OPTIONS AND NAMES --')
    run.logl('')

    # the names, before any work; the log is created once they pass. The
    # inputs: the DEM and the projection file every result grid copies.
    inputs = [o.dem] + ([dem_prj] if dem_prj else [])
    out_folder = folder_part(stem, None)
    check_name_lengths(run, [names['filled']], results)
    sweep_folders(run, [out_folder])
    run.known_inputs.extend(inputs)
    check_replacements(run, LOG_NAME, inputs, results)
    # Two outputs that are one file (only the initialization file can fall on
    # the log or a grid): refused.
    outputs = [LOG_NAME] + results
    for a in range(len(outputs)):
        for b in range(a + 1, len(outputs)):
            if same_file(outputs[a], outputs[b]):
                refuse(run, ['Two output files would be one file', '--> ' + outputs[a], '--> ' + outputs[b],
                             'Give one of them another name'])
    if not run.create_log():  # its lines, then, go to the console only
        run.con('Error opening output file')
        run.con('--> ' + LOG_NAME)
        run.con('Check file path and status')
        run.fail()

    run.con('Reading elevation grid data')
    dem = read_dem(run, o.dem)
    imax = sum(dem.data)
    run.logl('Parameters for file--> ', o.dem)
    run.logl('Data cells, Rows, Columns')
    run.logl(imax, dem.nrow, dem.ncol)

    run.con('Filling depressions')
    zf = priority_flood(dem.nrow, dem.ncol, dem.z, dem.data)
    rise = [f32(a - b) if d else 0.0 for a, b, d in zip(zf, dem.z, dem.data)]
    raised = sum(1 for a, b, d in zip(zf, dem.z, dem.data) if d and a != b)
    largest = max([r for r, d in zip(rise, dem.data) if d] + [0.0])
    run.logl('Cells raised', raised)
    run.logl('Largest rise', R4(largest))

    run.con('Resolving flats')
    res = flow_directions(dem, zf)
    run.logl('Flats', res.flats)
    run.logl('Flat cells', res.flat_cells)
    run.logl('Longest flow path across a flat, cells', res.longest)
    run.logl('Outlets', res.outlets)
    nodir, fit = direction_nodata(dem.nodat, o.scheme)
    run.logl('No-data value of the direction grid', nodir)
    if not fit:
        run.logl("The elevation grid's no-data value is a direction code or no whole number")

    run.con('Saving results to disk')
    real_grid(run, names['filled'], dem, zf)
    if dem_prj:
        run.copy_result(dem_prj, projection_name(names['filled']))
    direction_grid(run, names['dir'], dem, res, o.scheme, nodir)
    if dem_prj:
        run.copy_result(dem_prj, projection_name(names['dir']))
    if o.depth:
        real_grid(run, names['depth'], dem, rise)
        if dem_prj:
            run.copy_result(dem_prj, projection_name(names['depth']))
    if o.init is not None:
        init_file(run, o, names, imax)
    run.logl('Files written')
    for name in results:
        run.logl('--> ', name)
    run.logl('Drainprep finished normally')
    run.logl(run.clock_date(': '))
    run.logl(run.clock_time(': '))
    run.end(0)


def run(stdin_bytes, args=()):
    """One run with the given command-line arguments."""
    try:
        o = parse_command_line(list(args))
    except CommandLineEnd as e:
        return e.out.encode('latin-1'), e.err.encode('latin-1'), e.status
    r = DrainprepRun(stdin_bytes)
    try:
        main(r, o)
    except RunEnd as e:
        out, err = r.output()
        return out, err, e.status
    raise AssertionError('the run did not end')


def compute(path):
    """The filled values and directions of an ASCII DEM, outside a run (for checks):
    returns (dem, filled values, Result)."""
    r = DrainprepRun(b'')
    try:
        dem = read_dem(r, path)
    except RunEnd:
        raise SystemExit('\n'.join(r.stdout))
    zf = priority_flood(dem.nrow, dem.ncol, dem.z, dem.data)
    return dem, zf, flow_directions(dem, zf)
