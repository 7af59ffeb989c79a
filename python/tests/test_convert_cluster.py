"""The cluster recipe, examples/convert_cluster.py: a folder converted through
Dask worker processes, each output byte for byte what the program writes, each
refused file reported in one line without stopping the batch; the same code on a
cluster it is given the scheduler address of."""
import subprocess
import sys
from pathlib import Path
from typing import Dict, NamedTuple

import pytest

from reference import ROOT, ProgramResult, make_signal, pcm_wave, run_program, run_tool

distributed = pytest.importorskip("distributed")

RECIPE = ROOT / "python" / "examples" / "convert_cluster.py"

# The bulk of the folder: short streams in every ATRAC3 layout our encoder writes.
ATRAC3_SETTINGS = [
    ["-b", "192"],
    ["-b", "304", "--fixed-length"],
    ["-b", "384", "--prefix-codes"],
    ["-j", "-b", "384"],
    ["-m", "-b", "96"],
    ["-m", "-b", "152"],
    ["-b", "768"],
]


class Folder(NamedTuple):
    root: Path
    expected: Dict[Path, ProgramResult]  # what the program gives for each .wav file in it


@pytest.fixture(scope="module")
def folder(tmp_path_factory, streams) -> Folder:
    """A folder of at least 50 coded files in subfolders, some the program refuses."""
    root = tmp_path_factory.mktemp("cluster").resolve() / "in"
    files = {}
    for stream in streams:  # the sample, the corpus's named streams, damaged and cut copies
        files[root / "reference" / (stream.name + ".wav")] = stream.data
    for i in range(42):
        settings = ATRAC3_SETTINGS[i % len(ATRAC3_SETTINGS)]
        signal = pcm_wave(make_signal(0.2 + 0.01 * i, 2, seed=100 + i))
        files[root / "atrac3" / ("take %02d.wav" % i)] = run_tool("at3enc", settings, signal)
    for i in range(4):
        signal = pcm_wave(make_signal(0.3, 1 + i % 2, seed=200 + i))
        files[root / "atrac3+" / ("take %02d.wav" % i)] = run_tool("at3penc", [], signal)
    files[root / "not audio.wav"] = b"a text file that happens to end in .wav\n"
    for path, data in files.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    (root / "notes.txt").write_text("not a .wav file: left alone\n")
    expected = {path: run_program(data) for path, data in files.items()}
    assert len(expected) >= 50
    assert sum(r.status == 0 for r in expected.values()) >= 50
    return Folder(root, expected)


def convert(args, timeout=600):
    return subprocess.run([sys.executable, str(RECIPE), *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout, check=False)


def check_outputs(folder: Folder, out: Path, run):
    written = {p for p in out.rglob("*") if p.is_file()}
    wanted = {}
    for path, result in folder.expected.items():
        if result.status == 0:
            relative = path.relative_to(folder.root)
            wanted[out / relative.parent / (relative.stem + ".pcm.wav")] = result.out
    # Outputs for exactly the files the program converts: none for a refused file, no leftovers.
    assert written == set(wanted)
    for path, data in wanted.items():
        assert path.read_bytes() == data, path
    # One line per refused file, with the program's message; then the count.
    lines = run.stderr.splitlines()
    refused = {str(path): result.err.strip() for path, result in folder.expected.items() if result.status != 0}
    assert "not a RIFF WAVE file" in refused.values()
    reported = dict(line.rsplit(": ", 1) for line in lines[:-1])
    assert reported == refused
    assert lines[-1] == "%d converted, %d failed" % (len(wanted), len(refused))
    assert run.returncode == 1


def test_a_local_cluster_of_two_workers_converts_a_folder(folder, tmp_path):
    out = tmp_path / "out"
    run = convert([folder.root, out, "--workers", "2"])
    check_outputs(folder, out, run)


def test_the_same_code_runs_on_a_cluster_given_by_its_address(folder, tmp_path):
    # A cluster already running, as on a real one: the recipe only connects to it.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        out = tmp_path / "out"
        run = convert([folder.root, out, "--scheduler",
                       cluster.scheduler_address])
        check_outputs(folder, out, run)
        assert len(cluster.workers) == 2  # the workers outlive the recipe's client


def test_a_folder_that_does_not_exist_is_a_usage_error(tmp_path):
    run = convert([tmp_path / "missing", tmp_path / "out", "--workers", "1"])
    assert run.returncode == 2 and "is not a folder" in run.stderr
    assert not (tmp_path / "out").exists()
