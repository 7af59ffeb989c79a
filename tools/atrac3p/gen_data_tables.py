#!/usr/bin/env python3
"""Generates atrac3p/atrac3p_data_tables.cpp from a table text file.

Input format: '#' starts a comment; 'table NAME [INDEX]' starts a table and the
numbers that follow (up to the next 'table' line) are its values in order:
  spectrum_code E           min_length, max_length, counts[max - min + 1], then
                            either nothing or sum(counts) symbols in code order
  tone_code_6_symbols       256 symbols
  word_length_shapes        128 rows of 9 signed values (row D * 16 + k)
  scale_index_shapes        64 rows of 9 signed values
  noise_samples             1024 values
  filter_bank_window_w0     12 rows of 16 values

Usage: gen_data_tables.py [--format-tables] [INPUT.txt] OUTPUT.cpp

Without INPUT.txt the stand-in tables kept beside this script
(atrac3p_standin_tables.txt) are read.

The generated file marks its tables as stand-ins (the decoder then refuses
streams unless the build allows stand-ins) unless --format-tables says they are
the format's own.

The decoder's prefix-code tables are built ahead of time from the spectrum code
descriptions and the tone symbols, into the generated atrac3p/code_table_pool.cpp.
After writing a new data file, regenerate that from the source root with a tools
build: <build>/bin/gen_constant_tables atrac3p. The data file carries a
fingerprint of its code data, the code tables the one they were built from, and
the decoder refuses to start while the two differ.
"""
import argparse
import os
import sys

SPECTRUM_ENTRIES = 112
DEFAULT_INPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'atrac3p_standin_tables.txt')


def parse(path):
    tables = {}
    current = None
    with open(path) as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == 'table':
                key = (words[1], int(words[2])) if len(words) > 2 else (words[1], None)
                if key in tables:
                    sys.exit(f'duplicate table {key}')
                current = tables[key] = []
                continue
            if current is None:
                sys.exit('values before the first table line')
            current.extend(words)
    return tables


def check_description(entry, values):
    lo, hi = values[0], values[1]
    if not 1 <= lo <= hi <= 16:
        sys.exit(f'spectrum entry {entry}: bad length range {lo}..{hi}')
    counts = values[2:2 + hi - lo + 1]
    rest = values[2 + hi - lo + 1:]
    total = sum(counts)
    if total > 256 or (rest and len(rest) != total):
        sys.exit(f'spectrum entry {entry}: {total} codes, {len(rest)} symbols')
    if any(not 0 <= s <= 255 for s in rest):
        sys.exit(f'spectrum entry {entry}: symbol out of range')
    # The codes must fit: the canonical assignment never runs out of values.
    code = 0
    for length, count in zip(range(lo, hi + 1), counts):
        code += count
        if code > (1 << length):
            sys.exit(f'spectrum entry {entry}: codes overflow at length {length}')
        code <<= 1


def code_data_fingerprint(spectrum, tone6):
    """FNV-1a (32 bits) of what the decoder's code tables are built from: each
    spectrum entry's size in two bytes (low first; 0 for none), then its values;
    then the 256 tone symbols."""
    h = 0x811c9dc5

    def feed(byte):
        nonlocal h
        h = ((h ^ byte) * 0x01000193) & 0xffffffff

    for values in spectrum:
        values = values or []
        feed(len(values) & 0xff)
        feed(len(values) >> 8)
        for v in values:
            feed(v)
    for v in tone6:
        feed(v)
    return h


def rows(values, width, fmt):
    out = []
    for i in range(0, len(values), width):
        out.append('    {' + ', '.join(fmt(v) for v in values[i:i + width]) + '},')
    return out


def parse_arguments():
    parser = argparse.ArgumentParser(
        prog='gen_data_tables.py', usage='%(prog)s [--format-tables] [INPUT.txt] OUTPUT.cpp',
        description=__doc__.split('\n\nUsage:', 1)[0], formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=__doc__.split('\n\nUsage:', 1)[1].split('\n\n', 1)[1])
    # Only tables that are the format's own may be marked so.
    parser.add_argument('--format-tables', action='store_true',
                        help="the input holds the format's own tables: mark them so")
    parser.add_argument('paths', nargs='*', metavar='[INPUT.txt] OUTPUT.cpp', help=argparse.SUPPRESS)
    options, unknown = parser.parse_known_args()
    # A path named like an option is a mistyped option, never a file to write.
    for word in unknown + options.paths:
        if word.startswith('-'):
            parser.error(f'unknown option {word}')
    if unknown:
        parser.error(f'unexpected argument {unknown[0]}')
    if not 1 <= len(options.paths) <= 2:
        parser.error('give an output file, and optionally an input file before it')
    if len(options.paths) == 1:
        options.paths.insert(0, DEFAULT_INPUT)
    return options


