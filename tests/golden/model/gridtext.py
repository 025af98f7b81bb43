"""Text conventions and grid input/output shared by the Drainsort and Nullprobe models.

Everything here works on the run folder as the current folder, with file names
as latin-1 strings (one character per byte), so that names, titles and field
widths count bytes the way the programs do.

Contents:
- 4-byte real arithmetic (f32) and the reading of numbers in free form;
- the free-format console/log line and the value texts of written grids;
- file names: regular files, one file under two names, projection files, the
  temporaries of an interrupted run;
- the run context: console, keyboard, error stream, log file, result files kept back
  until the run ends normally, exit;
- the command line and the checks of the names a run uses;
- text files read line by line;
- the grid header, its interpretation and the three grid readers;
- the grid writers.
"""

import math
import os
import re
import struct
from fractions import Fraction

INT32_MIN = -2 ** 31
INT32_MAX = 2 ** 31 - 1

# ---------------------------------------------------------------------------
# 4-byte reals
# ---------------------------------------------------------------------------


def f32(x):
    """Round an 8-byte real to the nearest 4-byte real (ties to even)."""
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def ieee_div(a, b):
    """a / b with IEEE results for a zero divisor."""
    if b == 0.0:
        if a == 0.0 or math.isnan(a):
            return math.nan
        neg = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
        return -math.inf if neg else math.inf
    return a / b


def decimal_to_f32(negative, digits, exp10):
    """The 4-byte real nearest to the decimal (-)digits x 10^exp10, ties to even.

    Rounded once, from the exact decimal value: underflow gives 0, overflow infinity.
    """
    sign = -1.0 if negative else 1.0
    digits = digits.lstrip('0')
    if not digits:
        return sign * 0.0
    if len(digits) > 200:
        # far more digits than can matter: keep a sticky digit for what is cut
        sticky = '1' if digits[200:].strip('0') else '0'
        exp10 += len(digits) - 201
        digits = digits[:200] + sticky
    magnitude = len(digits) + exp10          # value < 10^magnitude
    if magnitude > 40:
        return sign * math.inf
    if magnitude < -46:
        return sign * 0.0
    v = Fraction(int(digits)) * Fraction(10) ** exp10
    e = v.numerator.bit_length() - v.denominator.bit_length()
    if Fraction(2) ** e > v:
        e -= 1                               # now 2^e <= v < 2^(e+1)
    q = max(e - 23, -149)                    # quantum: 24-bit significand, subnormals
    scaled = v / Fraction(2) ** q
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m % 2 == 1):
        m += 1
    if q > 104 or (q == 104 and m >= 2 ** 24):
        return sign * math.inf
    return sign * math.ldexp(float(m), q)


# ---------------------------------------------------------------------------
# Numbers in free form
# ---------------------------------------------------------------------------

_REAL_RE = re.compile(r'([+-]?)(?:(\d+)\.?(\d*)|\.(\d+))(?:[eEdD]([+-]?\d+))?')
_NAN_INF_RE = re.compile(r'([+-]?)(inf|infinity|nan)', re.IGNORECASE)
_INT_RE = re.compile(r'[+-]?\d+')


def tokens(line):
    """The values of a free-form line: separated by blanks or commas."""
    return [t for t in re.split(r'[ ,]+', line) if t]


def _split_real(tok):
    m = _REAL_RE.fullmatch(tok)
    if not m:
        return None
    sign, ipart, fpart, only_frac, exp = m.groups()
    if ipart is None:
        ipart, fpart = '', only_frac
    return sign == '-', ipart + fpart, int(exp or 0) - len(fpart)


def parse_real8(tok):
    """An 8-byte real, or None when the text is not a number."""
    s = _NAN_INF_RE.fullmatch(tok)
    if s:
        v = math.nan if s.group(2).lower() == 'nan' else math.inf
        return -v if s.group(1) == '-' else v
    if _REAL_RE.fullmatch(tok) is None:
        return None
    # correctly rounded; overflow gives infinity, underflow 0
    return float(tok.replace('d', 'e').replace('D', 'e'))


def parse_real4(tok):
    """A 4-byte real (rounded once from the decimal text), or None."""
    s = _NAN_INF_RE.fullmatch(tok)
    if s:
        return f32(parse_real8(tok))
    parts = _split_real(tok)
    if parts is None:
        return None
    return decimal_to_f32(*parts)


def parse_int(tok):
    """A 32-bit integer, or None when the text is not one."""
    if not _INT_RE.fullmatch(tok) or len(tok) > 20:
        return None
    v = int(tok)
    if v < INT32_MIN or v > INT32_MAX:
        return None
    return v


def parse_yes_no(tok):
    """True for T/t, False for F/f (after an optional full stop), else None."""
    t = tok[1:] if tok.startswith('.') else tok
    if t[:1] in ('T', 't'):
        return True
    if t[:1] in ('F', 'f'):
        return False
    return None


def count_value(v):
    """A header count: the real truncated toward zero, held in 32 bits (NaN gives 0)."""
    if math.isnan(v):
        return 0
    if math.isinf(v):
        return INT32_MAX if v > 0 else INT32_MIN
    return min(max(math.trunc(v), INT32_MIN), INT32_MAX)


# ---------------------------------------------------------------------------
# The free-format line
# ---------------------------------------------------------------------------


class R4:
    """A 4-byte real item of a free-format line."""

    def __init__(self, v):
        self.v = v


class R8:
    """An 8-byte real item of a free-format line."""

    def __init__(self, v):
        self.v = v


def _sig_text(m, sig, fixed_low, fixed_high):
    """m >= 0 with `sig` significant digits: ('fixed', text) or ('exp', mantissa, exponent)."""
    e_text = '%.*e' % (sig - 1, m)
    mant, ex = e_text.split('e')
    ex = int(ex)
    if m != 0 and fixed_low <= ex < fixed_high:
        decimals = sig - 1 - ex
        return 'fixed', '%.*f' % (decimals, m) + ('.' if decimals == 0 else '')
    return 'exp', mant, ex


