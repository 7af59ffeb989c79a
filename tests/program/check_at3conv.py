#!/usr/bin/env python3
"""The converter as users run it.

- Round trip: a signal encoded with a loop (ATRAC3 mono, stereo and joint
  stereo, ATRAC3+) and converted with --trim --keep-loops comes back with
  exactly the input's length, lined up with the input, and with the loop at
  the input's frames; with --loops the output is the trimmed audio spliced at
  the loop, of the length the fade settings give.
- Without options each output is byte for byte the at3dec program's.
- A folder of good, damaged, truncated and non-WAVE files (given as a
  folder, then as its files): what can be
  converted is, one line per failure and per damaged file, status 1, nothing
  left of failed files; --strict fails the damaged ones before writing
  anything, even to standard output; --info counts blocks and damaged ones.
- Outputs: never an input, never an existing file without --force, never two
  inputs to one output.
- Progress on a terminal only; usage errors give status 2; --help and
  --version on standard output; --info --json parsed back.

Usage: check_at3conv.py AT3CONV AT3DEC AT3ENC AT3PENC SAMPLE.wav
"""
import json
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from wave_signals import best_lag, chunks, pcm_wave, read_pcm, smpl_loops, test_signal  # noqa: E402

failures = []
RATE = 44100


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def run(command, stdin=None, cwd=None):
    return subprocess.run(command, input=stdin, capture_output=True, cwd=cwd, timeout=120)


def on_terminal(command, cwd):
    """Runs with standard error on a pseudo-terminal (standard output to
    nothing); returns (status, what reached the terminal)."""
    master, slave = pty.openpty()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave, cwd=cwd)
    os.close(slave)
    shown = b''
    while True:
        ready = select.select([master], [], [], 0.1)[0]
        if ready:
            try:
                piece = os.read(master, 65536)
            except OSError:
                piece = b''
            if not piece:
                break
            shown += piece
        elif process.poll() is not None:
            break
    os.close(master)
    return process.wait(timeout=120), shown


