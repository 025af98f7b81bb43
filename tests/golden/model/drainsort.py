"""Model of Drainsort: topographic indexing and flow-distribution factors.

Run with the run folder as the current folder:
run(stdin_bytes, args) -> (stdout, stderr, status), args being the command line.
Arrays are 1-based Python lists (entry 0 unused), as the cell numbers, grid indexes
and codes of the program count from 1.
"""

import math

from gridtext import (
    MAX_CELLS, WHOLE_TOL, ModelLimit, Options, R4, R8, Run, RunEnd,
    can_create, check_name_lengths, check_replacements, f32, file_exists, folder_part,
    free_line, header_lines, integer_text, isvgrd, left_field, masked_rows, not_regular,
    open_text, parse_int, parse_real4, parse_yes_no, projection_file, projection_name,
    rdflodir, read_grid, refuse, refuse_log_replacement, same_file, shortest_text,
    ssizgrd, sweep_folders, tokens, truncated_text, weight_text,
)

VERSION = '1.0.14'.ljust(8)
VERSION_DATE = '11May2015'.ljust(10)
LOG_NAME = 'DrainsortLog.txt'
INIT_NAME = 'dsr_in.txt'
ACCUMULATION = '--accumulation'

# Neighbourhood codes 1..9: row and column offsets (entry 0 unused).
ROW_OFF = [0, -1, -1, -1, 0, 0, 0, 1, 1, 1]
COL_OFF = [0, -1, 0, 1, -1, 0, 1, -1, 0, 1]
# D-infinity rotation tables: 45 degrees clockwise (rh) and counter-clockwise (lh).
RH = [0, 2, 3, 6, 1, 5, 9, 4, 7, 8]
LH = [0, 4, 1, 2, 7, 5, 3, 8, 9, 6]


def power(x, y):
    """x ** y in 8-byte arithmetic, overflow giving infinity."""
    try:
        return x ** y
    except OverflowError:
        return math.inf


# ---------------------------------------------------------------------------
# Initialization file
# ---------------------------------------------------------------------------


class InitFile:
    """The initialization file: texts take one line each; numbers and yes/no values
    are read in free form and may go on into the next lines."""

    class Eof(Exception):
        pass

    class Bad(Exception):
        pass

    def __init__(self, tf):
        self.tf = tf

    def line(self):
        """The line last read: a bad text stands on it. At the end of the file the
        reading looked for the line after it (a last line without a line end counts)."""
        return self.tf.pos

    def text(self, width):
        line = self.tf.next()
        if line is None:
            raise InitFile.Eof()
        return left_field(line, width)

    def values(self, *kinds):
        out = []
        pending = []
        while len(out) < len(kinds):
            if not pending:
                line = self.tf.next()
                if line is None:
                    raise InitFile.Eof()
                pending = tokens(line)
                continue
            tok = pending.pop(0)
            kind = kinds[len(out)]
            if kind == 'int':
                v = parse_int(tok)
            elif kind == 'real':
                v = parse_real4(tok)
                if v is not None and math.isnan(v):
                    v = None
            else:
                v = parse_yes_no(tok)
            if v is None:
                raise InitFile.Bad()
            out.append(v)
        return out


class Settings:
    pass