def _free_real(v, sig, width_fixed, trail, width_exp, exp_digits):
    if math.isnan(v):
        return 'NaN'.rjust(width_exp)
    if math.isinf(v):
        return ('-Infinity' if v < 0 else 'Infinity').rjust(width_exp)
    sign = '-' if math.copysign(1.0, v) < 0 else ''
    r = _sig_text(abs(v), sig, -1, sig)
    if r[0] == 'fixed':
        return (sign + r[1]).rjust(width_fixed) + ' ' * trail
    _, mant, ex = r
    text = '%s%sE%s%0*d' % (sign, mant, '-' if ex < 0 else '+', exp_digits, abs(ex))
    return text.rjust(width_exp)


def free_r4(v):
    """9 significant digits: fixed from 0.1 up to 10^9 (12 wide + 4 blanks), else exponent form (16 wide)."""
    return _free_real(v, 9, 12, 4, 16, 2)


def free_r8(v):
    """17 significant digits: fixed from 0.1 up to 10^17 (20 wide + 5 blanks), else exponent form (25 wide)."""
    return _free_real(v, 17, 20, 5, 25, 3)


def free_line(*items):
    """One free-format line (without its line end).

    The line begins with one blank; text items stand as they are, two adjacent texts
    joined directly; every other item, and a text after a non-text item, gets one
    blank before it (for a first item that blank is the line's own).
    """
    out = ' '
    prev_text = True
    for k, it in enumerate(items):
        if isinstance(it, str):
            out += it if (k == 0 or prev_text) else ' ' + it
            prev_text = True
            continue
        if isinstance(it, bool):
            piece = 'T' if it else 'F'
        elif isinstance(it, int):
            piece = '%11d' % it
        elif isinstance(it, R4):
            piece = free_r4(it.v)
        elif isinstance(it, R8):
            piece = free_r8(it.v)
        else:
            raise TypeError(it)
        out += piece if k == 0 else ' ' + piece
        prev_text = False
    return out


# ---------------------------------------------------------------------------
# Value texts of written grids and lists
# ---------------------------------------------------------------------------


def integer_text(v):
    return str(v)


def real17_text(v):
    """17 significant digits: fixed for 0.1 <= |v| < 10^17, else d.(16 digits)E+ddd."""
    if math.isnan(v) or math.isinf(v):
        return free_r8(v).strip()
    sign = '-' if math.copysign(1.0, v) < 0 else ''
    r = _sig_text(abs(v), 17, -1, 17)
    if r[0] == 'fixed':
        return sign + r[1]
    _, mant, ex = r
    return '%s%sE%s%03d' % (sign, mant, '-' if ex < 0 else '+', abs(ex))


def whole_or_real17(v, tol):
    """The whole-number test: the integer text when v is whole (within tol) and a 32-bit value."""
    if math.isfinite(v):
        t = math.trunc(v)
        if abs(v - t) <= tol and INT32_MIN <= t <= INT32_MAX:
            return str(t)
    return real17_text(v)


def truncated_text(v):
    """Integer text of v truncated toward zero; a value beyond 32 bits falls back to real17."""
    if math.isfinite(v):
        t = math.trunc(v)
        if INT32_MIN <= t <= INT32_MAX:
            return str(t)
    return real17_text(v)


def _shortest_decimal(v):
    """The shortest decimal that reads back as the 4-byte real v (finite, above 0), as
    (digits, exponent) with v about d.ddd x 10^exponent. Of the two decimals of n digits
    around v the one nearer v is taken when both read back (on a tie, the even one)."""
    exact = Fraction(v)
    e = 0
    while Fraction(10) ** e > exact:
        e -= 1
    while Fraction(10) ** (e + 1) <= exact:
        e += 1                               # now 10^e <= v < 10^(e+1)
    for n in range(1, 10):
        q = e - n + 1                        # the decimal exponent of the last digit
        below = math.floor(exact / Fraction(10) ** q)
        found = [(abs(m * Fraction(10) ** q - exact), m % 2, m) for m in (below, below + 1)
                 if decimal_to_f32(False, str(m), q) == v]
        if found:
            text = str(min(found)[2])
            return text.rstrip('0') or '0', q + len(text) - 1
    raise AssertionError('no decimal of 9 digits reads back as %r' % v)


_F32_1E4 = f32(1e-4)
_F32_1E9 = f32(1e9)


def shortest_text(v):
    """The shortest text that reads back as the same 4-byte real: fixed notation for
    1e-4 <= |v| < 1e9 (a trailing point after a whole number), otherwise the digits with
    a point after the first, e, the exponent's sign and at least two digits."""
    if math.isnan(v):
        return 'nan'
    if math.isinf(v):
        return '-inf' if v < 0 else 'inf'
    if v == 0:
        return '0.'
    sign = '-' if v < 0 else ''
    m = abs(v)
    digits, ex = _shortest_decimal(m)
    if _F32_1E4 <= m < _F32_1E9:
        if ex >= len(digits) - 1:
            return sign + digits + '0' * (ex - len(digits) + 1) + '.'
        if ex >= 0:
            return sign + digits[:ex + 1] + '.' + digits[ex + 1:]
        return sign + '0.' + '0' * (-ex - 1) + digits
    mant = digits[0] + ('.' + digits[1:] if len(digits) > 1 else '')
    return '%s%se%s%02d' % (sign, mant, '-' if ex < 0 else '+', abs(ex))


def weight_text(w):
    """A weighting factor: fixed point, 6 wide, 3 decimals (correctly rounded, ties to even)."""
    return '%6.3f' % w


# ---------------------------------------------------------------------------
# The run: console, keyboard, error stream, log file
# ---------------------------------------------------------------------------


class ModelLimit(Exception):
    """A run the model cannot hold (it keeps its arrays as Python lists)."""


MAX_CELLS = 20_000_000


class RunEnd(Exception):
    """The program ends; `status` is its exit status."""

    def __init__(self, status):
        Exception.__init__(self, status)
        self.status = status


def fs(name):
    """A file name as the bytes the file system sees."""
    return name.encode('latin-1')


def file_exists(name):
    return name != '' and os.path.exists(fs(name))