def round_trip(conv, at3enc, at3penc, work):
    frames = 23456
    loop = (5000, 17999)
    signals = {c: test_signal(frames, c, 10 + c) for c in (1, 2)}
    cases = [
        ('ATRAC3 mono', [at3enc, '-m'], 1),
        ('ATRAC3 stereo', [at3enc], 2),
        ('ATRAC3 joint stereo', [at3enc, '-j'], 2),
        ('ATRAC3+ stereo', [at3penc], 2),
        ('ATRAC3+ mono', [at3penc], 1),
    ]
    for name, encoder, channels in cases:
        coded = os.path.join(work, name.replace(' ', '_') + '.at3.wav')
        with open(coded, 'wb') as out:
            out.write(run(encoder + ['--loop', '%d:%d' % loop], pcm_wave(channels, RATE, signals[channels])).stdout)
        for extra in ([], ['--float']):
            target = coded + '.trimmed%s.wav' % ''.join(extra)
            result = run([conv, '--trim', '--keep-loops', '-o', target, coded] + extra)
            if not check(result.returncode == 0 and result.stderr == b'', f'{name} {extra}: {result}'):
                continue
            with open(target, 'rb') as f:
                image = f.read()
            got_channels, rate, bits, decoded = read_pcm(image)
            check((got_channels, rate, bits) == (channels, RATE, 32 if extra else 16),
                  f'{name} {extra}: {got_channels} channels, {rate} Hz, {bits} bits')
            check(all(len(d) == frames for d in decoded), f'{name} {extra}: {len(decoded[0])} frames, not {frames}')
            check(smpl_loops(image) == [loop], f'{name} {extra}: loops {smpl_loops(image)}, not {[loop]}')
            for c in range(channels):
                lag = best_lag(decoded[c], signals[channels][c::channels], range(-1100, 1101), frames - 1200)
                check(lag == 0, f'{name} {extra}: channel {c} lines up at lag {lag}')
            if extra:
                continue
            # The loop played twice, a half-second delay and a quarter-second fade.
            rendered_path = coded + '.looped.wav'
            result = run([conv, '--trim', '-l', '2', '-d', '0.5', '-f', '0.25', '-o', rendered_path, coded])
            if not check(result.returncode == 0, f'{name} --loops: {result}'):
                continue
            with open(rendered_path, 'rb') as f:
                _, _, _, looped = read_pcm(f.read())
            start, end = loop
            length = end - start + 1
            tail = int(0.75 * RATE + 0.5)
            check(len(looped[0]) == end + 1 + length + tail,
                  f'{name} --loops: {len(looped[0])} frames, not {end + 1 + length + tail}')
            delay = int(0.5 * RATE + 0.5)
            for c in range(channels):
                again = decoded[c][start:end + 1]
                # After the last full pass the loop goes on, through the delay and the fade.
                going_on = (again * (tail // length + 1))[:tail]
                check(looped[c][:end + 1] == decoded[c][:end + 1], f'{name} --loops: the first pass differs')
                check(looped[c][end + 1:end + 1 + length] == again, f'{name} --loops: the second pass differs')
                check(looped[c][end + 1 + length:end + 1 + length + delay] == going_on[:delay],
                      f'{name} --loops: the fade delay is not the loop at full level')
                fade = looped[c][end + 1 + length + delay:]
                check(len(fade) == tail - delay and all(abs(v) <= abs(w) for v, w in zip(fade, going_on[delay:])),
                      f'{name} --loops: the fade is louder than the loop')
                check(fade[:1] == going_on[delay:delay + 1] and
                      abs(fade[-1]) <= max(abs(v) for v in again) / (tail - delay) + 1,
                      f'{name} --loops: the fade does not go from full level to silence')


def plain_outputs(conv, dec, coded_files, work):
    folder = os.path.join(work, 'plain')
    os.mkdir(folder)
    for i, source in enumerate(coded_files):
        copy = os.path.join(folder, '%d.at3.wav' % i)
        shutil.copyfile(source, copy)
        with open(source, 'rb') as f:
            expected = run([dec], f.read())
        result = run([conv, copy])
        check(result.returncode == expected.returncode, f'{source}: status {result.returncode}')
        if expected.returncode == 0:
            with open(os.path.join(folder, '%d.at3.pcm.wav' % i), 'rb') as f:
                check(f.read() == expected.stdout, f'{source}: differs from at3dec')
            with open(source, 'rb') as f:
                piped = run([conv, '-'], f.read())
            check(piped.returncode == 0 and piped.stdout == expected.stdout, f'{source}: - differs from at3dec')


def damaged_folder(conv, coded_atrac3, coded_atrac3p, work):
    folder = os.path.join(work, 'mixed')
    out = os.path.join(work, 'mixed_out')
    os.mkdir(folder)
    with open(coded_atrac3, 'rb') as f:
        good = f.read()
    with open(coded_atrac3p, 'rb') as f:
        plus = f.read()

    def with_broken_blocks(image, block, blocks):
        data = image.index(b'data') + 8
        broken = bytearray(image)
        for b in blocks:
            broken[data + b * block:data + (b + 1) * block] = b'\xff' * block
        return bytes(broken)

    plus_block = struct.unpack_from('<H', plus, 32)[0]
    files = {
        'good.at3.wav': good,
        'damaged.at3.wav': with_broken_blocks(good, 384, (3, 4, 9)),
        'damaged_plus.at3.wav': with_broken_blocks(plus, plus_block, (2,)),
        'cut_in_data.at3.wav': good[:len(good) - 1000],
        'cut_in_header.at3.wav': good[:30],
        'notes.txt': b'not audio at all\n',
        'empty.wav': b'',
        'pcm.wav': pcm_wave(1, RATE, [0] * 100),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    names = sorted(files)
    inputs = [os.path.join(folder, n) for n in names]
    # A folder argument stands for its files, without subfolders, hidden files or earlier outputs.
    os.mkdir(os.path.join(folder, 'sub'))
    for skipped in ('.hidden.wav', 'earlier.pcm.wav', os.path.join('sub', 'inner.wav')):
        with open(os.path.join(folder, skipped), 'wb') as f:
            f.write(b'not audio')
    result = run([conv, '-j', '3', '-o', out, folder])
    check(result.returncode == 1, f'mixed folder: status {result.returncode}')
    lines = result.stderr.decode().splitlines()
    expected = {
        'damaged.at3.wav': '3 damaged blocks, played as silence',
        'damaged_plus.at3.wav': '1 damaged block, left out',
        'cut_in_header.at3.wav': 'missing fmt or data',
        'notes.txt': 'not a RIFF WAVE file',
        'empty.wav': 'not a RIFF WAVE file',
        'pcm.wav': 'not ATRAC3 or ATRAC3+',
    }
    wanted = sorted(os.path.join(folder, n) + ': ' + m for n, m in expected.items())
    check(sorted(lines) == wanted, f'mixed folder: lines {lines}, not {wanted}')
    written = sorted(os.listdir(out))
    converted = ['cut_in_data.at3.pcm.wav', 'damaged.at3.pcm.wav', 'damaged_plus.at3.pcm.wav', 'good.at3.pcm.wav']
    check(written == converted, f'mixed folder: wrote {written}')

    strict_out = os.path.join(work, 'strict_out')
    result = run([conv, '--strict', '-o', strict_out] + inputs)
    check(result.returncode == 1, f'--strict: status {result.returncode}')
    check(os.path.join(folder, 'damaged.at3.wav') + ': 3 damaged blocks; nothing written (--strict)'
          in result.stderr.decode().splitlines(), f'--strict: {result.stderr}')
    check(sorted(os.listdir(strict_out)) == ['cut_in_data.at3.pcm.wav', 'good.at3.pcm.wav'],
          f'--strict wrote {sorted(os.listdir(strict_out))}')
    # Known at open: --strict refuses before decoding, so even standard output gets nothing.
    for name, count in (('damaged.at3.wav', '3 damaged blocks'), ('damaged_plus.at3.wav', '1 damaged block')):
        piped = run([conv, '--strict', '-'], files[name])
        check(piped.returncode == 1 and piped.stdout == b'' and
              piped.stderr.decode() == f'standard input: {count}; nothing written (--strict)\n',
              f'--strict to standard output: {name}: status {piped.returncode}, '
              f'{len(piped.stdout)} bytes out, {piped.stderr!r}')

    # --info counts the blocks of the data chunk and the damaged ones, decoding nothing.
    def block_count(image):
        size = struct.unpack_from('<I', image, image.index(b'data') + 4)[0]
        return min(size, len(image) - image.index(b'data') - 8) // struct.unpack_from('<H', image, 32)[0]

    counted = {'good.at3.wav': 0, 'damaged.at3.wav': 3, 'damaged_plus.at3.wav': 1}
    shown = run([conv, '--info', '--json'] + [os.path.join(folder, n) for n in counted])
    objects = [json.loads(line) for line in shown.stdout.decode().splitlines()]
    check(shown.returncode == 0 and len(objects) == 3, f'--info --json on damaged files: {shown}')
    text = run([conv, '--info'] + [os.path.join(folder, n) for n in counted]).stdout.decode().splitlines()
    for (name, damaged), got, line in zip(counted.items(), objects, text):
        blocks = block_count(files[name])
        check(blocks > 9 and got.get('block_count') == blocks and got.get('damaged_blocks') == damaged,
              f'--info --json: {name}: {got}, not {blocks} blocks, {damaged} damaged')
        check(f', {blocks} blocks ({damaged} damaged), ' in line, f'--info: {name}: {line}')


def output_rules(conv, coded, work):
    folder = os.path.join(work, 'rules')
    os.makedirs(os.path.join(folder, 'a'))
    os.makedirs(os.path.join(folder, 'b'))
    source = os.path.join(folder, 'a', 'song.at3.wav')
    shutil.copyfile(coded, source)
    shutil.copyfile(coded, os.path.join(folder, 'b', 'song.at3.wav'))
    target = os.path.join(folder, 'a', 'song.at3.pcm.wav')

    check(run([conv, source]).returncode == 0, 'rules: first conversion')
    with open(target, 'rb') as f:
        first = f.read()
    again = run([conv, '--float', source])
    check(again.returncode == 1 and again.stderr.decode() ==
          f'{source}: {target} exists (--force replaces it)\n', f'rules: existing output: {again.stderr}')
    with open(target, 'rb') as f:
        check(f.read() == first, 'rules: an existing output changed without --force')
    forced = run([conv, '--float', '--force', source])
    with open(target, 'rb') as f:
        check(forced.returncode == 0 and f.read() != first, 'rules: --force did not replace the output')

    with open(source, 'rb') as f:
        original = f.read()
    onto_input = run([conv, '--force', '-o', source, source])
    check(onto_input.returncode == 1 and b'is an input' in onto_input.stderr, f'rules: onto the input: {onto_input}')
    with open(source, 'rb') as f:
        check(f.read() == original, 'rules: the input changed')

    collected = os.path.join(folder, 'all')
    both = run([conv, '-o', collected, source, os.path.join(folder, 'b', 'song.at3.wav')])
    check(both.returncode == 1 and both.stderr.decode().endswith(f'is also the output of {source}\n'),
          f'rules: two inputs to one output: {both.stderr}')
    check(os.listdir(collected) == ['song.at3.pcm.wav'], f'rules: {os.listdir(collected)}')
    leftovers = [n for d in ('a', 'b', 'all') for n in os.listdir(os.path.join(folder, d)) if n.startswith('.')]
    check(leftovers == [], f'rules: temporary files left: {leftovers}')


def terminal_and_usage(conv, coded_files, work):
    inputs = []
    for copy in range(3):
        for i, source in enumerate(coded_files):
            inputs.append(os.path.join(work, 'copy%d_%d.wav' % (copy, i)))
            shutil.copyfile(source, inputs[-1])
    out = os.path.join(work, 'progress')
    status, shown = on_terminal([conv, '-j', '1', '-o', out] + inputs, work)
    check(status == 0 and b'files' in shown and b'of audio' in shown, f'terminal: no progress line: {shown!r}')
    check(shown.endswith(b'\x1b[K'), f'terminal: the progress line is not cleared at the end: {shown[-40:]!r}')
    status, shown = on_terminal([conv, '-q', '--force', '-o', out] + inputs, work)
    check(status == 0 and shown == b'', f'terminal with -q: {shown!r}')
    piped = run([conv, '--force', '-o', out] + inputs)
    check(piped.returncode == 0 and piped.stderr == b'', f'pipe: {piped.stderr!r}')

    for arguments in ([], ['--no-such-option', coded_files[0]], ['-Z', coded_files[0]], ['-l', '0', coded_files[0]],
                      ['-j', 'x', coded_files[0]], ['--fade', '2', coded_files[0]], ['-l'],
                      ['-l', '2', '-f', '-1', coded_files[0]], ['--info', '--trim', coded_files[0]],
                      ['-', '-']):
        result = run([conv] + arguments, b'', cwd=work)
        check(result.returncode == 2 and result.stdout == b'' and result.stderr.startswith(b'at3conv: '),
              f'usage {arguments}: {result}')
    for flag in ('-h', '--help'):
        result = run([conv, flag])
        check(result.returncode == 0 and result.stdout.startswith(b'usage: at3conv') and result.stderr == b'',
              f'{flag}: {result}')
    for flag in ('-V', '--version'):
        result = run([conv, flag])
        check(result.returncode == 0 and result.stdout.startswith(b'at3conv ') and result.stderr == b'',
              f'{flag}: {result}')


def info(conv, at3enc, work):
    frames = 12345
    coded = os.path.join(work, 'info.at3.wav')
    with open(coded, 'wb') as f:
        f.write(run([at3enc, '-b', '384', '--loop', '100:12344', '--loop', '7:7'],
                    pcm_wave(2, RATE, test_signal(frames, 2, 3))).stdout)
    bare = os.path.join(work, 'bare.at3.wav')
    with open(bare, 'wb') as f:
        f.write(run([at3enc, '-m'], pcm_wave(2, RATE, test_signal(frames, 2, 3))).stdout)
    broken = os.path.join(work, 'broken.wav')
    with open(broken, 'wb') as f:
        f.write(b'RIFF')
    result = run([conv, '--info', '--json', coded, broken, bare])
    check(result.returncode == 1, f'--json: status {result.returncode}')
    objects = [json.loads(line) for line in result.stdout.decode().splitlines()]
    expected = [
        {'file': coded, 'format': 'ATRAC3', 'channels': 2, 'sample_rate': RATE, 'bit_rate': 132300,
         'block_size': 384, 'stated_frames': frames, 'start_offset': 1024,
         'loops': [{'start': 1124, 'end': 13368}, {'start': 1031, 'end': 1031}]},
        {'file': broken, 'error': 'not a RIFF WAVE file'},
        {'file': bare, 'format': 'ATRAC3', 'channels': 1, 'sample_rate': RATE, 'bit_rate': 66150,
         'block_size': 192, 'stated_frames': None, 'start_offset': None, 'loops': []},
    ]
    check(len(objects) == 3, f'--json: {len(objects)} lines')
    for got, want in zip(objects, expected):
        check(all(got.get(k, 'missing') == v for k, v in want.items()), f'--json: {got} is not {want}')
        if 'frames' in got:
            check(got['frames'] >= frames + 1024 and got['frames'] % 1024 == 0 and got['frames'] < frames + 3072,
                  f'--json: {got["frames"]} frames')
    check(result.stderr.decode() == f'{broken}: not a RIFF WAVE file\n', f'--info: {result.stderr}')
    text = run([conv, '-i', coded, bare])
    lines = text.stdout.decode().splitlines()
    check(text.returncode == 0 and len(lines) == 2 and lines[0].startswith(coded + ': ATRAC3, stereo, 44100 Hz') and
          'start offset 1024' in lines[0] and '2 loops: 1124-13368 1031-1031' in lines[0] and
          'start offset none' in lines[1] and lines[1].endswith('no loops'), f'--info: {lines}')


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    conv, dec, at3enc, at3penc, sample = map(os.path.abspath, sys.argv[1:])
    with tempfile.TemporaryDirectory() as work:
        round_trip(conv, at3enc, at3penc, work)
        coded = [os.path.join(work, n) for n in ('ATRAC3_stereo.at3.wav', 'ATRAC3+_stereo.at3.wav')]
        plain_outputs(conv, dec, coded + [sample, os.path.join(work, 'ATRAC3_joint_stereo.at3.wav')], work)
        damaged_folder(conv, coded[0], coded[1], work)
        output_rules(conv, coded[0], work)
        terminal_and_usage(conv, coded + [sample], work)
        info(conv, at3enc, work)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