def read_init(run, tf, init_name):
    """Read and list the 24 lines; returns the settings."""
    s = Settings()
    f = InitFile(tf)
    run.logl('')
    run.logl('-- LISTING OF INITIALIZATION DATA --')
    try:
        t = f.text(255)
        s.title = f.text(255)
        run.logl(t)
        run.logl(s.title)
        t = f.text(255)
        (s.scheme,) = f.values('int')
        run.logl(t)
        run.logl(s.scheme)
        if s.scheme not in (1, 2):
            refuse(run, ['*** Error in initialization data ***', '--> ' + init_name,
                         'Line 4, the direction-code scheme, must hold 1 or 2'])
        t = f.text(255)
        s.exponent, s.maxiter = f.values('real', 'int')
        run.logl(t)
        run.logl(R4(s.exponent), s.maxiter)
        if s.maxiter < 1:
            run.con('*** Error in initialization data ***')
            run.con('--> ' + init_name)
            run.con('Maximum number of correction sweeps must be at least 1')
            run.error_stop()
        t = f.text(255)
        s.demfil = f.text(255).rstrip(' ')
        run.known_inputs.append(s.demfil)
        run.logl(t)
        run.logl(s.demfil)
        t = f.text(255)
        s.direc = f.text(255).rstrip(' ')
        if file_exists(s.direc):
            run.known_inputs.append(s.direc)
        run.logl(t)
        run.logl(s.direc)
        s.flags = [None]
        for _ in range(5):
            t = f.text(255)
            (flag,) = f.values('yesno')
            run.logl(t)
            run.logl(flag)
            s.flags.append(flag)
        t = f.text(255)
        flag6, s.ridge_flag = f.values('yesno', 'yesno')
        run.logl(t)
        run.logl(flag6, s.ridge_flag)
        s.flags.append(flag6)
        s.outpath = folder_part(s.demfil).rstrip(' ')
        run.logl('Path to elevation grid and output files')
        run.logl(s.outpath)
        t = f.text(255)
        s.suffix = f.text(8)
        run.logl(t)
        run.logl(s.suffix)
    except InitFile.Eof:
        run.con('*** Premature end of file ***')
        run.con('--> ' + init_name)
        run.con('Check file format and content')
        run.con('Initialization file line', f.line() + 1)
        run.error_stop()
    except InitFile.Bad:
        run.con('*** Error reading file ***')
        run.con('--> ' + init_name)
        run.con('Check file format and data')
        run.con('Initialization file line', f.line())
        run.error_stop()
    run.logl('-- END OF INITIALIZATION DATA --')
    run.logl('')
    run.logl(s.title)
    run.logl('')
    return s


def out_name(s, stem, with_suffix=True, cut=True):
    name = s.outpath + stem + (s.suffix.rstrip(' ') if with_suffix else '') + '.txt'
    return name[:255] if cut else name


def output_file_error(run, name):
    """An output file that cannot be created: console, then the log (which
    takes nothing when it is the file that cannot be created)."""
    lines = ['Error opening output file', '--> ' + name, 'Check file path and status']
    for l in lines:
        run.con(l)
    for l in lines:
        run.logl(l)
    run.error_stop()


# ---------------------------------------------------------------------------
# Stages
# ---------------------------------------------------------------------------


def sindex(n, ra):
    """Heapsort of the index: ndx(1..n) with ra(ndx(1)) <= ... <= ra(ndx(n)); n >= 2."""
    ndx = [0] + list(range(1, n + 1))
    l = n // 2 + 1
    ir = n
    while True:
        if l > 1:
            l -= 1
            t = ndx[l]
            q = ra[t]
        else:
            t = ndx[ir]
            q = ra[t]
            ndx[ir] = ndx[1]
            ir -= 1
            if ir == 1:
                ndx[1] = t
                return ndx
        i = l
        j = 2 * l
        while j <= ir:
            if j < ir and ra[ndx[j]] < ra[ndx[j + 1]]:
                j += 1
            if q < ra[ndx[j]]:
                ndx[i] = ndx[j]
                i = j
                j = 2 * j
            else:
                break
        ndx[i] = t


def effective_code(d):
    """Neighbourhood code as used for flow: a value without a table entry means 5."""
    return d if 1 <= d <= 9 else 5


def mpfldr(dirv, inodir):
    """Power-of-two codes to neighbourhood codes, in place; no-data entries kept."""
    adr = [5] * 256
    for p2, code in ((1, 6), (2, 9), (4, 8), (8, 7), (16, 4), (32, 1), (64, 2), (128, 3)):
        adr[p2] = code
    for k in range(1, len(dirv)):
        v = dirv[k]
        if v != inodir:
            dirv[k] = adr[v] if 1 <= v <= 255 else 5