def can_create(name):
    """Whether a file of this name can be created or replaced."""
    if name == '':
        return False
    p = fs(name)
    if os.path.isdir(p):
        return False
    folder = os.path.dirname(p) or b'.'
    if not os.path.isdir(folder):
        return False
    if os.path.exists(p):
        return os.access(p, os.W_OK)
    return os.access(folder, os.W_OK)


def is_regular(name):
    """Whether the name is that of a regular file (a link to one counts)."""
    return name != '' and os.path.isfile(fs(name))


def not_regular(name):
    """A file of this name exists but is not a regular file (a folder, a device, a FIFO)."""
    return file_exists(name) and not is_regular(name)


def normal_name(name):
    """A name lexically normalised: "./" parts and doubled slashes folded away."""
    parts = [p for p in name.split('/') if p not in ('', '.')]
    return ('/' if name.startswith('/') else '') + '/'.join(parts)


def same_file(a, b):
    """Equal names once normalised, or two existing files of one device and inode."""
    if a == '' or b == '':
        return False
    if normal_name(a) == normal_name(b):
        return True
    try:
        sa, sb = os.stat(fs(a)), os.stat(fs(b))
    except OSError:
        return False
    return (sa.st_dev, sa.st_ino) == (sb.st_dev, sb.st_ino)


def projection_name(name):
    """The name with the extension of its last part replaced by .prj (or .prj appended
    when that part has no dot, or only a leading one)."""
    k = max(name.rfind('/'), name.rfind('\\'))
    base = name[k + 1:]
    dot = base.rfind('.')
    if dot <= 0:
        return name + '.prj'
    return name[:k + 1] + base[:dot] + '.prj'


def projection_file(name):
    """A grid's projection file, when it is a regular file; else None."""
    prj = projection_name(name)
    return prj if is_regular(prj) else None


# The toolkit's own work files in a result folder: temporaries .PROGRAM-PID-N.tmp,
# backups of earlier results .PROGRAM-PID-N.bak, commit records .PROGRAM-PID.commit
# (and .PROGRAM-PID.commit.tmp while one is being written). A file of any other
# name, a user's .tmp1-1 included, is never touched.
_PROGRAMS = r'(?:drainsort|nullprobe|drainprep)'
_STALE_RE = re.compile(r'\.%s-\d+-\d+\.(?:tmp|bak)|\.%s-\d+\.commit\.tmp' % (_PROGRAMS, _PROGRAMS))
_RECORD_RE = re.compile(r'\.%s-\d+\.commit' % _PROGRAMS)
_WORK_FILE_RE = re.compile(r'\.%s-\d+-\d+\.(?:tmp|bak)' % _PROGRAMS)
RECORD_TITLE = 'terrain-toolkit commit record'


def _entries(folder):
    """The names in a folder ('' the current one), in byte order, as (name, path)."""
    path = fs(folder) if folder != '' else b'.'
    if not os.path.isdir(path):
        return []
    return [(e.decode('latin-1'), os.path.join(path, e)) for e in sorted(os.listdir(path))]


def finish_commit(run, folder, record_path):
    """Finish a commit that a killed run left: every temporary the record names is
    renamed into place (a result already renamed has no temporary left), then the
    backups of the earlier results and the record are removed."""
    with open(record_path, 'rb') as f:
        lines = f.read().decode('latin-1').split('\n')
    if lines[0] != RECORD_TITLE or lines[-1] != '':
        raise ModelLimit('a malformed commit record is not modelled')
    entries = []
    for line in lines[1:-1]:
        parts = line.split('\t')
        if (len(parts) != 3 or not _WORK_FILE_RE.fullmatch(parts[0])
                or '/' in parts[1] or parts[1] in ('', '.', '..')
                or (parts[2] != '' and not _WORK_FILE_RE.fullmatch(parts[2]))):
            raise ModelLimit('a malformed commit record is not modelled')
        entries.append(parts)
    base = os.path.dirname(record_path)
    at = lambda n: os.path.join(base, fs(n))
    for tmp, result, _ in entries:
        if os.path.isfile(at(tmp)):
            os.replace(at(tmp), at(result))
    for _, _, backup in entries:
        if backup != '' and os.path.isfile(at(backup)):
            os.remove(at(backup))
    os.remove(record_path)
    run.logl('Finished an interrupted commit')
    for _, result, _ in entries:
        run.logl('--> ' + folder + result)


def sweep_folder(run, folder):
    """A folder once its lock is held: interrupted commits finished, then the stale work
    files of the toolkit removed, each reported in the log."""
    for name, path in _entries(folder):
        if _RECORD_RE.fullmatch(name) and os.path.isfile(path):
            finish_commit(run, folder, path)
    for name, path in _entries(folder):
        if _STALE_RE.fullmatch(name) and os.path.isfile(path):
            os.remove(path)
            run.logl('Temporary file of an interrupted run removed')
            run.logl('--> ' + folder + name)


def is_current_folder(folder):
    return normal_name(folder) == '' or same_file(folder, '.')


def write_text_file(name, lines):
    """Write a whole text file (every line ended by LF); False when it cannot be opened."""
    if not can_create(name):
        return False
    data = ''.join(line + '\n' for line in lines).encode('latin-1')
    try:
        with open(fs(name), 'wb') as f:
            f.write(data)
    except OSError:
        return False
    return True


