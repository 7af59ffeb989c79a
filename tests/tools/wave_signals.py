"""WAVE images and test signals for the checks that run our programs: 16-bit
PCM WAVE writing, a chunk walk, PCM reading (16-bit and float) and the lag
at which a decoded signal lines up with its input."""
import operator
import random
import struct


def pcm_wave(channels, rate, samples):
    """A 16-bit PCM WAVE image of interleaved samples."""
    body = struct.pack('<%dh' % len(samples), *samples)
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
    riff = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(body)) + body
    return b'RIFF' + struct.pack('<I', len(riff)) + riff


def chunks(image):
    """[(identifier, body)] of a RIFF WAVE image, in order."""
    assert image[:4] == b'RIFF' and image[8:12] == b'WAVE', image[:12]
    found, at = [], 12
    while at + 8 <= len(image):
        size = struct.unpack_from('<I', image, at + 4)[0]
        found.append((image[at:at + 4].decode('latin-1'), image[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    return found


def chunk(image, identifier):
    bodies = [body for name, body in chunks(image) if name == identifier]
    return bodies[0] if bodies else None


def read_pcm(image):
    """(channels, rate, bits, [channel][frame]) of a PCM WAVE image: 16-bit
    integers, or 32-bit floats scaled to the 16-bit range."""
    fmt = chunk(image, 'fmt ')
    tag, channels, rate = struct.unpack_from('<HHI', fmt)
    bits = struct.unpack_from('<H', fmt, 14)[0]
    data = chunk(image, 'data')
    if tag == 3 or (tag == 0xFFFE and bits == 32):
        values = [v * 32767.0 for v in struct.unpack('<%df' % (len(data) // 4), data)]
    else:
        values = struct.unpack('<%dh' % (len(data) // 2), data)
    return channels, rate, bits, [list(values[c::channels]) for c in range(channels)]


def fact_values(image):
    """The 'fact' chunk's 32-bit values, or None."""
    body = chunk(image, 'fact')
    return None if body is None else struct.unpack('<%dI' % (len(body) // 4), body)


def smpl_loops(image):
    """[(start, end)] of the 'smpl' chunk's loops, or None without one; checks
    the loops are forward and played forever."""
    body = chunk(image, 'smpl')
    if body is None:
        return None
    count = struct.unpack_from('<I', body, 28)[0]
    loops = []
    for i in range(count):
        _, kind, start, end, _, plays = struct.unpack_from('<6I', body, 36 + 24 * i)
        assert kind == 0 and plays == 0, (kind, plays)
        loops.append((start, end))
    return loops


def test_signal(frames, channels, seed):
    """Interleaved 16-bit samples: a tone under broadband noise, different per
    channel, so that a cross-correlation has one sharp peak."""
    rng = random.Random(seed)
    out = []
    for t in range(frames):
        for c in range(channels):
            tone = 4000 * ((t * (3 + c)) % 200 - 100) / 100
            out.append(int(max(-32768, min(32767, rng.gauss(0, 2500) + tone))))
    return out


def best_lag(decoded, original, lags, length, stride=3):
    """The lag in `lags` at which decoded[lag + k] matches original[k] best
    (k < length, every stride-th sample; negative lags shift the input)."""
    def score(lag):
        if lag >= 0:
            return sum(map(operator.mul, decoded[lag:lag + length:stride], original[0:length:stride]))
        return sum(map(operator.mul, decoded[0:length:stride], original[-lag:-lag + length:stride]))
    return max(lags, key=score)