def nxtcel(run, nrow, ncol, nodat, inodir, z1, dirv, imax, list_name):
    """Every data cell's downslope cell; grid mismatches end the run. Returns cels."""
    run.con('nxtcel() nodata (integer,floating)= ', inodir, R4(f32(nodat)))
    nod4 = f32(nodat)
    grd = nrow * ncol
    cell = [0] * (grd + 1)
    n = 0
    for k in range(1, grd + 1):
        if z1[k] != nod4:
            n += 1
            cell[k] = n
    run.con('Identifying downslope cells and grid mismatches')
    run.logl('')
    run.logl('         Listing of grid mismatches')
    run.logl('Mismatch counter, Row, Column, Direction code')
    cels = [0] * (max(grd, 1) + 1)
    records = []
    mismatches = 0
    for r in range(1, nrow + 1):
        for k in range(1, ncol + 1):
            g = (r - 1) * ncol + k
            c = cell[g]
            if c == 0:
                continue
            d = dirv[g]
            if d == inodir:
                mismatches += 1
                run.logl(mismatches, r, k, d)
                continue
            code = effective_code(d)
            cels[c] = c
            if code != 5:
                tr, tk = r + ROW_OFF[code], k + COL_OFF[code]
                if 1 <= tr <= nrow and 1 <= tk <= ncol:
                    t = cell[(tr - 1) * ncol + tk]
                    if t != 0:
                        cels[c] = t
            records += [free_line(inodir), free_line(c), free_line(cels[c])]
    if mismatches == 0:
        run.logl(0, ',  --,   --,  --')
        run.both('No grid mismatch found!')
        run.logl('Subroutine nxtcel completed normally')
        if list_name is not None and not run.write_result(list_name, records):
            output_file_error(run, list_name)
        return cels
    for put in (run.con, run.logl):
        put(mismatches, ' mismatched cells')
        put('Reconcile elevation grid and direction grid')
        put('before attempting to use Drainsort')
    run.error_stop()


def correct(run, imax, indx, lkup, cels, maxiter):
    """Correction sweeps until every cell stands after its downslope cell in indx.

    Returns (rndx, ordr), or None when the last sweep still made swaps."""
    n = max(imax, 1)
    rndx = [0] * (n + 1)
    ordr = [0] * (n + 1)
    ncorr = 0
    for sweep in range(1, maxiter + 1):
        run.logl('iteration', sweep)
        ncorr = 0
        for i in range(1, imax + 1):
            c = indx[i]
            p = lkup[c]
            q = lkup[cels[c]]
            if q > p:
                ncorr += 1
                a, b = indx[p], indx[q]
                lkup[cels[c]] = p
                lkup[c] = q
                indx[p] = b
                indx[q] = a
            rndx[i] = indx[imax + 1 - i]
            ordr[rndx[i]] = i
        run.logl('iteration ', sweep, ' corrections ', ncorr)
        if ncorr == 0:
            break
    if ncorr > 0:
        # no loop was found before sweeping, so more sweeps would have done it
        run.both('Corrections did not converge after', maxiter, ' iterations')
        run.both('No closed flow loop: raise the number of sweeps (line 6)')
        return None
    return rndx, ordr


def closed_loops(imax, cels):
    """The closed flow loops: cells draining round in a circle of two or more cells
    (a cell draining to itself is an outlet, not a loop). Every cell, in cell-number
    order, is followed downslope; the loops come in the order they are met.
    Returns a list of loops, each the list of its cell numbers."""
    state = [0] * (imax + 1)        # 0 not yet met, 1 on the path being followed, 2 done
    loops = []
    for start in range(1, imax + 1):
        path = []
        c = start
        while state[c] == 0:
            state[c] = 1
            path.append(c)
            if cels[c] == c:
                break
            c = cels[c]
        if state[c] == 1 and cels[c] != c:
            loops.append(path[path.index(c):])
        for p in path:
            state[p] = 2
    return loops