class Run:
    """One program run: console lines, keyboard lines, stop message, log file, and the
    result files, which are kept back until the run ends normally.

    The log's lines are held until the initialization file has been read and every
    name checked; then the log is created (create_log). A run that ends before that
    point creates it at its end, unless an input known by then is the log file
    itself; a run refused because the log would replace an input writes none."""

    def __init__(self, stdin_bytes, log_name):
        text = stdin_bytes.decode('latin-1')
        lines = text.split('\n')
        if lines and lines[-1] == '':
            lines.pop()
        self.keyboard = [l[:-1] if l.endswith('\r') else l for l in lines]
        self.stdout = []
        self.stderr = []
        self.log = []
        self.log_state = 'held'     # 'held', 'open' (created), or 'none' (never written)
        self.log_name = log_name
        self.known_inputs = []      # the inputs named so far, for a run that ends early
        self.waits = True           # a batch run, or --no-wait, never waits for RETURN
        self.results = {}           # result name -> contents, in the order written

    # console and log
    def con(self, *items):
        self.stdout.append(free_line(*items))

    def logl(self, *items):
        if self.log_state != 'none':
            self.log.append(free_line(*items))

    def both(self, *items):
        self.con(*items)
        self.logl(*items)

    def drop_log(self):
        """The log would replace an input: it is never written."""
        self.log_state = 'none'
        self.log = []

    def create_log(self):
        """Create the log and write the held lines first; False when it cannot be."""
        if not can_create(self.log_name):
            self.drop_log()
            return False
        try:
            with open(fs(self.log_name), 'wb'):
                pass
        except OSError:
            self.drop_log()
            return False
        self.log_state = 'open'
        return True

    def close_log(self):
        if self.log_state == 'held':
            if any(same_file(self.log_name, x) for x in self.known_inputs):
                self.drop_log()
            elif not self.create_log():
                return
        if self.log_state == 'open':
            write_text_file(self.log_name, self.log)
        self.log_state = 'none'

    # result files: a run that fails leaves every one as it was before the run
    def write_result(self, name, lines):
        """A result text file (every line ended by LF); False when it cannot be opened."""
        if not can_create(name):
            return False
        self.results.pop(name, None)
        self.results[name] = ''.join(line + '\n' for line in lines).encode('latin-1')
        return True

    def copy_result(self, source, name):
        """A result that is a byte-for-byte copy of another file."""
        if not can_create(name):
            return False
        with open(fs(source), 'rb') as f:
            data = f.read()
        self.results.pop(name, None)
        self.results[name] = data
        return True

    def save_results(self):
        for name, data in self.results.items():
            with open(fs(name), 'wb') as f:
                f.write(data)
        self.results = {}

    # keyboard
    def read_keyboard(self):
        """One line from the keyboard, or None at the end of input."""
        if not self.keyboard:
            return None
        return self.keyboard.pop(0)

    def wait_return(self):
        if not self.waits:
            return
        self.con('Press RETURN to exit')
        self.read_keyboard()

    # ends
    def end(self, status, stop=None):
        if stop is not None:
            self.stderr.append('STOP ' + stop)
        if status == 0:
            self.save_results()
        self.results = {}
        self.close_log()
        raise RunEnd(status)

    def fail(self, stop=None):
        """Every failure ends with exit status 1."""
        self.end(1, stop)

    def error_stop(self, stop=None):
        """A reported failure: wait for RETURN, then end (status 1)."""
        self.wait_return()
        self.fail(stop)

    # The log's clock lines are written as the golden folders hold them, masked.
    def clock_date(self, sep):
        return 'Date' + sep + 'MM/DD/YYYY'

    def clock_time(self, sep):
        return 'Time' + sep + 'HH:MM:SS'

    def output(self):
        out = ''.join(l + '\n' for l in self.stdout).encode('latin-1')
        err = ''.join(l + '\n' for l in self.stderr).encode('latin-1')
        return out, err


# ---------------------------------------------------------------------------
# The command line and the checks of the names a run uses
# ---------------------------------------------------------------------------


class Options:
    """The command line: an initialization file's name (a batch run, which never
    prompts nor waits), --no-wait, and the program's own switches."""

    def __init__(self, args, switches=()):
        self.init_name = None
        self.no_wait = False
        self.switches = set()
        for a in args:
            if a.startswith('-'):
                if a == '--no-wait':
                    self.no_wait = True
                elif a in switches:
                    self.switches.add(a)
                else:
                    raise ModelLimit('argument %r is not modelled' % a)
            elif self.init_name is None:
                self.init_name = a
            else:
                raise ModelLimit('a second initialization file name is not modelled')

    def waits(self):
        return self.init_name is None and not self.no_wait


def refuse(run, lines):
    """A refused run: its lines on the console, then in the log (when it is open),
    the wait for RETURN; status 1."""
    for line in lines:
        run.con(line)
    for line in lines:
        run.logl(line)
    run.error_stop()


def refuse_replacement(run, output, source):
    refuse(run, ['Output file would replace an input file', '--> ' + output, '--> ' + source,
                 'Give the input another name, or write the results to another folder'])


def refuse_log_replacement(run, source):
    """The log would be the input itself: refused without a log, on the console only."""
    run.drop_log()
    refuse_replacement(run, run.log_name, source)


def check_replacements(run, log_name, inputs, results):
    """The log against every input, then every result against every input."""
    for source in inputs:
        if same_file(log_name, source):
            refuse_log_replacement(run, source)
    for output in results:
        for source in inputs:
            if same_file(output, source):
                refuse_replacement(run, output, source)


FOLDER_LIMIT = 224
NAME_LIMIT = 255


def check_name_lengths(run, grid_names, results):
    """Folder parts and result names that do not fit their fields."""
    for name in grid_names:
        folder = folder_part(name, None)
        if len(folder) > FOLDER_LIMIT:
            refuse(run, ['Folder name longer than 224 characters', '--> ' + folder,
                         'Move the grids to a folder of a shorter name'])
    for name in results:
        if len(name) > NAME_LIMIT:
            refuse(run, ['Result file name longer than 255 characters', '--> ' + name,
                         'Move the grids to a folder of a shorter name, or shorten the suffix'])


def sweep_folders(run, folders):
    """The current folder, then every result folder in the program's order, each once."""
    done = []
    for folder in [''] + folders:
        if folder != '' and (is_current_folder(folder) or any(same_file(folder, d) for d in done)):
            continue
        done.append(folder if folder != '' else '.')
        sweep_folder(run, folder)


# ---------------------------------------------------------------------------
# Text files
# ---------------------------------------------------------------------------


