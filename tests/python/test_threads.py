"""One Effect rendered from several Python threads at once, each with settings of its
own, gives each thread the render it gives alone; and a render leaves the other
threads to run while it works."""

import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction

from conftest import mattrim, np, read, same_bits

SETTINGS = [
    dict(choke=8),
    dict(choke=-6, view="matte"),
    dict(choke=3, edge="transparent", fill_colour=True),
    dict(choke={0: -20, 8: 20}, frame=5, threads=2),
    dict(choke=-15, region=(16, 16, 100, 80)),
    dict(choke=12, downsample=Fraction(1, 2)),
]


def test_threads_share_one_effect(images):
    sources = [read(images / name) for name in ("u8.png", "u16.png", "half.exr")]
    jobs = [(s, k) for s in range(len(sources)) for k in range(len(SETTINGS))]
    alone = mattrim.Effect()
    expected = {
        (s, k): alone.render(sources[s][0], premultiplied=sources[s][1], **SETTINGS[k])
        for s, k in jobs
    }
    shared = mattrim.Effect()

    def render(job):
        s, k = job
        return job, shared.render(sources[s][0], premultiplied=sources[s][1], **SETTINGS[k])

    with ThreadPoolExecutor(8) as pool:
        for job, got in pool.map(render, jobs * 8):
            assert same_bits(got, expected[job]), f"job {job}"


def test_render_releases_the_gil():
    # Threads switch only when one lets go of the interpreter: the main thread runs
    # while the render is on only if the render lets go.
    frame = np.zeros((2048, 2048, 4), np.float32)
    frame[256:-256, 256:-256] = 1
    effect = mattrim.Effect()
    effect.render(frame[:64, :64], choke=100, threads=1)
    started, finished = threading.Event(), threading.Event()

    def render():
        started.set()
        effect.render(frame, choke=100, threads=1)
        finished.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(60)
    try:
        worker = threading.Thread(target=render)
        worker.start()
        started.wait()
        rendering = not finished.is_set()
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert rendering, "the main thread ran only once the render was done"