def slofac(run, nrow, ncol, z1, celsiz, nodat, inodir, cel, dsc_name, p, cels, wf_name,
           dirv, threshold):
    """Weighting factors of every data cell; writes both lists. Returns (nwf, ridge)."""
    for name in (dsc_name, wf_name):
        if not can_create(name):
            lines = ['*** Error opening output file ***', '--> ' + name, 'Check file path and status']
            for l in lines:
                run.con(l)
            for l in lines:
                run.logl(l)
            run.error_stop()
    nod4 = f32(nodat)
    diag = celsiz * 1.4142135623730951
    floor = float(f32(0.001))
    pi4 = f32(3.1415927)
    quarter = f32(f32(pi4 * 45.0) / 180.0)
    cc = f32(0.70710677)
    grd = nrow * ncol
    ridge = [0] * (max(grd, 1) + 1)
    dsc, wfl = [], []
    links = [None] + [[] for _ in range(max(grd, 1))]   # per cell: (cell, thousandths) as written
    nwf = 0
    for r in range(1, nrow + 1):
        for k in range(1, ncol + 1):
            g = (r - 1) * ncol + k
            zc = z1[g]
            if zc == nod4:
                continue
            c = cel[g]
            for lines in (dsc, wfl):
                lines += [free_line(inodir), free_line(c)]

            def single_link():
                dsc.append(free_line(cels[c]))
                wfl.append(weight_text(1.0))
                links[c].append((cels[c], 1000))
                return 1

            slope = [0.0] * 10
            num = [0] * 10
            for pos in range(1, 10):
                tr, tk = r + ROW_OFF[pos], k + COL_OFF[pos]
                if not (1 <= tr <= nrow and 1 <= tk <= ncol):
                    continue
                tg = (tr - 1) * ncol + tk
                if z1[tg] == nod4:
                    slope[pos] = 10.0
                    continue
                num[pos] = cel[tg]
                dist = celsiz if (ROW_OFF[pos] == 0 or COL_OFF[pos] == 0) else diag
                slope[pos] = f32(z1[tg] - zc) / dist
            w = [0.0] * 10
            if p > 20:
                nwf += single_link()
                continue
            if p < 0:
                d = effective_code(dirv[g])
                if d == 5 or f32(slope[d]) >= 0:
                    nwf += single_link()
                    continue
                sl, sr = slope[LH[d]], slope[RH[d]]
                if sl == sr or not (sl < 0 and sr < 0):
                    nwf += single_link()
                    continue
                if sl > sr:
                    side, s2 = RH[d], f32(sr)
                else:
                    side, s2 = LH[d], f32(sl)
                s1 = f32(slope[d])
                a = f32(f32(s2 - f32(cc * s1)) / cc)
                b = f32(f32(s2 - f32(a * cc)) / cc)
                ratio = f32(a / b) if b != 0 else math.copysign(math.inf, a) * math.copysign(1.0, b)
                angle = f32(math.atan(ratio))
                if angle < 0 or angle > quarter:
                    nwf += single_link()
                    continue
                w[d] = float(f32(quarter - angle))
                w[side] = float(angle)
                if w[side] > w[d]:
                    w[d], w[side] = w[side], w[d]
                total_w = float(quarter)
            else:
                for pos in range(1, 10):
                    s = slope[pos]
                    if s < 0:
                        if p == 0:
                            w[pos] = 1.0
                        elif p == 1:
                            w[pos] = s
                        else:
                            w[pos] = power(abs(s), float(p))
                total_w = 0.0
                for pos in range(1, 10):
                    total_w += w[pos]
            if total_w >= float(threshold):
                ridge[c] = 1
            counted = 0
            total = 0.0
            for pos in range(1, 10):
                if total_w == 0:
                    w[pos] = math.nan          # 0 / 0: no weight is defined
                else:
                    w[pos] = w[pos] / total_w
                if w[pos] < floor:
                    w[pos] = 0.0
                if w[pos] > 0:
                    counted += 1
                    w[pos] = float('%6.3f' % w[pos])
                total += w[pos]
            for pos in range(1, 10):
                if num[pos] == cels[c]:
                    w[pos] += 1.0 - total
            if counted == 0:
                nwf += single_link()
                continue
            for pos in range(1, 10):
                if w[pos] > 0:
                    dsc.append(free_line(num[pos]))
                    wfl.append(weight_text(w[pos]))
                    links[c].append((num[pos], thousandths(weight_text(w[pos]))))
                    nwf += 1
    run.write_result(dsc_name, dsc)
    run.write_result(wf_name, wfl)
    return nwf, ridge, links


def thousandths(text):
    """A written factor (' 0.333') as its whole number of thousandths (333)."""
    return int(text.strip().replace('.', ''))