class TextFile:
    """A text file read line by line: LF or CRLF line ends, a leading UTF-8
    byte-order mark skipped, tabs read as blanks."""

    def __init__(self, name):
        with open(fs(name), 'rb') as f:
            data = f.read()
        if data.startswith(b'\xef\xbb\xbf'):
            data = data[3:]
        lines = data.decode('latin-1').split('\n')
        if lines and lines[-1] == '':
            lines.pop()
        self.lines = [(l[:-1] if l.endswith('\r') else l).replace('\t', ' ') for l in lines]
        self.pos = 0

    def next(self):
        """The next line, or None at the end of the file."""
        if self.pos >= len(self.lines):
            return None
        self.pos += 1
        return self.lines[self.pos - 1]


def open_text(name):
    """A TextFile, or None when the file cannot be opened for reading."""
    if name == '':
        return None
    try:
        return TextFile(name)
    except OSError:
        return None


def left_field(line, width):
    """A text read into a field: the first `width` characters, leading blanks removed, padded."""
    return line[:width].lstrip(' ').ljust(width)


def folder_part(name, width=224):
    """The part of a name up to and including its last slash or backslash (cut to
    `width`, or uncut for None)."""
    k = max(name.rfind('/'), name.rfind('\\'))
    return name[:k + 1][:width] if k >= 0 else ''


# ---------------------------------------------------------------------------
# Grid header
# ---------------------------------------------------------------------------

# Header keywords, compared without regard to case by every reader; a file's own
# spelling is kept in `header` and written back unchanged.
KEYWORDS = {
    'ncols': 'ncol', 'nrows': 'nrow', 'cellsize': 'celsiz', 'nodata_value': 'nodat',
    'cols:': 'ncol', 'rows:': 'nrow',
    'east:': 'east', 'west:': 'west', 'north:': 'north', 'south:': 'south',
}
COUNT_KEYWORDS = {k for k, q in KEYWORDS.items() if q in ('nrow', 'ncol')}
NODATA_KEYWORDS = {k for k, q in KEYWORDS.items() if q == 'nodat'}
# GDAL writes non-square cells as two spacings instead of a cell size.
SPACING_KEYWORDS = ('dx', 'dy')


BOUND_KEYWORDS = {k for k, q in KEYWORDS.items() if q in ('north', 'south', 'east', 'west')}
_DEGREES_RE = re.compile(r'(\d+(?:\.\d*)?)'
                         r'|(\d+):(\d+(?:\.\d*)?)'
                         r'|(\d+):(\d+):(\d+(?:\.\d*)?)')


def parse_degrees(tok):
    """A bound as GRASS writes it in a latitude-longitude location: D:M:S, D:M or D
    (digits, decimals in the last part only) and a hemisphere letter, S and W
    negative. The 8-byte real nearest to the exact number of degrees; None when the
    text is not of that form."""
    if len(tok) < 2 or tok[-1].upper() not in 'NSEW':
        return None
    m = _DEGREES_RE.fullmatch(tok[:-1])
    if not m:
        return None
    parts = [Fraction(g) for g in m.groups() if g is not None]
    value = parts[0] + sum(p / Fraction(60) ** k for k, p in enumerate(parts[1:], 1))
    if tok[-1].upper() in 'SW':
        value = -value
    return value.numerator / value.denominator      # integer division, correctly rounded


class HeaderError(Exception):
    """A header line that cannot be read: kind 'eof' (the file ends there) or 'bad'."""

    def __init__(self, kind, line):
        Exception.__init__(self, kind, line)
        self.kind = kind
        self.line = line


def read_header(tf):
    """The six header lines as (header, param, items): keywords of 14 characters,
    8-byte values, and each line's whole first item (its keyword before the cut to 14).

    Blank lines are skipped; a line whose keyword has no number after it on the line,
    or whose number is not one, cannot be read.
    """
    header, param, items = [], [], []
    for i in range(1, 7):
        while True:
            line = tf.next()
            if line is None:
                raise HeaderError('eof', i)
            if line.strip(' ') != '':
                break
        rest = line.lstrip(' ')
        m = re.match(r'[^ ,]*', rest)
        keyword = m.group(0)
        vals = tokens(rest[m.end():])
        if not vals:
            raise HeaderError('bad', i)
        v = parse_real8(vals[0])
        if v is None and keyword[:14].lower() in BOUND_KEYWORDS:
            v = parse_degrees(vals[0])
        if v is None:
            raise HeaderError('bad', i)
        header.append(keyword[:14].ljust(14))
        param.append(v)
        items.append(keyword)
    return header, param, items


def check_header_form(run, name, header, items, ending):
    """The faults of a header's form, found before it is interpreted.

    A keyword that reads as a number is a data row read as a header line: the header
    has fewer than six lines (GDAL leaves out the no-data line when the raster has no
    no-data value). The first such line counts. Then GDAL's non-square cells, written
    as two spacings dx and dy instead of a cell size; a header that has a cellsize
    line is read by it, and a dx or dy line beside it is ignored."""
    for i, item in enumerate(items):
        if parse_real8(item) is not None:
            run.both('Error in grid header: no keyword on line', i + 1)
            run.both('--> ' + name)
            run.both('A grid header has six lines, each a keyword and its value')
            if i + 1 == 6:
                # GDAL leaves out the no-data line of a raster that has no no-data value
                run.both('GDAL: give the raster a no-data value (gdal_translate -a_nodata -9999),'
                         ' or name the raster itself')
            ending()
    keywords = [kw.rstrip(' ').lower() for kw in header]
    if 'cellsize' not in keywords and any(kw in SPACING_KEYWORDS for kw in keywords):
        run.both('Error in grid header: dx and dy instead of cellsize')
        run.both('--> ' + name)
        run.both('Cells nearly square: write the grid with gdal_translate -co FORCE_CELLSIZE=YES')
        run.both('Cells not square: write it with the header north:, south:, east:, west:, rows:, cols:')
        ending()


