"""Model of Nullprobe: compares the no-data cells of grids with a reference grid.

Run with the run folder as the current folder:
run(stdin_bytes, args) -> (stdout, stderr, status), args being the command line.
Full-grid vectors are 1-based Python lists (entry 0 unused).
"""

from gridtext import (
    MAX_CELLS, NODATA_KEYWORDS, WHOLE_TOL, ModelLimit, Options, Run, RunEnd,
    check_name_lengths, check_replacements, f32, free_line, file_exists, folder_part,
    header_lines, left_field, not_regular, open_text, parse_int, projection_file,
    projection_name, read_grid, refuse_log_replacement, same_file, ssizgrd, ssvgrd,
    sweep_folders, tokens, truncated_text,
)

VERSION = '1.0.06'
VERSION_DATE = '03 Jan 2017'
LOG_NAME = 'NullprobeLog.txt'
INIT_NAME = 'np_in.txt'
MISMATCH = '**** Does not match test grid! ****'
MISMATCH_GRIDS = '--mismatch-grids'


def handler(run, first, name, last, log=True):
    """The three-line reports of this program, then the wait for RETURN."""
    for line in (first, '--> ' + name, last):
        run.con(line)
        if log:
            run.logl(line)
    run.error_stop()


def read_init(run, tf, init_name):
    """The grid list: returns the names, the first being the reference grid."""
    def line():
        l = tf.next()
        if l is None:
            handler(run, 'Error reading initialization file', init_name,
                    'Check file contents and organization')
        return l

    run.logl(left_field(line(), 255))
    vals = tokens(line())
    n = parse_int(vals[0]) if vals else None
    if n is None:
        handler(run, 'Error reading initialization file', init_name,
                'Check file contents and organization')
    run.logl(n)
    if n < 1:
        handler(run, 'Error reading initialization file', init_name,
                'Number of grid files must be at least 1')
    run.logl(left_field(line(), 255))
    names = []
    for _ in range(n):
        name = left_field(line(), 255).rstrip(' ')
        run.known_inputs.append(name)
        run.logl(name)
        names.append(name)
    return names


def corrected_name(name, prefix='NP', cut=True):
    """The folder part, then the prefix (NP, or NPmis_ for a mismatch grid), then the
    base part."""
    name = name.lstrip(' ')
    k = max(name.rfind('/'), name.rfind('\\'))
    folder, base = name[:k + 1], name[k + 1:]
    if cut:
        folder = folder[:224]
    out = folder.rstrip(' ') + prefix + base.rstrip(' ')
    return out[:255] if cut else out


def result_names(names, size_name, mismatch_grids, cut=True):
    """Every result a run may write, in the order of the checks."""
    ref_prj = projection_file(names[0])
    results = [size_name]
    for name in names[1:]:
        out = corrected_name(name, cut=cut)
        results.append(out)
        if projection_file(name):
            results.append(projection_name(out))
        if mismatch_grids:
            out = corrected_name(name, 'NPmis_', cut)
            results.append(out)
            if ref_prj:
                results.append(projection_name(out))
    return results


def mismatch_grid(run, name, ref, ref_nod, t, test_nod, grd):
    """The cells of a compared grid by kind: -9999 no-data in both, 1 an extra cell,
    2 a missing cell, 0 data in both; under the reference grid's header with -9999 as
    its no-data value."""
    param = [-9999.0 if kw.rstrip(' ').lower() in NODATA_KEYWORDS else v
             for kw, v in zip(ref.header, ref.param)]
    lines = header_lines(ref.header, param, WHOLE_TOL, truncated_text)
    for r in range(ref.nrow):
        row = []
        for c in range(1, ref.ncol + 1):
            j = r * ref.ncol + c
            ref_nodata = ref.pf1[j] == ref_nod
            test_nodata = t.pf1[j] == test_nod
            if ref_nodata:
                row.append('-9999' if test_nodata else '1')
            else:
                row.append('2' if test_nodata else '0')
        lines.append(' '.join(row))
    if not run.write_result(name, lines):
        handler(run, 'Error opening output file', name, 'Check file path and status')


