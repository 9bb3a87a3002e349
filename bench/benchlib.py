"""What the measuring scripts share: the release programs as they ship, a scratch environment,
one run's wall time, CPU time and peak memory, and the arguments every script takes."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = {
    "zvk": "src/cli/zvk",
    "zvk-sim": "sim/zvk-sim",
    "fence_zvk": "src/fence/fence_zvk",
    "zvk-switcher": "src/gui/zvk-switcher",
    "zvk-bench-bare-window": "bench/zvk-bench-bare-window",
    "zvkd": "src/serve/zvkd",
}


def arguments(doc, runs):
    """--build FOLDER (the release build, made when missing) and --runs N."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--runs", type=int, default=runs)
    return parser.parse_args()


def programs(folder, names=("zvk", "zvk-sim"), lean=False):
    """The programs of a release build in `folder`, built as the packages build them (Debian's
    shared libcurl), or with `lean` the lean static libcurl of scripts/lean-curl.sh; configured
    when missing and always brought up to date, so a measurement never times yesterday's
    program."""
    options = []
    if lean:
        subprocess.run(["bash", os.path.join(ROOT, "scripts/lean-curl.sh")], check=True)
        options = [f"-DZVK_CURL_DIR={os.path.join(ROOT, 'build-curl')}"]
    if not os.path.exists(os.path.join(folder, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DZVK_BUILD_TESTS=OFF", *options],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", *names], check=True,
                   stdout=subprocess.DEVNULL)
    return {name: os.path.join(folder, PROGRAMS[name]) for name in names}


def scratch_environment(prefix):
    """A home of its own (no saved settings, no secret service) and the passwords the
    simulators and zvk use; the folder and the environment."""
    home = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, ZVK_SIM_PASSWORD="bench",
               ZVK_PASSWORD="bench")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return home, env


def measure(command, env, rss_file):
    """Wall seconds, CPU seconds and peak RSS in KiB of one run, which must succeed.

    GNU time reports the peak RSS: a child forked from this Python process would count
    Python's own memory as its peak. Every command pays the same small wrapper."""
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + command, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}\n{process.stderr.read().decode()}")
    process.stderr.close()
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, rss


def medians(runs):
    """The median of each figure of a list of (wall, cpu, rss) runs."""
    return tuple(statistics.median(run[i] for run in runs) for i in range(3))


def start_simulator(sim, env, *options):
    """A zvk-sim on a free loopback port; the process and its port."""
    process = subprocess.Popen([sim, "--port", "0", *options], env=env, stdout=subprocess.PIPE,
                               text=True)
    return process, int(process.stdout.readline().strip().rsplit(":", 1)[1])


class Figure:
    """One line of the speed table: what was measured, before this work, the goal, now."""

    def __init__(self, measure, before, goal, now, met):
        self.measure, self.before, self.goal, self.now, self.met = measure, before, goal, now, met

    def row(self):
        return (f"| {self.measure} | {self.before} | {self.goal} | {self.now} | "
                f"{'yes' if self.met else 'NO'} |")


def print_table(figures):
    print("| measure | before | goal | now | met |")
    print("|---|---|---|---|---|")
    for figure in figures:
        print(figure.row())
    return 0 if all(f.met for f in figures) else 1