def check_counts(run, name, g, ending):
    """The header's row and column counts: present, at least 1, and no more
    cells than a 4-byte integer counts."""
    if g.nrow is None or g.ncol is None:
        run.both('Error in grid header: row or column count missing')
        run.both('--> ' + name)
        run.both('Check header keywords ncols and nrows (or rows: and cols:)')
        ending()
    if g.nrow < 1 or g.ncol < 1:
        run.both('Error in grid header: row or column count below 1')
        run.both('--> ' + name)
        run.both('Rows, Columns', g.nrow, g.ncol)
        ending()
    if g.nrow * g.ncol > INT32_MAX:
        run.both('Error in grid header: more than 2147483647 cells')
        run.both('--> ' + name)
        run.both('Rows, Columns', g.nrow, g.ncol)
        ending()


def check_nodata_finite(run, name, g, ending):
    """A no-data value of nan or inf (terra writes nan for a real raster) marks no cell
    reliably: refused."""
    if not math.isfinite(g.nodat):
        run.both('Error in grid header: no-data value that is not a finite number')
        run.both('--> ' + name)
        run.both('Write the grid with a numeric no-data value (terra: NAflag=-9999)')
        ending()


class Grid:
    """What the header interpretation gives."""

    def __init__(self, nrow, ncol):
        self.nrow = nrow
        self.ncol = ncol
        self.celsiz = -10.0
        self.nodat = -9999.0
        self.bounds = {}
        self.nodata_line = None       # header line (1 to 6) of the last no-data keyword
        self.rect = None               # (dx, dy) when the cells are not square


def interpret_keywords(header, param, nrow, ncol):
    """Header interpretation, keyword part: keywords in any case; later lines override
    earlier ones."""
    g = Grid(nrow, ncol)
    for i in range(6):
        q = KEYWORDS.get(header[i].rstrip(' ').lower())
        if q is None:
            continue
        v = param[i]
        if q in ('nrow', 'ncol'):
            setattr(g, q, count_value(v))
        elif q == 'celsiz':
            g.celsiz = v
        elif q == 'nodat':
            g.nodat = v
            g.nodata_line = i + 1
        else:
            g.bounds[q] = v
    return g


def derive_cell_size(g):
    """A cell size that is not positive is derived from the four bounds (and both counts).

    Returns True when the grid has a cell size afterwards (positive or derived)."""
    if g.celsiz > 0:
        return True
    if len(g.bounds) < 4 or g.nrow is None or g.ncol is None:
        return False
    dx = ieee_div(abs(g.bounds['east'] - g.bounds['west']), float(g.ncol))
    dy = ieee_div(abs(g.bounds['north'] - g.bounds['south']), float(g.nrow))
    if dx == dy:
        g.celsiz = dx
    else:
        g.celsiz = math.sqrt(dx * dy) if dx * dy >= 0 else math.nan
        g.rect = (dx, dy)
    return True


def report_rectangular(run, g):
    if g.rect is not None:
        run.both('Rectangular cells ', R8(g.rect[0]), ' X ', R8(g.rect[1]))


class BadValue:
    """A value that cannot be read: its column in the row (as the values are counted)
    and the text met, up to the next blank, tab, comma or slash, 32 characters at most."""

    def __init__(self, col, token):
        self.col = col
        self.text = token.split('/')[0][:32]
        self.nan = re.match(r'[+-]?nan', token, re.IGNORECASE) is not None


class ExtraValues:
    """The line of a row's last value holds more after it; `comma` when a comma stands
    between two digits on that line (a decimal comma)."""

    def __init__(self, line):
        self.comma = re.search(r'\d,\d', line) is not None


_TOKEN_RE = re.compile(r'[^ ,]+')


def rest_holds_more(rest):
    """Whether the text after a row's last value holds a further value or other text:
    one comma right after the value, blanks, tabs and carriage returns are no more;
    a slash ends a free-format read and the check with it."""
    if rest.startswith(','):
        rest = rest[1:]
    rest = rest.lstrip(' \t\r')
    return rest != '' and not rest.startswith('/')


def read_row(tf, n, parse):
    """One grid row of n values, starting on a new line; nothing may follow its last
    value on that line.

    Returns the list of values, 'eof' when the file ends first, a BadValue or an
    ExtraValues."""
    values = []
    while len(values) < n:
        line = tf.next()
        if line is None:
            return 'eof'
        for m in _TOKEN_RE.finditer(line):
            tok = m.group(0)
            v = parse(tok)
            if v is None:
                return BadValue(len(values) + 1, tok)
            values.append(v)
            if len(values) == n:
                if rest_holds_more(line[m.end():]):
                    return ExtraValues(line)
                break
    return values


def nan_hint(run):
    run.both('Cells that are not a number: give them a no-data value first'
             ' (gdalwarp -dstnodata -9999), or name the raster itself')


def bad_value_lines(run, row, bad):
    """Where the value that cannot be read stands, and what it is."""
    run.both('Row, column', row, bad.col)
    run.both('Text read: ' + bad.text)
    if bad.nan:
        nan_hint(run)


def extra_values(run, name, row, ncol, extra, ending):
    run.both('Grid file holds more values than its header says')
    run.both('--> ' + name)
    run.both('Row, columns in the header', row, ncol)
    if extra.comma:
        run.both('Values with a decimal comma? Write the grid with a decimal point')
    ending()


def grid_value_parser(nod4):
    """A grid value as a 4-byte real; GRASS writes a null cell as `*`, which stands for
    the grid's no-data value."""
    def parse(tok):
        if tok == '*':
            return nod4
        return parse_real4(tok)
    return parse


def direction_code_parser(null_code):
    """A direction code: a whole number within 32 bits, written as an integer or as a
    real (64.0, 64., 6.4e1, as tools that store the grid in reals write it); `*` stands
    for the no-data value truncated toward zero."""
    def parse(tok):
        if tok == '*':
            return null_code
        v = parse_real8(tok)
        if v is None or not math.isfinite(v) or v != math.trunc(v):
            return None
        t = math.trunc(v)
        if t < INT32_MIN or t > INT32_MAX:
            return None
        return t
    return parse


def grid_ends_early(run, name, nrow, rows_read, ending):
    """A file that ends before its last row is an interrupted copy: refused."""
    run.both('Grid file ends before its last row')
    run.both('--> ' + name)
    run.both('Rows in the header, rows read', nrow, rows_read)
    ending()


