"""Runs a table of end-to-end cases side by side and reports a line each.

Each row is a function that returns None when its case holds, or what went
wrong; `only`, when given, names the rows to run.
"""

from concurrent.futures import ThreadPoolExecutor


def run_rows(rows, only=()):
    names = [name for name in rows if not only or name in only]
    with ThreadPoolExecutor(max_workers=len(names)) as pool:
        results = dict(zip(names, pool.map(lambda name: rows[name](), names)))
    failed = 0
    for name in names:
        problem = results[name]
        print(f"{'ok  ' if problem is None else 'FAIL'} {name}" + ("" if problem is None else f": {problem}"))
        failed += problem is not None
    print(f"{len(names) - failed} passed, {failed} failed")
    return 1 if failed else 0