def accumulate(imax, rndx, links):
    """Runoff through every data cell: each starts with one unit and passes what it
    holds to its downslope cells in the shares of the factors as written, the cells
    taken once each in top-down order (rndx). A share a cell sends to itself stays
    there (an outlet's); a share sent to a cell already taken is added to it but not
    passed on. Returns (acc by cell number, outlet sum, sum sent back, records whose
    factors do not sum to 1.000)."""
    acc = [0.0] + [1.0] * imax
    taken = [False] * (imax + 1)
    outlets = back = 0.0
    uneven = sum(1 for c in range(1, imax + 1) if sum(k for _, k in links[c]) != 1000)
    for i in range(1, imax + 1):
        c = rndx[i]
        taken[c] = True
        for d, k in links[c]:
            share = acc[c] * (k / 1000)
            if d == c:
                outlets += share
            elif not taken[d]:
                acc[d] += share
            else:
                acc[d] += share
                back += share
    if back == 0 and uneven == 0 and abs(outlets - imax) > 1e-9 * max(imax, 1):
        # every unit goes on down to an outlet: what reaches them is what started
        raise AssertionError('runoff reaching outlets %r differs from the %d data cells'
                             % (outlets, imax))
    return acc, outlets, back, uneven


def accumulation_grid(run, name, acc, imax, z1, nrow, ncol, nodat, elev):
    """The accumulation as a 4-byte real grid under the elevation grid's header, each
    value in its shortest text; no-data cells hold the no-data value."""
    nod4 = f32(nodat)
    lines = header_lines(elev.header, elev.param, WHOLE_TOL, lambda v: shortest_text(f32(v)))
    lines += masked_rows(nrow, ncol, z1, nod4, lambda m: shortest_text(nod4),
                         (shortest_text(f32(acc[c])) for c in range(1, imax + 1)))
    if not run.write_result(name, lines):
        output_file_error(run, name)


# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------


def grid_size_file(run, name, imax, nrow, ncol, nwf):
    lines = [free_line('imax      nrow      ncol      nwf'), free_line(imax, nrow, ncol, nwf), free_line('')]
    if not run.write_result(name, lines):
        output_file_error(run, name)


def converted_grid(run, name, elev, dgrid):
    """The flow-direction grid in neighbourhood codes under the elevation header, with the
    direction grid's no-data value on the elevation header's own no-data line."""
    param = list(elev.param)
    if elev.nodata_line is not None:
        param[elev.nodata_line - 1] = dgrid.nodata
    lines = header_lines(elev.header, param, WHOLE_TOL, truncated_text)
    for r in range(dgrid.nrow):
        lines.append(' '.join(integer_text(dgrid.dir[r * dgrid.ncol + c])
                              for c in range(1, dgrid.ncol + 1)))
    if not run.write_result(name, lines):
        output_file_error(run, name)


def result_names(s, dem_prj, accumulation, cut=True):
    """Every result the settings ask for, in the order of the checks: each grid followed
    by its projection copy when the elevation grid has a projection file."""
    def grid(stem):
        name = out_name(s, stem, cut=cut)
        return [name, projection_name(name)] if dem_prj else [name]

    names = [out_name(s, 'DSgrid_size', False, cut)]
    if s.scheme == 1 and s.flags[5]:
        names += grid('DSflodirGrid_')
    if s.flags[1]:
        names.append(out_name(s, 'DSdsneiList_', cut=cut))
    names.append(out_name(s, 'DSdscelList_', cut=cut))
    names.append(out_name(s, 'DSwfactorList_', cut=cut))
    if s.flags[2]:
        names += grid('DSdscelGrid_')
    if s.flags[3]:
        names += grid('DScelindxGrid_')
    if s.flags[4]:
        names.append(out_name(s, 'DScelindxList_', cut=cut))
    if s.flags[6] and s.exponent >= 0:
        names += grid('DSridge_crest_')
    if accumulation:
        names += grid('DSaccumGrid_')
    return names


def copy_projection(run, dem_prj, grid_name):
    """A result grid's copy of the elevation grid's projection file."""
    if dem_prj:
        run.copy_result(dem_prj, projection_name(grid_name))


