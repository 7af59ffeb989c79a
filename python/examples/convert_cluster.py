#!/usr/bin/env python3
"""Converts every .wav file under a folder with at3dec, on a Dask cluster.

    python3 convert_cluster.py IN OUT                    # a cluster on this machine, a worker per core
    python3 convert_cluster.py IN OUT --workers 2        # ... with two worker processes
    python3 convert_cluster.py IN OUT --scheduler tcp://scheduler:8786   # a cluster already running

IN/a/b.wav becomes OUT/a/b.pcm.wav, byte for byte what `at3dec < IN/a/b.wav` writes.
A file that fails leaves no output and is reported in one line on standard error,
"IN/a/b.wav: message" (the program's message for a refused file); the others go
on. The last line counts them. Exit status: 0 when every file converted, 1 when
any failed, 2 on a usage error.

On a cluster of several machines every worker needs the at3dec package (the
same wheel) and must see IN and OUT at the same paths, on a shared file system:
the tasks carry file names, not audio, and each worker writes its outputs itself.
"""
import argparse
import os
import sys
import tempfile
from pathlib import Path
from typing import List, Optional, Tuple


def convert_one(source: str, target: str) -> Optional[str]:
    """Converts one file on a worker: None when it did, else the reason it did not.

    The output appears whole or not at all: it is written beside the target
    under a temporary name, then renamed.
    """
    import at3dec  # on the worker

    try:
        wav = at3dec.decode_to_wav(source)
    except at3dec.Error as error:
        return str(error)
    except OSError as error:
        return "couldn't read the input (%s)" % (error.strerror or error)
    except MemoryError:
        return "out of memory"
    folder, name = os.path.split(target)
    partial = None
    try:
        os.makedirs(folder or ".", exist_ok=True)
        with tempfile.NamedTemporaryFile(dir=folder or ".", prefix="." + name + ".", suffix=".part",
                                         delete=False) as out:
            partial = out.name
            out.write(wav)
        os.replace(partial, target)
    except OSError as error:
        if partial is not None and os.path.exists(partial):
            os.unlink(partial)
        return "couldn't write the output (%s)" % (error.strerror or error)
    return None


def plan(in_dir: Path, out_dir: Path) -> List[Tuple[str, str]]:
    """(input, output) for every .wav file under in_dir, outputs under out_dir
    in the same layout; files already under out_dir are not inputs."""
    in_dir, out_dir = in_dir.resolve(), out_dir.resolve()
    pairs = []
    for source in sorted(in_dir.rglob("*")):
        if source.suffix.lower() != ".wav" or not source.is_file() or source.is_relative_to(out_dir):
            continue
        relative = source.relative_to(in_dir)
        pairs.append((str(source), str(out_dir / relative.parent / (relative.stem + ".pcm.wav"))))
    return pairs


def convert_folder(client, in_dir: Path, out_dir: Path) -> Tuple[int, List[Tuple[str, str]]]:
    """Converts the folder through a Dask client. Returns the number converted
    and (input, reason) for every file that was not, reporting each as it ends."""
    from distributed import as_completed

    pairs = plan(in_dir, out_dir)
    futures = client.map(convert_one, [s for s, _ in pairs], [t for _, t in pairs], pure=False)
    source_of = {future.key: source for future, (source, _) in zip(futures, pairs)}
    converted, failures = 0, []
    for future in as_completed(futures):
        source = source_of[future.key]
        try:
            reason = future.result()
        except Exception as error:  # the task itself failed: a worker lost, a package missing
            reason = "%s: %s" % (type(error).__name__, error)
        if reason is None:
            converted += 1
        else:
            failures.append((source, reason))
            print("%s: %s" % (source, reason), file=sys.stderr, flush=True)
        future.release()  # keep the scheduler's memory flat over a long batch
    return converted, failures


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Convert every .wav file under IN with at3dec, on a Dask cluster.")
    parser.add_argument("input", type=Path, metavar="IN", help="folder of ATRAC3 and ATRAC3+ WAVE files")
    parser.add_argument("output", type=Path, metavar="OUT", help="folder for the PCM WAVE files (created)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running cluster's scheduler, e.g. tcp://host:8786")
    where.add_argument("--workers", type=int, default=os.cpu_count() or 1, metavar="N",
                       help="worker processes of a cluster started on this machine (default: one per core)")
    args = parser.parse_args(argv)
    if not args.input.is_dir():
        parser.error("%s is not a folder" % args.input)
    if args.workers < 1:
        parser.error("--workers must be at least 1")

    from distributed import Client, LocalCluster

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        # Worker processes with one thread each: a process per file at a time.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        converted, failures = convert_folder(client, args.input, args.output)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print("%d converted, %d failed" % (converted, len(failures)), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