# ---------------------------------------------------------------------------
# Grid sizing
# ---------------------------------------------------------------------------


def not_regular_file(run, name, ending):
    """A grid name that exists but is not a regular file (a folder, a device, a FIFO)."""
    run.both('Not a regular file')
    run.both('--> ' + name)
    ending()


def grid_read_error(run, name, line, eof, stop, row=None, bad=None):
    run.both('Error reading grid file, line ')
    run.both('--> ' + name, line)
    if eof:
        run.both('File ends within the six header lines')
    if bad is not None:
        bad_value_lines(run, row, bad)
    run.error_stop(stop)


def ssizgrd(run, name, open_message):
    """The sizing scan: returns (nrow, ncol, celsiz, nodat, imax, header)."""
    name = name.lstrip(' ').rstrip(' ')
    stop = '- Error in ssizgrd()'

    def ending():
        run.error_stop(stop)

    if not_regular(name):
        not_regular_file(run, name, ending)
    tf = open_text(name)
    if tf is None:
        run.both(open_message)
        run.both('--> ' + name)
        run.both('Check file name and location')
        ending()
    try:
        header, param, items = read_header(tf)
    except HeaderError as e:
        grid_read_error(run, name, e.line, e.kind == 'eof', stop)
    check_header_form(run, name, header, items, ending)
    g = interpret_keywords(header, param, None, None)
    derive_cell_size(g)
    report_rectangular(run, g)
    check_nodata_finite(run, name, g, ending)
    check_counts(run, name, g, ending)
    nod4 = f32(g.nodat)
    parse = grid_value_parser(nod4)
    imax = 0
    total = 0
    for r in range(1, g.nrow + 1):
        row = read_row(tf, g.ncol, parse)
        if isinstance(row, BadValue):
            grid_read_error(run, name, r + 6, False, stop, r, row)
        if isinstance(row, ExtraValues):
            extra_values(run, name, r, g.ncol, row, ending)
        if row == 'eof':
            grid_ends_early(run, name, g.nrow, r - 1, ending)
        total += g.ncol
        imax += sum(1 for v in row if v != nod4)
    run.con(imax, ' = number of data cells')
    run.con(total, ' = total number of cells')
    return g.nrow, g.ncol, g.celsiz, g.nodat, imax, header


# ---------------------------------------------------------------------------
# Grid readers
# ---------------------------------------------------------------------------


class GridData:
    """A grid as read: header, counts, and the full-grid and data-cell vectors (1-based)."""

    def __init__(self):
        self.header = None
        self.param = None
        self.nrow = self.ncol = 0
        self.celsiz = self.nodat = 0.0
        self.pf1 = None     # value per grid index, [0] unused
        self.pf = None      # value per cell number, [0] unused
        self.cel = None     # cell number per grid index
        self.ctr = 0
        self.nodata_line = None


def read_grid(run, name, grd, nrow, ncol, member):
    """Read a whole grid: `member` is 'srdgrd1' (Drainsort's elevation grid) or 'srdgrd'.

    nrow and ncol are the counts the header interpretation starts from. Grid positions
    beyond the grid's own cells hold the no-data value."""
    one = member == 'srdgrd1'
    name = name.lstrip(' ').rstrip(' ') if one else name.rstrip(' ')
    if not_regular(name):
        not_regular_file(run, name, lambda: run.error_stop(
            'Error in subroutine srdgrd1' if one else '-23 in srdgrd()'))
    tf = open_text(name)
    if tf is None:
        run.both('*** Error opening input file ***' if one
                 else '***Error opening input file in subroutine srdgrd***')
        run.both('--> ' + name)
        run.both('Check file name and location')
        run.error_stop('Error in subroutine srdgrd1' if one else '-23 in srdgrd()')
    read_stop = '-130 in subroutine srdgrd1' if one else '-130 in subroutine srdgrd'

    def ending():
        run.error_stop(read_stop)

    try:
        header, param, items = read_header(tf)
    except HeaderError as e:
        grid_read_error(run, name, e.line, e.kind == 'eof', read_stop)
    check_header_form(run, name, header, items, ending)
    g = interpret_keywords(header, param, nrow, ncol)
    has_size = derive_cell_size(g)
    report_rectangular(run, g)
    check_nodata_finite(run, name, g, ending)
    if one and not (has_size and g.celsiz > 0):
        # the elevation grid's cell size is what the slopes are measured by
        run.both('Error in grid header: no cell size')
        run.both('--> ' + name)
        run.both('Header needs cellsize, or north:, south:, east: and west:')
        run.error_stop()
    if g.ncol * g.nrow > grd:
        run.both('Grid file exceeds array size' if one
                 else 'Grid file exceeds array size in subroutine srdgrd')
        run.both('--> ' + name)
        run.both('Check intialization file row and column values.')
        run.error_stop()
    nod4 = f32(g.nodat)
    parse = grid_value_parser(nod4)
    d = GridData()
    d.header, d.param = header, param
    d.nrow, d.ncol, d.celsiz, d.nodat = g.nrow, g.ncol, g.celsiz, g.nodat
    d.nodata_line = g.nodata_line
    d.pf1 = [0.0] + [nod4] * grd
    d.pf = [0.0] * (grd + 1)
    d.cel = [0] * (grd + 1)
    ctr = 0
    for r in range(1, g.nrow + 1):
        row = read_row(tf, g.ncol, parse)
        if isinstance(row, BadValue):
            grid_read_error(run, name, r + 6, False, read_stop, r, row)
        if isinstance(row, ExtraValues):
            extra_values(run, name, r, g.ncol, row, ending)
        if row == 'eof':
            grid_ends_early(run, name, g.nrow, r - 1, ending)
        for c in range(1, g.ncol + 1):
            v = row[c - 1]
            k = (r - 1) * g.ncol + c
            if one and not math.isfinite(v):
                run.both('Elevation grid holds a value that is not a finite number')
                run.both('--> ' + name)
                run.both('Row, Column', r, c)
                nan_hint(run)
                run.error_stop('Error in subroutine srdgrd1')
            d.pf1[k] = v
            if v != nod4:
                ctr += 1
                if ctr > grd:
                    if one:
                        run.both('Number of data cells exceeds array size')
                        run.both('--> ' + name)
                        run.both('Check imax value in intialization file.')
                        run.error_stop('Error in subroutine srdgrd1')
                    run.both('Subroutine srdgrd reports')
                    run.both('Number of data cells exceeds array size')
                    run.both('--> ' + name)
                    run.con('Check imax value in grid_size.txt file           no-data values in input grid.')
                    run.logl('Check imax value in grid_size.txt file          no-data values in input grid.')
                    run.error_stop('Error in subroutine srdgrd')
                d.pf[ctr] = v
                d.cel[k] = ctr
    d.ctr = ctr
    return d