def main(run, opts):
    mismatch_grids = MISMATCH_GRIDS in opts.switches
    init_name = opts.init_name if opts.init_name is not None else INIT_NAME
    if (opts.init_name is not None or file_exists(INIT_NAME)) and same_file(init_name, LOG_NAME):
        refuse_log_replacement(run, init_name)
    run.logl('')
    run.logl('Starting Nullprobe')
    run.logl('Version ', VERSION, ' ', VERSION_DATE)
    run.logl(run.clock_date(' '))
    run.logl(run.clock_time(' '))
    run.con('')
    run.con('   Nullprobe: A simple utility for')
    run.con('    checking ASCII grid data and')
    run.con('      comparing the locations of')
    run.con('             no-data  cells')
    run.con('       Version ', VERSION, ' ', VERSION_DATE)
    run.con('-' * 41)
    run.con('')

    if opts.init_name is None and not file_exists(init_name):
        run.con('Cannot locate default initialization file')
        run.con('Type name of initialization file and')
        run.con('press RETURN to continue')
        init_name = (run.read_keyboard() or '')[:255].rstrip(' ')
        if same_file(init_name, LOG_NAME):
            refuse_log_replacement(run, init_name)
    run.known_inputs.append(init_name)
    if not_regular(init_name):
        run.both('Not a regular file')
        run.both('--> ' + init_name)
        run.error_stop()
    tf = open_text(init_name)
    if tf is None:
        handler(run, '*** Error opening initialization file ***', init_name,
                'Check file name and location')
    run.logl('Initialization file -->' + init_name)
    run.logl('-- LISTING OF INITIALIZATION FILE --')
    names = read_init(run, tf, init_name)
    folder = folder_part(names[0], 224).rstrip(' ')
    run.logl('Path to elevation grid and output files')
    run.logl(folder)
    run.logl('-- END INITIALIZATION DATA --')
    run.logl('')

    size_name = folder + 'NPgrid_size.txt'
    check_name_lengths(run, names, result_names(names, size_name, mismatch_grids, cut=False))
    sweep_folders(run, [folder] + [folder_part(n.lstrip(' ')) for n in names[1:]])
    check_replacements(run, LOG_NAME, [init_name] + names,
                       result_names(names, size_name, mismatch_grids))
    if not run.create_log():
        handler(run, 'Error opening output file', LOG_NAME, 'Check file path and status', log=False)

    nrow, ncol, _, _, _, _ = ssizgrd(
        run, names[0], '*** Error opening input file in subroutine ssizgrd ***')
    grd = nrow * ncol
    if grd > MAX_CELLS:
        raise ModelLimit('grid of %d cells is beyond the model' % grd)
    ref = read_grid(run, names[0], grd, nrow, ncol, 'srdgrd')
    ref_nod = f32(ref.nodat)
    run.logl('Reference grid,')
    run.logl(names[0])
    run.logl('contains ', ref.ctr, ' data cells')
    run.logl('contains ', ref.ncol, ' columns')
    run.logl('contains ', ref.nrow, ' rows')
    run.logl('-' * 44)

    all_match = True        # every tested grid compared, and none with a mismatch
    for name in names[1:]:
        t = read_grid(run, name, grd, ref.nrow, ref.ncol, 'srdgrd')
        test_nod = f32(t.nodat)
        run.con('Testing ' + name)
        run.logl('')
        run.logl('Results for grid,')
        run.logl(name)
        run.logl('contains ', t.ctr, ' data cells')
        if t.ctr != ref.ctr:
            run.logl(MISMATCH)
        run.logl('contains ', t.ncol, ' columns')
        if t.ncol != ref.ncol:
            run.logl(MISMATCH)
        run.logl('contains ', t.nrow, ' rows')
        if t.nrow != ref.nrow:
            run.logl(MISMATCH)
        if t.ncol != ref.ncol or t.nrow != ref.nrow:
            run.both('Grid shape or size mismatch, skipping comparison of nodata cells')
            all_match = False
            continue

        extra = missing = 0
        for j in range(1, grd + 1):
            ref_nodata = ref.pf1[j] == ref_nod
            test_nodata = t.pf1[j] == test_nod
            if ref_nodata == test_nodata:
                continue
            run.logl('Cell mismatch found! Cell', j)
            run.logl('at row, ', (j - 1) // ref.ncol + 1, 'column, ', (j - 1) % ref.ncol + 1)
            if ref_nodata:
                run.logl('is a nodata cell in the reference grid')
                run.logl('and a data cell in grid ' + name)
                extra += 1
            else:
                run.logl('is a data cell in the reference grid')
                run.logl('and a nodata cell in grid ' + name)
                missing += 1
        total = extra + missing
        run.both('Number of mismatches found: ', extra, ' + ', missing, ' = ', total)
        run.logl('-' * 44)

        if extra > 0 and missing == 0:
            run.con('Saving corrected grid with matching no-data cells')
            x1 = [0.0] + [t.pf1[j] for j in range(1, grd + 1) if ref.pf1[j] != ref_nod]
            out = corrected_name(name)
            run.con('Saving ' + out)
            ssvgrd(run, out, x1, ref.pf1, ref.nrow, ref.ncol, ref_nod,
                   t.header, t.param, test_nod)
            prj = projection_file(name)
            if prj:
                run.copy_result(prj, projection_name(out))
        if mismatch_grids and total > 0:
            out = corrected_name(name, 'NPmis_')
            mismatch_grid(run, out, ref, ref_nod, t, test_nod, grd)
            prj = projection_file(names[0])
            if prj:
                run.copy_result(prj, projection_name(out))
        run.con('-' * 44)
        if total != 0:
            all_match = False

    if all_match:
        lines = [free_line('imax      nrow      ncol      nwf'),
                 free_line(ref.ctr, ref.nrow, ref.ncol, 1), free_line('')]
        if not run.write_result(size_name, lines):
            handler(run, 'Error opening output file', size_name, 'Check file path and status')
    run.logl('Nullprobe finished normally')
    run.logl(run.clock_date(' '))
    run.logl(run.clock_time(' '))
    run.end(0)


def run(stdin_bytes, args=()):
    """One run with the given command-line arguments."""
    opts = Options(args, (MISMATCH_GRIDS,))
    r = Run(stdin_bytes, LOG_NAME)
    r.waits = opts.waits()
    try:
        main(r, opts)
    except RunEnd as e:
        out, err = r.output()
        return out, err, e.status
    raise AssertionError('the run did not end')
