#!/usr/bin/env python3
"""What our encoders state beside the audio: with --fact a 'fact' chunk holds
the input's length and the start offset, with --loop a 'smpl' chunk holds the
loop moved by that offset, and the decoded stream (by the at3dec program)
lines up with the input exactly at the stated offset. Without these options
the output is what it always was; bad loops are refused with nothing written.

Usage: check_encoder_facts.py AT3ENC AT3PENC AT3DEC
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wave_signals import best_lag, chunks, fact_values, pcm_wave, read_pcm, smpl_loops, test_signal  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    at3enc, at3penc, at3dec = sys.argv[1:]
    frames = 20000
    signals = {channels: test_signal(frames, channels, channels) for channels in (1, 2)}
    # (name, command, input channels, decoded frames before input frame 0)
    cases = [
        ('ATRAC3 mono', [at3enc, '-m'], 1, 1024),
        ('ATRAC3 stereo', [at3enc], 2, 1024),
        ('ATRAC3 joint stereo', [at3enc, '-j'], 2, 1024),
        ('ATRAC3+ mono', [at3penc], 1, 0),
        ('ATRAC3+ stereo', [at3penc], 2, 0),
    ]
    for name, command, channels, offset in cases:
        pcm = pcm_wave(channels, 44100, signals[channels])
        plain = subprocess.run(command, input=pcm, capture_output=True, check=True).stdout
        check([c for c, _ in chunks(plain)] == ['fmt ', 'data'], f'{name}: plain output has {chunks(plain)[:3]}')

        stated = subprocess.run(command + ['--fact'], input=pcm, capture_output=True, check=True).stdout
        check([c for c, _ in chunks(stated)] == ['fmt ', 'fact', 'data'], f'{name} --fact: chunks')
        check(fact_values(stated) == (frames, offset), f'{name} --fact: {fact_values(stated)}')
        check(dict(chunks(stated))['data'] == dict(chunks(plain))['data'] and
              dict(chunks(stated))['fmt '] == dict(chunks(plain))['fmt '], f'{name} --fact: the audio changed')

        looped = subprocess.run(command + ['--loop', '3000:14999', '--loop', '0:0'], input=pcm, capture_output=True,
                                check=True).stdout
        check([c for c, _ in chunks(looped)] == ['fmt ', 'fact', 'smpl', 'data'], f'{name} --loop: chunks')
        check(fact_values(looped) == (frames, offset), f'{name} --loop: fact {fact_values(looped)}')
        check(smpl_loops(looped) == [(3000 + offset, 14999 + offset), (offset, offset)],
              f'{name} --loop: loops {smpl_loops(looped)}')

        # The stated offset is where the decoded signal lines up with the input.
        decoded = subprocess.run([at3dec], input=looped, capture_output=True, check=True).stdout
        _, _, _, out = read_pcm(decoded)
        check(len(out) == channels, f'{name}: {len(out)} channels decoded')
        for c in range(len(out)):
            lag = best_lag(out[c], signals[channels][c::channels], range(-1100, 1101), frames - 2100)
            check(lag == offset, f'{name}: channel {c} lines up at {lag}, not {offset}')

        for bad in (['--loop', '5:4'], ['--loop', f'0:{frames}'], ['--loop', 'x'], ['--loop', '1:'], ['--loop']):
            run = subprocess.run(command + bad, input=pcm, capture_output=True)
            check(run.returncode == 1 and run.stdout == b'' and run.stderr != b'', f'{name} {bad}: {run}')

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