class DirGrid:
    """A flow-direction grid as read."""

    def __init__(self):
        self.nrow = self.ncol = 0
        self.nodata = -9999.0
        self.nodata_line = None
        self.dir = None


def rdflodir(run, name, grd, nrow, ncol):
    """Read a flow-direction grid of whole-number codes into a full-grid vector."""
    name = name.lstrip(' ').rstrip(' ')

    def ending():
        run.error_stop()

    def read_error(line, eof=False, row=None, bad=None):
        run.both('Error reading direction grid file, line: ', line)
        run.both('--> ' + name)
        if eof:
            run.both('File ends within the six header lines')
        if bad is not None:
            bad_value_lines(run, row, bad)
        ending()

    if not_regular(name):
        not_regular_file(run, name, ending)
    tf = open_text(name)
    if tf is None:
        run.both('Error opening file < ' + name + ' >')
        run.both('Check file name and location')
        ending()
    try:
        header, param, items = read_header(tf)
    except HeaderError as e:
        read_error(e.line, e.kind == 'eof')
    check_header_form(run, name, header, items, ending)
    g = interpret_keywords(header, param, nrow, ncol)
    derive_cell_size(g)
    report_rectangular(run, g)
    check_nodata_finite(run, name, g, ending)
    if g.ncol * g.nrow > grd:
        run.both('Grid file exceeds array size')
        run.both('--> ' + name)
        run.both('Check intialization file row and column values.')
        ending()
    if g.nrow != nrow or g.ncol != ncol:
        run.both('Direction grid and elevation grid differ in size')
        run.both('--> ' + name)
        run.both('Elevation grid rows, columns', nrow, ncol)
        run.both('Direction grid rows, columns', g.nrow, g.ncol)
        ending()
    d = DirGrid()
    d.nrow, d.ncol = g.nrow, g.ncol
    d.nodata, d.nodata_line = g.nodat, g.nodata_line
    d.dir = [0] * (grd + 1)
    parse = direction_code_parser(math.trunc(g.nodat))
    for r in range(1, g.nrow + 1):
        row = read_row(tf, g.ncol, parse)
        if isinstance(row, BadValue):
            read_error(r + 6, row=r, bad=row)
        if isinstance(row, ExtraValues):
            extra_values(run, name, r, g.ncol, row, ending)
        if row == 'eof':
            read_error(r + 6)
        for c in range(1, g.ncol + 1):
            d.dir[(r - 1) * g.ncol + c] = row[c - 1]
    return d


# ---------------------------------------------------------------------------
# Grid writers
# ---------------------------------------------------------------------------


def header_lines(header, param, tol, nodata_text):
    """The six header lines of a written grid: keyword from column 1, value from column 15.

    The value text follows what the line holds: a row or column count line the
    truncated integer, a no-data line `nodata_text`, any other line the whole-number test."""
    lines = []
    for kw, v in zip(header, param):
        k = kw.strip(' ')
        if k.lower() in COUNT_KEYWORDS:
            text = truncated_text(v)
        elif k.lower() in NODATA_KEYWORDS:
            text = nodata_text(v)
        else:
            text = whole_or_real17(v, tol)
        lines.append(k.ljust(14) + text)
    return lines


WHOLE_TOL = 2.2250738585072014e-308


def masked_rows(nrow, ncol, z2, nod4, masked_text, data_texts):
    """Data lines: a cell whose mask value equals the no-data value takes masked_text(mask
    value); every other cell takes the next of data_texts."""
    lines = []
    it = iter(data_texts)
    for r in range(nrow):
        row = []
        for c in range(1, ncol + 1):
            m = z2[r * ncol + c]
            row.append(masked_text(m) if m == nod4 else next(it))
        lines.append(' '.join(row))
    return lines


def isvgrd(run, name, z3, z2, nrow, ncol, nodat, header, param):
    """Write an integer grid from a data-cell vector (1-based, by cell number) and a mask
    grid; every masked cell holds its mask value, truncated."""
    name = name.lstrip(' ').rstrip(' ')
    nod4 = f32(nodat)
    lines = header_lines(header, param, WHOLE_TOL, truncated_text)
    lines += masked_rows(nrow, ncol, z2, nod4, truncated_text,
                         (integer_text(z3[i]) for i in range(1, len(z3))))
    if not run.write_result(name, lines):
        run.both('Error opening output file')
        run.both('--> ' + name)
        run.both('Check file name and status')
        run.both('Subroutine isvgrd()')
        run.fail('20 in isvgrd()')


def ssvgrd(run, name, z3, z2, nrow, ncol, nod4, header, param, masked_value):
    """Write a real grid from a data-cell vector (1-based) and a mask grid; every masked
    cell holds masked_value. Each value, and the no-data line's value as a 4-byte real,
    is written in the shortest text that reads back as the same 4-byte real."""
    name = name.lstrip(' ').rstrip(' ')
    lines = header_lines(header, param, WHOLE_TOL, lambda v: shortest_text(f32(v)))
    lines += masked_rows(nrow, ncol, z2, nod4, lambda m: shortest_text(masked_value),
                         (shortest_text(z3[i]) for i in range(1, len(z3))))
    if not run.write_result(name, lines):
        run.both('Error opening output file in subroutine ssvgrd')
        run.both('--> ' + name)
        run.both('Check file name and status')
        run.error_stop('-20 in ssvgrd()')