def main(run, opts):
    accumulation = ACCUMULATION in opts.switches
    init_name = opts.init_name if opts.init_name is not None else INIT_NAME
    if (opts.init_name is not None or file_exists(INIT_NAME)) and same_file(init_name, LOG_NAME):
        refuse_log_replacement(run, init_name)
    run.logl('')
    run.logl('Starting Drainsort')
    run.logl('Version: ', VERSION, ', ', VERSION_DATE)
    run.logl(run.clock_date(': '))
    run.logl(run.clock_time(': '))
    run.con('  Drainsort: Topographic Indexing and')
    run.con(' flow distribution factors for routing')
    run.con(' runoff through Digital Elevation Models')
    run.con('     Version ', VERSION, ', ', VERSION_DATE)
    run.con('-' * 41)
    run.con('')

    if opts.init_name is None and not file_exists(init_name):
        run.con('Cannot locate default initialization file')
        run.con('Type name of initialization file and')
        run.con('press RETURN to continue')
        typed = run.read_keyboard()
        init_name = (typed or '')[:255].lstrip(' ').rstrip(' ')
        if same_file(init_name, LOG_NAME):
            refuse_log_replacement(run, init_name)
    run.known_inputs.append(init_name)
    if not_regular(init_name):
        run.con('Not a regular file')
        run.con('--> ' + init_name)
        run.error_stop()
    tf = open_text(init_name)
    if tf is None:
        run.con('*** Error opening intialization file ***')
        run.con('--> ' + init_name)
        run.con('Check file name and location')
        run.error_stop()
    s = read_init(run, tf, init_name)
    run.con(s.title)

    dem_prj = projection_file(s.demfil)
    check_name_lengths(run, [s.demfil], result_names(s, dem_prj, accumulation, cut=False))
    sweep_folders(run, [s.outpath])
    inputs = [init_name, s.demfil] + ([s.direc] if file_exists(s.direc) else [])
    check_replacements(run, LOG_NAME, inputs, result_names(s, dem_prj, accumulation))
    if not run.create_log():
        output_file_error(run, LOG_NAME)

    nrow, ncol, celsiz, nodat, imax, _ = ssizgrd(run, s.demfil, '*** Error opening input file ***')
    run.logl('Parameters for file--> ' + s.demfil)
    run.logl('Data cells, Rows, Columns')
    run.logl(imax, nrow, ncol)
    grd = nrow * ncol
    if grd > MAX_CELLS:
        raise ModelLimit('grid of %d cells is beyond the model' % grd)

    run.con('Reading elevation grid data')
    elev = read_grid(run, s.demfil, grd, nrow, ncol, 'srdgrd1')
    nrow, ncol, celsiz, nodat = elev.nrow, elev.ncol, elev.celsiz, elev.nodat
    imax = elev.ctr
    z1, z, cel = elev.pf1, elev.pf, elev.cel

    indx = [0] * (grd + 1)
    lkup = [0] * (grd + 1)
    if imax == 1:
        indx[1] = 1
    elif imax > 1:
        ndx = sindex(imax, z)
        indx[:imax + 1] = ndx
        for i in range(1, imax + 1):
            lkup[indx[i]] = i
    run.con('Initial elevation indexing completed')

    if not_regular(s.direc):
        run.both('Not a regular file')
        run.both('--> ' + s.direc)
        run.error_stop()
    if not file_exists(s.direc):
        run.logl('')
        run.logl('Parameters for file--> ' + s.demfil)
        run.logl('Data cells, Rows, Columns')
        run.logl(imax, nrow, ncol)
        run.logl('')
        if s.direc != '':
            run.both('Flow-direction grid not found')
            run.both('--> ' + s.direc)
        run.both('Flow-direction data not available')
        grid_size_file(run, out_name(s, 'DSgrid_size', False), imax, nrow, ncol, 1)
        run.logl(run.clock_date(': '))
        run.logl(run.clock_time(': '))
        run.end(0)

    run.logl('Reading flow-direction data')
    dgrid = rdflodir(run, s.direc, grd, nrow, ncol)
    nrow, ncol = dgrid.nrow, dgrid.ncol
    dirv = dgrid.dir
    top = 9 if s.scheme == 2 else 255
    spurious = [k for k in range(1, grd + 1) if dirv[k] > top]
    if spurious:
        k = spurious[0]
        first = ('First code out of range at row, column, code',
                 (k - 1) // ncol + 1, (k - 1) % ncol + 1, dirv[k])
        run.both('Error in direction grid file.  Spurious value detected')
        run.con('Make corrections to direction grid file before proceeding.')
        run.both(*first)
        run.error_stop('Drainsort main, line 208')
    inodir = math.trunc(dgrid.nodata)

    if s.scheme == 1:
        run.con('Converting directional data')
        mpfldr(dirv, inodir)
        if s.flags[5]:
            name = out_name(s, 'DSflodirGrid_')
            converted_grid(run, name, elev, dgrid)
            copy_projection(run, dem_prj, name)

    run.con('Finding D8 neighbor cells')
    list_name = None
    if s.flags[1]:
        list_name = out_name(s, 'DSdsneiList_')
        if not can_create(list_name):
            output_file_error(run, list_name)
    cels = nxtcel(run, nrow, ncol, nodat, inodir, z1, dirv, imax, list_name)

    run.con('Correcting cell index numbers')
    loops = closed_loops(imax, cels)
    if loops:
        # no order puts every cell of a loop ahead of the cell it drains into
        at = {cel[k]: k for k in range(1, grd + 1) if cel[k] != 0}
        k = at[min(loops[0])]
        run.both('Corrections cannot converge: closed flow loops')
        run.both('Cells on closed flow loops:', sum(len(lp) for lp in loops))
        run.both('First loop passes row, column', (k - 1) // ncol + 1, (k - 1) % ncol + 1)
        run.fail()
    result = correct(run, imax, indx, lkup, cels, s.maxiter)
    if result is None:
        run.fail()
    rndx, ordr = result

    run.con('Computing weighting factors')
    if s.exponent < 0 and s.flags[6]:
        run.both('Ridge crest locations cannot be computed with D-infinity option')
    nwf, ridge, links = slofac(run, nrow, ncol, z1, celsiz, nodat, inodir, cel,
                        out_name(s, 'DSdscelList_'), s.exponent, cels,
                        out_name(s, 'DSwfactorList_'), dirv, 6 if s.ridge_flag else 5)

    run.con('Saving results to disk')
    if s.flags[2]:
        name = out_name(s, 'DSdscelGrid_')
        isvgrd(run, name, cels[:imax + 1], z1, nrow, ncol, nodat, elev.header, elev.param)
        copy_projection(run, dem_prj, name)
    if s.flags[3]:
        name = out_name(s, 'DScelindxGrid_')
        isvgrd(run, name, ordr[:imax + 1], z1, nrow, ncol, nodat, elev.header, elev.param)
        copy_projection(run, dem_prj, name)
    if s.flags[4]:
        name = out_name(s, 'DScelindxList_')
        if not run.write_result(name, [free_line(i, rndx[i]) for i in range(1, imax + 1)]):
            output_file_error(run, name)
    if s.flags[6] and s.exponent >= 0:
        name = out_name(s, 'DSridge_crest_')
        isvgrd(run, name, ridge[:imax + 1], z1, nrow, ncol, nodat, elev.header, elev.param)
        copy_projection(run, dem_prj, name)
    if accumulation:
        acc, outlets, back, uneven = accumulate(imax, rndx, links)
        name = out_name(s, 'DSaccumGrid_')
        accumulation_grid(run, name, acc, imax, z1, nrow, ncol, nodat, elev)
        copy_projection(run, dem_prj, name)
        run.logl('Runoff units reaching outlets', R8(outlets))
        run.logl('Runoff units sent to cells already passed', R8(back))
        run.logl('Records whose factors do not sum to 1.000', uneven)
        run.logl('Data cells', imax)

    if nwf > 1:
        grid_size_file(run, out_name(s, 'DSgrid_size', False), imax, nrow, ncol, nwf)
        run.logl('Parameters for file--> ' + s.demfil)
        run.logl('Exponent ', R4(s.exponent))
        run.logl('Data cells, Rows, Columns, Downslope cells')
        run.logl(imax, nrow, ncol, nwf)
        run.logl('')
    run.logl('Drainsort finished normally')
    run.logl(run.clock_date(': '))
    run.logl(run.clock_time(': '))
    run.end(0)


def run(stdin_bytes, args=()):
    """One run with the given command-line arguments."""
    opts = Options(args, (ACCUMULATION,))
    r = Run(stdin_bytes, LOG_NAME)
    r.waits = opts.waits()
    try:
        main(r, opts)
    except RunEnd as e:
        out, err = r.output()
        return out, err, e.status
    raise AssertionError('the run did not end')