def main():
    options = parse_arguments()
    standin = not options.format_tables
    input_path, output_path = options.paths
    tables = parse(input_path)
    out = [
        '// Long constant tables of the ATRAC3+ decoder (spectrum code descriptions, the',
        '// tone frequency-difference symbols, word-length and scale-index shapes, noise',
        '// samples and the filter-bank window).',
        '//',
        '// GENERATED by tools/atrac3p/gen_data_tables.py from a table text file; do not',
        '// edit. This one file is replaced whole when other values are supplied; the',
        '// prefix-code tables built from its code descriptions (the generated',
        '// atrac3p/code_table_pool.cpp) are then regenerated from the source root with',
        '// a tools build: <build>/bin/gen_constant_tables atrac3p',
        '#include "atrac3p/atrac3p_data_tables.h"',
        '',
        'namespace at3dec {',
        '',
        f'const bool atrac3p_data_tables_are_standin = {"true" if standin else "false"};',
        '',
        'namespace {',
        '',
    ]
    present = []
    spectrum = []
    for entry in range(SPECTRUM_ENTRIES):
        values = tables.get(('spectrum_code', entry))
        spectrum.append(None)
        if values is None:
            present.append(None)
            continue
        values = [int(v) for v in values]
        check_description(entry, values)
        spectrum[-1] = values
        present.append(len(values))
        out.append(f'const uint8_t spectrum_code_{entry}[{len(values)}] = {{')
        out += ['    ' + ', '.join(str(v) for v in values[i:i + 16]) + ','
                for i in range(0, len(values), 16)]
        out.append('};')
    out += ['', '}  // namespace', '']
    out.append(f'const SpectrumCodeData spectrum_code_data[{SPECTRUM_ENTRIES}] = {{')
    for entry, size in enumerate(present):
        if size is None:
            out.append('    {nullptr, 0},')
        else:
            out.append(f'    {{spectrum_code_{entry}, {size}}},')
    out += ['};', '']

    def take(name, count):
        values = tables.get((name, None))
        if values is None or len(values) != count:
            sys.exit(f'table {name}: expected {count} values')
        return values

    tone6 = [int(v) for v in take('tone_code_6_symbols', 256)]
    if sorted(tone6) != list(range(256)):
        sys.exit('tone_code_6_symbols is not a permutation of 0..255')
    out.append('const uint8_t tone_code_6_symbols[256] = {')
    out += ['    ' + ', '.join(str(v) for v in tone6[i:i + 16]) + ',' for i in range(0, 256, 16)]
    out += ['};', '']
    out += [
        '// FNV-1a of the code data above: each spectrum entry\'s size in two bytes (low',
        '// first; 0 for none), then its bytes; then the tone symbols.',
        f'const uint32_t atrac3p_code_data_fingerprint = 0x{code_data_fingerprint(spectrum, tone6):08x}u;',
        '',
    ]

    wl = [int(v) for v in take('word_length_shapes', 8 * 16 * 9)]
    out.append('const int8_t word_length_shapes[8][16][9] = {')
    for d in range(8):
        out.append('  {')
        for k in range(16):
            row = wl[(d * 16 + k) * 9:(d * 16 + k + 1) * 9]
            if any(not 0 <= d - v <= 7 for v in row):
                sys.exit(f'word_length_shapes row {d},{k} leaves 0..7')
            out.append('    {' + ', '.join(str(v) for v in row) + '},')
        out.append('  },')
    out += ['};', '']

    sf = [int(v) for v in take('scale_index_shapes', 64 * 9)]
    out.append('const int8_t scale_index_shapes[64][9] = {')
    out += rows(sf, 9, str)
    out += ['};', '']

    def flt(text):
        float(text)  # validates
        return text + ('f' if ('.' in text or 'e' in text or 'E' in text) else '.0f')

    noise = take('noise_samples', 1024)
    out.append('const float noise_samples[1024] = {')
    out += ['    ' + ', '.join(flt(v) for v in noise[i:i + 8]) + ',' for i in range(0, 1024, 8)]
    out += ['};', '']

    w0 = take('filter_bank_window_w0', 12 * 16)
    out.append('const float filter_bank_window_w0[12][16] = {')
    for t in range(12):
        out.append('    {' + ', '.join(flt(v) for v in w0[t * 16:(t + 1) * 16]) + '},')
    out += ['};', '', '}  // namespace at3dec', '']

    with open(output_path, 'w') as f:
        f.write('\n'.join(out))


if __name__ == '__main__':
    main()
