"""Many independent searches: a thread pool here, or a Dask cluster."""

from __future__ import annotations

import math
import numbers
import os
from typing import Any, Callable, Iterable, List, Mapping, Optional, Union

from . import _core
from .errors import ArgumentTypeError, ArgumentValueError

# A search: one of the package's search functions, or its name.
Search = Union[str, Callable[..., object]]

_SEED_LIMIT = 2 ** 32


def _search_name(search: Search) -> str:
    name = search if isinstance(search, str) else getattr(search, "__name__", None)
    if name == "drive_track":
        return name
    if name not in _core.search_names:
        raise ArgumentValueError(f"search must be one of {', '.join(_core.search_names)} "
                                 f"or its name (got {search!r})", "drivefit:unknownSearch")
    return name


def _machine_cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _progress_bar(total: int, wanted: bool) -> Any:
    # tqdm.auto: a widget in a notebook, a line on a terminal or in a log.
    if not wanted:
        return None
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return None
    return tqdm(total=total, unit="job")


def _run_chunk(search: str, jobs: List[Mapping[str, Any]], seed: int, first_index: int) -> list:
    # One task of a distributed batch: its jobs in turn, on the worker's thread.
    return _core.run_batch(search, jobs, seed, first_index, 1, None)


def batch(search: Search, jobs: Iterable[Mapping[str, Any]], seed: int = 0,
          workers: Optional[int] = None, client: Any = None, progress: bool = True,
          chunk_size: Optional[int] = None, futures: bool = False) -> list:
    """Run many independent searches; results in job order.

    results = batch(search, jobs, seed=0, workers=None, client=None, progress=True)
    futures = batch(search, jobs, seed=0, client=client, futures=True)

    Arguments:
        search: one of the search functions (drivefit.drive_optimize,
            drivefit.level_search, ...) or its name ("drive_optimize", ...).
        jobs: a sequence of dicts of that function's keyword arguments, e.g.
            dict(x0=..., Px=..., Fx=..., Py=..., Fy=...), or for
            drive_optimize dict(kind="levels", Px=..., ..., starts=32) (no
            rng: every job has its own stream, see below). A key the
            function does not take fails that job with an ArgumentTypeError
            naming it. drive_optimize jobs with threads=1 leave the cores
            to the pool.
        seed: an integer 0 ... 2**32 - 1.
        workers: threads of the pool (default: the processors this process
            may run on), at most one per job and as many as the system
            starts. Ignored with client.
        client: a dask.distributed.Client: the jobs run on its cluster, in
            chunks of chunk_size jobs (a whole number of at least 1; default:
            about four chunks per worker thread), with the same results.
        progress: show a progress bar (tqdm.auto: in a notebook, on a
            terminal or in a log; when tqdm is installed).
        futures: with client, return at once a list of Dask futures, one per
            job in job order, each resolving to what the list below holds
            for that job; as_completed, progress and cancel work on them.
            See submit_batch.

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
    seed = _seed_checked(seed)
    if name == "drive_track":
        # Sequences of frames: a thread each, the frames without the GIL.
        from ._tracking import batch_track
        return batch_track(jobs, seed, _machine_cores() if workers is None else int(workers))
    if futures:
        if client is None:
            raise ArgumentValueError("futures=True needs a client (a dask.distributed.Client)",
                                     "drivefit:invalidOption")
        return _submit(client, name, jobs, seed, chunk_size)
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


def _seed_checked(seed: Any) -> int:
    if isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed < _SEED_LIMIT:
        raise ArgumentTypeError(f'argument "seed" must be an integer 0 ... 2**32 - 1 (got {seed!r})',
                                "drivefit:typeMismatch")
    return seed


def _chunk_size_for(client: Any, job_count: int, chunk_size: Optional[int]) -> int:
    # By default about four chunks per worker thread.
    if chunk_size is not None:
        if isinstance(chunk_size, bool) or not isinstance(chunk_size, numbers.Integral) \
                or chunk_size < 1:
            raise ArgumentValueError('argument "chunk_size" must be a whole number of at least 1 '
                                     f"(got {chunk_size!r})", "drivefit:invalidOption")
        return int(chunk_size)
    threads = max(1, sum(client.nthreads().values()))
    return max(1, math.ceil(job_count / (4 * threads)))


def submit_batch(search: Search, jobs: Iterable[Mapping[str, Any]], client: Any, seed: int = 0,
                 chunk_size: Optional[int] = None) -> list:
    """Start a batch on a Dask cluster and return its futures at once.

    futures = submit_batch(search, jobs, client, seed=0, chunk_size=None)

    The same jobs, streams and results as batch(search, jobs, seed,
    client=client), but nothing waits: the list holds one
    distributed.Future per job, in job order, whose result is that job's
    entry of batch's list (its result, or the exception it raised). The jobs
    run in chunks of chunk_size (default: about four chunks per worker
    thread); each job's future picks its result out of its chunk's, and a
    chunk whose futures are all cancelled before it starts never runs.

    Example:
        >>> from distributed import Client, as_completed   # doctest: +SKIP
        >>> client = Client()                              # doctest: +SKIP
        >>> futures = drivefit.submit_batch("drive_optimize", jobs, client)  # doctest: +SKIP
        >>> for future in as_completed(futures):           # doctest: +SKIP
        ...     print(futures.index(future), future.result().fun)
    """
    return _submit(client, _search_name(search), list(jobs), _seed_checked(seed), chunk_size)


def _submit(client: Any, name: str, jobs: list, seed: int, chunk_size: Optional[int]) -> list:
    import operator

    size = _chunk_size_for(client, len(jobs), chunk_size)
    futures = []
    for s in range(0, len(jobs), size):
        chunk = client.submit(_run_chunk, name, jobs[s:s + size], seed, s, pure=False)
        futures += [client.submit(operator.getitem, chunk, k, pure=False)
                    for k in range(len(jobs[s:s + size]))]
    return futures


def _distributed(client: Any, name: str, jobs: list, seed: int, progress: bool,
                 chunk_size: Optional[int]) -> list:
    from distributed import as_completed

    chunk_size = _chunk_size_for(client, len(jobs), chunk_size)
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
