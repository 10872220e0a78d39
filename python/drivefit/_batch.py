"""Many independent searches: a thread pool here, or a Dask cluster."""

import math
import numbers
import os
import sys

from . import _core
from .errors import ArgumentTypeError, ArgumentValueError

_SEED_LIMIT = 2 ** 32


def _search_name(search):
    name = search if isinstance(search, str) else getattr(search, "__name__", None)
    if name not in _core.search_names:
        raise ArgumentValueError(f"search must be one of {', '.join(_core.search_names)} "
                                 f"or its name (got {search!r})", "drivefit:unknownSearch")
    return name


def _machine_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _progress_bar(total, wanted):
    # Shown only on a terminal, and only when asked for.
    if not wanted or not sys.stderr.isatty():
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    return tqdm(total=total, unit="job")


def _run_chunk(search, jobs, seed, first_index):
    # One task of a distributed batch: its jobs in turn, on the worker's thread.
    return _core.run_batch(search, jobs, seed, first_index, 1, None)


def batch(search, jobs, seed=0, workers=None, client=None, progress=True, chunk_size=None):
    """Run many independent searches; results in job order.

    results = batch(search, jobs, seed=0, workers=None, client=None, progress=True)

    Arguments:
        search: one of the five search functions (drivefit.level_search, ...)
            or its name ("level_search", ...).
        jobs: a sequence of dicts of that function's keyword arguments, e.g.
            dict(x0=..., Px=..., Fx=..., Py=..., Fy=...) (no rng: every job
            has its own stream, see below).
        seed: an integer 0 ... 2**32 - 1.
        workers: threads of the pool (default: the processors this process
            may run on), at most one per job and as many as the system
            starts. Ignored with client.
        client: a dask.distributed.Client: the jobs run on its cluster, in
            chunks of chunk_size jobs (a whole number of at least 1; default:
            about four chunks per worker thread), with the same results.
        progress: show a progress bar (tqdm) when stderr is a terminal.

    Returns:
        A list with one entry per job: what the function returns, or the
        exception the job raised (an ArgumentTypeError, ArgumentValueError,
        ... with its .identifier): one bad job does not lose the others.

    Streams: job i (counting from 0) draws from the MT19937 stream of
    numpy.random.RandomState([seed, i]) (init_by_array of the two words; in
    Octave rand("state", [seed; i]) gives the same stream), so its result is
    the same whatever the worker count, the order of completion or the
    machine: ``level_search(**jobs[i], rng=RandomState([seed, i]))`` repeats
    it. A level_search_polish job draws its four starts from thread streams
    of its own, stream t (1 ... 4) that of RandomState([seed, i, t]), start t
    from stream t, as a team of four does; it leaves the process's own polish
    streams alone.

    Ctrl-C stops a batch of the main thread: running searches end, no new
    one starts, and KeyboardInterrupt is raised. Batches of other threads,
    and a batch stopped by its progress callback, stop no one else's.

    Example:
        >>> import numpy as np, drivefit
        >>> m = drivefit.drive_field_model(5)
        >>> model = {k: m[k] for k in ("Px", "Fx", "Py", "Fy")}
        >>> jobs = [dict(x0=np.full(8, start), **model) for start in range(21)]
        >>> results = drivefit.batch(drivefit.level_search, jobs, seed=7, workers=4)
        >>> len(results), results[3][0].shape
        (21, (8,))
    """
    name = _search_name(search)
    jobs = list(jobs)
    if isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed < _SEED_LIMIT:
        raise ArgumentTypeError(f'argument "seed" must be an integer 0 ... 2**32 - 1 (got {seed!r})',
                                "drivefit:typeMismatch")
    if client is not None:
        return _distributed(client, name, jobs, seed, progress, chunk_size)
    threads = _machine_cores() if workers is None else int(workers)
    threads = min(threads, max(1, len(jobs)))  # the pool never has more
    bar = _progress_bar(len(jobs), progress)
    update = None if bar is None else (lambda done: bar.update(done - bar.n))
    try:
        return _core.run_batch(name, jobs, seed, 0, threads, update)
    finally:
        if bar is not None:
            bar.close()


def _distributed(client, name, jobs, seed, progress, chunk_size):
    from distributed import as_completed

    if chunk_size is None:
        threads = max(1, sum(client.nthreads().values()))
        chunk_size = max(1, math.ceil(len(jobs) / (4 * threads)))
    elif isinstance(chunk_size, bool) or not isinstance(chunk_size, numbers.Integral) \
            or chunk_size < 1:
        raise ArgumentValueError('argument "chunk_size" must be a whole number of at least 1 '
                                 f"(got {chunk_size!r})", "drivefit:invalidOption")
    chunk_size = int(chunk_size)
    starts = range(0, len(jobs), chunk_size)
    futures = [client.submit(_run_chunk, name, jobs[s:s + chunk_size], seed, s, pure=False)
               for s in starts]
    bar = _progress_bar(len(jobs), progress)
    try:
        if bar is not None:
            for future in as_completed(futures):
                bar.update(len(future.result()))
        chunks = client.gather(futures)
    finally:
        if bar is not None:
            bar.close()
    return [result for chunk in chunks for result in chunk]
